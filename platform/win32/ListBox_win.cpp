// The list box over Windows' LISTBOX.
#include "Forms.h"
#include "StdCtrls.h"
#include "Win32Controls.h"

#include <vector>

TListBox::TListBox(TWinControl* Parent) : TWinControl(Parent)
{
    // No integral height: it keeps its stored size rather than shrinking to whole lines.
    native_.reset(Made(std::make_unique<TNativeControl>(), this, Parent, L"LISTBOX",
                       WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE));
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
    SendMessageW(Handle(&box_), LB_RESETCONTENT, 0, 0);
}

void TListBox::Append(const String& text)
{
    const std::wstring line = Widened(text);
    SendMessageW(Handle(this), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

void TListBox::DropOldest(int count)
{
    HWND list = Handle(this);
    for (int i = 0; i < count; ++i)
        SendMessageW(list, LB_DELETESTRING, 0, 0);
}

void TListBox::ShowNewest()
{
    // Asked for the last line at the top, the list box shows the last page.
    HWND list = Handle(this);
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    if (count > 0)
        SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(count - 1), 0);
}
