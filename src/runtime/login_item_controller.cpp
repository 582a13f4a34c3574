#include "runtime/login_item_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenvarel {
namespace {

const QString kDesktopEntryGroup = QStringLiteral("[Desktop Entry]");

// Not secret, and read by the session as any other desktop entry.
constexpr mode_t kEntryMode = 0644;
// New directories under the configuration home, as the base directory rules ask.
constexpr mode_t kDirectoryMode = 0700;

// One argument of an Exec line. One that holds a reserved character is quoted, and inside the quotes
// the four characters that stay special there are escaped; a literal percent sign is doubled anywhere,
// or it would read as a field code.
QString execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quoted =
        argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(),
                                          [](QChar character) { return reserved.contains(character); });
    QString text;
    if (quoted) {
        text += u'"';
    }
    for (const QChar character : argument) {
        if (quoted && (character == u'"' || character == u'`' || character == u'$' || character == u'\\')) {
            text += u'\\';
        }
        if (character == u'%') {
            text += u'%';
        }
        text += character;
    }
    if (quoted) {
        text += u'"';
    }
    return text;
}

// A value of type string: the file's own escapes come on top of the Exec quoting, so a backslash of the
// quoting is written twice.
QString stringValue(const QString& value) {
    QString text;
    for (const QChar character : value) {
        switch (character.unicode()) {
        case u'\\':
            text += QStringLiteral("\\\\");
            break;
        case u'\n':
            text += QStringLiteral("\\n");
            break;
        case u'\t':
            text += QStringLiteral("\\t");
            break;
        case u'\r':
            text += QStringLiteral("\\r");
            break;
        default:
            text += character;
        }
    }
    return text;
}

// Whether the session starts the entry at `path`: it is there, readable, and its [Desktop Entry] group
// neither hides nor disables it. Booleans read as the session's key-file parser reads them.
bool entryStartsAtLogin(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false; // nor can the session read it
    }
    bool hidden = false;
    bool disabled = false;
    bool inEntryGroup = false;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            inEntryGroup = line == kDesktopEntryGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntryGroup || line.startsWith(u'#') || equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Hidden") {
            hidden = value == u"true" || value == u"1";
        } else if (key == u"X-GNOME-Autostart-enabled") {
            disabled = value == u"false" || value == u"0";
        }
    }
    return !hidden && !disabled;
}

// Makes each missing directory of `path`. The errno of the first that cannot be made, or 0.
int makeDirectories(const QString& path) {
    QString prefix;
    for (const QString& component : QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts)) {
        prefix += u'/' + component;
        if (::mkdir(QFile::encodeName(prefix).constData(), kDirectoryMode) != 0 && errno != EEXIST) {
            return errno;
        }
    }
    return 0;
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return false;
        }
        offset += written;
    }
    return true;
}

// Replaces the file at `path` with `bytes` through a temporary file beside it, so the session never
// reads half an entry. The errno of the step that failed, or 0.
int replaceFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    if (const int error = makeDirectories(target.absolutePath())) {
        return error;
    }
    // Hidden and without the .desktop ending: never taken for an entry.
    QByteArray temporary = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") +
                                             target.fileName() + QStringLiteral(".XXXXXX"));
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const auto abandon = [&](int error) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.constData());
        return error;
    };
    if (::fchmod(fd, kEntryMode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) {
        return abandon(errno);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        return abandon(errno);
    }
    if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        return abandon(errno);
    }
    // The rename outlives a power loss once the directory is on disk; a file system that cannot flush a
    // directory has done all it can.
    const int directory =
        ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return 0;
}

// The errno of the removal, or 0. Nothing to remove is no failure: no file, or no directory for it.
int removeFile(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        return errno;
    }
    return 0;
}

QString systemErrorText(int error) {
    const QString text = qt_error_string(error);
    return text.isEmpty() ? QStringLiteral("Unknown error %1").arg(error) : text;
}

} // namespace

LoginItemController::LoginItemController(QObject* parent)
    : LoginItemController(userEntryPath(), QCoreApplication::applicationFilePath(), parent) {}

LoginItemController::LoginItemController(QString entryPath, QString executablePath, QObject* parent)
    : QObject(parent), m_entryPath(std::move(entryPath)), m_executablePath(std::move(executablePath)),
      m_isEnabled(entryStartsAtLogin(m_entryPath)) {}

QString LoginItemController::userEntryPath() {
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path is no base directory at all.
    if (!QDir::isAbsolutePath(configHome)) {
        configHome = QDir::homePath() + QStringLiteral("/.config");
    }
    return configHome + QStringLiteral("/autostart/quenvarel.desktop");
}

QByteArray LoginItemController::entryText(const QString& executablePath) {
    const QString exec = execArgument(executablePath) + u' ' + execArgument(kStartedAtLoginArgument);
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=Quenvarel\n"
                          "Comment=Your server timer in the panel, from the moment you log in\n"
                          "Exec=%1\n"
                          "Icon=quenvarel\n"
                          "Terminal=false\n"
                          "StartupNotify=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(stringValue(exec))
        .toUtf8();
}

void LoginItemController::refreshStatus() {
    const bool enabled = entryStartsAtLogin(m_entryPath);
    if (enabled != m_isEnabled) {
        m_isEnabled = enabled;
        emit isEnabledChanged();
    }
}

void LoginItemController::setEnabled(bool on) {
    const int error = on ? replaceFile(m_entryPath, entryText(m_executablePath)) : removeFile(m_entryPath);
    // The status first, so a reader woken by the message sees the state it belongs to.
    refreshStatus();
    setErrorMessage(error != 0 ? systemErrorText(error) : QString());
}

void LoginItemController::setErrorMessage(QString message) {
    if (message != m_errorMessage) {
        m_errorMessage = std::move(message);
        emit errorMessageChanged();
    }
}

} // namespace quenvarel
