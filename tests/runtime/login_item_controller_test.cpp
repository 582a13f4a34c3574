// Launch at login through the user's autostart entry: what is written (checked by the desktop's own
// validator and launcher), what reads as on or off, and the system's words when a change fails.

#include "runtime/login_item_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace quenvarel;

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// A file that cannot be opened reads as empty, which lets a caller poll for a file that does not
// exist yet.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Permission bits only, with the file type masked off; 0 when the path cannot be examined, which
// no expected mode here equals.
mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A fatal assertion returns only from this function, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well. The bytes reach the disk when the file object closes on
// return.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// The arguments of an entry's Exec line as a launcher reads them: the file's string escapes first, then
// the quoting (a reserved character outside quotes is an error), then %% as a literal percent sign (any
// other field code is an error here). Absent when the line breaks a rule.
std::optional<QStringList> execArguments(const QByteArray& entry) {
    // The last Exec line counts, whatever group it is in. Without one the text stays empty and the
    // result is an empty list, not an absent one.
    QString exec;
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith("Exec=")) {
            exec = QString::fromUtf8(line.mid(5));
        }
    }
    // First pass, the string escapes. It has to come before the quoting, since a backslash meant
    // for the quoting is itself doubled in the file: "\\$HOME" in quotes becomes "\$HOME" here,
    // and the second pass makes it $HOME.
    QString unescaped;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] != u'\\') {
            unescaped += exec[i];
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (++i == exec.size()) {
            return std::nullopt;
        }
        switch (exec[i].unicode()) {
        case u's':
            unescaped += u' ';
            break;
        case u'n':
            unescaped += u'\n';
            break;
        case u't':
            unescaped += u'\t';
            break;
        case u'r':
            unescaped += u'\r';
            break;
        case u'\\':
            unescaped += u'\\';
            break;
        default:
            return std::nullopt;
        }
    }

    // Characters that may stand only inside quotes. The space is not among them because outside
    // quotes it separates arguments.
    const QString reserved = QStringLiteral("\t\n\"'\\><~|&;$*?#()`");
    QStringList arguments;
    QString current;
    // Tells an empty quoted argument from no argument at all: a "" b gives three arguments, while
    // two spaces in a row add none.
    bool started = false;
    bool quoted = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            // Inside quotes a backslash may precede only these four characters. Before any other
            // it falls through to the branch below that rejects it, as the backslash is itself one
            // of the four.
            if (c == u'\\' && i + 1 < unescaped.size() &&
                QStringLiteral("\"`$\\").contains(unescaped[i + 1])) {
                current += unescaped[++i];
            } else if (c == u'"') {
                quoted = false;
            } else if (QStringLiteral("\"`$\\").contains(c)) {
                return std::nullopt; // must be escaped inside quotes
            } else {
                current += c;
            }
        } else if (c == u' ') {
            if (started) {
                arguments.append(current);
            }
            current.clear();
            started = false;
        } else if (c == u'"') {
            // Opening a quote starts an argument even if nothing follows before the closing one.
            // Text next to the quotes joins the same argument, so a"b c"d is one.
            quoted = started = true;
        } else if (reserved.contains(c)) {
            return std::nullopt;
        } else {
            current += c;
            started = true;
        }
    }
    // The line ended inside an open quote.
    if (quoted) {
        return std::nullopt;
    }
    if (started) {
        arguments.append(current);
    }

    // Field codes are expanded last, within each finished argument, so they cannot change where
    // arguments split: 100%% becomes 100%, while %f or a single % at the end makes the whole line
    // invalid.
    for (QString& argument : arguments) {
        QString expanded;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] == u'%') {
                if (i + 1 == argument.size() || argument[i + 1] != u'%') {
                    return std::nullopt;
                }
                ++i;
            }
            expanded += argument[i];
        }
        argument = expanded;
    }
    return arguments;
}

// GoogleTest builds a new fixture for each test, so each one has its own temporary directory,
// deleted with everything in it when the test ends.
class LoginItemControllerTest : public ::testing::Test {
protected:
    // A failed fatal assertion here keeps the test body from running, so no test works on paths
    // below a directory that was never made.
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }

    QString path(const QString& relative) const { return m_root.filePath(relative); }
    // Where the tests put the entry: a directory that does not exist yet.
    QString entryPath() const { return path(QStringLiteral("config/autostart/quenvarel.desktop")); }

private:
    QTemporaryDir m_root;
};

TEST_F(LoginItemControllerTest, AFreshInstallationIsOffAndWritesNothing) {
    LoginItemController controller(entryPath(), QStringLiteral("/usr/bin/quenvarel"));
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_TRUE(controller.errorMessage().isEmpty());
    controller.refreshStatus();
    EXPECT_FALSE(controller.isEnabled());
    // Not even the parent directory may appear, neither from construction nor from a refresh.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("config"))));
}

TEST_F(LoginItemControllerTest, TheEntryIsValidAndStartsTheExecutableWithTheLoginFlag) {
    // One path with the space, the percent sign and the reserved characters of execArguments
    // except tab and newline, so that quoting, string escapes and %% are all needed at once.
    const QString hard =
        QStringLiteral("/opt/My Apps/\"Q\" $HOME `id` 100% \\tools/it's a;b&c|d*?#(x)<y>~/quenvarel");
    const QString cases[] = {
        QStringLiteral("/usr/bin/quenvarel"),
        QStringLiteral("/home/ada/Quenvarel Builds/quenvarel"),
        hard,
        QStringLiteral("/opt/Zürich — Büro/quenvarel"),
    };
    for (const QString& executable : cases) {
        SCOPED_TRACE(executable.toStdString());
        // Each case has to begin switched off: with the previous entry still there, the controller
        // would start enabled and the single change signal expected below would not come. In the
        // first round there is nothing to remove.
        QFile::remove(entryPath());
        LoginItemController controller(entryPath(), executable);
        QSignalSpy enabledChanges(&controller, &LoginItemController::isEnabledChanged);
        controller.setEnabled(true);
        EXPECT_TRUE(controller.isEnabled());
        EXPECT_EQ(enabledChanges.count(), 1);
        EXPECT_TRUE(controller.errorMessage().isEmpty()) << controller.errorMessage().toStdString();

        QProcess validator;
        // Merged, so that the one read below also gets what the validator writes to its error
        // stream.
        validator.setProcessChannelMode(QProcess::MergedChannels);
        validator.start(QStringLiteral("desktop-file-validate"), {entryPath()});
        ASSERT_TRUE(validator.waitForFinished(30'000));
        const QByteArray complaints = validator.readAll();
        EXPECT_EQ(validator.exitCode(), 0) << complaints.toStdString();
        // Stricter than the exit code: a warning that still lets the validator exit with 0 fails
        // the test too.
        EXPECT_TRUE(complaints.isEmpty()) << complaints.toStdString();

        const QByteArray entry = readFile(entryPath());
        const auto arguments = execArguments(entry);
        ASSERT_TRUE(arguments) << entry.toStdString();
        // Exact equality proves that the path comes back as a single argument, spaces and quotes
        // included, followed by the flag and nothing else.
        EXPECT_EQ(*arguments, (QStringList{executable, QStringLiteral("--autostart")}))
            << entry.toStdString();
        // The line breaks on both sides make this match a whole line, not part of a longer one.
        EXPECT_TRUE(entry.contains("\nX-GNOME-Autostart-enabled=true\n"));
        EXPECT_FALSE(entry.contains("Hidden"));

        // Written whole through a temporary file that is gone; the directory made on the way.
        EXPECT_EQ(QDir(QFileInfo(entryPath()).path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"quenvarel.desktop"});
        EXPECT_EQ(modeOf(entryPath()), 0644u);
    }
    // The base directory rule for a configuration home that was not there.
    EXPECT_EQ(modeOf(path(QStringLiteral("config"))), 0700u);
}

// The session's own launcher starts what the entry says: GLib's, as GNOME and Xfce sessions use it. Not
// with a percent sign in the path: GLib looks the program up before it reads %% as a percent sign.
TEST_F(LoginItemControllerTest, TheDesktopsLauncherStartsTheExecutableAtItsPathWithTheLoginFlag) {
    // Looked up first, so a missing tool fails with its own message and not as a launch that went
    // wrong.
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    ASSERT_FALSE(gio.isEmpty()) << "gio (libglib2.0-bin) is not installed";
    // The directory name would be split or expanded by a shell if the quoting were lost, so the
    // script only runs if its path arrives unchanged.
    const QString directory = path(QStringLiteral("My \"Apps\" $HOME `id` \\tools it's (x)"));
    ASSERT_TRUE(QDir().mkpath(directory));
    const QString executable = directory + QStringLiteral("/quenvarel");
    const QString record = path(QStringLiteral("record"));
    ASSERT_NO_FATAL_FAILURE(writeFile(executable, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" +
                                                      QFile::encodeName(record) + "'\n"));
    // The file was created without the right to execute. Reading stays allowed because the shell
    // has to open the script to run it.
    ASSERT_TRUE(QFile::setPermissions(executable, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    LoginItemController controller(entryPath(), executable);
    controller.setEnabled(true);
    ASSERT_TRUE(controller.isEnabled()) << controller.errorMessage().toStdString();

    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    // gio reads the entry file itself, so this covers a real parser of the Exec line next to the
    // one written above.
    launcher.start(gio, {QStringLiteral("launch"), entryPath()});
    ASSERT_TRUE(launcher.waitForFinished(30'000));
    ASSERT_EQ(launcher.exitCode(), 0) << launcher.readAll().toStdString();
    // The launcher does not wait for what it started.
    for (int attempt = 0; attempt < 500 && !readFile(record).endsWith('\n'); ++attempt) {
        QThread::msleep(20);
    }
    // Exactly two lines: the untouched path, then the flag as the only argument.
    EXPECT_EQ(QString::fromUtf8(readFile(record)), executable + QStringLiteral("\n--autostart\n"));
}

// Each case turns the entry on, changes the file behind the controller's back and compares three
// readings: before a refresh, after it, and by a new controller.
TEST_F(LoginItemControllerTest, AChangeMadeElsewhereShowsAtTheNextRefresh) {
    const struct {
        const char* what;
        QByteArray entry; // empty: the file is removed
        bool enabled;
    } cases[] = {
        {"hidden", "[Desktop Entry]\nType=Application\nName=Quenvarel\nExec=quenvarel\nHidden=true\n", false},
        {"hidden, with spaces around the sign", "[Desktop Entry]\nName=Quenvarel\nHidden = true\n", false},
        {"disabled for GNOME", "[Desktop Entry]\nName=Quenvarel\nX-GNOME-Autostart-enabled=false\n", false},
        {"shown again", "[Desktop Entry]\nName=Quenvarel\nHidden=false\nX-GNOME-Autostart-enabled=true\n",
         true},
        {"hidden only in another group", "[Desktop Entry]\nName=Quenvarel\n[Desktop Action x]\nHidden=true\n",
         true},
        {"removed", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoginItemController controller(entryPath(), QStringLiteral("/usr/bin/quenvarel"));
        controller.setEnabled(true);
        ASSERT_TRUE(controller.isEnabled());
        // An empty entry in the table stands for deletion, so a file that exists but is empty is
        // not among the cases.
        if (c.entry.isEmpty()) {
            ASSERT_TRUE(QFile::remove(entryPath()));
        } else {
            ASSERT_NO_FATAL_FAILURE(writeFile(entryPath(), c.entry));
        }
        // The controller answers from the state it holds, not from the disk, until refreshStatus
        // is called.
        EXPECT_TRUE(controller.isEnabled()) << "changed before a refresh";
        controller.refreshStatus();
        EXPECT_EQ(controller.isEnabled(), c.enabled);
        // A controller reads the file when constructed, so it must agree with the refreshed one.
        // Its executable can be empty because nothing is written.
        EXPECT_EQ(LoginItemController(entryPath(), {}).isEnabled(), c.enabled) << "as read at creation";

        // Turning it on again writes the entry afresh.
        controller.setEnabled(true);
        EXPECT_TRUE(controller.isEnabled());
    }
}

// The cases use separate top directories (file, dir, off), so what one leaves behind cannot affect
// the next. Each makes the change fail, clears the way and repeats the same change.
TEST_F(LoginItemControllerTest, AFailedChangeShowsTheSystemsWordsUntilAChangeSucceeds) {
    // Root is refused too: a path through a regular file, a directory where the entry should be.
    const struct {
        const char* what;
        QString entryPath;
        QString blocker;   // a file
        QString directory; // or a directory, in the way
        bool on;
        // The system's texts for ENOTDIR and EISDIR, compared word for word, so the test expects
        // them in English.
        QString message;
    } cases[] = {
        {"turning on below a file",
         path("file/autostart/quenvarel.desktop"),
         path("file"),
         {},
         true,
         QStringLiteral("Not a directory")},
        {"turning on over a directory",
         path("dir/autostart/quenvarel.desktop"),
         {},
         path("dir/autostart/quenvarel.desktop"),
         true,
         QStringLiteral("Is a directory")},
        {"turning off a directory",
         path("off/autostart/quenvarel.desktop"),
         {},
         path("off/autostart/quenvarel.desktop"),
         false,
         QStringLiteral("Is a directory")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case sets either the blocker or the directory; the empty one is skipped here and again
        // when the way is cleared.
        if (!c.blocker.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(writeFile(c.blocker, "not a directory"));
        }
        if (!c.directory.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(c.directory));
        }
        LoginItemController controller(c.entryPath, QStringLiteral("/usr/bin/quenvarel"));
        // Attached after construction, so it counts only signals from the calls below: one when
        // the message appears and a second when it is cleared.
        QSignalSpy messages(&controller, &LoginItemController::errorMessageChanged);

        controller.setEnabled(c.on);
        EXPECT_EQ(controller.errorMessage(), c.message);
        // Holds in every case: a failed turning on must not show as on, and a directory in the
        // entry's place does not count as an entry.
        EXPECT_FALSE(controller.isEnabled());
        EXPECT_EQ(messages.count(), 1);
        controller.refreshStatus();
        EXPECT_EQ(controller.errorMessage(), c.message) << "a refresh keeps the message";

        // The way cleared, the same change succeeds and the message goes.
        if (!c.blocker.isEmpty()) {
            ASSERT_TRUE(QFile::remove(c.blocker));
        }
        if (!c.directory.isEmpty()) {
            // Removes the directory at the entry's own path but leaves its parent. For the case
            // that turns off, the repeated change therefore meets a missing entry, which counts as
            // success.
            ASSERT_TRUE(QDir(c.directory).removeRecursively());
        }
        controller.setEnabled(c.on);
        EXPECT_TRUE(controller.errorMessage().isEmpty()) << controller.errorMessage().toStdString();
        EXPECT_EQ(controller.isEnabled(), c.on);
        EXPECT_EQ(messages.count(), 2);
    }
}

// The result asked for already holds, so there is nothing to report. The two paths are missing in
// different ways: the first has no parent directory, the second runs through a regular file.
TEST_F(LoginItemControllerTest, TurningOffAnEntryThatIsNotThereSucceeds) {
    const QString entries[] = {entryPath(), path("file/autostart/quenvarel.desktop")};
    ASSERT_NO_FATAL_FAILURE(writeFile(path("file"), "not a directory"));
    for (const QString& entry : entries) {
        SCOPED_TRACE(entry.toStdString());
        LoginItemController controller(entry, QStringLiteral("/usr/bin/quenvarel"));
        controller.setEnabled(false);
        EXPECT_TRUE(controller.errorMessage().isEmpty()) << controller.errorMessage().toStdString();
        EXPECT_FALSE(controller.isEnabled());
    }
}

// Needs no fixture, as only the path is computed and no file is touched.
TEST(LoginItemEntryPath, IsInTheConfigurationHomeOrElseInDotConfig) {
    // The variable belongs to the whole process, so its value is kept and put back after the loop.
    // The check inside is an EXPECT, which lets the loop run on to that point even after a
    // mismatch.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const QString home = QDir::homePath();
    const struct {
        // Absent means the variable is unset, which differs from set but empty. Both fall back to
        // .config in the home directory, as does a relative path, which the base directory rules
        // say to ignore.
        std::optional<QByteArray> configHome;
        QString path;
    } cases[] = {
        {QByteArray("/srv/ada/config"), QStringLiteral("/srv/ada/config/autostart/quenvarel.desktop")},
        {std::nullopt, home + QStringLiteral("/.config/autostart/quenvarel.desktop")},
        {QByteArray(""), home + QStringLiteral("/.config/autostart/quenvarel.desktop")},
        {QByteArray("relative/config"), home + QStringLiteral("/.config/autostart/quenvarel.desktop")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configHome.value_or("(unset)").toStdString());
        if (c.configHome) {
            qputenv("XDG_CONFIG_HOME", *c.configHome);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
        EXPECT_EQ(LoginItemController::userEntryPath(), c.path);
    }
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
