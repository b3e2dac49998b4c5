// The list box over Windows' LISTBOX.
#include "Forms.h"
#include "StdCtrls.h"
#include "Win32Controls.h"

#include <commctrl.h>

#include <vector>

namespace {

// Lines added in a burst (what a busy window's thread gets from TThread::Queue) are drawn once,
// when the burst is over: drawn line by line, the list box updates its scroll bar on the
// screen each time, which under Wine costs a round trip to the X server (milliseconds a line).
// Drawing stays off from the first change until a message posted then comes through.
constexpr UINT DrawAgain = WM_APP;

struct NativeListBox : TNativeControl
{
    bool drawingOff = false;
};

LRESULT CALLBACK ListBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             UINT_PTR /*id*/, DWORD_PTR data)
{
    auto* native = reinterpret_cast<NativeListBox*>(data);
    if (message == DrawAgain) {
        native->drawingOff = false;
        DefSubclassProc(window, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(window, ListBoxProc, 0);
    return DefSubclassProc(window, message, wParam, lParam);
}

// The list box, its drawing off until the burst of changes is over.
HWND Changing(const TListBox* box)
{
    HWND list = Handle(box);
    auto* native = static_cast<NativeListBox*>(box->Native());
    if (!native->drawingOff && PostMessageW(list, DrawAgain, 0, 0)) {
        native->drawingOff = true;
        SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    }
    return list;
}

} // namespace

TListBox::TListBox(TWinControl* Parent) : TWinControl(Parent)
{
    // No integral height: it keeps its stored size rather than shrinking to whole lines.
    native_.reset(Made(std::make_unique<NativeListBox>(), this, Parent, L"LISTBOX",
                       WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE));
    SetWindowSubclass(Handle(this), ListBoxProc, 0, reinterpret_cast<DWORD_PTR>(native_.get()));
}

int TListBox::TItems::Count() const
{
    return static_cast<int>(SendMessageW(Handle(&box_), LB_GETCOUNT, 0, 0));
}

String TListBox::TItems::operator[](int index) const
{
    HWND list = Handle(&box_);
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR)
        return {};
    std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
    return Narrowed(text.data(), static_cast<int>(length));
}

void TListBox::TItems::Clear()
{
    SendMessageW(Changing(&box_), LB_RESETCONTENT, 0, 0);
}

void TListBox::Append(const String& text)
{
    const std::wstring line = Widened(text);
    SendMessageW(Changing(this), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

void TListBox::DropOldest(int count)
{
    HWND list = Changing(this);
    for (int i = 0; i < count; ++i)
        SendMessageW(list, LB_DELETESTRING, 0, 0);
}

void TListBox::ShowNewest()
{
    // Asked for the last line at the top, the list box shows the last page.
    HWND list = Changing(this);
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    if (count > 0)
        SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(count - 1), 0);
}
