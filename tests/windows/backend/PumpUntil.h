// The window's thread handling what it has been sent until a condition holds, within a bound:
// how the Windows window tests wait for what a message sets off.
#pragma once

#include <functional>

#include <windows.h>

inline bool PumpUntil(const std::function<bool()>& condition, DWORD boundMs)
{
    const DWORD start = GetTickCount();
    while (!condition() && GetTickCount() - start < boundMs) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!condition())
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return condition();
}
