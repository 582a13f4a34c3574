#include "ui/one_second_clock.h"

#include <QTimer>

namespace quenvarel {

OneSecondClock::OneSecondClock(QObject* parent) : QObject(parent) {}

OneSecondClock::~OneSecondClock() = default;

void OneSecondClock::setActive(bool active) {
    if (active == m_active) {
        return;
    }
    m_active = active;
    if (active) {
        startTicking();
    } else {
        stopTicking();
    }
    emit activeChanged();
    if (active) {
        tick();
    }
}

void OneSecondClock::startTicking() {
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(1000);
        // A coarse timer may stray by 50 ms a tick, enough to show one second twice and skip the next.
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &OneSecondClock::tick);
    }
    m_timer->start();
}

void OneSecondClock::stopTicking() {
    if (m_timer) {
        m_timer->stop();
    }
}

void OneSecondClock::tick() {
    if (m_active) {
        emit ticked();
    }
}

} // namespace quenvarel
