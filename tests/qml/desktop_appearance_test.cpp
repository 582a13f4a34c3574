// The desktop's light or dark setting through the settings portal, against a stand-in portal on this
// process's private session bus: either of the portal's ways of answering (ReadOne, and the older Read with
// its variant in a variant), no preference without a portal or with one whose backend failed, the
// setting's changes followed live and nothing else's, and the views' theme going along in both directions
// against the platform palette.

#include "run_task.h"
#include "ui/qml/desktop_appearance.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace quenvarel;
using namespace quenvarel::testing;

namespace {

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal's settings interface on a connection of its own to the session bus, so that the code under
// test reaches it through the bus as it would the real one. Read answers a variant in a variant, as the
// portal does; ReadOne is there only when asked for. Without settings it is the portal whose backend
// failed (xdg-desktop-portal with a desktop's backend that crashes outside that desktop): on the bus, with
// no settings interface at all.
class FakeSettingsPortal : public QDBusVirtualObject {
public:
    explicit FakeSettingsPortal(bool offersReadOne, bool offersSettings = true)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake portal"))),
          m_offersReadOne(offersReadOne), m_offersSettings(offersSettings) {
        EXPECT_TRUE(m_bus.registerVirtualObject(kPath, this) &&
                    m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    ~FakeSettingsPortal() override {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    void set(const QString& group, const QString& key, uint value) { m_values[{group, key}] = value; }
    // Sets a value and announces it, as the portal does when the desktop's setting changes.
    void change(const QString& group, const QString& key, uint value) {
        set(group, key, value);
        auto changed = QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
        changed << group << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(changed);
    }
    // The methods called, in order.
    const QStringList& calls() const { return m_calls; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.interface() != kSettings) {
            return false;
        }
        m_calls.append(message.member());
        if (!m_offersSettings) {
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                QStringLiteral("No such interface “%1”").arg(kSettings)));
            return true;
        }
        const bool readOne = message.member() == u"ReadOne";
        if (message.member() != u"Read" && !(readOne && m_offersReadOne)) {
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                QStringLiteral("No such method")));
            return true;
        }
        const auto value =
            m_values.find({message.arguments().value(0).toString(), message.arguments().value(1).toString()});
        if (value == m_values.end()) {
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                QStringLiteral("Requested setting not found")));
            return true;
        }
        const QDBusVariant setting(value->second);
        m_bus.send(
            message.createReply(readOne ? QVariant::fromValue(setting)
                                        : QVariant::fromValue(QDBusVariant(QVariant::fromValue(setting)))));
        return true;
    }

private:
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

    QDBusConnection m_bus;
    bool m_offersReadOne;
    bool m_offersSettings;
    std::map<std::pair<QString, QString>, uint> m_values;
    QStringList m_calls;
};

enum class Portal { none, withoutSettings, readOnly, withReadOne };

TEST(DesktopAppearanceTest, ReadsTheSettingThroughThePortal) {
    struct Case {
        const char* name;
        Portal portal;
        std::optional<uint> value; // none: the portal has no such setting
        ColorScheme expected;
        QStringList calls;
    };
    const QStringList readOne{QStringLiteral("ReadOne")};
    const QStringList thenRead{QStringLiteral("ReadOne"), QStringLiteral("Read")};
    const Case cases[] = {
        {"no portal", Portal::none, std::nullopt, ColorScheme::noPreference, {}},
        {"a portal whose backend failed", Portal::withoutSettings, 1, ColorScheme::noPreference, thenRead},
        {"Read: dark", Portal::readOnly, 1, ColorScheme::preferDark, thenRead},
        {"Read: light", Portal::readOnly, 2, ColorScheme::preferLight, thenRead},
        {"Read: no preference", Portal::readOnly, 0, ColorScheme::noPreference, thenRead},
        {"Read: unknown value", Portal::readOnly, 7, ColorScheme::noPreference, thenRead},
        {"ReadOne: dark", Portal::withReadOne, 1, ColorScheme::preferDark, readOne},
        {"ReadOne: light", Portal::withReadOne, 2, ColorScheme::preferLight, readOne},
        {"ReadOne: no such setting", Portal::withReadOne, std::nullopt, ColorScheme::noPreference, readOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeSettingsPortal> portal;
        if (c.portal != Portal::none) {
            portal = std::make_unique<FakeSettingsPortal>(c.portal == Portal::withReadOne,
                                                          c.portal != Portal::withoutSettings);
            if (c.value) {
                portal->set(kAppearance, kColorScheme, *c.value);
            }
        }
        EXPECT_EQ(runTask(readColorScheme(QDBusConnection::sessionBus())), c.expected);
        if (portal) {
            EXPECT_EQ(portal->calls(), c.calls);
        }
    }
}

TEST(DesktopAppearanceTest, FollowsTheSettingAsItChangesAndNoOtherSetting) {
    FakeSettingsPortal portal(false);
    portal.set(kAppearance, kColorScheme, 1);
    DesktopAppearance appearance;
    std::vector<ColorScheme> seen;
    QObject::connect(&appearance, &DesktopAppearance::colorSchemeChanged, &appearance,
                     [&] { seen.push_back(appearance.colorScheme()); });
    ASSERT_TRUE(spinUntil([&] { return appearance.prefersDark(); }));

    // Another key of the namespace, and the same key of another namespace: not ours.
    portal.change(kAppearance, QStringLiteral("contrast"), 0);
    portal.change(QStringLiteral("org.gnome.desktop.interface"), kColorScheme, 0);
    portal.change(kAppearance, kColorScheme, 2);
    ASSERT_TRUE(spinUntil([&] { return appearance.prefersLight(); }));
    EXPECT_EQ(seen, (std::vector{ColorScheme::preferDark, ColorScheme::preferLight}));
}

// Theme.dark goes by the setting where it states one; where it and the platform palette disagree, the
// views get the theme's own palette of the setting's shade rather than the platform's.
TEST(DesktopAppearanceTest, TheViewsThemeFollowsTheSetting) {
    FakeSettingsPortal portal(true);
    portal.set(kAppearance, kColorScheme, 1);
    const QPalette platform = QGuiApplication::palette(); // light, as the offscreen platform has it
    ASSERT_GT(platform.color(QPalette::Window).lightnessF(), 0.5);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/")); // where the views module's qmldir is compiled in
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors) {
            warnings.append(error.toString());
        }
    });
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "import Quenvarel.Views\n"
                      "QtObject {\n"
                      "    readonly property bool dark: Theme.dark\n"
                      "    readonly property color window: Theme.desktop.window\n"
                      "    readonly property color text: Theme.desktop.text\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/theme_probe.qml")));
    const std::unique_ptr<QObject> theme(component.create());
    ASSERT_TRUE(theme) << component.errorString().toStdString();
    const auto dark = [&] { return theme->property("dark").toBool(); };
    const auto colour = [&](const char* role) { return theme->property(role).value<QColor>(); };

    // Dark over a light platform palette: the theme's own dark palette.
    ASSERT_TRUE(spinUntil(dark));
    EXPECT_LT(colour("window").lightnessF(), 0.5);
    EXPECT_GT(colour("text").lightnessF(), 0.5);

    // Light, as the platform is: the platform's own colours.
    portal.change(kAppearance, kColorScheme, 2);
    ASSERT_TRUE(spinUntil([&] { return !dark(); }));
    EXPECT_EQ(colour("window"), platform.color(QPalette::Active, QPalette::Window));

    // No preference over a dark platform palette: dark, in the platform's colours.
    QPalette darkPlatform = platform;
    darkPlatform.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    darkPlatform.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    QGuiApplication::setPalette(darkPlatform);
    portal.change(kAppearance, kColorScheme, 0);
    ASSERT_TRUE(spinUntil(dark));
    EXPECT_EQ(colour("window"), QColor(0x20, 0x20, 0x20));

    // Light over that dark platform palette: the theme's own light palette.
    portal.change(kAppearance, kColorScheme, 2);
    ASSERT_TRUE(spinUntil([&] { return !dark(); }));
    EXPECT_GT(colour("window").lightnessF(), 0.5);
    EXPECT_LT(colour("text").lightnessF(), 0.5);

    QGuiApplication::setPalette(platform);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

} // namespace
