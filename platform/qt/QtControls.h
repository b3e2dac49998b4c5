// The Qt widget behind each control, for the Qt backend's own files and for tests that drive
// the window as a user would (clicks, keys, focus).
#pragma once

#include "Controls.h"

#include <QPointer>
#include <QWidget>

struct TNativeControl
{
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
