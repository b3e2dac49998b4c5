// The form description as the program's source stores it, read for the tests that compare the
// window with it.
#pragma once

#include "FormDescription.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace storedform {

inline FormDescription::Object Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return FormDescription::Read(text.str());
}

inline const FormDescription::Value* Property(const FormDescription::Object& object,
                                              const std::string& name)
{
    for (const auto& property : object.properties)
        if (property.name == name)
            return &property.value;
    return nullptr;
}

inline std::optional<int> Integer(const FormDescription::Object& object, const std::string& name)
{
    const auto* value = Property(object, name);
    if (value == nullptr)
        return std::nullopt;
    return value->integer;
}

inline bool HasStyle(const FormDescription::Object& object, const std::string& style)
{
    const auto* value = Property(object, "Font.Style");
    if (value == nullptr)
        return false;
    for (const auto& item : value->items)
        if (item == style)
            return true;
    return false;
}

// A control of the form and the name of the control (or form) that holds it.
struct Control
{
    const FormDescription::Object* object;
    std::string parent;
};

// Every control under holder, depth first, in the order stored.
inline void Collect(const FormDescription::Object& holder, std::vector<Control>& controls)
{
    for (const auto& child : holder.children) {
        controls.push_back({&child, holder.name});
        Collect(child, controls);
    }
}

} // namespace storedform
