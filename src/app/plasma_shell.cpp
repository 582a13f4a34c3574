/*
 * Binds KDE Plasma's shell interface over Qt's own Wayland connection and uses it to position one
 * window at a time. connect() finds the interface through a registry on a separate event queue and
 * hands the bound objects to the instance, which owns them until its destructor. Each place()
 * drops the previous plasma surface and makes one for the window's current wl_surface; release(),
 * called directly or from the event filter on a close, must run before that wl_surface goes.
 */
#include "app/plasma_shell.h"

#include "plasma-shell-client-protocol.h"

#include <QEvent>
#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

namespace quenvarel {
namespace {

// set_skip_switcher came with version 5; nothing newer is needed.
constexpr quint32 kWantedVersion = 5;

struct FoundShell {
    org_kde_plasma_shell* shell = nullptr;
    quint32 version = 0;
};

// Runs inside connect()'s roundtrip, once per global the compositor announces, and binds the first
// match at the lower of both versions: an offer of 8 is bound at 5, an offer of 4 at 4.
void announceGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                    uint32_t version) {
    auto* found = static_cast<FoundShell*>(data);
    if (!found->shell && std::strcmp(interface, org_kde_plasma_shell_interface.name) == 0) {
        found->version = std::min<quint32>(version, kWantedVersion);
        found->shell = static_cast<org_kde_plasma_shell*>(
            wl_registry_bind(registry, name, &org_kde_plasma_shell_interface, found->version));
    }
}

// libwayland aborts on an event whose listener entry is null, so the removal event needs a handler
// even though it does nothing.
void removeGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener{announceGlobal, removeGlobal};

} // namespace

std::unique_ptr<PlasmaShell> PlasmaShell::connect() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!QGuiApplication::platformName().startsWith(u"wayland") || !native) {
        return nullptr;
    }
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    if (!display) {
        return nullptr;
    }
    // A queue of its own: Qt reads and dispatches its queue on threads of its own.
    wl_event_queue* queue = wl_display_create_queue(display);
    wl_registry* registry = wl_display_get_registry(display);
    // Objects created through a proxy inherit its queue, so the shell bound from this registry
    // lands on it too.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(registry), queue);
    // The listener keeps a pointer to this local, so the queue must not be dispatched once
    // connect() has returned.
    FoundShell found;
    wl_registry_add_listener(registry, &kRegistryListener, &found);
    if (wl_display_roundtrip_queue(display, queue) < 0 || !found.shell) {
        wl_registry_destroy(registry);
        wl_event_queue_destroy(queue);
        return nullptr;
    }
    return std::unique_ptr<PlasmaShell>(
        new PlasmaShell(display, queue, registry, found.shell, found.version));
}

PlasmaShell::PlasmaShell(wl_display* display, wl_event_queue* queue, wl_registry* registry,
                         org_kde_plasma_shell* shell, quint32 version)
    : m_display(display), m_queue(queue), m_registry(registry), m_shell(shell), m_version(version) {}

PlasmaShell::~PlasmaShell() {
    release();
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    org_kde_plasma_shell_destroy(m_shell);
    wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    // The queue goes last, after the proxies attached to it.
    wl_event_queue_destroy(m_queue);
}

void PlasmaShell::place(QWindow& window, QPoint position) {
    release();
    auto* surface = static_cast<wl_surface*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", &window));
    if (!surface) {
        return;
    }
    if (m_window != &window) {
        if (m_window) {
            m_window->removeEventFilter(this);
        }
        m_window = &window;
        window.installEventFilter(this);
    }
    m_surface = org_kde_plasma_shell_get_surface(m_shell, surface);
    // A request newer than the bound version is a protocol error: with version 4 bound, the
    // switcher request below is skipped.
    if (m_version >= ORG_KDE_PLASMA_SURFACE_SET_SKIP_TASKBAR_SINCE_VERSION) {
        org_kde_plasma_surface_set_skip_taskbar(m_surface, 1);
    }
    if (m_version >= ORG_KDE_PLASMA_SURFACE_SET_SKIP_SWITCHER_SINCE_VERSION) {
        org_kde_plasma_surface_set_skip_switcher(m_surface, 1);
    }
    org_kde_plasma_surface_set_position(m_surface, position.x(), position.y());
    wl_display_flush(m_display);
}

void PlasmaShell::release() {
    if (m_surface) {
        org_kde_plasma_surface_destroy(m_surface);
        // Makes a repeated release harmless, as when a close is followed by the destructor.
        m_surface = nullptr;
        wl_display_flush(m_display);
    }
}

bool PlasmaShell::eventFilter(QObject* watched, QEvent* event) {
    // A close the compositor asks for hides the window, and with it the surface, once this returns.
    if (watched == m_window && event->type() == QEvent::Close) {
        release();
    }
    // The event is only observed; returning true would keep the close from the window.
    return false;
}

} // namespace quenvarel
