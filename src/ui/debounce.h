#pragma once

// Lets a burst of inputs settle before acting on the last one (a search typed letter by letter). Each
// input starts a new generation that waits out the quiet period; an input arriving meanwhile replaces
// it, so only the latest generation settles, once. The wait runs on the boot clock: a quiet period that
// spans a suspend of the machine is over at wake-up.

#include "ui/wake_up_timer.h"

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>

namespace quenvarel {

class Debounce : public QObject {
    Q_OBJECT

public:
    // How long a search text must stay unchanged before it is sent.
    static constexpr std::chrono::milliseconds kSearchQuietPeriod{250};

    // `timer` replaces the boot-clock wake-up (tests ring it by hand).
    explicit Debounce(std::chrono::milliseconds quietPeriod, std::unique_ptr<WakeUpTimer> timer = {},
                      QObject* parent = nullptr);
    ~Debounce() override;

    // A new input: the generation waiting, if any, never settles; the new one waits the whole period.
    void restart();
    // Nothing settles until the next input (the view that waited went away).
    void cancel();

    // A generation is waiting out its quiet period.
    bool isPending() const { return m_pending.has_value(); }
    std::chrono::milliseconds quietPeriod() const { return m_quietPeriod; }

signals:
    // The latest input stayed unchallenged for the whole quiet period.
    void settled();

private:
    void rang();

    std::chrono::milliseconds m_quietPeriod;
    std::unique_ptr<WakeUpTimer> m_timer;
    quint64 m_generation = 0;
    // The generation the timer is armed for.
    std::optional<quint64> m_pending;
};

} // namespace quenvarel
