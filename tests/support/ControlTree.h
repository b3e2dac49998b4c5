// A window's controls found by the names its description gives them, on either backend.
#pragma once

#include "Controls.h"

#include <string>

// The control of that name in the tree under root (root included), or nullptr.
inline TWinControl* FindControl(const TWinControl& root, const std::string& name)
{
    if (root.Name == name)
        return const_cast<TWinControl*>(&root);
    for (const auto& control : root.Controls())
        if (TWinControl* found = FindControl(*control, name))
            return found;
    return nullptr;
}
