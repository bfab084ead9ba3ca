/*
 * Writes the Motif hint property straight to the native X11 window over Qt's own XCB connection.
 * When the platform, the connection or the property atom is not available, it returns without
 * touching the window.
 */
#include "common/ui/windowframe.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace common {

namespace {

// The Motif hint record: flags, functions, decorations, input mode, status.
constexpr std::uint32_t kHintsFunctions = 1u << 0;
constexpr std::uint32_t kHintsDecorations = 1u << 1;
// Bit 0 of the functions and decorations fields stands for "all" and turns the other bits into
// exceptions, so it must stay clear here.
constexpr std::uint32_t kFunctionMove = 1u << 2;
constexpr std::uint32_t kFunctionClose = 1u << 5;
constexpr std::uint32_t kDecorationBorder = 1u << 1;
constexpr std::uint32_t kDecorationTitle = 1u << 3;
constexpr std::uint32_t kDecorationMenu = 1u << 4;

// Waits for the server's answer. A failed request yields XCB_ATOM_NONE; the reply belongs to the
// caller and is freed.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

void SetFixedDialogFrame(QWidget *window, bool closable)
{
    // The offscreen platform offers the X11 interface too, without a connection.
    if (!window || !window->isWindow() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_atom_t hints = internAtom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE)
        return;
    // A closable dialog gets flags 3, functions 4 + 32 = 36 and decorations 2 + 8 + 16 = 26;
    // without closing these are 3, 4 and 10.
    const std::array<std::uint32_t, 5> record = {
        kHintsFunctions | kHintsDecorations,
        kFunctionMove | (closable ? kFunctionClose : 0),
        kDecorationBorder | kDecorationTitle | (closable ? kDecorationMenu : 0),
        0,
        0,
    };
    // The format 32 is in bits and the length counts elements, not bytes. winId() creates the
    // native window if there is none yet.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), hints,
                        hints, 32, record.size(), record.data());
    // XCB buffers requests; without the flush the hint might reach the server late.
    xcb_flush(connection);
}

} // namespace common
