// Controls beyond the standard ones: a shape, such as a board's LED drawn as a filled circle.
// Constructors and the members marked "backend" are each backend's.
#pragma once

#include "Controls.h"
#include "Graphics.h"

enum TShapeType
{
    stRectangle,
    stCircle, // the largest circle the bounds hold, centred
};

// Draws a filled shape, outlined in black, on its parent's background; takes no focus and no
// click. Its Hint is shown when the pointer rests on it and is what a screen reader names it.
class TShape : public TWinControl
{
public:
    explicit TShape(TWinControl* Parent); // backend

    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType shape)
    {
        shape_ = shape;
        Repaint();
    }

    const TBrush& Brush() const { return brush_; }
    void SetBrush(const TBrush& brush)
    {
        brush_ = brush;
        Repaint();
    }

    String Hint() const;              // backend
    void SetHint(const String& hint); // backend

private:
    void Repaint(); // backend

    TShapeType shape_ = stRectangle;
    TBrush brush_;
};
