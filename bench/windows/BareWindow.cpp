// A bare Win32 window with the program's controls at their stored places, in their stored fonts
// and tab order, written straight against the API: no platform layer, no form description, no
// port library. The floor the program's start-up and memory are measured against, and the
// window the Wine harness drives before the program itself is built.
#include <windows.h>

#include <commctrl.h>

namespace {

constexpr int FormLeft = 466;
constexpr int FormTop = 390;
constexpr int FormWidth = 444; // the outer size, frame and title bar included
constexpr int FormHeight = 505;

struct Control
{
    const wchar_t* className;
    DWORD style;
    const wchar_t* text;
    int left, top, width, height;
    int fontHeight; // as stored: negative, the character height in pixels
    bool bold;      // bold and underlined, as the two headings are
    bool inGroup;   // a child of the group box, placed in its client area
};

constexpr DWORD Push = WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD Box = WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD Text = SS_LEFT | SS_NOPREFIX;

// In tab order (the order of creation is the order Tab walks), the labels where they stand.
const Control Controls[] = {
    {L"Button", Push, L"COM öffnen", 40, 24, 153, 57, -19, false, false},
    {L"Static", Text, L"LEDs an Port 0", 16, 160, 123, 20, -16, true, false},
    {L"Static", Text, L"Taster an Port 2", 296, 160, 130, 20, -16, true, false},
    {L"Button", BS_GROUPBOX, L"Einstellungen", 160, 200, 113, 97, -11, false, false},
    {L"Static", Text, L"9600 Baud", 16, 24, 52, 13, -11, false, true},
    {L"Static", Text, L"keine Parität", 16, 40, 59, 13, -11, false, true},
    {L"Static", Text, L"8 Datenbits", 16, 56, 54, 13, -11, false, true},
    {L"Static", Text, L"1 Stopbit", 16, 72, 42, 13, -11, false, true},
    {L"Static", Text, L"Wert an Port 0 (dez):", 48, 112, 98, 13, -11, false, false},
    {L"Edit", WS_TABSTOP | ES_AUTOHSCROLL, L"0", 160, 112, 121, 21, -11, false, false},
    {L"Button", Box, L"P 0.0", 24, 200, 97, 17, -11, false, false},
    {L"Button", Box, L"P 0.1", 24, 232, 97, 17, -11, false, false},
    {L"Button", Box, L"P 0.2", 24, 264, 97, 17, -11, false, false},
    {L"Button", Box, L"P 0.3", 24, 296, 97, 17, -11, false, false},
    {L"Button", Box, L"P 0.4", 24, 328, 97, 17, -11, false, false},
    {L"Button", Box, L"P 0.5", 24, 360, 97, 17, -11, false, false},
    {L"Button", Box, L"P 0.6", 24, 392, 97, 17, -11, false, false},
    {L"Button", Box, L"P 0.7", 24, 424, 97, 17, -11, false, false},
    {L"Button", Box, L"P 2.0", 304, 200, 97, 17, -11, false, false},
    {L"Button", Box, L"P 2.1", 304, 232, 97, 17, -11, false, false},
    {L"Button", Box, L"P 2.2", 304, 264, 97, 17, -11, false, false},
    {L"Button", Box, L"P 2.3", 304, 296, 97, 17, -11, false, false},
    {L"Button", Box, L"P 2.4", 304, 328, 97, 17, -11, false, false},
    {L"Button", Box, L"P 2.5", 304, 360, 97, 17, -11, false, false},
    {L"Button", Box, L"P 2.6", 304, 392, 97, 17, -11, false, false},
    {L"Button", Box, L"P 2.7", 304, 424, 97, 17, -11, false, false},
    {L"Button", Push, L"Tasterzustand abfragen", 248, 24, 153, 57, -13, false, false},
};

HFONT Font(int height, bool bold)
{
    return CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, bold, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CTLCOLORSTATIC:
        // Labels on the form's face, as the form's other controls are.
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common);

    WNDCLASSEXW formClass{};
    formClass.cbSize = sizeof formClass;
    formClass.lpfnWndProc = FormProc;
    formClass.hInstance = instance;
    formClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    formClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    formClass.lpszClassName = L"BareForm";
    RegisterClassExW(&formClass);

    HWND form = CreateWindowExW(
        WS_EX_CONTROLPARENT, L"BareForm", L"RS232 Kommunikation - Mikrocontrollerboard",
        WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX), FormLeft, FormTop, FormWidth,
        FormHeight, nullptr, nullptr, instance, nullptr);
    HWND group = nullptr;
    for (const Control& control : Controls) {
        HWND parent = control.inGroup ? group : form;
        const bool isGroup = control.style == BS_GROUPBOX;
        const bool isEdit = control.className[0] == L'E';
        // Tab enters the group box only as a control parent.
        const DWORD exStyle = isGroup ? WS_EX_CONTROLPARENT : isEdit ? WS_EX_CLIENTEDGE : 0;
        HWND child =
            CreateWindowExW(exStyle, control.className, control.text,
                            WS_CHILD | WS_VISIBLE | control.style, control.left, control.top,
                            control.width, control.height, parent, nullptr, instance, nullptr);
        SendMessageW(child, WM_SETFONT,
                     reinterpret_cast<WPARAM>(Font(control.fontHeight, control.bold)), FALSE);
        if (isGroup)
            group = child;
    }
    SendMessageW(form, WM_SETFONT, reinterpret_cast<WPARAM>(Font(-11, false)), FALSE);

    ShowWindow(form, show);
    UpdateWindow(form);
    SetFocus(GetNextDlgTabItem(form, nullptr, FALSE));

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(form, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
