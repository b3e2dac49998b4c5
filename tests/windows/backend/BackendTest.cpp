// The Win32 backend as Windows shows it, read back through the API: the main window built from
// its stored description (each control's class, style, text, font and place, the outer size),
// at whatever resolution Wine reports (EXPECTED_DPI names the one this run is given); the tab
// order as the dialog manager walks it; a handler's failure shown, and the program running on.
#include "BoardForm.h"
#include "ExtCtrls.h"
#include "FormDescription.h"
#include "Forms.h"
#include "PumpUntil.h"
#include "StdCtrls.h"
#include "Unit1.h"
#include "Win32Controls.h"
#include "WindowTexts.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern const std::string_view Unit1Description;

namespace {

using FormDescription::Object;

constexpr DWORD BoxWaitMs = 10000;

int ExpectedPixelsPerInch()
{
    const char* dpi = std::getenv("EXPECTED_DPI");
    return dpi != nullptr ? std::atoi(dpi) : 96;
}

int Scaled(int designed)
{
    return MulDiv(designed, ExpectedPixelsPerInch(), 96);
}

std::wstring TextOf(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// In its parent's client area, as the description places it.
RECT RectInParent(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

const FormDescription::Value* PropertyOf(const Object& object, const std::string& name)
{
    for (const auto& property : object.properties)
        if (property.name == name)
            return &property.value;
    return nullptr;
}

int IntegerOf(const Object& object, const std::string& name)
{
    const auto* value = PropertyOf(object, name);
    return value != nullptr ? value->integer : 0;
}

TWinControl* FindControl(TWinControl* parent, const std::string& name)
{
    for (const auto& control : parent->Controls()) {
        if (control->Name == name)
            return control.get();
        if (TWinControl* inside = FindControl(control.get(), name))
            return inside;
    }
    return nullptr;
}

// What each class of the description is made of: window class, type of button, extended style.
struct NativeKind
{
    std::wstring windowClass;
    LONG_PTR buttonType; // BS_TYPEMASK bits, for buttons
    bool takesFocus;
    LONG_PTR extendedStyle;
};
const std::map<std::string, NativeKind> NativeKinds = {
    {"TButton", {L"Button", BS_PUSHBUTTON, true, 0}},
    {"TCheckBox", {L"Button", BS_AUTOCHECKBOX, true, 0}},
    {"TGroupBox", {L"Button", BS_GROUPBOX, false, WS_EX_CONTROLPARENT}},
    {"TEdit", {L"Edit", -1, true, WS_EX_CLIENTEDGE}},
    {"TLabel", {L"Static", -1, false, 0}},
};

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>(Application);
        form->Show();
        description = FormDescription::Read(Unit1Description);
    }

    std::unique_ptr<TForm1> form;
    Object description;
};

TEST_F(MainWindow, EveryControlAsStoredAtTheScreensResolution)
{
    ASSERT_EQ(ScreenPixelsPerInch(), ExpectedPixelsPerInch());

    HWND window = Handle(form.get());
    EXPECT_EQ(ClassOf(window), FormClassName);
    EXPECT_EQ(TextOf(window), L"RS232 Kommunikation - Mikrocontrollerboard");
    RECT outer{};
    GetWindowRect(window, &outer);
    // The outer size scaled; the place as stored, moved into the screen's work area where the
    // scaled window would leave it (the form's stored bounds stay as they were).
    const TBounds stored{IntegerOf(description, "Left"), IntegerOf(description, "Top"),
                         Scaled(IntegerOf(description, "Width")),
                         Scaled(IntegerOf(description, "Height"))};
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const TBounds placed = FittedInWorkArea(
        stored, {work.left, work.top, work.right - work.left, work.bottom - work.top});
    EXPECT_EQ(outer.left, placed.Left);
    EXPECT_EQ(outer.top, placed.Top);
    EXPECT_EQ(outer.right - outer.left, stored.Width);
    EXPECT_EQ(outer.bottom - outer.top, stored.Height);
    EXPECT_EQ(form->Bounds().Left, stored.Left);
    EXPECT_EQ(form->Bounds().Top, stored.Top);
    EXPECT_NE(GetClassLongPtrW(window, GCLP_HICON), 0);

    std::set<int> ids;
    std::vector<std::pair<const Object*, const Object*>> objects; // object, parent
    for (const Object& object : description.children) {
        objects.emplace_back(&object, &description);
        for (const Object& inside : object.children)
            objects.emplace_back(&inside, &object);
    }
    ASSERT_EQ(objects.size(), 27u);
    for (const auto& [object, parentObject] : objects) {
        SCOPED_TRACE(object->name);
        TWinControl* control = FindControl(form.get(), object->name);
        ASSERT_NE(control, nullptr);
        HWND native = Handle(control);
        ASSERT_TRUE(IsWindow(native));
        const NativeKind& kind = NativeKinds.at(object->className);
        EXPECT_EQ(ClassOf(native), kind.windowClass);
        const LONG_PTR style = GetWindowLongPtrW(native, GWL_STYLE);
        const LONG_PTR extendedStyle = GetWindowLongPtrW(native, GWL_EXSTYLE);
        if (kind.buttonType >= 0) {
            EXPECT_EQ(style & BS_TYPEMASK, kind.buttonType);
        }
        EXPECT_EQ((style & WS_TABSTOP) != 0, kind.takesFocus);
        EXPECT_EQ(extendedStyle & kind.extendedStyle, kind.extendedStyle);
        EXPECT_TRUE(IsWindowVisible(native));
        EXPECT_TRUE(ids.insert(GetDlgCtrlID(native)).second) << "control ID given twice";

        // Inside the parent that the description names.
        const HWND parent = parentObject == &description
                                ? window
                                : Handle(FindControl(form.get(), parentObject->name));
        EXPECT_EQ(GetParent(native), parent);

        // The text as stored, in UTF-16 whatever the ANSI code page: B_open's is set at start.
        const auto* text = PropertyOf(*object, object->className == "TEdit" ? "Text" : "Caption");
        const std::wstring expectedText =
            object->name == "B_open" ? Widened(says::Closed) : Widened(text ? text->text : "");
        EXPECT_EQ(TextOf(native), expectedText);

        const RECT rect = RectInParent(native);
        EXPECT_EQ(rect.left, Scaled(IntegerOf(*object, "Left")));
        EXPECT_EQ(rect.top, Scaled(IntegerOf(*object, "Top")));
        EXPECT_EQ(rect.bottom - rect.top, Scaled(IntegerOf(*object, "Height")));
        if (object->className == "TLabel") { // sized to its text, never below the stored width
            EXPECT_GE(rect.right - rect.left, Scaled(IntegerOf(*object, "Width")));
        } else {
            EXPECT_EQ(rect.right - rect.left, Scaled(IntegerOf(*object, "Width")));
        }
        RECT client{};
        GetClientRect(parent, &client);
        EXPECT_TRUE(Inside(rect, client)) << "clipped by its parent";

        // The font: the stored face (the form's unless the control names its own), found as
        // such, at the stored height scaled, in the stored style.
        const Object& fontOwner = PropertyOf(*object, "Font.Height") ? *object : description;
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(native, WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        LOGFONTW logFont{};
        ASSERT_NE(GetObjectW(font, sizeof logFont, &logFont), 0);
        EXPECT_EQ(std::wstring(logFont.lfFaceName),
                  Widened(PropertyOf(fontOwner, "Font.Name")->text));
        EXPECT_EQ(logFont.lfHeight, Scaled(IntegerOf(fontOwner, "Font.Height")));
        std::set<std::string> styles;
        if (const auto* stored = PropertyOf(fontOwner, "Font.Style"))
            styles.insert(stored->items.begin(), stored->items.end());
        EXPECT_EQ(logFont.lfWeight >= FW_BOLD, styles.count("fsBold") == 1);
        EXPECT_EQ(logFont.lfUnderline != 0, styles.count("fsUnderline") == 1);
        HDC dc = GetDC(native);
        HGDIOBJ before = SelectObject(dc, font);
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, face);
        SelectObject(dc, before);
        ReleaseDC(native, dc);
        EXPECT_EQ(std::wstring(face), L"MS Sans Serif") << "the face is a substitute";
    }
}

TEST_F(MainWindow, TabVisitsTheControlsInTheStoredOrder)
{
    // The dialog manager's walk, from the first control round to it again; the group box takes
    // part, but holds nothing that takes the focus.
    std::vector<std::string> walked;
    HWND first = Handle(form->B_open);
    HWND at = first;
    do {
        walked.push_back(ControlOf(at)->Name);
        at = GetNextDlgTabItem(Handle(form.get()), at, FALSE);
    } while (at != nullptr && at != first && walked.size() < 40);
    std::vector<std::string> stored;
    for (TWinControl* control : form->TabChain())
        if (control != form->GroupBox1)
            stored.push_back(control->Name);
    EXPECT_EQ(walked, stored);
    EXPECT_TRUE(form->B_open->Focused()); // the first in the chain has the focus at first
}

// A small form of controls the tests below need: a check box inside a group box between two
// other controls, and a button whose handler fails as the test says.
class TestForm : public TForm
{
public:
    explicit TestForm(TComponent* Owner) : TForm(Owner)
    {
        LoadDescription(this, Description, Published);
    }

    void FailingClick(TObject*)
    {
        ++clicks;
        if (failure)
            failure();
    }

    TButton* B_first = nullptr;
    TGroupBox* G_box = nullptr;
    TCheckBox* CB_inside = nullptr;
    TEdit* E_last = nullptr;
    int clicks = 0;
    std::function<void()> failure;

private:
    static constexpr std::string_view Description = R"(object TestForm: TForm
  Left = 20
  Top = 20
  Width = 300
  Height = 200
  Caption = 'Prüfung'
  object B_first: TButton
    Left = 8
    Top = 8
    Width = 80
    Height = 25
    Caption = 'Los'
    TabOrder = 0
    OnClick = FailingClick
  end
  object E_last: TEdit
    Left = 8
    Top = 120
    Width = 80
    Height = 21
    TabOrder = 2
  end
  object G_box: TGroupBox
    Left = 100
    Top = 8
    Width = 150
    Height = 80
    Caption = 'Gruppe'
    TabOrder = 1
    object CB_inside: TCheckBox
      Left = 10
      Top = 20
      Width = 100
      Height = 17
      Caption = 'drinnen'
      TabOrder = 0
      OnClick = FailingClick
    end
  end
end
)";
    static const TPublished<TestForm> Published;
};

const TPublished<TestForm> TestForm::Published = {
    .Fields = {{"B_first", &TestForm::B_first},
               {"G_box", &TestForm::G_box},
               {"CB_inside", &TestForm::CB_inside},
               {"E_last", &TestForm::E_last}},
    .Handlers = {{"FailingClick", &TestForm::FailingClick}},
};

TEST(GroupBox, TabEntersItAndItsControlsClicksReachTheForm)
{
    TestForm form(Application);
    form.Show();
    HWND window = Handle(&form);
    EXPECT_EQ(GetNextDlgTabItem(window, Handle(form.B_first), FALSE), Handle(form.CB_inside));
    EXPECT_EQ(GetNextDlgTabItem(window, Handle(form.CB_inside), FALSE), Handle(form.E_last));
    EXPECT_EQ(GetNextDlgTabItem(window, Handle(form.E_last), TRUE), Handle(form.CB_inside));

    // As a click does: the box ticks and its handler runs once, though Windows tells the group box.
    SendMessageW(Handle(form.CB_inside), BM_CLICK, 0, 0);
    EXPECT_TRUE(form.CB_inside->Checked());
    EXPECT_EQ(form.clicks, 1);
    // Ticked from code, it runs no handler.
    form.CB_inside->SetChecked(false);
    EXPECT_FALSE(form.CB_inside->Checked());
    EXPECT_EQ(form.clicks, 1);
}

// The event loop's keys, as the dialog manager hands them on: Enter presses the focused button
// and nothing else, Tab moves on into the group box, Space ticks the box (one click each); and
// the loop ends when the main window closes. Another thread types, each key once the one before
// has had its effect.
TEST(Run, HandsOnTheKeysAndEndsWhenTheMainWindowCloses)
{
    TestForm form(Application);
    TForm* mainForm = Application->MainForm;
    Application->MainForm = &form;
    const DWORD loopThread = GetCurrentThreadId();
    const auto focus = [loopThread] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(loopThread, &info) ? info.hwndFocus : nullptr;
    };
    const auto waitFor = [](const std::function<bool()>& condition) {
        const DWORD start = GetTickCount();
        while (!condition() && GetTickCount() - start < BoxWaitMs)
            Sleep(5);
        return condition();
    };
    std::vector<std::string> missed;
    std::thread typist([&] {
        const auto key = [&](WPARAM code) {
            HWND target = focus();
            PostMessageW(target, WM_KEYDOWN, code, 1);
            PostMessageW(target, WM_KEYUP, code, 1 | 0xC0000000);
        };
        const auto checked = [&] {
            return SendMessageW(Handle(form.CB_inside), BM_GETCHECK, 0, 0) == BST_CHECKED;
        };
        if (!waitFor([&] { return focus() == Handle(form.B_first); }))
            missed.push_back("first focus on B_first");
        key(VK_RETURN);
        key(VK_TAB);
        if (!waitFor([&] { return focus() == Handle(form.CB_inside); }))
            missed.push_back("Tab into the group box");
        key(VK_SPACE);
        if (!waitFor(checked))
            missed.push_back("Space ticks the box");
        key(VK_RETURN);
        PostMessageW(Handle(&form), WM_CLOSE, 0, 0);
    });
    Application->Run();
    typist.join();
    Application->MainForm = mainForm;

    EXPECT_EQ(missed, std::vector<std::string>{});
    EXPECT_EQ(form.clicks, 2); // Enter on the button, Space on the box; Enter on the box none
    EXPECT_FALSE(IsWindowVisible(Handle(&form)));
    EXPECT_TRUE(IsWindow(Handle(&form))); // its window goes with the form, not before
}

// A message box of this process as the user sees it.
struct ShownBox
{
    std::wstring caption;
    std::wstring text;
    bool icon = false;
    HWND owner = nullptr;
};

HWND FindBox()
{
    struct Search
    {
        HWND found = nullptr;
    } search;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
                ClassOf(window) == L"#32770") {
                reinterpret_cast<Search*>(data)->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

ShownBox ReadBox(HWND box)
{
    ShownBox shown{TextOf(box), L"", false, GetWindow(box, GW_OWNER)};
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (ClassOf(child) != L"Static" || !IsWindowVisible(child))
            continue;
        if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            shown.icon = shown.icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
        else if (!TextOf(child).empty())
            shown.text = TextOf(child);
    }
    return shown;
}

// Runs `action` on this thread while another answers the one message box it shows with OK;
// returns what the box showed, and nothing when none came within the bound.
std::vector<ShownBox> Answering(const std::function<void()>& action)
{
    std::vector<ShownBox> shown;
    std::atomic<bool> done{false};
    std::thread answerer([&] {
        const DWORD start = GetTickCount();
        while (!done && GetTickCount() - start < BoxWaitMs) {
            if (HWND box = FindBox()) {
                shown.push_back(ReadBox(box));
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(10);
        }
    });
    action();
    done = true;
    answerer.join();
    return shown;
}

TEST(HandlerFailure, IsShownAndTheProgramRunsOn)
{
    TestForm form(Application);
    form.Show();
    const std::pair<const char*, std::function<void()>> failures[] = {
        {"Absichtlich gescheitert: ä", [] { throw Exception("Absichtlich gescheitert: ä"); }},
        {"kein Exception", [] { throw std::runtime_error("kein Exception"); }},
    };
    int clicks = 0;
    for (const auto& [message, failure] : failures) {
        SCOPED_TRACE(message);
        form.failure = failure;
        const auto shown = Answering([&] { SendMessageW(Handle(form.B_first), BM_CLICK, 0, 0); });
        EXPECT_EQ(form.clicks, ++clicks);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, Widened(Application->Title()));
        EXPECT_EQ(shown[0].text, Widened(message));
        EXPECT_TRUE(shown[0].icon);
        EXPECT_EQ(shown[0].owner, Handle(&form));
    }
    // And on it runs: the next click is handled and shows nothing.
    form.failure = nullptr;
    EXPECT_TRUE(Answering([&] { SendMessageW(Handle(form.B_first), BM_CLICK, 0, 0); }).empty());
    EXPECT_EQ(form.clicks, clicks + 1);
    EXPECT_TRUE(IsWindowVisible(Handle(&form)));
}

// Messages reach a form's window procedure before CreateWindowExW returns; a form shown and
// activated while its window is being made reads its native data in WM_ACTIVATE and
// WM_SETFOCUS. As its window is made, the form is shown: its native data is there, naming the
// window, and the form comes up active.
TEST(FormCreation, AnsweringMessagesBeforeTheWindowIsMade)
{
    struct Seen
    {
        HWND window = nullptr;
        HWND nativeHandle = nullptr;
    };
    static Seen seen;
    seen = {};
    HHOOK hook = SetWindowsHookExW(
        WH_CALLWNDPROC,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            const auto* call = reinterpret_cast<CWPSTRUCT*>(lParam);
            if (code == HC_ACTION && call->message == WM_CREATE && seen.window == nullptr &&
                ClassOf(call->hwnd) == FormClassName) {
                const auto* create = reinterpret_cast<CREATESTRUCTW*>(call->lParam);
                const auto* form = static_cast<TWinControl*>(create->lpCreateParams);
                seen.window = call->hwnd;
                seen.nativeHandle = form->Native() != nullptr ? form->Native()->Handle : nullptr;
                ShowWindow(call->hwnd, SW_SHOW);
            }
            return CallNextHookEx(nullptr, code, wParam, lParam);
        },
        nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    auto form = std::make_unique<TestForm>(Application);
    UnhookWindowsHookEx(hook);
    ASSERT_EQ(Handle(form.get()), seen.window);
    EXPECT_EQ(seen.nativeHandle, seen.window) << "no native data while the window is made";
    EXPECT_TRUE(IsWindowVisible(Handle(form.get())));
    EXPECT_EQ(GetActiveWindow(), Handle(form.get()));
    // And it works on as any form: shown, the focus on its first control.
    form->Show();
    EXPECT_EQ(GetFocus(), Handle(form->B_first));
}

TEST(Fonts, AreFreedWithTheLastControlShowingThem)
{
    std::vector<HFONT> fonts;
    {
        TForm1 form(Application);
        for (TWinControl* control :
             {static_cast<TWinControl*>(form.B_open), static_cast<TWinControl*>(form.Label1),
              static_cast<TWinControl*>(form.CB_Port0_0)})
            fonts.push_back(
                reinterpret_cast<HFONT>(SendMessageW(Handle(control), WM_GETFONT, 0, 0)));
        for (HFONT font : fonts)
            EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
    }
    for (HFONT font : fonts)
        EXPECT_EQ(GetObjectType(font), 0u) << "a font outlived its controls";
}

// The icon the program carries (this test program carries the program's resources), made at
// build time from the Linux program's image; the forms' class shows it.
TEST(MainIcon, Is32By32In16Colours)
{
    HINSTANCE self = GetModuleHandleW(nullptr);
    HRSRC group = FindResourceW(self, L"MAINICON", reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
    ASSERT_NE(group, nullptr);
    const auto* entries = static_cast<const BYTE*>(LockResource(LoadResource(self, group)));
    ASSERT_EQ(SizeofResource(self, group), 6u + 14u); // one image
    EXPECT_EQ(entries[6], 32);                        // width
    EXPECT_EQ(entries[7], 32);                        // height
    EXPECT_EQ(entries[8], 16);                        // colours

    HICON icon = static_cast<HICON>(LoadImageW(self, L"MAINICON", IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<DWORD> pixels(32 * 32);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDIBits(screen, info.hbmColor, 0, 32, pixels.data(), &format, DIB_RGB_COLORS), 32);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    const std::set<DWORD> colours(pixels.begin(), pixels.end());
    EXPECT_LE(colours.size(), 16u);
    EXPECT_GT(colours.size(), 2u); // a picture, not a blank square
}

// The controls of a board's window, as Windows shows them.
class Board : public ::testing::Test
{
protected:
    void SetUp() override { form.Show(); }

    // Handles what the window's thread has been sent until the condition holds, within the
    // bound.
    static bool PumpUntil(const std::function<bool()>& condition)
    {
        return ::PumpUntil(condition, BoxWaitMs);
    }

    boardform::BoardForm form;
};

// The window's client area as it is on the screen, pixel by pixel.
std::vector<COLORREF> ShownPixels(HWND window)
{
    UpdateWindow(window);
    RECT client{};
    GetClientRect(window, &client);
    std::vector<COLORREF> pixels;
    HDC dc = GetDC(window);
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            pixels.push_back(GetPixel(dc, x, y));
    ReleaseDC(window, dc);
    return pixels;
}

COLORREF ShownPixel(HWND window, int x, int y)
{
    UpdateWindow(window);
    HDC dc = GetDC(window);
    const COLORREF pixel = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return pixel;
}

// The text of the tooltip that shows the window's hint: one of this thread's, owned by its
// form; empty when there is none.
std::wstring TipOf(HWND window)
{
    struct Search
    {
        HWND tool;
        std::wstring text;
    } search{window, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            if (ClassOf(candidate) != TOOLTIPS_CLASSW ||
                GetWindow(candidate, GW_OWNER) != GetAncestor(search->tool, GA_ROOT))
                return TRUE;
            wchar_t text[80] = {};
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.hwnd = GetParent(search->tool);
            tool.uId = reinterpret_cast<UINT_PTR>(search->tool);
            tool.lpszText = text;
            if (!SendMessageW(candidate, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)))
                return TRUE;
            SendMessageW(candidate, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
            search->text = text;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.text;
}

TEST_F(Board, LedShowsTheColourItIsGiven)
{
    HWND led = Handle(form.LED0);
    EXPECT_EQ(form.LED0->Shape(), stCircle);
    EXPECT_EQ(form.LED0->Brush().Color, clMaroon);
    // The hint is the window's text, which a screen reader names it by, and its tooltip's.
    EXPECT_EQ(TextOf(led), L"P0.0");
    EXPECT_EQ(TipOf(led), L"P0.0");
    RECT client{};
    GetClientRect(led, &client);
    EXPECT_EQ(client.right, Scaled(boardform::LedSize));

    const int centre = client.right / 2;
    const int corner = client.right / 8;
    const struct
    {
        TColor color;
        TShapeType shape;
    } rows[] = {
        {clMaroon, stCircle}, {clRed, stCircle},       {clLime, stCircle},
        {clBlack, stCircle},  {clYellow, stRectangle}, {clNavy, stRectangle},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.color);
        form.LED0->SetShape(row.shape);
        form.LED0->SetBrush({row.color});
        EXPECT_EQ(ShownPixel(led, centre, centre), row.color); // a TColor is a COLORREF
        EXPECT_EQ(ShownPixel(led, corner, corner) == row.color, row.shape == stRectangle);
    }
    form.LED0->SetHint("P0.0 an");
    EXPECT_EQ(TextOf(led), L"P0.0 an");
    EXPECT_EQ(TipOf(led), L"P0.0 an");
    EXPECT_EQ(form.LED0->Hint(), "P0.0 an");
}

LPARAM At(int x, int y)
{
    return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)),
                      static_cast<WORD>(static_cast<SHORT>(y)));
}

TEST_F(Board, ButtonTellsItsPressAndRelease)
{
    HWND button = Handle(form.B_P2_0);
    RECT client{};
    GetClientRect(button, &client);
    const LPARAM inside = At(client.right / 2, client.bottom / 2);
    const LPARAM outside = At(-10, -10);
    using Events = std::vector<std::string>;

    // Held: down, and nothing more until the release, which clicks.
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    EXPECT_EQ(form.events, Events{"down"});
    EXPECT_EQ(GetCapture(), button);
    SendMessageW(button, WM_LBUTTONUP, 0, inside);
    EXPECT_EQ(form.events, (Events{"down", "click", "up"}));

    // Released away from it: no click, but the press ends.
    form.events.clear();
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    SendMessageW(button, WM_MOUSEMOVE, MK_LBUTTON, outside);
    SendMessageW(button, WM_LBUTTONUP, 0, outside);
    EXPECT_EQ(form.events, (Events{"down", "up"}));

    // A quick second press is a press; another button of the mouse is none.
    form.events.clear();
    SendMessageW(button, WM_LBUTTONDBLCLK, MK_LBUTTON, inside);
    SendMessageW(button, WM_LBUTTONUP, 0, inside);
    SendMessageW(button, WM_RBUTTONDOWN, MK_RBUTTON, inside);
    SendMessageW(button, WM_RBUTTONUP, 0, inside);
    EXPECT_EQ(form.events, (Events{"down", "click", "up"}));

    // The press lost to another window taking the mouse: it ends there, once.
    form.events.clear();
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    SetCapture(Handle(form.B_other));
    EXPECT_EQ(form.events, (Events{"down", "up"}));
    ReleaseCapture();
    SendMessageW(button, WM_LBUTTONUP, 0, inside);
    EXPECT_EQ(std::count(form.events.begin(), form.events.end(), "up"), 1);
}

// The mouse still down while another window takes it (the user switching to another program,
// to press a key there, as with a key held on a board): the press lasts, shown pressed, until
// the left button is let go, wherever the pointer is then.
TEST_F(Board, PressOutlastsTheCaptureGoingWhileTheMouseIsDown)
{
    HWND button = Handle(form.B_P2_0);
    RECT place{};
    GetWindowRect(button, &place);
    ASSERT_TRUE(SetCursorPos((place.left + place.right) / 2, (place.top + place.bottom) / 2));
    const auto mouse = [](DWORD flags) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        return SendInput(1, &input, sizeof input) == 1;
    };
    const auto count = [this](const char* event) {
        return std::count(form.events.begin(), form.events.end(), event);
    };
    ASSERT_TRUE(mouse(MOUSEEVENTF_LEFTDOWN));
    ASSERT_TRUE(::PumpUntil([&] { return count("down") == 1; }, BoxWaitMs));
    ASSERT_EQ(GetCapture(), button);

    ReleaseCapture(); // as the system does when another program comes to the front
    ::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(form.events, std::vector<std::string>{"down"});
    EXPECT_TRUE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);

    SetCursorPos(place.right + 50, place.bottom + 50); // let go elsewhere
    ASSERT_TRUE(mouse(MOUSEEVENTF_LEFTUP));
    EXPECT_TRUE(::PumpUntil([&] { return count("up") == 1; }, BoxWaitMs));
    EXPECT_EQ(count("down"), 1);
    EXPECT_FALSE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
}

TEST_F(Board, PressHandlerFailingIsShownAndThePressEndsWithIt)
{
    HWND button = Handle(form.B_P2_0);
    form.onDown = [] { throw Exception("Taster klemmt"); };
    const auto shown =
        Answering([&] { SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5)); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"Taster klemmt");
    EXPECT_EQ(form.events, (std::vector<std::string>{"down", "up"}));
    SendMessageW(button, WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_EQ(std::count(form.events.begin(), form.events.end(), "up"), 1);
}

TEST_F(Board, LatchedButtonStaysDownUntilSetUp)
{
    HWND button = Handle(form.B_P2_0);
    const auto type = [button] { return GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK; };
    const std::vector<COLORREF> up = ShownPixels(button);
    EXPECT_FALSE(form.B_P2_0->Down());
    EXPECT_EQ(type(), BS_PUSHBUTTON);

    form.B_P2_0->SetDown(true);
    EXPECT_TRUE(form.B_P2_0->Down());
    EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_NE(ShownPixels(button), up) << "looks the same down as up";
    // A click is reported and leaves it down: the handler decides.
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    SendMessageW(button, WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_TRUE(form.B_P2_0->Down());
    EXPECT_EQ(form.events, (std::vector<std::string>{"down", "click", "up"}));

    form.B_P2_0->SetDown(false);
    EXPECT_FALSE(form.B_P2_0->Down());
    EXPECT_EQ(type(), BS_PUSHBUTTON);
    EXPECT_EQ(GetWindowLongPtrW(button, GWL_STYLE) & WS_TABSTOP, WS_TABSTOP);
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    SendMessageW(button, WM_LBUTTONUP, 0, At(5, 5));
    EXPECT_FALSE(form.B_P2_0->Down());
}

TEST_F(Board, LogKeepsTheNewestLinesInView)
{
    HWND list = Handle(form.Log);
    EXPECT_EQ(ClassOf(list), L"ListBox");
    EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_TABSTOP, WS_TABSTOP);
    EXPECT_EQ(form.Log->MaxItems(), boardform::LogBound);
    // Fixed pitch, as the description asks: TMPF_FIXED_PITCH set means variable.
    HDC dc = GetDC(list);
    HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, before);
    ReleaseDC(list, dc);
    EXPECT_EQ(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << "proportional: " << Narrowed(face);

    const int bound = boardform::LogBound, extra = 3;
    for (int line = 0; line < bound + extra; ++line)
        EXPECT_EQ(form.Log->Items.Add("Zeile " + std::to_string(line)), std::min(line, bound - 1));
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), bound);
    EXPECT_EQ(form.Log->Items[0], "Zeile " + std::to_string(extra));
    EXPECT_EQ(form.Log->Items[bound - 1], "Zeile " + std::to_string(bound + extra - 1));
    // The newest whole in view; the list holds more than it shows, so the oldest is not.
    RECT client{}, newest{};
    GetClientRect(list, &client);
    SendMessageW(list, LB_GETITEMRECT, bound - 1, reinterpret_cast<LPARAM>(&newest));
    EXPECT_TRUE(Inside(newest, client));
    EXPECT_GT(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);

    form.Log->SetMaxItems(2);
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(form.Log->Items[0], "Zeile " + std::to_string(bound + extra - 2));
    form.Log->Items.Clear();
    EXPECT_EQ(form.Log->Items.Count(), 0);
}

// Work queued from several threads while the window's thread is busy runs after, on that
// thread, every piece once and in the order queued.
TEST_F(Board, QueuedWorkRunsOnTheWindowsThreadInTheOrderQueued)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 250;
    const DWORD windowThread = GetCurrentThreadId();
    std::vector<int> ran;
    bool elsewhere = false;
    std::mutex order; // the order queued is the order the tickets are drawn
    int tickets = 0;
    std::vector<std::thread> queuers;
    for (int t = 0; t < Threads; ++t)
        queuers.emplace_back([&] {
            for (int i = 0; i < PerThread; ++i) {
                const std::lock_guard lock(order);
                const int ticket = tickets++;
                TThread::Queue([&, ticket] {
                    elsewhere = elsewhere || GetCurrentThreadId() != windowThread;
                    ran.push_back(ticket);
                    form.Log->Items.Add(std::to_string(ticket));
                });
            }
        });
    for (std::thread& queuer : queuers)
        queuer.join(); // busy: no message is handled meanwhile
    EXPECT_TRUE(ran.empty()) << "ran before the event loop took it";

    EXPECT_TRUE(PumpUntil([&] { return ran.size() >= Threads * PerThread; }));
    std::vector<int> expected(Threads * PerThread);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(form.Log->Items[boardform::LogBound - 1], std::to_string(Threads * PerThread - 1));
}

TEST_F(Board, QueuedFailureIsShownAndTheNextStillRuns)
{
    std::vector<int> ran;
    TThread::Queue([] { throw Exception("Ereignis verloren"); });
    TThread::Queue([&] { ran.push_back(1); });
    const auto shown = Answering([&] { PumpUntil([&] { return !ran.empty(); }); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"Ereignis verloren");
    EXPECT_EQ(ran, std::vector<int>{1});
}

} // namespace

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    Application = &application;
    application.Initialize();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
