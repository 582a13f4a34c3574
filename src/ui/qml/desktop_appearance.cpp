#include "ui/qml/desktop_appearance.h"

#include <QCoroDBus>
#include <QDBusMessage>
#include <QVariant>

namespace quenvarel {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

QDBusMessage settingsCall(const QString& method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
    call << kAppearance << kColorScheme;
    return call;
}

ColorScheme colorSchemeOf(QVariant value) {
    // Read wraps the value in a variant of its own.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    bool isNumber = false;
    const uint number = value.toUInt(&isNumber);
    if (isNumber && (number == uint(ColorScheme::preferDark) || number == uint(ColorScheme::preferLight))) {
        return ColorScheme(number);
    }
    return ColorScheme::noPreference;
}

} // namespace

QCoro::Task<ColorScheme> readColorScheme(QDBusConnection bus) {
    QDBusMessage reply = co_await bus.asyncCall(settingsCall(QStringLiteral("ReadOne")));
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == u"org.freedesktop.DBus.Error.UnknownMethod") {
        // Older portals (Debian 12's among them) have only Read.
        reply = co_await bus.asyncCall(settingsCall(QStringLiteral("Read")));
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return ColorScheme::noPreference;
    }
    co_return colorSchemeOf(reply.arguments().constFirst());
}

DesktopAppearance::DesktopAppearance(QObject* parent) : QObject(parent) {
    // Qt 6.4 finds a slot taking a variant only once that type is known by name.
    qRegisterMetaType<QDBusVariant>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Listens before it reads, so a change in between is not lost (the portal's answer and its signals
    // come in the order it sent them). Any sender: the portal's name would cost a blocking look-up of its
    // owner.
    bus.connect(QString(), kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    readFirst(this, bus);
}

QCoro::Task<> DesktopAppearance::readFirst(QPointer<DesktopAppearance> appearance, QDBusConnection bus) {
    const ColorScheme colorScheme = co_await readColorScheme(bus);
    if (appearance) {
        appearance->setColorScheme(colorScheme);
    }
}

void DesktopAppearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == kAppearance && key == kColorScheme) {
        setColorScheme(colorSchemeOf(value.variant()));
    }
}

void DesktopAppearance::setColorScheme(ColorScheme colorScheme) {
    if (colorScheme != m_colorScheme) {
        m_colorScheme = colorScheme;
        emit colorSchemeChanged();
    }
}

} // namespace quenvarel
