// The standard controls the window uses. Each backend makes them of the toolkit's own controls
// (Qt's widgets, Windows' BUTTON, STATIC and EDIT), so the window stays keyboard-operable and
// accessible, and adds only the names the handlers use. Constructors and the members marked
// "backend" are each backend's.
#pragma once

#include "Controls.h"

// A control whose click (mouse or keyboard) is handed to its OnClick handler.
class TClickSource
{
public:
    TNotifyEvent OnClick;
    // The handler's name, as the form description binds it.
    String OnClickName;

protected:
    // Runs the handler. A failure escaping it is shown by the application and the program runs
    // on: no exception may cross the toolkit's event loop.
    void Click(TObject* sender);
};

// Enter and Space press the focused button, as on Windows: Enter clicks on each press, a held
// one repeating; Space clicks once, on release.
//
// OnMouseDown runs when the left mouse button goes down on it, OnMouseUp when that button is
// released, wherever the pointer is then, or the press is lost to another window (a dialog
// coming up): each OnMouseDown is followed by exactly one OnMouseUp, after the click it may
// make. So a button can stand for a key held down.
class TButton : public TWinControl, public TClickSource
{
public:
    explicit TButton(TWinControl* Parent); // backend

    String Caption() const { return Text(); }
    void SetCaption(const String& caption) { SetText(caption); }
    // The user's click, from code.
    void Click() { TClickSource::Click(this); }

    TNotifyEvent OnMouseDown;
    TNotifyEvent OnMouseUp;
    // The backend reports the press and its end; a failing handler is shown, as a click's.
    void MouseDown();
    void MouseUp();

    // Shown pressed in, as a latched key, until set up again; the user's clicks leave it as it
    // is, so the click handler decides.
    bool Down() const;       // backend
    void SetDown(bool down); // backend
};

class TCheckBox : public TWinControl, public TClickSource
{
public:
    explicit TCheckBox(TWinControl* Parent); // backend

    String Caption() const { return Text(); }
    void SetCaption(const String& caption) { SetText(caption); }
    bool Checked() const; // backend
    // Like the user's tick but without a click: no OnClick handler runs.
    void SetChecked(bool checked); // backend
    void Click() { TClickSource::Click(this); }
};

class TEdit : public TWinControl
{
public:
    explicit TEdit(TWinControl* Parent); // backend
};

// Sizes itself to its text, as a label does by default: the stored width was measured in the
// designer's font, and a substitute face may need a few pixels more. It keeps its place and
// never shrinks below its stored size.
class TLabel : public TWinControl
{
public:
    explicit TLabel(TWinControl* Parent); // backend

    String Caption() const { return Text(); }
    void SetCaption(const String& caption) { SetText(caption); }
    void AutoSize(); // backend
};

// Holds controls; Tab enters it and visits them.
class TGroupBox : public TWinControl
{
public:
    explicit TGroupBox(TWinControl* Parent); // backend

    String Caption() const { return Text(); }
    void SetCaption(const String& caption) { SetText(caption); }
};

// A list of lines to read, not to edit: a log. Add appends a line and shows it, scrolling the
// newest into view; beyond MaxItems lines the oldest go. The keyboard moves through the lines,
// so a screen reader reads them.
class TListBox : public TWinControl
{
public:
    explicit TListBox(TWinControl* Parent); // backend

    // Its lines, oldest first: ListBox->Items.Add(text).
    class TItems
    {
    public:
        explicit TItems(TListBox& box) : box_(box) {}
        // Returns the line's index once the oldest beyond the bound have gone.
        int Add(const String& text);
        int Count() const;                  // backend
        String operator[](int index) const; // backend
        void Clear();                       // backend

    private:
        TListBox& box_;
    };
    TItems Items{*this};

    // 0: no bound.
    int MaxItems() const { return maxItems_; }
    void SetMaxItems(int maxItems);

private:
    void Append(const String& text); // backend
    void DropOldest(int count);      // backend
    void ShowNewest();               // backend

    int maxItems_ = 0;
};
