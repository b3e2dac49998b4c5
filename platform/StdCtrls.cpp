#include "StdCtrls.h"

#include "Forms.h"

#include <QKeyEvent>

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

void TButton::keyPressEvent(QKeyEvent* event)
{
    // Qt takes Enter only for a dialog's default buttons; outside a dialog it would go to the
    // window unhandled.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent)
{
    connect(this, &QAbstractButton::clicked, this, [this] { Click(this); });
}
