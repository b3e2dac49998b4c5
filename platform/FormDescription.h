// The stored form description: a small text naming each object of a form, its class, its
// properties and the objects it holds, one statement a line:
//
//   object Form1: TForm1
//     Left = 466
//     Caption = 'RS232 Kommunikation'
//     Font.Style = [fsBold, fsUnderline]
//     object B_open: TButton
//       OnClick = B_openClick
//     end
//   end
//
// Blanks around a statement and empty lines are ignored; lines end in LF or CR LF. A value is
// an integer (decimal, 32 bits, an optional minus), a string in single quotes ('' stands for one
// quote; UTF-8, no control characters), an identifier, or a set of identifiers in brackets.
// Object names are unique in the whole description: the window binds controls to its fields by
// them. `object` and `end` are reserved.
//
// The reader knows no classes and no property names: it gives the tree, and each window backend
// applies what it knows and refuses the rest. Plain C++ and the standard library only, so every
// backend reads the same text. It is bounded (the limits below) and reports the first fault
// with its line; no input makes it fail otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace FormDescription {

// Lines are bounded in number and length rather than the text in bytes, so that whatever the
// reader accepts prints to a text it accepts again: printing may add indentation.
constexpr int MaxLines = 20000;
constexpr std::size_t MaxLineBytes = 4096;
constexpr int MaxDepth = 8; // the form is depth 1
constexpr int MaxObjects = 256;
constexpr int MaxPropertiesPerObject = 64;
constexpr std::size_t MaxNameBytes = 63;
constexpr std::size_t MaxStringBytes = 1024;
constexpr int MaxSetItems = 16;

struct Value
{
    enum class Kind
    {
        Integer,
        String,
        Identifier,
        Set
    };
    Kind kind = Kind::Integer;
    std::int32_t integer = 0;
    std::string text;               // a String's or an Identifier's
    std::vector<std::string> items; // a Set's
    bool operator==(const Value&) const = default;
};

struct Property
{
    std::string name; // identifiers joined by dots: Font.Height
    Value value;
    int line = 0; // where it stood; not part of equality
    bool operator==(const Property& other) const
    {
        return name == other.name && value == other.value;
    }
};

struct Object
{
    std::string name;
    std::string className;
    std::vector<Property> properties; // in the order given, names unique
    std::vector<Object> children;     // in the order given
    int line = 0;                     // of its `object` statement; not part of equality
    bool operator==(const Object& other) const
    {
        return name == other.name && className == other.className &&
               properties == other.properties && children == other.children;
    }
};

class Error : public std::runtime_error
{
public:
    Error(int line, const std::string& what);
    int Line() const { return line_; }

private:
    int line_;
};

// The one root object of the text; throws Error for anything else.
Object Read(std::string_view text);

// The object as text that Read gives back as an equal tree, two blanks a level.
std::string Print(const Object& root);

} // namespace FormDescription
