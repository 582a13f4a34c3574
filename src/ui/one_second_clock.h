#pragma once

// A tick once a second for a view's live text (the running timer's elapsed time), running only while
// that view shows: nothing wakes the process for a time nobody sees.

#include <QObject>

class QTimer;

namespace quenvarel {

class OneSecondClock : public QObject {
    Q_OBJECT
    // Set by the view from its visibility.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)

public:
    explicit OneSecondClock(QObject* parent = nullptr);
    ~OneSecondClock() override;

    bool isActive() const { return m_active; }
    // Turning active ticks at once (what the view last showed may be old), then once a second until
    // turned inactive.
    void setActive(bool active);

signals:
    void activeChanged();
    void ticked();

protected:
    // The periodic source behind the ticks, started and stopped with `active`: a timer here, a hand in
    // tests.
    virtual void startTicking();
    virtual void stopTicking();
    // One second has passed; told only while active.
    void tick();

private:
    QTimer* m_timer = nullptr;
    bool m_active = false;
};

} // namespace quenvarel
