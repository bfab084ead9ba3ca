/*
 * Finds windows by class on the X server and asks them to close. The constructor connects, selects
 * the screen and looks up the atoms; the connection is stored only after that, and without it the
 * searching and closing methods do nothing. Windows are passed around as bare ids, which do not
 * keep a window alive. The tick counter needs no display.
 */
#include "platform/x11windows.h"

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

// Owns the xcb connection. The destructor also covers the constructor's early returns, since a
// connection in error state must be disconnected too.
struct X11Windows::Connection {
    xcb_connection_t *xcb = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t wmClass = XCB_ATOM_WM_CLASS;
    xcb_atom_t wmProtocols = 0;
    xcb_atom_t wmDeleteWindow = 0;

    ~Connection()
    {
        if (xcb)
            xcb_disconnect(xcb);
    }

    // Waits for the server's answer, which creates the atom if it is unknown; without a reply the
    // result is XCB_ATOM_NONE. Replies are allocated by xcb and freed here with free.
    xcb_atom_t atom(const char *name) const
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // The class part of WM_CLASS ("instance\0class\0"); empty when the window has none.
    QByteArray className(xcb_window_t window) const
    {
        // The length 256 counts units of four bytes, so up to 1024 bytes are read.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            xcb, xcb_get_property(xcb, 0, window, wmClass, XCB_ATOM_STRING, 0, 256), nullptr);
        QByteArray result;
        if (reply && reply->format == 8) {
            const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
            // "xterm\0XTerm\0" is cut after the first zero byte, leaving "XTerm\0", whose first
            // piece is "XTerm". A value without a zero byte gives an empty name.
            const qsizetype split = value.indexOf('\0');
            if (split >= 0)
                result = value.mid(split + 1).split('\0').value(0);
        }
        std::free(reply);
        return result;
    }

    // A window that has vanished meanwhile gives no reply and so an empty list, which lets the
    // search carry on.
    std::vector<xcb_window_t> children(xcb_window_t window) const
    {
        std::vector<xcb_window_t> result;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(xcb, xcb_query_tree(xcb, window), nullptr);
        if (tree) {
            const xcb_window_t *list = xcb_query_tree_children(tree);
            result.assign(list, list + xcb_query_tree_children_length(tree));
        }
        std::free(tree);
        return result;
    }

    // Client windows sit directly below the root or inside a window manager's
    // frame; the search stops at the first window that carries WM_CLASS.
    void collect(xcb_window_t window, int depth, const QList<QByteArray> &names,
                 std::vector<std::uint32_t> &found) const
    {
        // Children of the root have depth 0, and unnamed windows are opened up to depth 2, so the
        // search reaches four levels below the root. A window with a class ends its branch even
        // when the name does not match.
        for (xcb_window_t child : children(window)) {
            const QByteArray name = className(child);
            if (!name.isEmpty()) {
                if (names.contains(name))
                    found.push_back(child);
            } else if (depth < 3) {
                collect(child, depth + 1, names, found);
            }
        }
    }
};

X11Windows::X11Windows()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->xcb = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection->xcb))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    // The screen number comes from DISPLAY: ":0.1" gives 1 and moves on once. Nothing remains when
    // the server has no such screen.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    connection->root = screens.data->root;
    connection->wmProtocols = connection->atom("WM_PROTOCOLS");
    connection->wmDeleteWindow = connection->atom("WM_DELETE_WINDOW");
    connection_ = std::move(connection);
}

X11Windows::~X11Windows() = default;

bool X11Windows::connected() const
{
    return connection_ != nullptr;
}

std::vector<std::uint32_t> X11Windows::findByClass(const QStringList &classNames)
{
    std::vector<std::uint32_t> found;
    if (!connection_)
        return found;
    QList<QByteArray> names;
    // Names are compared byte for byte, so upper and lower case matter.
    for (const QString &name : classNames)
        names.append(name.toLatin1());
    connection_->collect(connection_->root, 0, names, found);
    return found;
}

// Sends the WM_DELETE_WINDOW message, which leaves the decision to the program: it may ask its
// user first or stay open.
void X11Windows::requestClose(std::uint32_t window)
{
    if (!connection_)
        return;
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = connection_->wmProtocols;
    event.data.data32[0] = connection_->wmDeleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the event goes to the client that created the window.
    xcb_send_event(connection_->xcb, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // The focus itself is of no interest. Waiting for this reply sends out the buffered event and
    // makes sure the server has processed it before the method returns.
    std::free(xcb_get_input_focus_reply(connection_->xcb, xcb_get_input_focus(connection_->xcb), nullptr));
}

// Unaffected by changes to the wall clock. The value wraps to 0 after 2^32 ms, about 49.7 days, so
// compare ticks by unsigned subtraction: from 4294967290 to 10 is 16 ms.
std::uint32_t tickCountMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

} // namespace platform
