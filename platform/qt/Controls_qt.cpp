// The controls over Qt Widgets.
#include "Forms.h"
#include "QtControls.h"
#include "StdCtrls.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <utility>

QString ToQString(const String& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

String FromQString(const QString& text)
{
    return text.toStdString();
}

namespace {

// The description stores a form's outer size; the client area is that less a usual frame.
constexpr int FrameBorder = 4; // each side
constexpr int FrameTitleBar = 19;

class ButtonWidget : public QPushButton
{
public:
    ButtonWidget(TButton* control, QWidget* parent) : QPushButton(parent)
    {
        connect(this, &QAbstractButton::clicked, this, [control] { control->Click(); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Qt takes Enter only for a dialog's default buttons; outside a dialog it would go to
        // the window unhandled.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

class CheckBoxWidget : public QCheckBox
{
public:
    CheckBoxWidget(TCheckBox* control, QWidget* parent) : QCheckBox(parent)
    {
        connect(this, &QAbstractButton::clicked, this, [control] { control->Click(); });
    }

protected:
    // The whole control takes the click, not only the box and the text's width, as a check
    // box does on Windows.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

QWidget* ParentWidget(TWinControl* parent)
{
    return parent != nullptr ? Widget(parent) : nullptr;
}

TBounds BoundsOf(const QRect& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// The screen a window placed at this point opens on: the one holding the point, else the
// primary one.
QScreen* ScreenAt(const QPoint& point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

template <class T> T* As(const TWinControl* control)
{
    return qobject_cast<T*>(Widget(control));
}

TNativeControl* Made(QWidget* widget)
{
    return new TNativeControl{widget};
}

} // namespace

void TNativeControlDeleter::operator()(TNativeControl* native) const
{
    delete native->Widget.data();
    delete native;
}

void TWinControl::ApplyBounds()
{
    QWidget* widget = Widget(this);
    if (dynamic_cast<TForm*>(this) != nullptr) {
        widget->move(bounds_.Left, bounds_.Top);
        widget->resize(std::max(bounds_.Width - 2 * FrameBorder, 0),
                       std::max(bounds_.Height - FrameTitleBar - 2 * FrameBorder, 0));
        return;
    }
    widget->setGeometry(bounds_.Left, bounds_.Top, bounds_.Width, bounds_.Height);
}

void TWinControl::ApplyFont()
{
    QFont font = Widget(this)->font();
    if (!font_.Name.empty())
        font.setFamily(ToQString(font_.Name));
    if (font_.Height < 0)
        font.setPixelSize(-font_.Height);
    font.setBold(font_.Bold);
    font.setItalic(font_.Italic);
    font.setUnderline(font_.Underline);
    font.setStrikeOut(font_.StrikeOut);
    Widget(this)->setFont(font);
}

String TWinControl::Text() const
{
    if (auto* button = As<QAbstractButton>(this))
        return FromQString(button->text());
    if (auto* label = As<QLabel>(this))
        return FromQString(label->text());
    if (auto* group = As<QGroupBox>(this))
        return FromQString(group->title());
    if (auto* edit = As<QLineEdit>(this))
        return FromQString(edit->text());
    return FromQString(Widget(this)->windowTitle());
}

void TWinControl::SetText(const String& text)
{
    const QString value = ToQString(text);
    if (auto* button = As<QAbstractButton>(this))
        button->setText(value);
    else if (auto* label = As<QLabel>(this))
        label->setText(value);
    else if (auto* group = As<QGroupBox>(this))
        group->setTitle(value);
    else if (auto* edit = As<QLineEdit>(this))
        edit->setText(value);
    else
        Widget(this)->setWindowTitle(value);
}

bool TWinControl::Focused() const
{
    return Widget(this)->hasFocus();
}

void TWinControl::SetFocus()
{
    Widget(this)->setFocus(Qt::OtherFocusReason);
}

TButton::TButton(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(Made(new ButtonWidget(this, ParentWidget(Parent))));
}

TCheckBox::TCheckBox(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(Made(new CheckBoxWidget(this, ParentWidget(Parent))));
}

bool TCheckBox::Checked() const
{
    return As<QCheckBox>(this)->isChecked();
}

void TCheckBox::SetChecked(bool checked)
{
    As<QCheckBox>(this)->setChecked(checked);
}

TEdit::TEdit(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(Made(new QLineEdit(ParentWidget(Parent))));
}

TLabel::TLabel(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(Made(new QLabel(ParentWidget(Parent))));
}

void TLabel::AutoSize()
{
    QWidget* label = Widget(this);
    if (const int needed = label->sizeHint().width(); needed > label->width())
        label->resize(needed, label->height());
}

TGroupBox::TGroupBox(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(Made(new QGroupBox(ParentWidget(Parent))));
}

TForm::TForm(TComponent* /*Owner*/) : TWinControl(nullptr)
{
    native_.reset(Made(new QWidget(nullptr)));
}

void TForm::Show()
{
    // Qt would hand the first focus to the first control made; the tab order decides.
    if (!tabChain_.empty())
        tabChain_.front()->SetFocus();
    QWidget* window = Widget(this);
    // The stored place may lie off a smaller screen, or under its panels: the whole frame
    // goes into the work area of the screen there. The frame is the stored outer size, or the
    // window manager's own when that is larger (known once the window has been shown).
    const QSize frame = window->frameGeometry().size();
    const TBounds stored = Bounds();
    const TBounds outer{stored.Left, stored.Top, std::max(stored.Width, frame.width()),
                        std::max(stored.Height, frame.height())};
    const QScreen* screen = ScreenAt({stored.Left, stored.Top});
    const TBounds fitted = FittedInWorkArea(outer, BoundsOf(screen->availableGeometry()));
    window->move(fitted.Left, fitted.Top); // the frame's corner, title bar included
    window->show();
}

void TForm::ApplyTabChain()
{
    // Qt's focus chain is a ring through the window; this fixes the ring's order.
    for (std::size_t i = 1; i < tabChain_.size(); ++i)
        QWidget::setTabOrder(Widget(tabChain_[i - 1]), Widget(tabChain_[i]));
}
