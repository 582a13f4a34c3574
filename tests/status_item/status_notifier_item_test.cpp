// The status item as hosts see it: read back over the bus with busctl, its signals heard on a second
// connection, its registration held by a real xfce4-panel (started by the tests under
// in-xfce-panel-session), by a watcher that has no host until it says so, and, without any watcher, its
// notice and its presence on the bus.

#include "app/quenvarel_app.h"
#include "app/run_application.h"
#include "app/status_notifier_item.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <array>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>

namespace quenvarel {
namespace {

constexpr int kWatchdogMs = 10000;
// Starting or stopping the whole panel (its tray runs in a process of its own) takes longer on a busy
// machine.
constexpr int kPanelWatchdogMs = 30000;
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// A tool's standard output; the event loop keeps running meanwhile, since the item it asks lives here.
QString runTool(const QString& program, const QStringList& arguments) {
    // Waiting with QProcess's own blocking call would stop the item from answering busctl, and
    // both sides would stand still until the timeout.
    QProcess process;
    // The tool's error text goes to the test's own stderr, so the returned string holds standard
    // output alone.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // A tool that cannot be started also ends up as NotRunning and gives an empty string. One that
    // hangs is killed after ten seconds, and whatever it had printed is still returned.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kWatchdogMs)) {
        process.kill();
        process.waitForFinished();
    }
    // Trimming removes the final newline, which is why the expected texts in the tests end without
    // one.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString busctlProperties(const QString& service, const QString& path, const QString& interface,
                         const QStringList& properties) {
    // busctl prints one line for each property in the order asked for, with the type in front,
    // such as: s "Quenvarel". The expected texts rely on that order.
    return runTool(
        QStringLiteral("busctl"),
        QStringList{QStringLiteral("--user"), QStringLiteral("get-property"), service, path, interface} +
            properties);
}

// The channels are in wire order, so a pixel can be filled from four consecutive bytes. The
// defaulted comparison is what EXPECT_EQ uses.
struct Pixel {
    int alpha, red, green, blue;
    bool operator==(const Pixel&) const = default;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as Pixel.
void PrintTo(const Pixel& pixel, std::ostream* out) {
    *out << "ARGB(" << pixel.alpha << ", " << pixel.red << ", " << pixel.green << ", " << pixel.blue << ")";
}

// IconPixmap as busctl decodes it from the wire: one image per size.
struct IconImage {
    int width = 0;
    int height = 0;
    QJsonArray bytes;

    Pixel at(int x, int y) const {
        // Rows follow each other without padding, four bytes to a pixel. For (1, 8) in a 16 px
        // image the offset is (8 × 16 + 1) × 4 = 516.
        const int offset = (y * width + x) * 4;
        return {bytes[offset].toInt(), bytes[offset + 1].toInt(), bytes[offset + 2].toInt(),
                bytes[offset + 3].toInt()};
    }
};

std::vector<IconImage> iconPixmap(const QString& service) {
    const QString json =
        runTool(QStringLiteral("busctl"),
                {QStringLiteral("--user"), QStringLiteral("--json=short"), QStringLiteral("get-property"),
                 service, kItemPath, kItemInterface, QStringLiteral("IconPixmap")});
    const QJsonObject property = QJsonDocument::fromJson(json.toUtf8()).object();
    // If busctl failed, the object is empty: the type check reports it, the test goes on, and the
    // returned list is empty.
    EXPECT_EQ(property[QStringLiteral("type")].toString(), QStringLiteral("a(iiay)"));
    std::vector<IconImage> images;
    for (const QJsonValue& entry : property[QStringLiteral("data")].toArray()) {
        const QJsonArray fields = entry.toArray();
        // Each entry is an array of width, height and a nested array of byte values, matching the
        // (iiay) of the signature.
        images.push_back({fields[0].toInt(), fields[1].toInt(), fields[2].toArray()});
    }
    return images;
}

// The result points into the given list and is valid only as long as that list lives. With a
// temporary list, it must be used up within the same expression.
const IconImage* sized(const std::vector<IconImage>& images, int size) {
    for (const IconImage& image : images) {
        if (image.width == size && image.height == size) {
            return &image;
        }
    }
    return nullptr;
}

// Pixels well inside a shape of each symbol at 16 px, so antialiasing never touches them.
const Pixel kAccent{255, 0x0D, 0x94, 0x88};
const Pixel kLightGlyph{255, 0xF4, 0xF4, 0xF4}; // for dark panels
const Pixel kDarkGlyph{255, 0x20, 0x21, 0x24};  // for light panels

// The watcher's RegisteredStatusNotifierItems, as busctl prints it.
QString registeredItems() {
    // The property is a list of strings printed on one line, so callers look for their service
    // name in the text and do not compare the whole.
    return busctlProperties(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
                            {QStringLiteral("RegisteredStatusNotifierItems")});
}

bool busHasOwner(const QString& name) {
    // Asks the bus anew at each call, which makes it fit for polling with qWaitFor.
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

// Signals of the item as another client hears them, on a connection of its own.
class ItemSignals : public QObject {
    Q_OBJECT

public:
    ItemSignals()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("listener"))) {
        // The empty service name below accepts these signals from any sender, so the listener can
        // be set up before the item exists. A signal missing from this list would go unnoticed by
        // the tests.
        for (const char* name : {"NewIcon", "NewTitle", "NewToolTip", "NewStatus", "XAyatanaNewLabel"}) {
            m_bus.connect(QString(), kItemPath, kItemInterface, QString::fromLatin1(name), this,
                          SLOT(record(QDBusMessage)));
        }
    }
    // Connections are kept by name. Without this, the next listener would be handed the old
    // connection, and for the same reason two listeners must not exist at once.
    ~ItemSignals() override { QDBusConnection::disconnectFromBus(QStringLiteral("listener")); }

    QDBusConnection& bus() { return m_bus; }

    // Everything `service` sent before now has arrived: its answer to a call made now comes after it.
    void settle(const QString& service) {
        auto message = QDBusMessage::createMethodCall(
            service, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message << kItemInterface << QStringLiteral("Title");
        QDBusPendingCall call = m_bus.asyncCall(message);
        EXPECT_TRUE(QTest::qWaitFor([&] { return call.isFinished(); }, kWatchdogMs));
        QCoreApplication::processEvents();
    }

    // "Member arg1 arg2…" of each signal heard since the last call.
    QStringList take() { return std::exchange(m_heard, {}); }

private slots:
    // A label change is kept as "XAyatanaNewLabel 00:00:10 000:00:00"; a signal without arguments
    // is kept as its bare name.
    void record(const QDBusMessage& message) {
        QStringList words{message.member()};
        for (const QVariant& argument : message.arguments()) {
            words.append(argument.toString());
        }
        m_heard.append(words.join(QLatin1Char(' ')));
    }

private:
    QDBusConnection m_bus;
    QStringList m_heard;
};

// ---- With a real host ----

class StatusNotifierItemInXfcePanel : public ::testing::Test {
protected:
    // SetUp reports a panel that offers no watcher.
    static void SetUpTestSuite() { static_cast<void>(startPanel()); }
    static void TearDownTestSuite() { static_cast<void>(stopPanel()); }

    // Checked before each test, because one of them stops and restarts the panel. If it did not
    // come back, the tests after it fail here at once and not after a timeout.
    void SetUp() override { ASSERT_TRUE(busHasOwner(kWatcherService)) << "xfce4-panel offers no watcher"; }

    // Whether the panel's watcher came. xfce4-panel's tray plugin sometimes crashes as items come and go
    // (a heap corruption inside the plugin, which the panel restarts); a panel started after that may
    // never offer the watcher: it is then started anew, up to three times.
    static bool startPanel() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                static_cast<void>(stopPanel());
            }
            s_panel = new QProcess;
            s_panel->setProcessChannelMode(QProcess::ForwardedChannels);
            s_panel->start(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")});
            if (QTest::qWaitFor([] { return busHasOwner(kWatcherService); }, kPanelWatchdogMs / 3)) {
                return true;
            }
        }
        return false;
    }

    // Whether the panel's watcher went.
    static bool stopPanel() {
        // The restart test may already have stopped the panel and left none, so the suite's own
        // clean-up must accept that.
        if (!s_panel) {
            return true;
        }
        s_panel->terminate();
        // terminate() only asks. A panel that has not gone after ten seconds is killed, so it
        // cannot keep the process object waiting.
        if (!QTest::qWaitFor([] { return s_panel->state() == QProcess::NotRunning; }, kWatchdogMs)) {
            s_panel->kill();
            s_panel->waitForFinished();
        }
        delete s_panel;
        s_panel = nullptr;
        // The tray runs in a process of its own that follows the panel out.
        return QTest::qWaitFor([] { return !busHasOwner(kWatcherService); }, kPanelWatchdogMs);
    }

    // Static, so that one panel serves the whole suite, as starting it is slow.
    static inline QProcess* s_panel = nullptr;
};

TEST_F(StatusNotifierItemInXfcePanel, IsRegisteredAndReadsBackAsPresented) {
    StatusNotifierItem item;
    // Registration is finished by the event loop some time after construction, so the state cannot
    // be checked straight away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.isRegistered(); }, kWatchdogMs));
    EXPECT_TRUE(registeredItems().contains(item.serviceName())) << registeredItems().toStdString();

    struct Case {
        const char* name;
        QString symbol;
        QString label;
        QString accessibilityLabel;
        Pixel pixel; // at (x, y) of the 16 px image
        int x, y;
    };
    // The first and last rows differ only in their label, which must change the tooltip and the
    // label but leave the icon as it was.
    const std::array cases{
        Case{"running", QStringLiteral("timer.circle.fill"), QStringLiteral("01:02:05"),
             QStringLiteral("Quenvarel, Running"), kAccent, 1, 8},
        Case{"signed out", QStringLiteral("person.crop.circle.badge.exclamationmark"),
             QStringLiteral("Sign in"), QStringLiteral("Quenvarel, Sign in required"), kLightGlyph, 6, 5},
        Case{"privacy mode", QStringLiteral("timer.circle.fill"), QStringLiteral("Working"),
             QStringLiteral("Quenvarel, Running"), kAccent, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item.setPresentation(c.symbol, c.label, c.accessibilityLabel);
        // %2 stands in two places, the tooltip's text and the label. In the first row the tooltip
        // reads "Quenvarel, Running" and "01:02:05", with no pictures of its own. IconName is
        // expected empty, as the icon travels as pixels.
        const QString expected = QStringLiteral("s \"ApplicationStatus\"\n"
                                                "s \"quenvarel\"\n"
                                                "s \"Quenvarel\"\n"
                                                "s \"Active\"\n"
                                                "s \"\"\n"
                                                "(sa(iiay)ss) \"\" 0 \"%1\" \"%2\"\n"
                                                "s \"%2\"\n"
                                                "s \"000:00:00\"\n"
                                                "b false\n"
                                                "o \"/NO_DBUSMENU\"\n"
                                                "i 0")
                                     .arg(c.accessibilityLabel, c.label);
        EXPECT_EQ(busctlProperties(item.serviceName(), kItemPath, kItemInterface,
                                   {QStringLiteral("Category"), QStringLiteral("Id"), QStringLiteral("Title"),
                                    QStringLiteral("Status"), QStringLiteral("IconName"),
                                    QStringLiteral("ToolTip"), QStringLiteral("XAyatanaLabel"),
                                    QStringLiteral("XAyatanaLabelGuide"), QStringLiteral("ItemIsMenu"),
                                    QStringLiteral("Menu"), QStringLiteral("WindowId")})
                      .toStdString(),
                  expected.toStdString());

        const auto images = iconPixmap(item.serviceName());
        // Exactly the five sizes looked up below, so an extra or doubled image fails too.
        ASSERT_EQ(images.size(), 5u);
        for (const int size : {16, 22, 24, 32, 48}) {
            const IconImage* image = sized(images, size);
            ASSERT_NE(image, nullptr) << size;
            // Four bytes a pixel: 1,024 for 16 px and 9,216 for 48 px.
            EXPECT_EQ(image->bytes.size(), size * size * 4) << size;
        }
        // ARGB, alpha first: network byte order on the wire.
        EXPECT_EQ(sized(images, 16)->at(c.x, c.y), c.pixel);
    }

    // By hand: QUENVAREL_PANEL_SCREENSHOT=<png> keeps the panel on screen a moment and photographs it.
    if (const QString shot = qEnvironmentVariable("QUENVAREL_PANEL_SCREENSHOT"); !shot.isEmpty()) {
        // The loop ended on the privacy row, so the running state has to be set again for the
        // picture.
        item.setPresentation(QStringLiteral("timer.circle.fill"), QStringLiteral("01:02:05"),
                             QStringLiteral("Quenvarel, Running"));
        // Runs the event loop meanwhile, so that the panel can fetch the icon and draw it.
        QTest::qWait(1500);
        runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    }
}

TEST_F(StatusNotifierItemInXfcePanel, AnnouncesWhatChangedAndNothingElse) {
    StatusNotifierItem item;
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.isRegistered(); }, kWatchdogMs));
    ItemSignals heard;
    item.setPresentation(QStringLiteral("timer.circle.fill"), QStringLiteral("00:00:05"),
                         QStringLiteral("Quenvarel, Running"));
    // The first presentation is only a known starting point: its signals are waited for and thrown
    // away, so that they cannot turn up in the next comparison.
    heard.settle(item.serviceName());
    heard.take();

    item.setPresentation(QStringLiteral("timer.circle.fill"), QStringLiteral("00:00:10"),
                         QStringLiteral("Quenvarel, Running"));
    heard.settle(item.serviceName());
    // The list is compared whole and in order. The tooltip contains the label, so it changes along
    // with it, while the icon, the title and the status must stay silent.
    EXPECT_EQ(heard.take(), (QStringList{QStringLiteral("XAyatanaNewLabel 00:00:10 000:00:00"),
                                         QStringLiteral("NewToolTip")}));

    item.setPresentation(QStringLiteral("exclamationmark.arrow.trianglehead.2.clockwise.rotate.90"),
                         QStringLiteral("00:00:10"), QStringLiteral("Quenvarel, State needs reconciling"));
    heard.settle(item.serviceName());
    // The label is the same as before, so only the icon and the tooltip, which carries the new
    // accessibility label, are announced.
    EXPECT_EQ(heard.take(), (QStringList{QStringLiteral("NewIcon"), QStringLiteral("NewToolTip")}));

    // The same three values once more: nothing changed, so no signal may be sent.
    item.setPresentation(QStringLiteral("exclamationmark.arrow.trianglehead.2.clockwise.rotate.90"),
                         QStringLiteral("00:00:10"), QStringLiteral("Quenvarel, State needs reconciling"));
    heard.settle(item.serviceName());
    EXPECT_EQ(heard.take(), QStringList{});
}

TEST_F(StatusNotifierItemInXfcePanel, AClickOnTheIconReportsWhere) {
    StatusNotifierItem item;
    QSignalSpy activated(&item, &StatusNotifierItem::activated);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.isRegistered(); }, kWatchdogMs));

    // The panel's status tray is its only plugin, at the top left. The icon appears a moment after
    // the registration: click until the item hears of it.
    const QPoint onTheIcon(13, 13);
    QElapsedTimer sinceClick;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The first click comes at once, as the timer is not yet running; later ones come no
            // more often than every 250 ms, until one is heard.
            if (activated.isEmpty() && (!sinceClick.isValid() || sinceClick.hasExpired(250))) {
                runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QString::number(onTheIcon.x()),
                         QString::number(onTheIcon.y()), QStringLiteral("click"), QStringLiteral("1")});
                // Started after xdotool has ended, so the time the tool itself takes does not
                // count.
                sinceClick.start();
            }
            return !activated.isEmpty();
        },
        kWatchdogMs));
    // More than one click may have landed before the loop noticed, so each report must carry the
    // point. The values are screen coordinates, the same ones given to xdotool.
    for (const QList<QVariant>& arguments : activated) {
        EXPECT_EQ(arguments[0].toPoint(), onTheIcon);
    }
}

TEST_F(StatusNotifierItemInXfcePanel, RegistersAgainWhenThePanelRestarts) {
    StatusNotifierItem item;
    // Set up before the event loop runs, so that the first registration is counted as well.
    QSignalSpy registeredChanged(&item, &StatusNotifierItem::registeredChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.isRegistered(); }, kWatchdogMs));

    ASSERT_TRUE(stopPanel());
    // The loss has to be seen before the new panel starts; otherwise the wait after the restart
    // could be met by the old registration.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item.isRegistered(); }, kWatchdogMs));
    ASSERT_TRUE(startPanel());
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.isRegistered(); }, kPanelWatchdogMs));

    // Registered, lost, registered again: three changes and no flicker in between.
    EXPECT_EQ(registeredChanged.size(), 3);
    EXPECT_TRUE(registeredItems().contains(item.serviceName())) << registeredItems().toStdString();
}

// ---- Without a host ----

// What this process writes to stderr while it lives.
class StderrCapture {
public:
    // Redirects the file descriptor itself, so text is caught whichever way it is written to
    // stderr.
    StderrCapture() {
        m_file.open();
        // Text buffered earlier still goes to the real stderr and does not slip into the capture.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() {
        // What is still buffered belongs to the capture and must be written before the descriptor
        // is put back.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QString text() {
        std::fflush(stderr);
        // Reads through a second handle. Descriptor 2 shares its position with m_file, so reading
        // there would move the place where the next text is written.
        QFile file(m_file.fileName());
        file.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(file.readAll());
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

TEST(StatusNotifierItemWithoutHost, StaysOnTheBusAndSaysSoOnce) {
    // A watcher on this bus would take the registration, and the notice would never come.
    ASSERT_FALSE(busHasOwner(kWatcherService));
    // Created before the item, so that anything the item writes during construction is caught.
    StderrCapture stderrText;
    StatusNotifierItem item;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return stderrText.text().contains("status notifier host"); }, kWatchdogMs));

    // Compared whole: a second notice, or any other text written by then, would fail.
    EXPECT_EQ(stderrText.text(),
              QStringLiteral("quenvarel: no status notifier host; the main window is the way in\n"));
    EXPECT_FALSE(item.isRegistered());
    EXPECT_EQ(busctlProperties(item.serviceName(), kItemPath, kItemInterface,
                               {QStringLiteral("Title"), QStringLiteral("Status")}),
              QStringLiteral("s \"Quenvarel\"\ns \"Active\""));
}

TEST(StatusNotifierItemWithoutHost, ClickAndContextMenuReportWhere) {
    StatusNotifierItem item;
    QSignalSpy activated(&item, &StatusNotifierItem::activated);
    // Without a host there is no registration to wait for, so the test waits for the item's name,
    // which the calls need as their address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return busHasOwner(item.serviceName()); }, kWatchdogMs));
    ItemSignals client;
    const auto call = [&](const char* method, int x, int y) {
        auto message = QDBusMessage::createMethodCall(item.serviceName(), kItemPath, kItemInterface,
                                                      QString::fromLatin1(method));
        message << x << y;
        QDBusPendingCall reply = client.bus().asyncCall(message);
        // A failure here leaves only the lambda. The count of signals below then shows the missing
        // click.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply.isFinished(); }, kWatchdogMs));
        EXPECT_FALSE(reply.isError()) << method << ": " << reply.error().message().toStdString();
    };
    call("Activate", 10, 20);
    call("SecondaryActivate", 30, 40);
    call("ContextMenu", 50, 60);

    // Three calls but two reports: SecondaryActivate is answered without an error and reports
    // nothing, while Activate and ContextMenu both end in the same signal.
    ASSERT_EQ(activated.size(), 2);
    EXPECT_EQ(activated[0][0].toPoint(), QPoint(10, 20));
    EXPECT_EQ(activated[1][0].toPoint(), QPoint(50, 60));
}

// The settings portal's appearance, on a connection of its own; Read answers a variant in a variant, as
// the portals of this generation do.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakeSettingsPortal(uint colorScheme)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"))),
          m_colorScheme(colorScheme) {
        // The object is in place before the name is taken, so whoever finds the service also finds
        // its object.
        m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots);
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakeSettingsPortal() override {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }

    void changeColorScheme(uint colorScheme) {
        // Stored before the signal goes out, so a Read made in answer to it gets the new value.
        m_colorScheme = colorScheme;
        auto changed = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                  QStringLiteral("SettingChanged"));
        // The signal wraps the value in one variant, whereas Read wraps it in two, so the item has
        // to unwrap both forms.
        changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
                << QVariant::fromValue(QDBusVariant(colorScheme));
        m_bus.send(changed);
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group == QStringLiteral("org.freedesktop.appearance") && key == QStringLiteral("color-scheme")) {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(m_colorScheme)));
        }
        // Any other key gets an empty string in the same double wrapping, not an error.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
    }

private:
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    QDBusConnection m_bus;
    uint m_colorScheme;
};

// GNOME's AppIndicator extension, after one successful Activate, opens the item's (missing) menu on a
// single click instead: GNOME Shell is answered with an error, every other caller as usual; each click
// activates.
TEST(StatusNotifierItemWithoutHost, GnomeShellsClicksAreAnsweredSoThatSingleClicksKeepActivating) {
    StatusNotifierItem item;
    QSignalSpy activated(&item, &StatusNotifierItem::activated);
    ASSERT_TRUE(QTest::qWaitFor([&] { return busHasOwner(item.serviceName()); }, kWatchdogMs));
    ItemSignals other;
    QDBusConnection shell =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("shell"));
    ASSERT_TRUE(shell.registerService(QStringLiteral("org.gnome.Shell")));
    const auto activate = [&](QDBusConnection& caller) {
        auto message = QDBusMessage::createMethodCall(item.serviceName(), kItemPath, kItemInterface,
                                                      QStringLiteral("Activate"));
        message << 10 << 20;
        QDBusPendingCall reply = caller.asyncCall(message);
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply.isFinished(); }, kWatchdogMs));
        return reply.isError() ? reply.error().name() : QString();
    };
    EXPECT_EQ(activate(shell), QStringLiteral("com.quenvarel.Error.KeepSingleClickActivation"));
    EXPECT_EQ(activate(other.bus()), QString());
    EXPECT_EQ(activate(shell), QStringLiteral("com.quenvarel.Error.KeepSingleClickActivation"));
    EXPECT_EQ(activated.size(), 3);
    shell.unregisterService(QStringLiteral("org.gnome.Shell"));
    QDBusConnection::disconnectFromBus(QStringLiteral("shell"));
}

TEST(StatusNotifierItemWithoutHost, DrawsForThePanelShadeTheDesktopPrefers) {
    // The portal comes before the item, so it can be asked from the start, and the listener comes
    // before the item too, so the first NewIcon is not missed.
    FakeSettingsPortal portal(2); // prefers light
    ItemSignals heard;
    StatusNotifierItem item;
    // The stopped symbol's crown, at (7, 1) of the 16 px image.
    const auto crown = [&] { return sized(iconPixmap(item.serviceName()), 16)->at(7, 1); };

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return heard.take().contains(QStringLiteral("NewIcon")); }, kWatchdogMs));
    // The pixels are read by way of the item's service name, so it has to be on the bus first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return busHasOwner(item.serviceName()); }, kWatchdogMs));
    // A desktop that prefers light has a light panel, so the glyph must be dark.
    EXPECT_EQ(crown(), kDarkGlyph);

    // take() emptied the list during the first wait, so the NewIcon heard then cannot satisfy the
    // wait below.
    portal.changeColorScheme(1); // prefers dark
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return heard.take().contains(QStringLiteral("NewIcon")); }, kWatchdogMs));
    EXPECT_EQ(crown(), kLightGlyph);
}

// ---- With a watcher that has no host ----

// A StatusNotifierWatcher on a connection of its own that takes every item and has a host only once told
// (as when the watcher runs before, or without, the panel that draws the items).
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    FakeWatcher()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("watcher"))) {
        m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                 QDBusConnection::ExportAllProperties);
        m_bus.registerService(kWatcherService);
    }
    ~FakeWatcher() override {
        m_bus.unregisterService(kWatcherService);
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    }

    QStringList items() const { return m_items; }
    bool isHostRegistered() const {
        ++m_hostReadings;
        return m_hostRegistered;
    }
    int protocolVersion() const { return 0; }
    int hostReadings() const { return m_hostReadings; }

    void setHostRegistered(bool registered) {
        m_hostRegistered = registered;
        if (registered) {
            emit StatusNotifierHostRegistered();
        } else {
            emit StatusNotifierHostUnregistered();
        }
    }

    // Everything this watcher sent `service` before now has been handled there.
    void settle(const QString& service) {
        auto message = QDBusMessage::createMethodCall(
            service, kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message << kItemInterface << QStringLiteral("Title");
        QDBusPendingCall call = m_bus.asyncCall(message);
        EXPECT_TRUE(QTest::qWaitFor([&] { return call.isFinished(); }, kWatchdogMs));
        QCoreApplication::processEvents();
    }

public slots:
    void RegisterStatusNotifierItem(const QString& service) { m_items.append(service); }

signals:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QDBusConnection m_bus;
    QStringList m_items;
    bool m_hostRegistered = false;
    mutable int m_hostReadings = 0;
};

TEST(StatusNotifierItemWithHostlessWatcher, ShowsOnlyWhileTheWatcherHasAHost) {
    FakeWatcher watcher;
    StatusNotifierItem item;
    QSignalSpy registeredChanged(&item, &StatusNotifierItem::registeredChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.items().contains(item.serviceName()); }, kWatchdogMs));
    // Taken by the watcher, but nothing draws it.
    watcher.settle(item.serviceName());
    EXPECT_FALSE(item.isRegistered());
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.hostReadings() > 0; }, kWatchdogMs));
    watcher.settle(item.serviceName());
    EXPECT_FALSE(item.isRegistered());
    EXPECT_EQ(registeredChanged.size(), 0);

    watcher.setHostRegistered(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item.isRegistered(); }, kWatchdogMs));
    watcher.setHostRegistered(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item.isRegistered(); }, kWatchdogMs));
    EXPECT_EQ(registeredChanged.size(), 2);
}

// Started at login, with a watcher that draws nothing: the main window opens, as with no watcher at all.
TEST(StatusNotifierItemWithHostlessWatcher, AStartAtLoginOpensTheMainWindow) {
    FakeWatcher watcher;
    QuenvarelApp app(QUrl(QStringLiteral("https://example.com/")));
    app.showStatusItem();
    showMainWindowAtLaunch(app, true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.mainWindow() && app.mainWindow()->isVisible(); }, kWatchdogMs));
    EXPECT_EQ(watcher.items().size(), 1);
    EXPECT_FALSE(app.hasStatusItemHost());
    // It says how to get the item into a panel.
    auto* hint = app.mainWindow()->findChild<QQuickItem*>(QStringLiteral("statusItemHint"));
    ASSERT_TRUE(hint);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hint->isVisible(); }, kWatchdogMs));
}

} // namespace
} // namespace quenvarel

#include "status_notifier_item_test.moc"
