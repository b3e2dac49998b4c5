#include "StdCtrls.h"

#include "Forms.h"

void TClickSource::Click(TObject* sender)
{
    try {
        if (OnClick)
            OnClick(sender);
    } catch (...) {
        Application->HandleException(sender);
    }
}

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QAbstractButton::clicked, this, [this] { Click(this); });
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent)
{
    connect(this, &QAbstractButton::clicked, this, [this] { Click(this); });
}
