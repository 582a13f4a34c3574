#pragma once

namespace quenvarel {

class QuenvarelApp;

// The main window opens at launch, except at login (`startedAtLogin`, from --autostart) while a panel
// host shows the status item: that item is then the way in. A host that has not taken the item within
// a moment counts as none.
void showMainWindowAtLaunch(QuenvarelApp& app, bool startedAtLogin);

// The whole life of a `quenvarel` process: hand the request to a running instance and exit, or become
// the instance and run until quit.
int runQuenvarel(int argc, char** argv);

} // namespace quenvarel
