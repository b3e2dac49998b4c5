/*
 * Talks to the X server over one Xlib connection, opened by the constructor and closed by the
 * destructor. Connected() has to be true before anything else is called, as display_ goes to Xlib
 * as it is. Images and property data are copied into plain C++ values, and Xlib's memory is
 * released before a method returns. CardinalProperty is the shared reader behind ActiveWindow,
 * Frame and WorkArea.
 */
#include "XClient.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XClient::~XClient()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

std::string XClient::Pixels(unsigned long window, int x, int y, int width, int height)
{
    XImage* image =
        XGetImage(display_, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    // Rows are copied with their padding, in the image's own layout, so the bytes suit comparing
    // captures of the same size rather than reading colours.
    std::string bytes(image->data, std::size_t(image->bytes_per_line) * std::size_t(height));
    XDestroyImage(image);
    return bytes;
}

namespace {

// One channel of a pixel, by the image's mask for it, scaled to 8 bits.
unsigned long Channel(unsigned long pixel, unsigned long mask)
{
    // Without this, the loop below would never find a set bit to stop at.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    // The mask 0xF800 gives shift 11 and top 31, so a field of 16 becomes 16 * 255 / 31 = 131; an
    // 8-bit mask leaves the value as it is.
    const unsigned long top = mask >> shift;
    return ((pixel & mask) >> shift) * 255 / top;
}

} // namespace

std::optional<unsigned long> XClient::Colour(unsigned long window, int x, int y)
{
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const unsigned long colour = Channel(pixel, image->red_mask) << 16 |
                                 Channel(pixel, image->green_mask) << 8 |
                                 Channel(pixel, image->blue_mask);
    XDestroyImage(image);
    return colour;
}

bool XClient::RequestClose(unsigned long window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. True means
    // only that it was sent, not that the window closed.
    const bool sent = XSendEvent(display_, window, False, NoEventMask, &event) != 0;
    // No reply is awaited here, so the request could otherwise linger in Xlib's buffer.
    XFlush(display_);
    return sent;
}

std::optional<std::vector<long>> XClient::CardinalProperty(unsigned long window, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display_, name, False);
    // Reads at most 64 items of 32 bits. Any type is accepted because _NET_ACTIVE_WINDOW holds a
    // WINDOW, not a CARDINAL. A property that is not set still returns Success, with format 0, and
    // so ends as nullopt below.
    if (XGetWindowProperty(display_, window, property, 0, 64, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success)
        return std::nullopt;
    std::optional<std::vector<long>> values;
    if (data != nullptr && format == 32) {
        const auto* longs = reinterpret_cast<const long*>(data); // Xlib hands 32-bit items as long
        values.emplace(longs, longs + count);
    }
    if (data != nullptr)
        XFree(data);
    return values;
}

unsigned long XClient::ActiveWindow()
{
    const auto values = CardinalProperty(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW");
    return values && !values->empty() ? static_cast<unsigned long>(values->front()) : 0;
}

std::optional<XClient::Rect> XClient::Frame(unsigned long window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0)
        return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = None;
    // The attributes' own x and y are relative to the parent, which may be the window manager's
    // frame, so the client's origin is translated to the root.
    if (XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y,
                              &child) == 0)
        return std::nullopt;
    const auto extents = CardinalProperty(window, "_NET_FRAME_EXTENTS"); // left right top bottom
    if (!extents || extents->size() != 4)
        return std::nullopt;
    const auto& e = *extents;
    // A 300 x 200 client at 101,120 with extents 1, 1, 20, 5 gives 100,100 and 302 x 225.
    return Rect{x - int(e[0]), y - int(e[2]), attributes.width + int(e[0] + e[1]),
                attributes.height + int(e[2] + e[3])};
}

std::optional<XClient::Rect> XClient::WorkArea()
{
    const auto values = CardinalProperty(DefaultRootWindow(display_), "_NET_WORKAREA");
    // The property holds four numbers for each desktop, so more than four is normal.
    if (!values || values->size() < 4)
        return std::nullopt;
    const auto& v = *values;
    return Rect{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
}

std::optional<std::pair<int, int>> XClient::BottomButton(unsigned long box)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, box, &attributes) == 0)
        return std::nullopt;
    const int width = attributes.width;
    const int height = attributes.height;
    XImage* image =
        XGetImage(display_, box, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    // Taken near the bottom left corner, which has to be bare background for the scan to work.
    const unsigned long background = XGetPixel(image, 1, height - 1);
    std::optional<std::pair<int, int>> middle;
    // The lowest row that is not all background is the button's lower edge; its ends are the
    // button's sides, and a few rows above it is the button's face.
    constexpr int AboveEdge = 6;
    // Stops at half the height. If row 85 of 100 differs from x = 60 to 139, the result is 99,79.
    for (int y = height - 1; y > height / 2 && !middle; --y) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < width; ++x)
            if (XGetPixel(image, x, y) != background) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first >= 0)
            middle.emplace((first + last) / 2, y - AboveEdge);
    }
    XDestroyImage(image);
    return middle;
}
