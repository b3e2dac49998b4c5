// Any bytes as a form description. The reader must refuse them with a line inside the text or
// give a tree within its bounds, and what it accepts must print to a text that reads back as
// the same tree and prints the same again.
#include "FormDescription.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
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
