#pragma once

// Global shortcuts under X11: passive key grabs on the root window, over a connection of this object's
// own, so they work whichever Qt platform plugin draws the windows and without a QGuiApplication.

#include "runtime/shortcut_backend.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <memory>
#include <optional>
#include <vector>

namespace quenvarel {

class X11ShortcutBackend final : public ShortcutBackend {
    Q_OBJECT

public:
    // Connects to `displayName` (DISPLAY's form, ":1"; $DISPLAY when empty). Without a connection every
    // registration is unavailable.
    explicit X11ShortcutBackend(const QByteArray& displayName = {}, QObject* parent = nullptr);
    // Disconnects, which ends every grab of this object.
    ~X11ShortcutBackend() override;

    bool isConnected() const;

    // Grabs Ctrl+Alt+Super and the choice's letter, alone and with CapsLock, NumLock or both, on every
    // key the current keymap gives the letter; a refusal of any of them (another client holds it) is
    // `alreadyUsed` and lets go of the rest. Completes before it returns: one round trip to the server.
    QCoro::Task<ShortcutRegistration> registerShortcut(ShortcutAction action, ShortcutChoice choice) override;
    void unregisterShortcut(quint64 id) override;

private:
    struct Connection;
    struct Grab {
        quint64 id = 0;
        ShortcutAction action = ShortcutAction::startOrSwitch;
        ShortcutChoice choice = ShortcutChoice::disabled;
        std::vector<quint8> keycodes; // what the keymap gave the letter when grabbed; empty when lost
    };
    // The last release seen, while nothing has come after it: X's auto-repeat sends a release and a
    // press together, at one instant, for every repeat of a held key.
    struct Release {
        quint8 keycode = 0;
        quint32 time = 0;
    };

    ShortcutRegistration grab(ShortcutAction action, ShortcutChoice choice);
    std::vector<quint8> keycodesOf(ShortcutChoice choice) const;
    // Every variant of every key, or none: a refused variant releases the others.
    bool grabKeys(const std::vector<quint8>& keycodes);
    void ungrabKeys(const std::vector<quint8>& keycodes);
    void readEvents();
    // Events a round trip read off the socket wait in the connection's queue, where the notifier does
    // not see them: read them from the event loop.
    void readQueuedEventsLater();
    void keyPressed(quint8 keycode, quint16 state, quint32 time);
    void keyboardMappingChanged();

    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Grab> m_grabs;
    std::optional<Release> m_lastRelease;
    quint64 m_nextId = 1;
};

} // namespace quenvarel
