#pragma once

// The machine waking from sleep, as logind announces it on the system bus.

#include <QObject>

namespace quenvarel {

class WakeWatcher : public QObject {
    Q_OBJECT

public:
    // Follows logind on the system bus for the life of the object; construct it on the main thread.
    // Without a system bus it stays silent: no error, no wake.
    explicit WakeWatcher(QObject* parent = nullptr);

    // Whether wakes can be heard: the system bus is there and the subscription took.
    bool isWatching() const { return m_watching; }

signals:
    // Once per wake.
    void woke();

private slots:
    // logind's PrepareForSleep: true as the machine goes to sleep, false once it is back.
    void prepareForSleep(bool sleeping);

private:
    bool m_watching = false;
};

} // namespace quenvarel
