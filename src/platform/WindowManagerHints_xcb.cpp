#include "WindowManagerHints.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The window manager hints of the Motif toolkit, which X11 window managers read to learn
// which functions and decorations a window wants. Qt writes them for its frameless windows
// with every function allowed; this replaces them.
constexpr char kMotifHintsAtom[] = "_MOTIF_WM_HINTS";
constexpr std::uint32_t kHintsFunctions = 1u << 0;
constexpr std::uint32_t kHintsDecorations = 1u << 1;
constexpr std::uint32_t kFunctionMinimize = 1u << 3;
constexpr std::uint32_t kFunctionClose = 1u << 5;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

}  // namespace

void forbidMoveAndResize(QWidget& window, WindowActions allowed) {
    // Only the X11 platform talks to a window manager; others (offscreen, whose X11 interface
    // has no connection, or Wayland) have nothing to ask.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !connection) {
        return;
    }
    const xcb_atom_t hintsAtom = internAtom(connection, kMotifHintsAtom);
    if (hintsAtom == XCB_ATOM_NONE) {
        return;
    }
    const std::uint32_t functions =
        allowed == WindowActions::MinimizeAndClose ? kFunctionMinimize | kFunctionClose : 0u;
    // flags, functions, decorations (none: the window draws its own border), input mode, status
    const std::array<std::uint32_t, 5> hints = {kHintsFunctions | kHintsDecorations, functions, 0u,
                                                0u, 0u};
    // winId() creates the native window if it does not exist yet.
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, hintsAtom, hintsAtom, 32,
                        static_cast<std::uint32_t>(hints.size()), hints.data());
    xcb_flush(connection);
}

}  // namespace platform
