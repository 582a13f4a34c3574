#pragma once

namespace quenvarel {

// The whole life of a `quenvarel` process: hand the request to a running instance and exit, or become
// the instance and run until quit.
int runQuenvarel(int argc, char** argv);

} // namespace quenvarel
