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
#include <QMouseEvent>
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
    ButtonWidget(TButton* control, QWidget* parent) : QPushButton(parent), control_(control)
    {
        connect(this, &QAbstractButton::clicked, this, [control] { control->Click(); });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QPushButton::mousePressEvent(event);
        if (event->button() == Qt::LeftButton && !held_) {
            held_ = true;
            control_->MouseDown();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QPushButton::mouseReleaseEvent(event); // the click first
        if (event->button() == Qt::LeftButton)
            Release();
    }
    // Another control taking the focus, or the button hidden or disabled, takes the release
    // away: the press ends there. Another window taken to the front with the mouse still down
    // (to press a key there) leaves the press as long as the left button is held, as a key held
    // down: the release still comes here, the pointer being ours until it is let go.
    void focusOutEvent(QFocusEvent* event) override
    {
        QPushButton::focusOutEvent(event);
        const bool windowLeft = event->reason() == Qt::ActiveWindowFocusReason ||
                                event->reason() == Qt::PopupFocusReason;
        if (windowLeft && (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0) {
            setDown(true);
            return;
        }
        Release();
    }
    void hideEvent(QHideEvent* event) override
    {
        QPushButton::hideEvent(event);
        Release();
    }
    void changeEvent(QEvent* event) override
    {
        QPushButton::changeEvent(event);
        if (event->type() == QEvent::EnabledChange && !isEnabled())
            Release();
    }
    // Down is the button's own to set: a click leaves it as it is.
    void nextCheckState() override {}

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

private:
    void Release()
    {
        if (!held_)
            return;
        held_ = false;
        control_->MouseUp();
    }

    TButton* control_;
    bool held_ = false;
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

// A widget whose text is its text property: a button's, a check box's, a label's, an edit's.
template <class W> struct NativeWithText : TNativeControl
{
    using TNativeControl::TNativeControl;
    QString Text() const override { return static_cast<const W*>(Widget.data())->text(); }
    void SetText(const QString& text) override { static_cast<W*>(Widget.data())->setText(text); }
};

struct NativeGroupBox : TNativeControl
{
    using TNativeControl::TNativeControl;
    QString Text() const override { return static_cast<const QGroupBox*>(Widget.data())->title(); }
    void SetText(const QString& text) override
    {
        static_cast<QGroupBox*>(Widget.data())->setTitle(text);
    }
};

// A form's stored bounds are its outer frame.
struct NativeForm : TNativeControl
{
    using TNativeControl::TNativeControl;
    void Place(const TBounds& bounds) override
    {
        Widget->move(bounds.Left, bounds.Top);
        Widget->resize(std::max(bounds.Width - 2 * FrameBorder, 0),
                       std::max(bounds.Height - FrameTitleBar - 2 * FrameBorder, 0));
    }
};

} // namespace

void TNativeControlDeleter::operator()(TNativeControl* native) const
{
    delete native->Widget.data();
    delete native;
}

QString TNativeControl::Text() const
{
    return Widget->windowTitle();
}

void TNativeControl::SetText(const QString& text)
{
    Widget->setWindowTitle(text);
}

void TNativeControl::Place(const TBounds& bounds)
{
    Widget->setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
}

void TWinControl::ApplyBounds()
{
    native_->Place(bounds_);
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
    // Where the face is missing, the one that stands in for it is of that pitch.
    font.setFixedPitch(font_.Pitch == fpFixed);
    Widget(this)->setFont(font);
}

String TWinControl::Text() const
{
    return FromQString(native_->Text());
}

void TWinControl::SetText(const String& text)
{
    native_->SetText(ToQString(text));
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
    native_.reset(
        new NativeWithText<QAbstractButton>(new ButtonWidget(this, ParentWidget(Parent))));
}

bool TButton::Down() const
{
    return As<QPushButton>(this)->isChecked();
}

void TButton::SetDown(bool down)
{
    // Checked shows it pressed in; checkable only while down, so that an ordinary button is
    // told to a screen reader as one, not as a toggle.
    QPushButton* button = As<QPushButton>(this);
    if (down)
        button->setCheckable(true);
    button->setChecked(down);
    if (!down)
        button->setCheckable(false);
}

TCheckBox::TCheckBox(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(
        new NativeWithText<QAbstractButton>(new CheckBoxWidget(this, ParentWidget(Parent))));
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
    native_.reset(new NativeWithText<QLineEdit>(new QLineEdit(ParentWidget(Parent))));
}

TLabel::TLabel(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(new NativeWithText<QLabel>(new QLabel(ParentWidget(Parent))));
}

void TLabel::AutoSize()
{
    QWidget* label = Widget(this);
    if (const int needed = label->sizeHint().width(); needed > label->width())
        label->resize(needed, label->height());
}

TGroupBox::TGroupBox(TWinControl* Parent) : TWinControl(Parent)
{
    native_.reset(new NativeGroupBox(new QGroupBox(ParentWidget(Parent))));
}

TForm::TForm(TComponent* /*Owner*/) : TWinControl(nullptr)
{
    native_.reset(new NativeForm(new QWidget(nullptr)));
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

TBounds WorkAreaOf(const TBounds& frame)
{
    return BoundsOf(ScreenAt({frame.Left, frame.Top})->availableGeometry());
}

void TForm::ApplyTabChain()
{
    // Qt's focus chain is a ring through the window; this fixes the ring's order.
    for (std::size_t i = 1; i < tabChain_.size(); ++i)
        QWidget::setTabOrder(Widget(tabChain_[i - 1]), Widget(tabChain_[i]));
}
