// The controls over Windows' own control classes, through the wide (UTF-16) API: the texts are
// UTF-8 here and converted at this edge, so they show right whatever the PC's ANSI code page.
#include "Forms.h"
#include "StdCtrls.h"
#include "Win32Controls.h"

#include <commctrl.h>

#include <map>
#include <tuple>

namespace {

constexpr int DesignedPixelsPerInch = 96;

// The program's texts are German; every letter beyond ASCII that they may hold, now or later.
constexpr const wchar_t* GermanLetters = L"\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df";
// Where the stored face cannot show them on this PC, this face stands in: every Windows has it,
// with the Western set, and it was drawn after "MS Sans Serif". Left to itself the font mapper
// would pick any face at all.
constexpr const wchar_t* GermanStandIn = L"Microsoft Sans Serif";

// Whether the font is the face asked for and has a glyph for every German letter.
bool ShowsGerman(HFONT font, const wchar_t* face)
{
    HDC dc = CreateCompatibleDC(nullptr); // no round trip to the window system
    if (dc == nullptr)
        return false;
    HGDIOBJ before = SelectObject(dc, font);
    wchar_t realized[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, realized);
    const int count = static_cast<int>(wcslen(GermanLetters));
    WORD glyphs[16] = {};
    bool shows = _wcsicmp(realized, face) == 0 &&
                 GetGlyphIndicesW(dc, GermanLetters, count, glyphs, GGI_MARK_NONEXISTING_GLYPHS) ==
                     static_cast<DWORD>(count);
    for (int i = 0; shows && i < count; ++i)
        shows = glyphs[i] != 0xffff;
    SelectObject(dc, before);
    DeleteDC(dc);
    return shows;
}

// The stored face in a cut that shows German: the Western one if the PC has it, else the code
// page's own if that has the letters (the Central European one has); else the stand-in. Asked in
// the default set alone, a bitmap face such as "MS Sans Serif" comes in the code page's cut,
// and a Russian or Greek one has no "ö". A choice for the font, not for the text it shows now,
// so a text set later ("COM öffnen") shows as well.
HFONT GermanFont(const TFont& font, int height, const std::wstring& face)
{
    const BYTE pitch = font.Pitch == fpFixed      ? FIXED_PITCH | FF_MODERN
                       : font.Pitch == fpVariable ? VARIABLE_PITCH | FF_DONTCARE
                                                  : DEFAULT_PITCH | FF_DONTCARE;
    const auto made = [&](BYTE charSet, const wchar_t* name) {
        return CreateFontW(height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, font.Italic,
                           font.Underline, font.StrikeOut, charSet, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitch, name);
    };
    for (const BYTE charSet : {BYTE{ANSI_CHARSET}, BYTE{DEFAULT_CHARSET}}) {
        HFONT candidate = made(charSet, face.c_str());
        if (candidate != nullptr && ShowsGerman(candidate, face.c_str()))
            return candidate;
        if (candidate != nullptr)
            DeleteObject(candidate);
    }
    // A fixed pitch is kept: the font mapper picks a face of that pitch with the Western set.
    return made(ANSI_CHARSET, font.Pitch == fpFixed ? L"" : GermanStandIn);
}

// Fonts by what they look like; each is freed when the last control showing it goes.
using FontKey = std::tuple<std::wstring, int, bool, bool, bool, bool, TFontPitch>;

std::shared_ptr<HFONT__> SharedFont(const TFont& font)
{
    static std::map<FontKey, std::weak_ptr<HFONT__>> fonts;
    // Negative: the characters' height, as designed, in pixels at this resolution.
    const int height = ScaledToScreen(font.Height);
    const FontKey key{Widened(font.Name), height,         font.Bold, font.Italic,
                      font.Underline,     font.StrikeOut, font.Pitch};
    if (auto shared = fonts[key].lock())
        return shared;
    std::erase_if(fonts, [](const auto& entry) { return entry.second.expired(); });
    HFONT made = GermanFont(font, height, std::get<0>(key));
    if (made == nullptr)
        return nullptr; // the control keeps the system's font
    std::shared_ptr<HFONT__> shared(made, [](HFONT font) { DeleteObject(font); });
    fonts[key] = shared;
    return shared;
}

// The form a control belongs to: its topmost TWinControl.
TWinControl* FormOf(TWinControl* control)
{
    while (control->Parent() != nullptr)
        control = control->Parent();
    return control;
}

} // namespace

TNativeControl* Made(std::unique_ptr<TNativeControl> native, TWinControl* control,
                     TWinControl* parent, const wchar_t* className, DWORD style,
                     DWORD extendedStyle)
{
    if (Handle(parent) == nullptr)
        throw Exception("Ein Steuerelement braucht ein Fenster, das es enthält");
    TNativeControl* form = FormOf(parent)->Native();
    const int id = FirstControlId + form->NextControlId;
    HWND window = CreateWindowExW(
        extendedStyle, className, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, Handle(parent),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        throw Exception("Steuerelement kann nicht erstellt werden (Fehler " +
                        IntToStr(static_cast<int>(GetLastError())) + ")");
    ++form->NextControlId;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
    native->Handle = window;
    return native.release();
}

namespace {

TNativeControl* Made(TWinControl* control, TWinControl* parent, const wchar_t* className,
                     DWORD style, DWORD extendedStyle = 0)
{
    return Made(std::make_unique<TNativeControl>(), control, parent, className, style,
                extendedStyle);
}

// A button or a check box: Windows' click is the control's.
template <class Control> struct NativeClickable : TNativeControl
{
    explicit NativeClickable(Control* control) : control(control) {}
    void Clicked() override { control->Click(); }
    Control* control;
};

// Enter presses the focused button.
struct NativeButton : NativeClickable<TButton>
{
    using NativeClickable::NativeClickable;
    bool PressedByEnter() const override { return true; }

    // The press ends once: on the release, or when the capture goes elsewhere while the left
    // button is not held (any more).
    void Release()
    {
        if (!held)
            return;
        held = false;
        if (watchingRelease) {
            KillTimer(Handle, ReleaseWatch);
            watchingRelease = false;
            SendMessageW(Handle, BM_SETSTATE, FALSE, 0);
        }
        control->MouseUp();
    }

    bool held = false;            // between OnMouseDown and OnMouseUp
    bool releasing = false;       // within the button's own handling of the release
    bool watchingRelease = false; // the capture gone, the left button still held

    static constexpr UINT_PTR ReleaseWatch = 1;
    static constexpr UINT ReleaseWatchMs = 20;
};

bool LeftButtonHeld()
{
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (GetAsyncKeyState(button) & 0x8000) != 0;
}

// The left button's press and release on a button, told to its control. Windows' button takes
// the capture on the press, so the release comes here wherever the pointer is. Another window
// taking the capture (a dialog coming up, the user switching to another program with the mouse
// still down, to press a key there) leaves the press as long as the left button is held, as a
// key held down: the button stays shown pressed and is watched until it is let go. A press
// whose button is no longer held, or a button disabled, ends there.
LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                            UINT_PTR /*id*/, DWORD_PTR data)
{
    auto* native = reinterpret_cast<NativeButton*>(data);
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: { // a quick second press is a press too
        const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        if (!native->held && GetCapture() == window) {
            native->held = true;
            native->control->MouseDown();
        }
        return result;
    }
    case WM_LBUTTONUP: {
        // The button lets the capture go and reports the click; the release comes after both.
        native->releasing = true;
        const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
        native->releasing = false;
        native->Release();
        return result;
    }
    case WM_CAPTURECHANGED:
        if (native->releasing)
            break;
        if (native->held && IsWindowEnabled(window) && LeftButtonHeld()) {
            // After the button's own handling, which shows it up again.
            const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            native->watchingRelease = true;
            SetTimer(window, NativeButton::ReleaseWatch, NativeButton::ReleaseWatchMs, nullptr);
            SendMessageW(window, BM_SETSTATE, TRUE, 0);
            return result;
        }
        native->Release();
        break;
    case WM_TIMER:
        if (wParam != NativeButton::ReleaseWatch)
            break;
        if (!LeftButtonHeld())
            native->Release();
        return 0;
    case WM_ENABLE:
        if (wParam == FALSE)
            native->Release();
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, ButtonProc, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

// Controls inside a group box tell it of their clicks; the form is where they are handled.
LRESULT CALLBACK GroupBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              UINT_PTR /*id*/, DWORD_PTR /*data*/)
{
    if (message == WM_COMMAND)
        return SendMessageW(GetParent(window), message, wParam, lParam);
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(window, GroupBoxProc, 0);
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

std::wstring Widened(const String& text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

String Narrowed(const wchar_t* text, int length)
{
    if (length < 0)
        length = static_cast<int>(wcslen(text));
    if (length == 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    String narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

int ScreenPixelsPerInch()
{
    // A system-aware program's resolution stays what it was at start for the program's life;
    // asked once, since each screen DC costs a round trip to the window system (under Wine, a
    // tenth of the start-up).
    static const int dpi = [] {
        HDC screen = GetDC(nullptr);
        const int asked = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
        if (screen != nullptr)
            ReleaseDC(nullptr, screen);
        return asked > 0 ? asked : DesignedPixelsPerInch;
    }();
    return dpi;
}

int ScaledToScreen(int designed)
{
    return MulDiv(designed, ScreenPixelsPerInch(), DesignedPixelsPerInch);
}

TWinControl* ControlOf(HWND window)
{
    if (window == nullptr)
        return nullptr;
    HWND root = GetAncestor(window, GA_ROOT);
    wchar_t className[16] = {};
    if (root == nullptr || GetClassNameW(root, className, 16) == 0 ||
        wcscmp(className, FormClassName) != 0 ||
        GetWindowThreadProcessId(root, nullptr) != GetCurrentThreadId())
        return nullptr;
    return OwnControl(window);
}

void TNativeControlDeleter::operator()(TNativeControl* native) const
{
    if (native->Handle != nullptr && IsWindow(native->Handle)) {
        SetWindowLongPtrW(native->Handle, GWLP_USERDATA, 0);
        DestroyWindow(native->Handle);
    }
    delete native; // and its font with it, when it was the last to show it
}

void TNativeControl::Place(const TBounds& designed)
{
    SetWindowPos(Handle, nullptr, ScaledToScreen(designed.Left), ScaledToScreen(designed.Top),
                 ScaledToScreen(designed.Width), ScaledToScreen(designed.Height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void TNativeControl::ShowFont(const TFont& font)
{
    std::shared_ptr<HFONT__> shown = SharedFont(font);
    SendMessageW(Handle, WM_SETFONT, reinterpret_cast<WPARAM>(shown.get()), TRUE);
    Font = std::move(shown); // the one before is freed after the control has let go
}

void TWinControl::ApplyBounds()
{
    native_->Place(bounds_);
}

void TWinControl::ApplyFont()
{
    native_->ShowFont(font_);
}

String TWinControl::Text() const
{
    HWND window = Handle(this);
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int read = GetWindowTextW(window, text.data(), length + 1);
    return Narrowed(text.c_str(), read);
}

void TWinControl::SetText(const String& text)
{
    SetWindowTextW(Handle(this), Widened(text).c_str());
}

bool TWinControl::Focused() const
{
    return Handle(this) != nullptr && GetFocus() == Handle(this);
}

void TWinControl::SetFocus()
{
    HWND window = Handle(this);
    TWinControl* form = FormOf(this);
    if (form != this)
        form->Native()->LastFocus = window;
    // A hidden form takes it when it is shown: focusing it now would activate it unseen.
    if (IsWindowVisible(Handle(form)))
        ::SetFocus(window);
}

TButton::TButton(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(Made(std::make_unique<NativeButton>(this), this, Parent, L"BUTTON",
                       WS_TABSTOP | BS_PUSHBUTTON));
    SetWindowSubclass(Handle(this), ButtonProc, 0, reinterpret_cast<DWORD_PTR>(native_.get()));
}

bool TButton::Down() const
{
    return SendMessageW(Handle(this), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TButton::SetDown(bool down)
{
    // While down, a push-like check box: checked shows it pressed in, and, not being an
    // automatic one, a click leaves it so. A push button keeps no pressed look of its own. The
    // style is set whole: BM_SETSTYLE takes only the type and would drop BS_PUSHLIKE.
    HWND button = Handle(this);
    const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE) & ~LONG_PTR(BS_TYPEMASK | BS_PUSHLIKE);
    if (down)
        SetWindowLongPtrW(button, GWL_STYLE, style | BS_CHECKBOX | BS_PUSHLIKE);
    SendMessageW(button, BM_SETCHECK, down ? BST_CHECKED : BST_UNCHECKED, 0);
    if (!down)
        SetWindowLongPtrW(button, GWL_STYLE, style | BS_PUSHBUTTON);
    InvalidateRect(button, nullptr, TRUE);
}

TCheckBox::TCheckBox(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(Made(std::make_unique<NativeClickable<TCheckBox>>(this), this, Parent, L"BUTTON",
                       WS_TABSTOP | BS_AUTOCHECKBOX));
}

bool TCheckBox::Checked() const
{
    return SendMessageW(Handle(this), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked)
{
    // BM_SETCHECK changes the state without the click notification, so no handler runs.
    SendMessageW(Handle(this), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

TEdit::TEdit(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(
        Made(this, Parent, L"EDIT", WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE));
}

TLabel::TLabel(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(Made(this, Parent, L"STATIC", SS_LEFT));
}

void TLabel::AutoSize()
{
    HWND label = Handle(this);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(label, text.data(), int(text.size()))));
    HDC dc = GetDC(label);
    if (dc == nullptr)
        return;
    HGDIOBJ before = SelectObject(dc, native_->Font ? static_cast<HGDIOBJ>(native_->Font.get())
                                                    : GetStockObject(SYSTEM_FONT));
    RECT needed{};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
              DT_CALCRECT | DT_SINGLELINE | DT_LEFT);
    SelectObject(dc, before);
    ReleaseDC(label, dc);
    RECT now{};
    GetWindowRect(label, &now);
    if (needed.right > now.right - now.left)
        SetWindowPos(label, nullptr, 0, 0, needed.right, now.bottom - now.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TGroupBox::TGroupBox(TWinControl* Parent) : TWinControl(Parent)
{
    // WS_EX_CONTROLPARENT: Tab enters it and visits the controls it holds.
    native_.reset(Made(this, Parent, L"BUTTON", BS_GROUPBOX, WS_EX_CONTROLPARENT));
    SetWindowSubclass(Handle(this), GroupBoxProc, 0, 0);
}
