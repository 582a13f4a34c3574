#pragma once

// Keeps a control that has just appeared from taking a press meant for the one it replaced: a
// double-click on a button that gives way to another lands its second click on whatever now sits under
// the pointer. For one double-click interval after the guarded controls appear, their presses are
// dropped.

#include "ui/wake_up_timer.h"

#include <QObject>
#include <chrono>
#include <memory>

namespace quenvarel {

class PressGuard final : public QObject {
    Q_OBJECT

public:
    // Qt's own default, until the view hands over the desktop's.
    static constexpr std::chrono::milliseconds kDefaultInterval{400};

    // `timer` replaces the boot-clock wake-up (tests ring it by hand).
    explicit PressGuard(std::unique_ptr<WakeUpTimer> timer = {}, QObject* parent = nullptr);
    ~PressGuard() override;

    std::chrono::milliseconds interval() const { return m_interval; }
    // The desktop's double-click interval; a zero or negative one keeps the last.
    void setInterval(std::chrono::milliseconds interval);

    // The guarded controls have just appeared: presses are dropped from now until one interval is over.
    void arm();
    // A press now is meant for the guarded controls.
    bool acceptsPress() const { return !m_armed; }

private:
    std::unique_ptr<WakeUpTimer> m_timer;
    std::chrono::milliseconds m_interval = kDefaultInterval;
    bool m_armed = false;
};

} // namespace quenvarel
