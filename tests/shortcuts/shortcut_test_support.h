#pragma once

// A shortcut manager over the backend a test gives it, on this process's private preferences (the
// session's own config directory), recording the presses delivered to its action handler.

#include "preferences_file.h"
#include "run_task.h"
#include "runtime/global_shortcut_manager.h"
#include "runtime/preferences.h"

#include <QSettings>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quenvarel::testing {

// Short names for the tables.
constexpr auto T = ShortcutChoice::controlOptionCommandT;
constexpr auto S = ShortcutChoice::controlOptionCommandS;
constexpr auto R = ShortcutChoice::controlOptionCommandR;
constexpr auto off = ShortcutChoice::disabled;
constexpr auto start = ShortcutAction::startOrSwitch;
constexpr auto stop = ShortcutAction::stop;
constexpr int kWatchdog = 20'000; // only keeps a broken build from hanging

class ShortcutTest : public ::testing::Test {
protected:
    void SetUp() override { writeRawChoices({}, {}); }
    void TearDown() override {
        m_manager.reset();
        writeRawChoices({}, {});
    }

    // Saves the two preferences as raw text, as an editor or an older version may have left them
    // (an empty text removes the key).
    static void writeRawChoices(const QString& start, const QString& stop) {
        QSettings file(quenvarel::testing::preferencesFilePath(), QSettings::IniFormat);
        for (const auto& [key, value] : {std::pair{kGlobalShortcutStartPreference, start},
                                         std::pair{kGlobalShortcutStopPreference, stop}}) {
            if (value.isEmpty()) {
                file.remove(key);
            } else {
                file.setValue(key, value);
            }
        }
        file.sync();
        Preferences::shared().reload();
    }
    static void writeChoices(ShortcutChoice start, ShortcutChoice stop) {
        writeRawChoices(rawValue(start), rawValue(stop));
    }

    // The manager as the application wires it: handler, event handler, then the saved shortcuts.
    GlobalShortcutManager& startManager(std::unique_ptr<ShortcutBackend> backend) {
        m_manager = std::make_unique<GlobalShortcutManager>(std::move(backend));
        m_manager->setActionHandler([this](const ShortcutPress& press) { recordPress(press); });
        m_manager->installEventHandler();
        runTask(m_manager->registerSavedShortcuts());
        return *m_manager;
    }

    GlobalShortcutManager& manager() { return *m_manager; }
    void recordPress(const ShortcutPress& press) { m_presses.push_back(press); }
    const std::vector<ShortcutPress>& presses() const { return m_presses; }
    std::vector<ShortcutAction> actions() const {
        std::vector<ShortcutAction> actions;
        for (const ShortcutPress& press : m_presses) {
            actions.push_back(press.action);
        }
        return actions;
    }
    // Spins the event loop until the handler has received `count` presses in all.
    bool receivesPresses(std::size_t count) {
        return spinUntil([&] { return m_presses.size() >= count; });
    }

private:
    std::unique_ptr<GlobalShortcutManager> m_manager;
    std::vector<ShortcutPress> m_presses;
};

} // namespace quenvarel::testing

namespace quenvarel {
// For gtest's messages.
inline void PrintTo(ShortcutAction action, std::ostream* out) {
    *out << (action == ShortcutAction::stop ? "stop" : "startOrSwitch");
}
} // namespace quenvarel
