// ElfCheck.h - what the dynamic loader would make of an ELF module file, found out before it is
// mapped. The loader maps a file cut short inside its loaded part without checking its length,
// and the process dies of SIGBUS on the first page past the end: such a file is refused here.
// The rest of what can be wrong the loader reports itself.
#pragma once

#include <string>

enum class ModuleFile
{
    PassedOver, // not there, or for another machine: the loader goes on to the next folder
    Refused,
    Usable,
};

ModuleFile ExamineModule(const std::string& path);
