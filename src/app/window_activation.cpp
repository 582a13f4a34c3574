#include "app/window_activation.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <xcb/xcb.h>

namespace quenvarel {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// _NET_ACTIVE_WINDOW from an application (source 1) with the time of the user's action, sent to the root
// window as the window-manager specification asks.
void requestActivationAt(QWindow& window, quint32 serverTime) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    const xcb_atom_t activeWindow =
        connection ? internAtom(connection, "_NET_ACTIVE_WINDOW") : xcb_atom_t(XCB_ATOM_NONE);
    if (activeWindow == XCB_ATOM_NONE) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = activeWindow;
    message.data.data32[0] = 1;
    message.data.data32[1] = serverTime;
    message.data.data32[2] = XCB_NONE;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// The X server time of the user's action that a startup-notification id ends with, as launchers make
// them ("…_TIME12345"); 0 when it carries none.
quint64 userTimeOfStartupId(const QString& startupId) {
    const qsizetype at = startupId.lastIndexOf(QLatin1String("_TIME"));
    if (at < 0) {
        return 0;
    }
    bool valid = false;
    const quint32 time = startupId.mid(at + 5).toUInt(&valid);
    return valid ? time : 0;
}

// Names the launch on the window (_NET_STARTUP_ID): a window manager activates a mapped window whose id
// changes with the time of the launch's own startup sequence (the launcher's click), and the sequence
// ends with it. Then the startup-notification message that ends it where a window manager does not.
void nameLaunchOnWindow(QWindow& window, const QString& startupId) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return;
    }
    const QByteArray id = startupId.toUtf8();
    const xcb_atom_t property = internAtom(connection, "_NET_STARTUP_ID");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    if (property != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                            property, utf8, 8, static_cast<uint32_t>(id.size()), id.constData());
    }
    // "remove: ID=…" in 20-byte pieces, the first of type _NET_STARTUP_INFO_BEGIN, the rest
    // _NET_STARTUP_INFO.
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    if (begin != XCB_ATOM_NONE && more != XCB_ATOM_NONE) {
        QByteArray escaped = id;
        escaped.replace('\\', "\\\\").replace('"', "\\\"").replace(' ', "\\ ");
        const QByteArray message = "remove: ID=" + escaped + '\0';
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        for (qsizetype sent = 0; sent < message.size(); sent += 20) {
            xcb_client_message_event_t piece{};
            piece.response_type = XCB_CLIENT_MESSAGE;
            piece.format = 8;
            piece.window = static_cast<xcb_window_t>(window.winId());
            piece.type = sent == 0 ? begin : more;
            std::memcpy(piece.data.data8, message.constData() + sent,
                        size_t(std::min<qsizetype>(20, message.size() - sent)));
            xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                           reinterpret_cast<const char*>(&piece));
        }
    }
    xcb_flush(connection);
}

} // namespace

LaunchActivation LaunchActivation::fromEnvironment() {
    return {qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), qEnvironmentVariable("DESKTOP_STARTUP_ID")};
}

ShortcutPress pressForLaunch(ShortcutAction action, const LaunchActivation& activation) {
    return ShortcutPress{.action = action,
                         .timestamp = userTimeOfStartupId(activation.startupId),
                         .activationToken = activation.token,
                         .startupId = activation.startupId};
}

void activateForLaunch(QWindow& window, const LaunchActivation& activation) {
    activateForPress(window, pressForLaunch(ShortcutAction::startOrSwitch, activation));
}

void activateForPress(QWindow& window, const ShortcutPress& press) {
    const bool x11 = QGuiApplication::platformName() == u"xcb";
    // Qt's Wayland platform hands this token to the compositor with the next activation request.
    if (!x11 && !press.activationToken.isEmpty()) {
        qputenv("XDG_ACTIVATION_TOKEN", press.activationToken.toUtf8());
    }
    window.show();
    window.raise();
    // Without a window manager this sets the input focus directly; with one, Qt asks with the time of
    // the last event it saw, which the requests below supersede with the press's own.
    window.requestActivate();
    if (x11 && !press.startupId.isEmpty()) {
        nameLaunchOnWindow(window, press.startupId);
    }
    if (x11 && press.timestamp != 0) {
        requestActivationAt(window, static_cast<quint32>(press.timestamp));
    }
}

} // namespace quenvarel
