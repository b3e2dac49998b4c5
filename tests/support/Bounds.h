// Bounds.h - how long the port library's tests wait, named once for every harness.
//
// The machine running the tests is shared and busy, so "at once" is generous; every bound a
// test waits for stays far from the time-outs it means to tell apart.
#pragma once

// What should happen at once, yet far below kLongTimeoutMs, so "returned at once" and "sat out
// the time-out" cannot be confused.
inline constexpr int kPromptlyMs = 2000;
// A read time-out the tests never mean to sit out.
inline constexpr int kLongTimeoutMs = 5000;
// A read time-out the tests do sit out.
inline constexpr int kShortTimeoutMs = 300;
