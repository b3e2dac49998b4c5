// What the end-to-end tests do on the X display itself, beside xdotool: read a window's pixels,
// ask a window to close the way a window manager's close button does, and read what the window
// manager says about the windows (which is active, where their frames are, the work area).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

class XClient
{
public:
    struct Rect
    {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        int Right() const { return left + width; }
        int Bottom() const { return top + height; }
        bool Contains(const Rect& other) const
        {
            return other.left >= left && other.top >= top && other.Right() <= Right() &&
                   other.Bottom() <= Bottom();
        }
    };

    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Connected() const { return display_ != nullptr; }
    // The pixels of a rectangle of the window, as raw bytes; empty when it cannot be read.
    std::string Pixels(unsigned long window, int x, int y, int width, int height);
    // The colour of one pixel of the window as 0xRRGGBB; nothing when it cannot be read.
    std::optional<unsigned long> Colour(unsigned long window, int x, int y);
    // Sends WM_DELETE_WINDOW.
    bool RequestClose(unsigned long window);

    // The window the window manager holds active (_NET_ACTIVE_WINDOW); 0 when none.
    unsigned long ActiveWindow();
    // The window's outer frame on the screen: its client area with the frame the window
    // manager says it added (_NET_FRAME_EXTENTS); nothing when the window is not there.
    std::optional<Rect> Frame(unsigned long window);
    // The screen less the window manager's reserved strips (_NET_WORKAREA, first desktop).
    std::optional<Rect> WorkArea();
    // The middle of the only push button along the bottom of a message box: found by its
    // pixels, where the box's background gives way. Nothing when no such row is there.
    std::optional<std::pair<int, int>> BottomButton(unsigned long box);

private:
    std::optional<std::vector<long>> CardinalProperty(unsigned long window, const char* name);

    _XDisplay* display_ = nullptr;
};
