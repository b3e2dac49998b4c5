// What every windowed control has, whatever toolkit draws it: a parent, a place and size, a
// font, a text, a place in the tab order. Each backend implements the member functions marked
// "backend" in whole files of its own (qt/, win32/); the rest is shared (Controls.cpp).
#pragma once

#include "Classes.h"
#include "SysUtils.h"

#include <memory>
#include <vector>

enum TFontPitch
{
    fpDefault,
    fpVariable,
    fpFixed, // every character as wide: where the face named is missing, another such one
};

// A font as a form description states it.
struct TFont
{
    String Name;
    int Height = 0; // negative: the characters' height in pixels at 96 dpi
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    TFontPitch Pitch = fpDefault;
    bool operator==(const TFont&) const = default;
};

// A place and size in pixels as designed, at 96 dpi; the backend scales them to the screen.
struct TBounds
{
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TBounds&) const = default;
};

// The toolkit's control behind a TWinControl; each backend defines it, and how it goes.
struct TNativeControl;
struct TNativeControlDeleter
{
    void operator()(TNativeControl* native) const; // backend
};

class TWinControl : public TComponent
{
public:
    ~TWinControl() override;

    TWinControl* Parent() const { return parent_; }
    // The controls it holds, in the order they were made; it owns them.
    const std::vector<std::unique_ptr<TWinControl>>& Controls() const { return controls_; }
    void InsertControl(std::unique_ptr<TWinControl> control);

    // In the parent's client area; a form's are its outer frame on the screen.
    const TBounds& Bounds() const { return bounds_; }
    void SetBounds(const TBounds& bounds);

    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);

    // A button's, check box's, label's or group box's caption, an edit's text, a form's title.
    String Text() const;              // backend
    void SetText(const String& text); // backend

    bool Focused() const; // backend
    void SetFocus();      // backend

    // Where Tab visits it among its siblings; -1 when it takes no focus (a label).
    int TabOrder = -1;

    TNativeControl* Native() const { return native_.get(); }

protected:
    // Its native control is made a child of the parent's; a form has none.
    explicit TWinControl(TWinControl* parent);

    // Destroys the controls it holds (before its own native control goes).
    void DestroyControls();

    std::unique_ptr<TNativeControl, TNativeControlDeleter> native_;

private:
    void ApplyBounds(); // backend
    void ApplyFont();   // backend

    TWinControl* parent_;
    std::vector<std::unique_ptr<TWinControl>> controls_;
    TBounds bounds_;
    TFont font_;
};
