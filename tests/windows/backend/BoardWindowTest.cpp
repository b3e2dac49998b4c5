// The virtual board's window on Windows' own controls, under Wine: the shared cases
// (tests/boardsim/BoardWindowCases.cpp) through a harness that reads the windows back through
// the API and presses them with the mouse's window messages.
#include "BoardWindowCases.h"
#include "Forms.h"
#include "PumpUntil.h"
#include "Win32Controls.h"

#include <gtest/gtest.h>

extern const std::string_view BoardFormDescription;

namespace {

constexpr DWORD WaitMs = 10000;

TBounds AsBounds(const RECT& rect)
{
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

LPARAM Middle(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    return MAKELPARAM(client.right / 2, client.bottom / 2);
}

class Win32Harness : public BoardWindowHarness
{
public:
    // The description as the program carries it: the test is a Windows program, the source
    // tree a Linux path.
    FormDescription::Object StoredForm() const override
    {
        return FormDescription::Read(BoardFormDescription);
    }
    int Scaled(int designed) const override { return MulDiv(designed, ScreenPixelsPerInch(), 96); }

    bool Show(TForm* form) override
    {
        form->Show();
        return IsWindowVisible(Handle(form)) != FALSE;
    }

    TBounds OuterFrame(const TForm* form) const override
    {
        RECT outer{};
        GetWindowRect(Handle(form), &outer);
        return AsBounds(outer);
    }
    TBounds Placed(const TWinControl* control) const override
    {
        HWND window = Handle(control);
        RECT rect{};
        GetWindowRect(window, &rect);
        MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
        return AsBounds(rect);
    }
    TBounds ClientArea(const TWinControl* control) const override
    {
        RECT client{};
        GetClientRect(Handle(control), &client);
        return AsBounds(client);
    }
    bool HeldBy(const TWinControl* control, const TWinControl* holder) const override
    {
        return GetParent(Handle(control)) == Handle(holder);
    }
    // The window's text in UTF-16, whatever the ANSI code page; a shape's is its hint.
    String ShownText(const TWinControl* control) const override
    {
        wchar_t text[256] = {};
        const int length = GetWindowTextW(Handle(control), text, 256);
        return Narrowed(text, length);
    }
    bool Visible(const TWinControl* control) const override
    {
        return IsWindowVisible(Handle(control)) != FALSE;
    }

    void Press(const TWinControl* control) override
    {
        HWND window = Handle(control);
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, Middle(window));
    }
    void Release(const TWinControl* control) override
    {
        HWND window = Handle(control);
        SendMessageW(window, WM_LBUTTONUP, 0, Middle(window));
    }

    bool RunUntil(const std::function<bool()>& condition) override
    {
        return PumpUntil(condition, WaitMs);
    }
};

} // namespace

std::unique_ptr<BoardWindowHarness> MakeBoardWindowHarness()
{
    return std::make_unique<Win32Harness>();
}

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    Application = &application;
    application.Initialize();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
