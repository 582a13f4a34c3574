// Another X client for the shortcut tests, on $DISPLAY: grabs Ctrl+Alt+Super with each letter given on
// the root window and reports, per letter, "<letter> held" or "<letter> taken" (another client holds
// some of it; then it keeps none of it). Then prints "<letter> press" for every press it receives, raw,
// auto-repeats included, until its input ends.
//
// A letter alone is grabbed alone and with CapsLock, NumLock and both; "S:16" grabs only the variant
// with that lock mask (16: NumLock, 0: no lock).
//
// "--swap t y" instead swaps the two letters' keys in the keyboard mapping, as a keymap change does, and
// ends.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

constexpr uint16_t kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

struct Grab {
    xcb_keycode_t keycode;
    uint16_t modifiers;
};

xcb_keycode_t keycodeOf(xcb_key_symbols_t* symbols, char letter) {
    xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(symbols, xcb_keysym_t(letter));
    const xcb_keycode_t keycode = keycodes ? keycodes[0] : XCB_NO_SYMBOL;
    std::free(keycodes);
    return keycode;
}

int swapKeys(xcb_connection_t* connection, xcb_key_symbols_t* symbols, char first, char second) {
    const xcb_keycode_t keycodes[] = {keycodeOf(symbols, first), keycodeOf(symbols, second)};
    if (keycodes[0] == XCB_NO_SYMBOL || keycodes[1] == XCB_NO_SYMBOL) {
        return 1;
    }
    std::vector<std::vector<xcb_keysym_t>> rows;
    uint8_t perKeycode = 0;
    for (const xcb_keycode_t keycode : keycodes) {
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, keycode, 1), nullptr);
        if (!mapping) {
            return 1;
        }
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        perKeycode = mapping->keysyms_per_keycode;
        rows.emplace_back(keysyms, keysyms + perKeycode);
        std::free(mapping);
    }
    xcb_change_keyboard_mapping(connection, 1, keycodes[0], perKeycode, rows[1].data());
    xcb_change_keyboard_mapping(connection, 1, keycodes[1], perKeycode, rows[0].data());
    std::free(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // a round trip
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    if (argc == 4 && std::string(argv[1]) == "--swap") {
        const int status = swapKeys(connection, symbols, argv[2][0], argv[3][0]);
        xcb_key_symbols_free(symbols);
        xcb_disconnect(connection);
        return status;
    }
    std::map<xcb_keycode_t, char> letters;

    for (int argument = 1; argument < argc; ++argument) {
        const std::string wanted = argv[argument];
        const char letter = wanted[0];
        std::vector<uint16_t> locks{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
        if (wanted.size() > 2 && wanted[1] == ':') {
            locks = {uint16_t(std::atoi(wanted.c_str() + 2))};
        }
        xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(symbols, xcb_keysym_t(std::tolower(letter)));
        std::vector<Grab> grabs;
        for (xcb_keycode_t* keycode = keycodes; keycode && *keycode != XCB_NO_SYMBOL; ++keycode) {
            for (const uint16_t lock : locks) {
                grabs.push_back({*keycode, uint16_t(kModifiers | lock)});
            }
        }
        std::free(keycodes);
        std::vector<xcb_void_cookie_t> requests;
        for (const Grab& grab : grabs) {
            requests.push_back(xcb_grab_key_checked(connection, 0, root, grab.modifiers, grab.keycode,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        bool taken = grabs.empty();
        for (const xcb_void_cookie_t request : requests) {
            if (xcb_generic_error_t* error = xcb_request_check(connection, request)) {
                taken = true;
                std::free(error);
            }
        }
        if (taken) {
            for (const Grab& grab : grabs) {
                xcb_ungrab_key(connection, grab.keycode, root, grab.modifiers);
            }
            xcb_flush(connection);
        } else {
            for (const Grab& grab : grabs) {
                letters[grab.keycode] = letter;
            }
        }
        std::printf("%c %s\n", letter, taken ? "taken" : "held");
    }
    std::fflush(stdout);

    pollfd watched[] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & ~0x80) == XCB_KEY_PRESS) {
                const auto found = letters.find(reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
                if (found != letters.end()) {
                    std::printf("%c press\n", found->second);
                    std::fflush(stdout);
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection) || ::poll(watched, 2, -1) < 0) {
            break;
        }
        if (watched[1].revents != 0) {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                break;
            }
        }
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
    return 0;
}
