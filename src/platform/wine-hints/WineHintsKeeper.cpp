// SPDX-License-Identifier: MIT
// pacetune-wine-hints WINDOW FUNCTIONS
//
// Under Wine, each window of the Windows build is also an X11 window, made by Wine's X11 driver.
// Wine's Motif hints for it always let the window manager move it, whatever its styles, and Wine
// writes them again whenever the window is shown, moved, enabled or disabled. The Windows build
// starts this Unix program, which it carries in its folder "wine", for each window that stays in
// place, once the window is shown: every time the hints of X11 window WINDOW are written, it
// takes from them each function that FUNCTIONS (the Motif function bits) does not hold, leaving
// the decorations as Wine wants them.
// It ends when the window is destroyed, as it is at the latest when its program ends.
//
// Exit status: 0 once the window is gone, 1 when the X server or the window cannot be reached,
// 2 for bad arguments.

#include "MotifWmHints.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using platform::MotifWmHints;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

std::optional<std::uint32_t> parseNumber(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

class HintsKeeper {
public:
    HintsKeeper(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t hintsAtom,
                std::uint32_t functions)
        : connection_(connection), window_(window), hintsAtom_(hintsAtom), functions_(functions) {}

    // Brings the hints as they stand within the allowed functions. False when the window is gone.
    bool keep() {
        const xcb_get_property_cookie_t cookie = xcb_get_property(
            connection_, 0, window_, hintsAtom_, hintsAtom_, 0, std::tuple_size_v<MotifWmHints>);
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, &error));
        std::free(error);
        if (!reply) {
            return false;
        }
        MotifWmHints found{};
        if (reply->type != hintsAtom_ || reply->format != 32 ||
            xcb_get_property_value_length(reply.get()) !=
                static_cast<int>(sizeof(std::uint32_t) * found.size())) {
            return true;  // no hints of Wine's, or none of the usual shape: nothing to take away
        }
        std::memcpy(found.data(), xcb_get_property_value(reply.get()), sizeof(found));
        const MotifWmHints kept = platform::withFunctionsLimitedTo(found, functions_);
        if (kept != found) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, hintsAtom_, hintsAtom_,
                                32, static_cast<std::uint32_t>(kept.size()), kept.data());
            xcb_flush(connection_);
        }
        return true;
    }

    // Keeps the hints until the window or the connection goes.
    int run() {
        // Wine may have written the hints before this program watched them.
        if (!keep()) {
            return 0;
        }
        while (Reply<xcb_generic_event_t> event{xcb_wait_for_event(connection_)}) {
            switch (event->response_type & 0x7f) {
                case XCB_PROPERTY_NOTIFY: {
                    const auto* notify =
                        reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                    if (notify->window == window_ && notify->atom == hintsAtom_ &&
                        notify->state == XCB_PROPERTY_NEW_VALUE && !keep()) {
                        return 0;
                    }
                    break;
                }
                case XCB_DESTROY_NOTIFY:
                    if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window ==
                        window_) {
                        return 0;
                    }
                    break;
                default:
                    break;
            }
        }
        return 0;  // the server went away, and the window with it
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t hintsAtom_;
    std::uint32_t functions_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::uint32_t> window = argc == 3 ? parseNumber(argv[1]) : std::nullopt;
    const std::optional<std::uint32_t> functions = argc == 3 ? parseNumber(argv[2]) : std::nullopt;
    if (!window || *window == 0 || !functions) {
        std::fprintf(stderr, "usage: pacetune-wine-hints WINDOW FUNCTIONS\n");
        return 2;
    }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) {
        std::fprintf(stderr, "pacetune-wine-hints: cannot reach the X server\n");
        return 1;
    }
    const char* name = platform::kMotifWmHintsAtom;
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection.get(),
        xcb_intern_atom(connection.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    if (!atom) {
        std::fprintf(stderr, "pacetune-wine-hints: cannot reach the X server\n");
        return 1;
    }

    // Told of each new value of the hints, and of the window's end.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (Reply<xcb_generic_error_t> error{xcb_request_check(
            connection.get(), xcb_change_window_attributes_checked(connection.get(), *window,
                                                                   XCB_CW_EVENT_MASK, &events))}) {
        std::fprintf(stderr, "pacetune-wine-hints: no window 0x%x\n", *window);
        return 1;
    }
    return HintsKeeper(connection.get(), *window, atom->atom, *functions).run();
}
