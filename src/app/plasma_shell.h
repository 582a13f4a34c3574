#pragma once

// Placing the panel where a Wayland compositor lets a client do it: KDE Plasma's org_kde_plasma_shell.
// Every Wayland compositor ignores the position a toplevel asks for (KWin centres it); Plasma lets a
// client it trusts (its .desktop file names the interface in X-KDE-Wayland-Interfaces) place a surface
// and keep it out of the task manager and the window switcher, as its own popups are.

#include <QPoint>
#include <QPointer>
#include <QWindow>
#include <memory>

struct org_kde_plasma_shell;
struct org_kde_plasma_surface;
struct wl_display;
struct wl_event_queue;
struct wl_registry;

namespace quenvarel {

class PlasmaShell : public QObject {
    Q_OBJECT

public:
    // The compositor's plasma shell, on a queue of its own beside Qt's; null where the platform is not
    // Wayland or the compositor offers no plasma shell (GNOME, sway, …).
    static std::unique_ptr<PlasmaShell> connect();
    ~PlasmaShell() override;

    // Places `window`, just shown, with its top-left at `position` (global, logical coordinates) and
    // keeps it out of the task manager and the switcher. Qt gives a window a new surface each time it is
    // shown: call this after each show, and `release` before each hide.
    void place(QWindow& window, QPoint position);
    // Lets go of what `place` set up, while the window's surface still exists: the compositor takes a
    // request about a surface already gone as a protocol error, which ends the connection. The window's
    // closing by the compositor does this by itself.
    void release();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PlasmaShell(wl_display* display, wl_event_queue* queue, wl_registry* registry,
                org_kde_plasma_shell* shell, quint32 version);

    wl_display* m_display;
    wl_event_queue* m_queue;
    wl_registry* m_registry;
    org_kde_plasma_shell* m_shell;
    quint32 m_version;
    QPointer<QWindow> m_window;
    org_kde_plasma_surface* m_surface = nullptr;
};

} // namespace quenvarel
