// The Qt widget behind each control, for the Qt backend's own files and for tests that drive
// the window as a user would (clicks, keys, focus).
#pragma once

#include "Controls.h"

#include <QPointer>
#include <QWidget>

// Each control class has its own kind, made by its constructor, for what differs between the
// widgets: the defaults are a top-level window's text (its title) and a child's place.
struct TNativeControl
{
    explicit TNativeControl(QWidget* widget) : Widget(widget) {}
    virtual ~TNativeControl() = default;
    TNativeControl(const TNativeControl&) = delete;
    TNativeControl& operator=(const TNativeControl&) = delete;

    virtual QString Text() const;
    virtual void SetText(const QString& text);
    // The place and size as designed.
    virtual void Place(const TBounds& bounds);

    // Owned by its parent widget, or by the control when it has none; gone with either.
    QPointer<QWidget> Widget;
};

inline QWidget* Widget(const TWinControl* control)
{
    return control != nullptr && control->Native() != nullptr ? control->Native()->Widget.data()
                                                              : nullptr;
}

QString ToQString(const String& text);
String FromQString(const QString& text);
