#include "runtime/shortcut_backend.h"

#include "runtime/portal_shortcut_backend.h"
#include "runtime/x11_shortcut_backend.h"

namespace quenvarel {
namespace {

// A session neither X11 nor Wayland: nothing can take a global shortcut here.
class UnavailableShortcutBackend final : public ShortcutBackend {
public:
    using ShortcutBackend::ShortcutBackend;

    QCoro::Task<ShortcutRegistration> registerShortcut(ShortcutAction, ShortcutChoice) override {
        co_return ShortcutRegistration{ShortcutRegistrationOutcome::unavailable};
    }
    void unregisterShortcut(quint64) override {}
};

} // namespace

ShortcutBackend::~ShortcutBackend() = default;

ShortcutBackendKind shortcutBackendKind(QStringView platformName, const QProcessEnvironment& environment) {
    // A Wayland session may run an X server too (Xwayland), and Qt on it, but its grabs see keys only
    // while one of its own windows has the focus: the session decides, not Qt's platform.
    if (platformName.startsWith(u"wayland") ||
        !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
        environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland") {
        return ShortcutBackendKind::portal;
    }
    if (platformName.startsWith(u"xcb") || !environment.value(QStringLiteral("DISPLAY")).isEmpty()) {
        return ShortcutBackendKind::x11;
    }
    return ShortcutBackendKind::none;
}

std::unique_ptr<ShortcutBackend> makeShortcutBackend(QStringView platformName,
                                                     const QProcessEnvironment& environment) {
    switch (shortcutBackendKind(platformName, environment)) {
    case ShortcutBackendKind::x11:
        return std::make_unique<X11ShortcutBackend>(
            environment.value(QStringLiteral("DISPLAY")).toLocal8Bit());
    case ShortcutBackendKind::portal:
        return std::make_unique<PortalShortcutBackend>();
    case ShortcutBackendKind::none:
        break;
    }
    return std::make_unique<UnavailableShortcutBackend>();
}

} // namespace quenvarel
