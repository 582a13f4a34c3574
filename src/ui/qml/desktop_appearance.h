#pragma once

// Light or dark as the user chose it for the whole desktop: the freedesktop appearance setting
// (org.freedesktop.appearance color-scheme) read through the settings portal on the session bus, and
// followed as it changes. Without a portal, or with no choice made, there is no preference and the views
// go by the platform palette. Nothing here blocks: the setting arrives when the portal answers.

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quenvarel {

// The setting's values as the portal gives them.
enum class ColorScheme : uint { noPreference = 0, preferDark = 1, preferLight = 2 };

// The setting as the portal has it now: ReadOne, or Read where the portal predates it. No preference
// without a portal, without the setting, or with a value it does not know.
QCoro::Task<ColorScheme> readColorScheme(QDBusConnection bus);

// The setting as it is and as it changes, following the session bus's portal from its creation: one for
// each QML engine (its singleton, made on first use), and one for the status item.
class DesktopAppearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool prefersDark READ prefersDark NOTIFY colorSchemeChanged)
    Q_PROPERTY(bool prefersLight READ prefersLight NOTIFY colorSchemeChanged)

public:
    explicit DesktopAppearance(QObject* parent = nullptr);

    ColorScheme colorScheme() const { return m_colorScheme; }
    bool prefersDark() const { return m_colorScheme == ColorScheme::preferDark; }
    bool prefersLight() const { return m_colorScheme == ColorScheme::preferLight; }

signals:
    void colorSchemeChanged();

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    // Holds the object weakly: an answer that comes after it is gone is dropped.
    static QCoro::Task<> readFirst(QPointer<DesktopAppearance> appearance, QDBusConnection bus);
    void setColorScheme(ColorScheme colorScheme);

    ColorScheme m_colorScheme = ColorScheme::noPreference;
};

} // namespace quenvarel
