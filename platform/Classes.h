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

// Work for the window's thread, handed over from any thread.
class TThread
{
public:
    using TThreadProcedure = std::function<void()>;

    // Runs the procedure later on the window's thread, from its event loop, after every one
    // queued before it (from whatever thread). Callable from any thread once the application is
    // initialized; a procedure still queued when the application goes is dropped, and one queued
    // after it has gone is never run. A failure escaping it is shown, as a click's.
    static void Queue(TThreadProcedure Procedure);
};
