#pragma once

// The process's item in the panel: a StatusNotifierItem of our own on the session bus (Qt's tray icon
// cannot carry a label). It shows a status symbol drawn from our SVGs as IconPixmap, the label text as
// XAyatanaLabel (hosts that show labels put it beside the icon), "Quenvarel" as Title, and a tooltip of
// the accessibility label over the label text. It registers with org.kde.StatusNotifierWatcher at once
// and again whenever a watcher (re)appears, and follows whether the watcher has a host (a panel that
// draws items): a watcher alone draws nothing. Without a watcher or a host it stays exported and
// unregistered, and a one-line notice goes to stderr.
//
// Symbols are drawn for the panel's shade: a dark glyph only when the desktop says it prefers light
// (org.freedesktop.appearance color-scheme = 2 through the settings portal, followed live); a light
// glyph otherwise, since GNOME's top bar and Xfce's default panel stay dark whatever the application
// palette says.

#include "app/status_symbols.h"

#include <QCoroTask>
#include <QDBusContext>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <memory>

class QDBusServiceWatcher;

namespace quenvarel {

class DesktopAppearance;
class StatusNotifierItemAdaptor;

class StatusNotifierItem : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    // Exports the item on the session bus (service org.kde.StatusNotifierItem-<pid>-<n>, n counting the
    // items of this process from 1, object /StatusNotifierItem) with the stopped symbol and no label,
    // and starts its registration. One item at a time per process. Never blocks.
    explicit StatusNotifierItem(QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // What the item shows: a status symbol name ("timer", "timer.circle.fill", …; an unknown name
    // shows as "timer"), the label text (may be empty) and the accessibility label. Announces on the
    // bus only what actually changed: NewIcon, XAyatanaNewLabel, NewToolTip.
    void setPresentation(const QString& symbolName, const QString& labelText,
                         const QString& accessibilityLabel);

    // Whether the item shows now: a watcher holds its registration and says a host is registered (a
    // watcher that cannot say is taken at its word).
    bool isRegistered() const { return m_registered; }

    // The bus name the item is exported under.
    QString serviceName() const { return m_serviceName; }

signals:
    // The host asked to open the item (a click, or its context menu), at this point on screen.
    void activated(QPoint position);
    void registeredChanged();

private slots:
    // The watcher's StatusNotifierHostRegistered and StatusNotifierHostUnregistered.
    void onHostRegistered();
    void onHostUnregistered();

private:
    friend class StatusNotifierItemAdaptor;

    // Each holds the item weakly: an item gone while the bus answers is left alone.
    static QCoro::Task<> claimNameAndRegister(QPointer<StatusNotifierItem> item);
    static QCoro::Task<> registerWithWatcher(QPointer<StatusNotifierItem> item);
    // Reads the watcher's IsStatusNotifierHostRegistered.
    static QCoro::Task<> readHostRegistered(QPointer<StatusNotifierItem> item);

    void onWatcherOwnerChanged(const QString& newOwner);
    void setHostRegistered(bool hostRegistered);
    // Registered = accepted by the watcher, with a host.
    void updateRegistered();
    void setRegistered(bool registered);
    void setPanelShade(PanelShade shade);
    void updateIcon();
    void reportNoHost();

    QString m_serviceName;
    QString m_symbolName;
    QString m_labelText;
    QString m_accessibilityLabel;
    PanelShade m_panelShade = PanelShade::dark;
    bool m_exported = false;
    bool m_ownsName = false;
    bool m_accepted = false;       // the watcher took the registration
    bool m_hostRegistered = false; // the watcher says a host draws its items
    bool m_registered = false;
    bool m_reportedNoHost = false;
    quint64 m_registrationAttempt = 0;
    // Each reading of the host property, and each host signal, supersedes the readings on their way.
    quint64 m_hostReading = 0;
    StatusNotifierItemAdaptor* m_adaptor = nullptr;
    std::unique_ptr<QDBusServiceWatcher> m_watcherOwner;
    // The desktop's light or dark preference, which the panel's shade follows.
    std::unique_ptr<DesktopAppearance> m_appearance;
};

} // namespace quenvarel
