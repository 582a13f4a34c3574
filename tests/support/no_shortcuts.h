#pragma once

// A shortcut backend that registers nothing, for tests about what the application does rather than how
// keys are taken.

#include "runtime/shortcut_backend.h"

namespace quenvarel::testing {

class NoShortcuts final : public ShortcutBackend {
public:
    QCoro::Task<ShortcutRegistration> registerShortcut(ShortcutAction, ShortcutChoice) override {
        co_return ShortcutRegistration{};
    }
    void unregisterShortcut(quint64) override {}
};

} // namespace quenvarel::testing
