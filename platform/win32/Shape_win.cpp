// The shape over a small window class of its own that paints it with GDI. Not a STATIC: that
// one paints its text itself whenever the text changes, and the text here is the hint, which
// a screen reader reads as the shape's name.
#include "ExtCtrls.h"
#include "Forms.h"
#include "Win32Controls.h"

#include <commctrl.h>

#include <algorithm>

namespace {

constexpr const wchar_t* ShapeClassName = L"TShape";

void Paint(HWND window, HDC dc)
{
    RECT area{};
    GetClientRect(window, &area);
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE)); // the form's and the group box's
    const auto* shape = dynamic_cast<const TShape*>(OwnControl(window));
    if (shape == nullptr)
        return;
    HBRUSH fill = CreateSolidBrush(shape->Brush().Color); // TColor is a COLORREF
    HGDIOBJ brushBefore = SelectObject(dc, fill);
    HGDIOBJ penBefore = SelectObject(dc, GetStockObject(BLACK_PEN));
    if (shape->Shape() == stCircle) {
        const int side = std::min(area.right, area.bottom);
        const int left = (area.right - side) / 2, top = (area.bottom - side) / 2;
        Ellipse(dc, left, top, left + side, top + side);
    } else {
        Rectangle(dc, 0, 0, area.right, area.bottom);
    }
    SelectObject(dc, penBefore);
    SelectObject(dc, brushBefore);
    DeleteObject(fill);
}

LRESULT CALLBACK ShapeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window, &paint);
        Paint(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(window, reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1; // painted whole in WM_PAINT, without flicker
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void RegisterShapeClass()
{
    static const bool registered = [] {
        WNDCLASSEXW shapeClass{};
        shapeClass.cbSize = sizeof shapeClass;
        shapeClass.lpfnWndProc = ShapeProc;
        shapeClass.hInstance = GetModuleHandleW(nullptr);
        shapeClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        shapeClass.lpszClassName = ShapeClassName;
        return RegisterClassExW(&shapeClass) != 0;
    }();
    if (!registered)
        throw Exception("Fensterklasse kann nicht angemeldet werden");
}

// Its hint in a tooltip of its own, which goes with it.
struct NativeShape : TNativeControl
{
    ~NativeShape() override
    {
        if (Tip != nullptr)
            DestroyWindow(Tip);
    }
    HWND Tip = nullptr;
};

} // namespace

TShape::TShape(TWinControl* Parent) : TWinControl(Parent)
{
    RegisterShapeClass();
    native_.reset(Made(std::make_unique<NativeShape>(), this, Parent, ShapeClassName, 0));
}

String TShape::Hint() const
{
    return Text();
}

void TShape::SetHint(const String& hint)
{
    SetText(hint);
    HWND window = Handle(this);
    auto* native = static_cast<NativeShape*>(native_.get());
    std::wstring text = Widened(hint);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(window);
    tool.uId = reinterpret_cast<UINT_PTR>(window);
    tool.lpszText = text.data();
    if (native->Tip == nullptr) {
        native->Tip =
            CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
        if (native->Tip != nullptr)
            SendMessageW(native->Tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    } else {
        SendMessageW(native->Tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void TShape::Repaint()
{
    InvalidateRect(Handle(this), nullptr, FALSE);
}
