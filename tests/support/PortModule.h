// PortModule.h - the port library as the tests load it: by path, its five entry points looked
// up by name, as the program's loader does (LoadLibraryA and GetProcAddress: the system's on
// Windows, the platform layer's shim elsewhere).
#pragma once

#include "TempFolder.h"
#include "portlib/Port.h"

#include <filesystem>
#include <optional>
#include <string>

class PortModule
{
public:
    explicit PortModule(const std::filesystem::path& path);
    ~PortModule(); // closes a line left open, then unloads
    PortModule(const PortModule&) = delete;
    PortModule& operator=(const PortModule&) = delete;

    bool loaded() const { return OPENCOM && READBYTE && SENDBYTE && CLOSECOM && TIMEOUT; }
    // Why it is not loaded.
    const std::string& error() const { return error_; }

    OPENCOM_PROC OPENCOM = nullptr;
    READBYTE_PROC READBYTE = nullptr;
    SENDBYTE_PROC SENDBYTE = nullptr;
    CLOSECOM_PROC CLOSECOM = nullptr;
    TIMEOUT_PROC TIMEOUT = nullptr;

private:
    template <class Proc> Proc find(const char* name);

    void* handle_ = nullptr;
    std::string error_;
};

// A second instance of the module in this process: a copy under another name is loaded apart
// from the original and has state of its own.
class PortModuleCopy
{
public:
    explicit PortModuleCopy(const std::filesystem::path& original);

    bool loaded() const { return module_ && module_->loaded(); }
    PortModule* operator->() { return &*module_; }

private:
    TempFolder folder_;
    std::optional<PortModule> module_; // after folder_, so it is unloaded before the file goes
};
