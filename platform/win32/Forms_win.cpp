// The forms, the application and the message dialogs over the Win32 API.
//
// A form is a plain top-level window of our own class whose keyboard handling is the dialog
// manager's: the message loop hands each message to IsDialogMessageW first, which moves the focus
// on Tab (in z-order, which the tab order sets), lets Space press the focused button or check
// box, and asks the form with DM_GETDEFID which button Enter presses: the focused one.
#include "Forms.h"
#include "StdCtrls.h"
#include "Win32Controls.h"

#include <commctrl.h>

#include <cstdio>
#include <vector>

namespace {

// The program's icon, carried as a resource under this name (test programs may carry none).
constexpr const wchar_t* MainIconResource = L"MAINICON";

HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

TForm* FormOfWindow(HWND window)
{
    return dynamic_cast<TForm*>(ControlOf(window));
}

// The window a modal box belongs to: the active one of ours, else the main form.
HWND OwnerWindow()
{
    if (HWND active = GetActiveWindow(); active != nullptr)
        return active;
    return Application != nullptr ? Handle(Application->MainForm) : nullptr;
}

// Hands a click reported by a button or check box to its control.
void Clicked(HWND form, HWND window)
{
    if (window == nullptr || !IsChild(form, window))
        return;
    if (TWinControl* control = OwnControl(window); control != nullptr && control->Native())
        control->Native()->Clicked();
}

// Where the dialog manager's WM_NEXTDLGCTL moves the focus: the window named, or the next (or
// previous) tab stop. Only controls that take the focus by Tab take it.
void MoveFocus(HWND form, WPARAM wParam, LPARAM lParam)
{
    HWND target = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                      : GetNextDlgTabItem(form, GetFocus(), wParam != 0);
    if (target == nullptr || !IsChild(form, target) ||
        (GetWindowLongPtrW(target, GWL_STYLE) & WS_TABSTOP) == 0)
        return;
    SetFocus(target);
    // An edit field entered by keyboard has its text selected, as in a dialog.
    if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(target, EM_SETSEL, 0, -1);
}

LRESULT FormMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Our forms' class: its data is the form, or nothing once the form is going.
    auto* form = dynamic_cast<TForm*>(OwnControl(window));
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    TNativeControl* native = form->Native();
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED)
            Clicked(window, reinterpret_cast<HWND>(lParam));
        return 0; // IDOK and IDCANCEL from Enter and Esc elsewhere do nothing
    case DM_GETDEFID: {
        // Enter presses the focused button, and nothing when another control has the focus.
        HWND focus = GetFocus();
        const TWinControl* control =
            focus != nullptr && IsChild(window, focus) ? OwnControl(focus) : nullptr;
        if (control != nullptr && control->Native() != nullptr &&
            control->Native()->PressedByEnter())
            return MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
        return 0;
    }
    case WM_NEXTDLGCTL:
        MoveFocus(window, wParam, lParam);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window, focus))
                native->LastFocus = focus;
            return 0;
        }
        [[fallthrough]];
    case WM_SETFOCUS:
        // Back to the control that had it (after a message box, or when switched back to),
        // not to the form itself, where keys would reach nothing.
        if (native->LastFocus != nullptr && IsChild(window, native->LastFocus)) {
            SetFocus(native->LastFocus);
            return 0;
        }
        break;
    case WM_CLOSE:
        // The form stays until its owner destroys it; closing the main form ends the loop.
        ShowWindow(window, SW_HIDE);
        if (Application != nullptr && form == Application->MainForm)
            PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // The form and its native data from here on: messages arrive before CreateWindowExW
        // returns (a form created visible is activated and focused on the way).
        auto* control =
            static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
        if (control != nullptr && control->Native() != nullptr)
            control->Native()->Handle = window;
    }
    // No C++ exception may cross into Windows: what escapes is shown, and the program runs on.
    try {
        return FormMessage(window, message, wParam, lParam);
    } catch (...) {
        try {
            if (Application != nullptr)
                Application->HandleException(nullptr);
        } catch (...) {
        }
    }
    return 0;
}

void RegisterFormClass()
{
    static const bool registered = [] {
        WNDCLASSEXW formClass{};
        formClass.cbSize = sizeof formClass;
        formClass.lpfnWndProc = FormProc;
        formClass.hInstance = Instance();
        formClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        formClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        formClass.lpszClassName = FormClassName;
        // Shared icons belong to the system, which frees them with the program.
        formClass.hIcon = static_cast<HICON>(
            LoadImageW(Instance(), MainIconResource, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
        formClass.hIconSm = static_cast<HICON>(
            LoadImageW(Instance(), MainIconResource, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                       GetSystemMetrics(SM_CYSMICON), LR_SHARED));
        return RegisterClassExW(&formClass) != 0;
    }();
    if (!registered)
        throw Exception("Fensterklasse kann nicht angemeldet werden");
}

// Where the box being shown on this thread goes: centred in the work area of this monitor.
thread_local HMONITOR boxScreen = nullptr;
thread_local HHOOK boxHook = nullptr;

LRESULT CALLBACK CentringHook(int code, WPARAM wParam, LPARAM lParam)
{
    // The box is activated as it is shown, before it is drawn: moved now, it never shows
    // elsewhere. The hook serves that one box and goes.
    wchar_t className[8] = {};
    HWND box = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_ACTIVATE && boxHook != nullptr && GetClassNameW(box, className, 8) != 0 &&
        wcscmp(className, L"#32770") == 0) {
        MONITORINFO screen{};
        screen.cbSize = sizeof screen;
        RECT r{};
        if (GetMonitorInfoW(boxScreen, &screen) && GetWindowRect(box, &r)) {
            const RECT& work = screen.rcWork;
            const int width = r.right - r.left, height = r.bottom - r.top;
            SetWindowPos(box, nullptr, work.left + (work.right - work.left - width) / 2,
                         work.top + (work.bottom - work.top - height) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        HHOOK hook = boxHook;
        boxHook = nullptr;
        UnhookWindowsHookEx(hook);
        return 0;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Shows a modal message box owned by the form it comes from, so that the form is enabled and
// active again, its focus where it was, once the box goes (a box without owner leaves the
// form disabled as it goes, and Windows activates another program's window, or none). Windows
// places a message box as it sees fit (today in the middle of the owner's screen); asked for
// the middle of the screen, the box is put there. When Windows cannot show one, the text goes
// to the error output.
int ShowBox(HWND owner, const String& text, const String& caption, UINT style,
            bool centredOnScreen = false)
{
    if (centredOnScreen && boxHook == nullptr) {
        boxScreen = MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY);
        boxHook = SetWindowsHookExW(WH_CBT, CentringHook, nullptr, GetCurrentThreadId());
    }
    const int answer = MessageBoxW(owner, Widened(text).c_str(), Widened(caption).c_str(),
                                   style | (owner == nullptr ? MB_TASKMODAL : 0));
    if (boxHook != nullptr) { // no box was activated
        UnhookWindowsHookEx(boxHook);
        boxHook = nullptr;
    }
    if (answer <= 0) { // 0 on Windows, -1 under Wine without a display
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    }
    return IDOK;
}

// A form's stored bounds are its outer frame on the screen, and it draws no text of its own: its
// controls take their fonts from the description.
struct NativeForm : TNativeControl
{
    void Place(const TBounds& designed) override
    {
        // The outer size scales with the rest; the place on the screen is kept as stored where
        // the whole window fits the work area of the screen it is on, else the window moves in.
        const TBounds frame{designed.Left, designed.Top, ScaledToScreen(designed.Width),
                            ScaledToScreen(designed.Height)};
        const RECT stored{frame.Left, frame.Top, frame.Left + frame.Width,
                          frame.Top + frame.Height};
        MONITORINFO screen{};
        screen.cbSize = sizeof screen;
        TBounds placed = frame;
        if (GetMonitorInfoW(MonitorFromRect(&stored, MONITOR_DEFAULTTONEAREST), &screen)) {
            const RECT& work = screen.rcWork;
            placed = FittedInWorkArea(
                frame, {work.left, work.top, work.right - work.left, work.bottom - work.top});
        }
        SetWindowPos(Handle, nullptr, placed.Left, placed.Top, placed.Width, placed.Height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void ShowFont(const TFont& /*font*/) override {}
};

} // namespace

TBounds WorkAreaOf(const TBounds& frame)
{
    const RECT stored{frame.Left, frame.Top, frame.Left + ScaledToScreen(frame.Width),
                      frame.Top + ScaledToScreen(frame.Height)};
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    if (!GetMonitorInfoW(MonitorFromRect(&stored, MONITOR_DEFAULTTONEAREST), &screen))
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const RECT& work = screen.rcWork;
    return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

namespace {

// TThread::Queue's wake-up, posted to the queue window: its loop, or a dialog's, runs the
// procedures queued.
constexpr UINT QueueWakeUp = WM_APP;
constexpr const wchar_t* QueueClassName = L"TApplicationQueue";

LRESULT CALLBACK QueueProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == QueueWakeUp) {
        const auto* native =
            reinterpret_cast<const TNativeApplication*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (native != nullptr)
            native->RunQueued();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND QueueWindow(TNativeApplication* native)
{
    WNDCLASSEXW queueClass{};
    queueClass.cbSize = sizeof queueClass;
    queueClass.lpfnWndProc = QueueProc;
    queueClass.hInstance = Instance();
    queueClass.lpszClassName = QueueClassName;
    RegisterClassExW(&queueClass); // again after a first application: already there
    HWND window = CreateWindowExW(0, QueueClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  Instance(), nullptr);
    if (window == nullptr)
        throw Exception("Fenster kann nicht erstellt werden (Fehler " +
                        IntToStr(static_cast<int>(GetLastError())) + ")");
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native));
    return window;
}

} // namespace

TForm::TForm(TComponent* /*Owner*/) : TWinControl(nullptr)
{
    RegisterFormClass();
    native_.reset(new NativeForm); // before the window, whose procedure reads it
    HWND window = CreateWindowExW(0, FormClassName, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  Instance(), static_cast<TWinControl*>(this));
    if (window == nullptr)
        throw Exception("Fenster kann nicht erstellt werden (Fehler " +
                        IntToStr(static_cast<int>(GetLastError())) + ")");
    native_->Handle = window;
}

void TForm::Show()
{
    HWND window = Handle(this);
    // The first control in the tab order that takes the focus has it at first.
    for (TWinControl* control : tabChain_)
        if (GetWindowLongPtrW(Handle(control), GWL_STYLE) & WS_TABSTOP) {
            native_->LastFocus = Handle(control);
            break;
        }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetForegroundWindow(window);
    if (native_->LastFocus != nullptr)
        ::SetFocus(native_->LastFocus);
}

void TForm::ApplyTabChain()
{
    // Tab follows the z-order of each parent's children: the chain's controls go on top, in
    // the chain's order, ahead of those that take no part (the labels).
    std::vector<std::pair<HWND, HWND>> lastOfParent; // parent, its last control placed
    for (TWinControl* control : tabChain_) {
        HWND window = Handle(control);
        HWND parent = GetParent(window);
        HWND after = HWND_TOP;
        auto placed = lastOfParent.begin();
        for (; placed != lastOfParent.end(); ++placed)
            if (placed->first == parent) {
                after = placed->second;
                break;
            }
        SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (placed != lastOfParent.end())
            placed->second = window;
        else
            lastOfParent.emplace_back(parent, window);
    }
}

TApplication::TApplication(int& argc, char** argv)
    : argc_(argc), argv_(argv), native_(std::make_unique<TNativeApplication>())
{
    native_->Instance = Instance();
}

TApplication::~TApplication()
{
    CloseQueue();
    forms_.clear(); // their windows and fonts with them
    if (native_->QueueWindow != nullptr)
        DestroyWindow(native_->QueueWindow); // and a wake-up still posted to it with it
}

void TApplication::Initialize()
{
    // The common controls (version 6, as the manifest asks) for the buttons, boxes and fields,
    // and the tooltips of the shapes' hints.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterFormClass();
    if (native_->QueueWindow == nullptr) {
        native_->RunQueued = [this] { RunQueued(); };
        native_->QueueWindow = QueueWindow(native_.get());
        OpenQueue();
    }
}

void TApplication::WakeQueue()
{
    PostMessageW(native_->QueueWindow, QueueWakeUp, 0, 0);
}

void TApplication::Run()
{
    if (MainForm == nullptr)
        return;
    MainForm->Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // The dialog manager's keys (Tab, Space, Enter) within our forms.
        HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
        if (FormOfWindow(root) != nullptr && IsDialogMessageW(root, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TApplication::Terminate()
{
    PostQuitMessage(0);
}

void TApplication::ShowException(Exception* E)
{
    ShowBox(OwnerWindow(), E->Message, Title(), MB_OK | MB_ICONERROR);
}

int TApplication::MessageBox(const String& Text, const String& Caption, int /*Flags*/)
{
    return ShowBox(OwnerWindow(), Text, Caption, MB_OK);
}

String TApplication::ExecutablePath() const
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            return Narrowed(path.c_str(), static_cast<int>(length));
        path.resize(path.size() * 2);
    }
}

void ShowMessage(const String& Text)
{
    // Its form's for the keyboard's sake, yet in the middle of the screen, not over the form.
    ShowBox(OwnerWindow(), Text, Application->Title(), MB_OK, true);
}
