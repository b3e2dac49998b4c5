// The list box over QListWidget.
#include "QtControls.h"
#include "StdCtrls.h"

#include <QListWidget>

namespace {

QListWidget* ListOf(const TListBox* box)
{
    // The cast is unchecked; it holds because the constructor wraps a QListWidget.
    return static_cast<QListWidget*>(Widget(box));
}

} // namespace

TListBox::TListBox(TWinControl* Parent) : TWinControl(Parent)
{
    auto* list = new QListWidget(Widget(Parent));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lines of one height: the view need not measure each when thousands are there.
    list->setUniformItemSizes(true);
    native_.reset(new TNativeControl(list));
}

int TListBox::TItems::Count() const
{
    return ListOf(&box_)->count();
}

String TListBox::TItems::operator[](int index) const
{
    // An index outside 0 to Count() - 1 gives a null item, read as an empty string.
    const QListWidgetItem* item = ListOf(&box_)->item(index);
    return item != nullptr ? FromQString(item->text()) : String();
}

void TListBox::TItems::Clear()
{
    ListOf(&box_)->clear();
}

void TListBox::Append(const String& text)
{
    // Lines are added at the end, so row 0 is the oldest, as DropOldest expects.
    ListOf(this)->addItem(ToQString(text));
}

void TListBox::DropOldest(int count)
{
    QListWidget* list = ListOf(this);
    // takeItem leaves the item to the caller to delete, and the next line becomes row 0. With 3
    // lines, a count of 5 removes 3 and stops.
    for (int i = 0; i < count && list->count() > 0; ++i)
        delete list->takeItem(0);
}

void TListBox::ShowNewest()
{
    ListOf(this)->scrollToBottom();
}
