// The base types of the event model: every control is a TObject, owners are TComponents,
// and a click reaches its handler as a TNotifyEvent carrying the sender.
#pragma once

#include <QObject>

#include <functional>

using TObject = QObject;
using TComponent = QObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;
