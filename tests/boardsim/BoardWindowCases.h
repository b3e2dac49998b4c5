// BoardWindowCases.h - the virtual board's window (TBoardForm, made from BoardForm.dfm) as one
// list of cases (BoardWindowCases.cpp), run on each window backend by a harness that reads the
// native controls back and drives them as a user does: Qt's widgets on the offscreen platform
// (board_window_test.cpp), Windows' controls under Wine (windows/backend/BoardWindowTest.cpp).
//
// The cases make the real form; the harness only knows the toolkit. Everything it reads comes
// from the native side (a widget's geometry, a window's text), never from the platform's own
// record of what it set.
#pragma once

#include "BoardForm.h"
#include "FormDescription.h"

#include <functional>
#include <memory>

class BoardWindowHarness
{
public:
    virtual ~BoardWindowHarness() = default;

    // The description the window is made from, as the program's sources hold it.
    virtual FormDescription::Object StoredForm() const = 0;
    // Design pixels (96 dpi) as this screen shows them.
    virtual int Scaled(int designed) const = 0;

    // Shows the form as the program does, ready for the user's mouse; false when it did not
    // come up.
    virtual bool Show(TForm* form) = 0;

    // The form's outer frame on the screen.
    virtual TBounds OuterFrame(const TForm* form) const = 0;
    // The control's native window in its native parent's client area.
    virtual TBounds Placed(const TWinControl* control) const = 0;
    // The client area of the control's native window: {0, 0, width, height}.
    virtual TBounds ClientArea(const TWinControl* control) const = 0;
    // Whether the control's native window is a child of the other's.
    virtual bool HeldBy(const TWinControl* control, const TWinControl* holder) const = 0;
    // The text the native control shows: a caption, a title, a shape's hint.
    virtual String ShownText(const TWinControl* control) const = 0;
    virtual bool Visible(const TWinControl* control) const = 0;

    // The user's left mouse button going down, and up again, in the middle of the control.
    virtual void Press(const TWinControl* control) = 0;
    virtual void Release(const TWinControl* control) = 0;
    void Click(const TWinControl* control)
    {
        Press(control);
        Release(control);
    }

    // Runs the window thread's event loop until the condition holds, within a bound; whether
    // it held.
    virtual bool RunUntil(const std::function<bool()>& condition) = 0;
};

// Each backend's harness, for a test program of its own.
std::unique_ptr<BoardWindowHarness> MakeBoardWindowHarness();
