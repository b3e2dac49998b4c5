// The Win32 window behind each control, for the Win32 backend's own files and for tests that
// read the window as Windows shows it.
//
// Every control is a window of Windows' own classes (BUTTON, EDIT, STATIC), a child of its
// parent's window; a form is a top-level window of the class FormClassName. Each control's
// GWLP_USERDATA holds its TWinControl, and it has a control ID, unique in its form, counted
// from FirstControlId in the order the controls are made. Controls inside a group box send
// their notifications to it; it hands them on to the form.
//
// Places, sizes and fonts are designed at 96 dpi; at another resolution they are scaled by
// dpi/96 (ScaledToScreen) as the window is built. The program declares itself DPI-aware in its
// manifest, so Windows reports the true resolution and does not stretch the window itself.
#pragma once

#include "Controls.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

// Each control class has its own kind, made by its constructor, for what differs between the
// controls: the defaults are a child control's, which takes no click and no Enter.
struct TNativeControl
{
    TNativeControl() = default;
    virtual ~TNativeControl() = default;
    TNativeControl(const TNativeControl&) = delete;
    TNativeControl& operator=(const TNativeControl&) = delete;

    // The place and size as designed (at 96 dpi), scaled to the screen.
    virtual void Place(const TBounds& designed);
    virtual void ShowFont(const TFont& font);
    // Windows reported a click on it (BN_CLICKED, by mouse or keyboard).
    virtual void Clicked() {}
    // Whether Enter presses it while it has the focus.
    virtual bool PressedByEnter() const { return false; }

    HWND Handle = nullptr;
    // The font it shows, shared with every control of the same font; freed with the last.
    std::shared_ptr<HFONT__> Font;
    // A form's: the next control ID to give, and the control that had the focus when the form
    // was last left, which gets it back when the form is active again.
    int NextControlId = 0;
    HWND LastFocus = nullptr;
};

struct TNativeApplication
{
    HINSTANCE Instance = nullptr;
    // A message-only window of the window's thread: TThread::Queue wakes that thread through it.
    HWND QueueWindow = nullptr;
    std::function<void()> RunQueued;
};

// The forms' window class.
constexpr const wchar_t* FormClassName = L"TForm";
constexpr int FirstControlId = 100;

inline HWND Handle(const TWinControl* control)
{
    return control != nullptr && control->Native() != nullptr ? control->Native()->Handle : nullptr;
}

// The control a window of ours stands for; nullptr for any other window.
TWinControl* ControlOf(HWND window);
// The same for a window known to be one of our forms or a control of one (its own window
// procedure, a child of a form of ours): no checks, for the messages' path.
inline TWinControl* OwnControl(HWND window)
{
    return reinterpret_cast<TWinControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Makes the control's window of the class given, a child of its parent's, numbered within its
// form; the native half takes it.
TNativeControl* Made(std::unique_ptr<TNativeControl> native, TWinControl* control,
                     TWinControl* parent, const wchar_t* className, DWORD style,
                     DWORD extendedStyle = 0);

// The screen's resolution in pixels per inch, and a designed length (at 96 dpi) scaled to it.
int ScreenPixelsPerInch();
int ScaledToScreen(int designed);

std::wstring Widened(const String& text);
String Narrowed(const wchar_t* text, int length = -1);
