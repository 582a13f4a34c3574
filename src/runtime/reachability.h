#pragma once

#include <QObject>

namespace quenvarel {

// Whether the machine has a usable network path. The store reads this, so its tests can switch it.
// Lives on the main thread; every read and write happens there.
class Reachability : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY isOnlineChanged)

public:
    explicit Reachability(QObject* parent = nullptr);
    ~Reachability() override;

    // Starts true: until the first update the client assumes it is online.
    bool isOnline() const { return m_isOnline; }

signals:
    void isOnlineChanged(bool isOnline);

protected:
    // Main thread. An equal value is stored without notifying anyone.
    void setOnline(bool online);

private:
    bool m_isOnline = true;
};

} // namespace quenvarel
