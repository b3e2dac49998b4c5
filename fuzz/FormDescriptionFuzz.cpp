// Any bytes as a form description. The reader must refuse them with a line inside the text or
// give a tree within its bounds, and what it accepts must print to a text that reads back as
// the same tree and prints the same again. The same bytes also build a well-formed description,
// written here with blanks, empty lines and line ends of their choosing: the reader must accept
// it and give back the tree that was built.
#include "FormDescription.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Counts the objects and checks each one's bounds.
int checkBounds(const FormDescription::Object& object, int depth)
{
    check(depth <= FormDescription::MaxDepth, "accepted past the depth bound");
    check(object.properties.size() <= FormDescription::MaxPropertiesPerObject,
          "accepted past the property bound");
    check(!object.name.empty() && object.name.size() <= FormDescription::MaxNameBytes,
          "accepted an object name out of bounds");
    for (const auto& property : object.properties) {
        check(property.value.text.size() <= FormDescription::MaxStringBytes,
              "accepted a text past its bound");
        check(property.value.items.size() <= std::size_t(FormDescription::MaxSetItems),
              "accepted a set past its bound");
    }
    int objects = 1;
    for (const auto& child : object.children)
        objects += checkBounds(child, depth + 1);
    return objects;
}

using FormDescription::Object;
using FormDescription::Property;
using FormDescription::Value;

// Builds a tree within the reader's bounds from the input, and writes it as text.
class Builder
{
public:
    explicit Builder(FuzzedDataProvider& data) : data_(data) {}

    Object Build()
    {
        Object root = NewObject(1);
        Write(root, 0);
        return root;
    }
    const std::string& Text() const { return text_; }

private:
    std::string Identifier(std::size_t most)
    {
        static constexpr char First[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
        static constexpr char Rest[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_0123456789";
        std::string name(1, First[data_.ConsumeIntegralInRange<std::size_t>(0, sizeof First - 2)]);
        const std::size_t length = data_.ConsumeIntegralInRange<std::size_t>(1, most);
        while (name.size() < length)
            name += Rest[data_.ConsumeIntegralInRange<std::size_t>(0, sizeof Rest - 2)];
        if (name == "object" || name == "end")
            name += '_';
        return name;
    }

    std::string Text(std::size_t most)
    {
        static constexpr const char* Pieces[] = {"'", "ö", "ü", "ß", "€", "𝄞"};
        std::string text;
        const std::size_t length = data_.ConsumeIntegralInRange<std::size_t>(0, most);
        while (text.size() < length) {
            const auto pick = data_.ConsumeIntegralInRange<int>(0, 0x7E - 0x20 + 6);
            std::string piece = pick <= 0x7E - 0x20 ? std::string(1, char(0x20 + pick))
                                                    : std::string(Pieces[pick - (0x7E - 0x20 + 1)]);
            if (text.size() + piece.size() > most)
                break;
            text += piece;
        }
        return text;
    }

    Value NewValue()
    {
        Value value;
        switch (data_.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            value.kind = Value::Kind::Integer;
            value.integer = data_.ConsumeIntegral<std::int32_t>();
            break;
        case 1:
            value.kind = Value::Kind::String;
            value.text = Text(FormDescription::MaxStringBytes);
            break;
        case 2:
            value.kind = Value::Kind::Identifier;
            value.text = Identifier(FormDescription::MaxNameBytes);
            break;
        default:
            value.kind = Value::Kind::Set;
            for (int n = data_.ConsumeIntegralInRange<int>(0, FormDescription::MaxSetItems); n > 0;
                 --n)
                value.items.push_back(Identifier(12));
            break;
        }
        return value;
    }

    Object NewObject(int depth)
    {
        Object object;
        ++objects_;
        // A count keeps the name unique in the whole description; the underscore before it keeps
        // a name ending in a digit from running into it ("A1" and 2, "A" and 12).
        object.name = Identifier(20) + '_' + std::to_string(objects_);
        object.className = Identifier(FormDescription::MaxNameBytes);
        const int properties =
            data_.ConsumeIntegralInRange<int>(0, FormDescription::MaxPropertiesPerObject);
        for (int n = 0; n < properties && data_.remaining_bytes() > 0; ++n) {
            std::string name = Identifier(12);
            while (name.size() < 40 && data_.ConsumeBool())
                name += '.' + Identifier(8);
            name += '_' + std::to_string(n); // unique in the object, as the object's name
            object.properties.push_back({name, NewValue(), 0});
        }
        while (depth < FormDescription::MaxDepth && objects_ < FormDescription::MaxObjects &&
               data_.remaining_bytes() > 0 && data_.ConsumeBool())
            object.children.push_back(NewObject(depth + 1));
        return object;
    }

    std::string Blanks()
    {
        std::string blanks;
        for (int n = data_.ConsumeIntegralInRange<int>(0, 3); n > 0; --n)
            blanks += data_.ConsumeBool() ? ' ' : '\t';
        return blanks;
    }

    void Line(const std::string& statement)
    {
        // Empty lines take only what the most statements leave of the bound on lines.
        constexpr int EmptyLines =
            FormDescription::MaxLines -
            FormDescription::MaxObjects * (FormDescription::MaxPropertiesPerObject + 2);
        static_assert(EmptyLines > 0);
        if (emptyLines_ < EmptyLines && data_.ConsumeProbability<float>() < 0.05f) {
            text_ += Blanks() + "\n";
            ++emptyLines_;
        }
        text_ += Blanks() + statement + Blanks() + (data_.ConsumeBool() ? "\r\n" : "\n");
    }

    void WriteValue(const Value& value, std::string& out)
    {
        switch (value.kind) {
        case Value::Kind::Integer:
            out += std::to_string(value.integer);
            break;
        case Value::Kind::String:
            out += '\'';
            for (const char c : value.text)
                out += c == '\'' ? std::string("''") : std::string(1, c);
            out += '\'';
            break;
        case Value::Kind::Identifier:
            out += value.text;
            break;
        case Value::Kind::Set:
            out += '[' + Blanks();
            for (std::size_t i = 0; i < value.items.size(); ++i)
                out += (i > 0 ? "," + Blanks() : std::string()) + value.items[i] + Blanks();
            out += ']';
            break;
        }
    }

    void Write(const Object& object, int depth)
    {
        const std::string indent(std::size_t(depth) * 2, ' ');
        Line(indent + "object " + object.name + Blanks() + ":" + Blanks() + object.className);
        for (const Property& property : object.properties) {
            std::string statement = indent + "  " + property.name + Blanks() + "=" + Blanks();
            WriteValue(property.value, statement);
            Line(statement);
        }
        for (const Object& child : object.children)
            Write(child, depth + 1);
        Line(indent + "end");
    }

    FuzzedDataProvider& data_;
    std::string text_;
    int objects_ = 0;
    int emptyLines_ = 0;
};

// The bytes as the recipe of a well-formed description, which must read as the tree built.
void checkBuilt(const std::uint8_t* bytes, std::size_t size)
{
    FuzzedDataProvider data(bytes, size);
    Builder builder(data);
    const Object built = builder.Build();
    Object read;
    try {
        read = FormDescription::Read(builder.Text());
    } catch (const FormDescription::Error& error) {
        std::fprintf(stderr, "line %d: %s\n", error.Line(), error.what());
        check(false, "a well-formed description was refused");
    }
    check(read == built, "a well-formed description reads as another tree");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkBuilt(data, size);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FormDescription::Object read;
    try {
        read = FormDescription::Read(text);
    } catch (const FormDescription::Error& error) {
        std::size_t lines = 1;
        for (const char c : text)
            lines += c == '\n';
        check(error.Line() >= 1 && std::size_t(error.Line()) <= lines, "fault outside the text");
        return 0;
    }
    check(checkBounds(read, 1) <= FormDescription::MaxObjects, "accepted past the object bound");

    const std::string printed = FormDescription::Print(read);
    FormDescription::Object again;
    try {
        again = FormDescription::Read(printed);
    } catch (const FormDescription::Error&) {
        check(false, "the printed text was refused");
    }
    check(again == read, "the printed text reads as another tree");
    check(FormDescription::Print(again) == printed, "printing is not stable");
    return 0;
}
