#pragma once

namespace quenvarel {

// SIGTERM and SIGINT quit the application's event loop cleanly: the handler only writes a byte, and the
// loop quits when it reads it. Needs the application object; call once.
void quitOnTerminationSignals();

} // namespace quenvarel
