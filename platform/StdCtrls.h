// The standard controls the window uses, as thin layers over Qt's widgets, so that the
// window stays keyboard-operable and accessible. Each keeps Qt's behaviour and adds only
// the names the handlers use.
#pragma once

#include "Classes.h"
#include "SysUtils.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// A control whose click (mouse or keyboard) is handed to its OnClick handler. A failure
// escaping the handler is shown by the application and the program runs on: Qt must not
// see an exception cross its event loop.
class TClickSource
{
public:
    TNotifyEvent OnClick;

protected:
    void Click(TObject* sender);
};

// Enter and Space press the focused button, as on Windows: Enter clicks on each press, a held
// one repeating; Space clicks once, on release (Qt's own handling, which Windows shares).
class TButton : public QPushButton, public TClickSource
{
    Q_OBJECT
public:
    explicit TButton(QWidget* parent = nullptr);

    String Caption() const { return text(); }
    void SetCaption(const String& caption) { setText(caption); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TCheckBox : public QCheckBox, public TClickSource
{
    Q_OBJECT
public:
    explicit TCheckBox(QWidget* parent = nullptr);

    bool Checked() const { return isChecked(); }
    // Like the user's tick but without a click: no OnClick handler runs.
    void SetChecked(bool checked) { setChecked(checked); }

protected:
    // The whole control takes the click, not only the box and the text's width, as a
    // check box does on Windows.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

class TEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

    String Text() const { return text(); }
    void SetText(const String& value) { setText(value); }
};

// Sizes itself to its text, as a label does by default: the stored width was measured in
// the designer's font, and a substitute face may need a few pixels more. It keeps its place
// and never shrinks below its stored size.
class TLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr) : QLabel(parent) {}

    void AutoSize()
    {
        if (const int needed = sizeHint().width(); needed > width())
            resize(needed, height());
    }
};

class TGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit TGroupBox(QWidget* parent = nullptr) : QGroupBox(parent) {}
};
