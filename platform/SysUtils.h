// Exception: the error type that handlers raise and the application shows.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

using String = QString;

class Exception : public std::exception
{
public:
    explicit Exception(const String& message) : Message(message), utf8_(message.toUtf8()) {}
    const char* what() const noexcept override { return utf8_.constData(); }

    String Message;

private:
    QByteArray utf8_;
};
