// Text and errors as the window's code uses them, free of any window toolkit.
#pragma once

#include <exception>
#include <string>
#include <utility>

// Text is UTF-8 throughout; each backend converts at the toolkit's edge (to UTF-16 for Qt and
// for Windows' wide API), so "ö" and "ü" show right whatever the system's code page.
using String = std::string;

inline String IntToStr(int Value)
{
    return std::to_string(Value);
}

// The error type that handlers raise and the application shows.
class Exception : public std::exception
{
public:
    explicit Exception(String message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    String Message;
};
