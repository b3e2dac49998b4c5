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

namespace {

// A failure escaping a handler is shown and the program runs on: no exception may cross the
// toolkit's event loop.
void RunHandler(const TNotifyEvent& handler, TObject* sender)
{
    try {
        if (handler)
            handler(sender);
    } catch (...) {
        Application->HandleException(sender);
    }
}

} // namespace

void TClickSource::Click(TObject* sender)
{
    RunHandler(OnClick, sender);
}

void TButton::MouseDown()
{
    RunHandler(OnMouseDown, this);
}

void TButton::MouseUp()
{
    RunHandler(OnMouseUp, this);
}

int TListBox::TItems::Add(const String& text)
{
    box_.Append(text);
    if (box_.maxItems_ > 0 && Count() > box_.maxItems_)
        box_.DropOldest(Count() - box_.maxItems_);
    box_.ShowNewest();
    return Count() - 1;
}

void TListBox::SetMaxItems(int maxItems)
{
    maxItems_ = maxItems < 0 ? 0 : maxItems;
    if (maxItems_ > 0 && Items.Count() > maxItems_) {
        DropOldest(Items.Count() - maxItems_);
        ShowNewest();
    }
}

void TForm::SetTabChain(std::vector<TWinControl*> chain)
{
    tabChain_ = std::move(chain);
    ApplyTabChain();
}
