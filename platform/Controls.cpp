#include "Controls.h"

#include "Forms.h"
#include "StdCtrls.h"

TWinControl::TWinControl(TWinControl* parent) : TComponent(parent), parent_(parent) {}

void TWinControl::InsertControl(std::unique_ptr<TWinControl> control)
{
    controls_.push_back(std::move(control));
}

TWinControl::~TWinControl()
{
    DestroyControls();
}

void TWinControl::DestroyControls()
{
    // Last made, first gone, as a toolkit takes its windows down.
    while (!controls_.empty())
        controls_.pop_back();
}

void TWinControl::SetBounds(const TBounds& bounds)
{
    bounds_ = bounds;
    ApplyBounds();
}

void TWinControl::SetFont(const TFont& font)
{
    font_ = font;
    ApplyFont();
}

void TClickSource::Click(TObject* sender)
{
    try {
        if (OnClick)
            OnClick(sender);
    } catch (...) {
        Application->HandleException(sender);
    }
}

void TForm::SetTabChain(std::vector<TWinControl*> chain)
{
    tabChain_ = std::move(chain);
    ApplyTabChain();
}
