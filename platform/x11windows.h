#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Top-level windows of other programs on the X server, found by the class
// part of their WM_CLASS property and asked to close with WM_DELETE_WINDOW.
// Without an X server (no DISPLAY, or it cannot be reached) nothing is found.
class X11Windows {
public:
    X11Windows();
    ~X11Windows();
    X11Windows(const X11Windows &) = delete;
    X11Windows &operator=(const X11Windows &) = delete;

    bool connected() const;

    // Client windows whose WM_CLASS class name is one of the names (exact case).
    std::vector<std::uint32_t> findByClass(const QStringList &classNames);

    // Sends the window the close request of the window manager protocol and
    // waits until the X server has passed it on.
    void requestClose(std::uint32_t window);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// A millisecond tick that wraps around like a 32-bit counter; differences
// taken as unsigned 32-bit numbers stay right across the wrap.
std::uint32_t tickCountMs();

} // namespace platform
