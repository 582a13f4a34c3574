#include "runtime/x11_shortcut_backend.h"

#include <QMetaObject>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace quenvarel {
namespace {

constexpr quint16 kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4; // Ctrl+Alt+Super
constexpr quint16 kLockModifiers = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;                 // CapsLock, NumLock
// A passive grab matches its modifiers exactly, so a press with a lock on needs a grab of its own.
constexpr std::array<quint16, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                               XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr quint16 kKeyboardModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                       XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                       XCB_MOD_MASK_5;

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

} // namespace

struct X11ShortcutBackend::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t* keySymbols = nullptr;

    ~Connection() {
        if (keySymbols) {
            xcb_key_symbols_free(keySymbols);
        }
        xcb_disconnect(connection);
    }
};

X11ShortcutBackend::X11ShortcutBackend(const QByteArray& displayName, QObject* parent)
    : ShortcutBackend(parent) {
    int screenNumber = 0;
    auto connection = std::make_unique<Connection>();
    connection->connection =
        xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(connection->connection)) {
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection->connection));
    for (int screen = 0; screen < screenNumber && screens.rem > 0; ++screen) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return;
    }
    connection->root = screens.data->root;
    connection->keySymbols = xcb_key_symbols_alloc(connection->connection);
    if (!connection->keySymbols) {
        return;
    }
    m_connection = std::move(connection);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection->connection),
                                                   QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11ShortcutBackend::readEvents);
}

X11ShortcutBackend::~X11ShortcutBackend() = default;

bool X11ShortcutBackend::isConnected() const {
    return m_connection && !xcb_connection_has_error(m_connection->connection);
}

QCoro::Task<ShortcutRegistration> X11ShortcutBackend::registerShortcut(ShortcutAction action,
                                                                       ShortcutChoice choice) {
    co_return grab(action, choice);
}

void X11ShortcutBackend::unregisterShortcut(quint64 id) {
    const auto grab =
        std::find_if(m_grabs.begin(), m_grabs.end(), [id](const Grab& g) { return g.id == id; });
    if (grab == m_grabs.end()) {
        return;
    }
    ungrabKeys(grab->keycodes);
    m_grabs.erase(grab);
}

ShortcutRegistration X11ShortcutBackend::grab(ShortcutAction action, ShortcutChoice choice) {
    if (!isConnected()) {
        return {ShortcutRegistrationOutcome::unavailable};
    }
    // The server lets a client grab a combination it already holds, silently taking it over.
    if (std::any_of(m_grabs.begin(), m_grabs.end(), [choice](const Grab& g) { return g.choice == choice; })) {
        return {ShortcutRegistrationOutcome::alreadyUsed};
    }
    std::vector<quint8> keycodes = keycodesOf(choice);
    const bool grabbed = !keycodes.empty() && grabKeys(keycodes);
    readQueuedEventsLater();
    if (!grabbed) {
        return {ShortcutRegistrationOutcome::alreadyUsed};
    }
    const quint64 id = m_nextId++;
    m_grabs.push_back({id, action, choice, std::move(keycodes)});
    return {ShortcutRegistrationOutcome::registered, id};
}

std::vector<quint8> X11ShortcutBackend::keycodesOf(ShortcutChoice choice) const {
    const auto key = letter(choice);
    if (!key || !m_connection->keySymbols) {
        return {};
    }
    // The keysym of a Latin letter is its lower-case ASCII code.
    const auto keysym = xcb_keysym_t(std::tolower(static_cast<unsigned char>(*key)));
    const std::unique_ptr<xcb_keycode_t, FreeDeleter> found(
        xcb_key_symbols_get_keycode(m_connection->keySymbols, keysym));
    std::vector<quint8> keycodes;
    for (const xcb_keycode_t* keycode = found.get(); keycode && *keycode != XCB_NO_SYMBOL; ++keycode) {
        if (std::find(keycodes.begin(), keycodes.end(), *keycode) == keycodes.end()) {
            keycodes.push_back(*keycode);
        }
    }
    return keycodes;
}

bool X11ShortcutBackend::grabKeys(const std::vector<quint8>& keycodes) {
    xcb_connection_t* const connection = m_connection->connection;
    // All requests go out before the first check, so the whole set costs one round trip.
    std::vector<xcb_void_cookie_t> requests;
    for (const quint8 keycode : keycodes) {
        for (const quint16 variant : kLockVariants) {
            requests.push_back(xcb_grab_key_checked(connection, 0, m_connection->root, kModifiers | variant,
                                                    keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    for (const xcb_void_cookie_t request : requests) {
        // BadAccess: another client holds this combination.
        if (const std::unique_ptr<xcb_generic_error_t, FreeDeleter> error{
                xcb_request_check(connection, request)}) {
            refused = true;
        }
    }
    if (refused || xcb_connection_has_error(connection)) {
        ungrabKeys(keycodes);
        return false;
    }
    return true;
}

void X11ShortcutBackend::ungrabKeys(const std::vector<quint8>& keycodes) {
    if (!isConnected()) {
        return;
    }
    // Releases only this client's grabs: a variant another client holds stays its own.
    for (const quint8 keycode : keycodes) {
        for (const quint16 variant : kLockVariants) {
            xcb_ungrab_key(m_connection->connection, keycode, m_connection->root, kModifiers | variant);
        }
    }
    xcb_flush(m_connection->connection);
}

void X11ShortcutBackend::readQueuedEventsLater() {
    QMetaObject::invokeMethod(this, &X11ShortcutBackend::readEvents, Qt::QueuedConnection);
}

void X11ShortcutBackend::readEvents() {
    if (!m_connection) {
        return;
    }
    while (const std::unique_ptr<xcb_generic_event_t, FreeDeleter> event{
        xcb_poll_for_event(m_connection->connection)}) {
        const std::optional<Release> lastRelease = std::exchange(m_lastRelease, std::nullopt);
        switch (event->response_type & ~0x80) {
        case XCB_KEY_PRESS: {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            // Auto-repeat: the press that comes with a release of the same key, at the same instant
            // (within the millisecond the server may cross between the two).
            const bool repeat = lastRelease && lastRelease->keycode == key->detail &&
                                quint32(key->time - lastRelease->time) <= 1;
            if (!repeat) {
                keyPressed(key->detail, key->state, key->time);
            }
            break;
        }
        case XCB_KEY_RELEASE: {
            const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(event.get());
            m_lastRelease = Release{key->detail, key->time};
            break;
        }
        case XCB_MAPPING_NOTIFY:
            if (reinterpret_cast<const xcb_mapping_notify_event_t*>(event.get())->request ==
                XCB_MAPPING_KEYBOARD) {
                keyboardMappingChanged();
            }
            break;
        default:
            break;
        }
    }
    if (xcb_connection_has_error(m_connection->connection)) {
        m_notifier->setEnabled(false);
    }
}

void X11ShortcutBackend::keyPressed(quint8 keycode, quint16 state, quint32 time) {
    // While a grab is active every key comes here; only the combination itself counts.
    if ((state & kKeyboardModifiers & ~kLockModifiers) != kModifiers) {
        return;
    }
    const auto grab = std::find_if(m_grabs.begin(), m_grabs.end(), [keycode](const Grab& g) {
        return std::find(g.keycodes.begin(), g.keycodes.end(), keycode) != g.keycodes.end();
    });
    if (grab == m_grabs.end()) {
        return;
    }
    emit pressed({grab->action, time, {}, {}});
}

void X11ShortcutBackend::keyboardMappingChanged() {
    // A fresh table: one made before the change may still hold an answer from before it.
    xcb_key_symbols_free(std::exchange(m_connection->keySymbols, nullptr));
    m_connection->keySymbols = xcb_key_symbols_alloc(m_connection->connection);
    if (!m_connection->keySymbols) {
        return;
    }
    // All old keys go before any new one is taken: a letter may move onto another's former key.
    std::vector<std::pair<Grab*, std::vector<quint8>>> moved;
    for (Grab& grab : m_grabs) {
        std::vector<quint8> keycodes = keycodesOf(grab.choice);
        if (keycodes != grab.keycodes) {
            ungrabKeys(grab.keycodes);
            moved.emplace_back(&grab, std::move(keycodes));
        }
    }
    for (auto& [grab, keycodes] : moved) {
        // A key taken by another client meanwhile stays lost until the next registration reports it.
        grab->keycodes =
            !keycodes.empty() && grabKeys(keycodes) ? std::move(keycodes) : std::vector<quint8>{};
    }
}

} // namespace quenvarel
