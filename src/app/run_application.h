#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

namespace quenvarel {

class QuenvarelApp;

// The Qt platform this session runs the client on, where the client chooses one: "xcb" (Xwayland) on a
// GNOME Wayland session, which lets no Wayland client place a window, so the panel could not drop down
// beside its item there, while mutter draws X11 clients unscaled and Qt scales them itself by the
// session's Xft.dpi, so they stay sharp. Empty elsewhere, and whenever the user chose (QT_QPA_PLATFORM,
// `-platform` among `arguments`): Qt's own choice, native Wayland on KDE Plasma, whose shell protocol
// lets the panel be placed.
QByteArray qtPlatformForSession(const QProcessEnvironment& environment, const QStringList& arguments);

// Whether the client leaves its windows' frames to the compositor (QT_WAYLAND_DISABLE_WINDOWDECORATION):
// on KDE Plasma's Wayland session, where KWin draws every window's frame. Qt's check for frames of its own
// loads the GPU driver stack (EGL, Mesa's software rasteriser and LLVM, about 15 MB) into a client that
// draws in software. Not where the user set the variable.
bool leavesWindowFramesToCompositor(const QProcessEnvironment& environment);

// The main window opens at launch, except at login (`startedAtLogin`, from --autostart) while a panel
// host shows the status item: that item is then the way in. A host that has not taken the item within
// a moment counts as none: the window then opens at login too, and says once how to get the item.
void showMainWindowAtLaunch(QuenvarelApp& app, bool startedAtLogin);

// The whole life of a `quenvarel` process: hand the request to a running instance and exit, or become
// the instance and run until quit.
int runQuenvarel(int argc, char** argv);

} // namespace quenvarel
