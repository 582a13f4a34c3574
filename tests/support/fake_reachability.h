#pragma once

// Reachability a test switches by hand, for code that reads the network state through the interface.

#include "runtime/reachability.h"

namespace quenvarel::testing {

class FakeReachability : public Reachability {
public:
    using Reachability::Reachability;
    using Reachability::setOnline;
};

} // namespace quenvarel::testing
