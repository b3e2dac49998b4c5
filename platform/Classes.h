// The base types of the event model: every control is a TObject, owners are TComponents,
// and a click reaches its handler as a TNotifyEvent carrying the sender.
#pragma once

#include "SysUtils.h"

#include <functional>

class TObject
{
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

class TComponent : public TObject
{
public:
    explicit TComponent(TComponent* Owner = nullptr) : owner_(Owner) {}
    TComponent* Owner() const { return owner_; }

    // The name the form description gives it.
    String Name;

private:
    TComponent* owner_;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
