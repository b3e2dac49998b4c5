// What the smoke test does on the X display itself, beside xdotool: read a window's pixels,
// and ask a window to close the way a window manager's close button does.
#pragma once

#include <string>

struct _XDisplay;

class XClient
{
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Connected() const { return display_ != nullptr; }
    // The pixels of a rectangle of the window, as raw bytes; empty when it cannot be read.
    std::string Pixels(unsigned long window, int x, int y, int width, int height);
    // Sends WM_DELETE_WINDOW.
    bool RequestClose(unsigned long window);

private:
    _XDisplay* display_ = nullptr;
};
