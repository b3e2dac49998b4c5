#include "PortModule.h"

#include "Windows.h"

#include <system_error>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace {

// The program never unloads the library, so the platform layer's shim has no FreeLibrary; the
// tests do, to load a fresh copy and then remove its file.
void unload(void* handle)
{
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

} // namespace

PortModule::PortModule(const std::filesystem::path& path)
    : handle_(LoadLibraryA(path.string().c_str()))
{
    if (handle_ == nullptr) {
        error_ = "cannot load " + path.string();
        return;
    }
    OPENCOM = find<OPENCOM_PROC>("OPENCOM");
    READBYTE = find<READBYTE_PROC>("READBYTE");
    SENDBYTE = find<SENDBYTE_PROC>("SENDBYTE");
    CLOSECOM = find<CLOSECOM_PROC>("CLOSECOM");
    TIMEOUT = find<TIMEOUT_PROC>("TIMEOUT");
}

PortModule::~PortModule()
{
    if (handle_ == nullptr)
        return;
    if (CLOSECOM != nullptr)
        CLOSECOM();
    unload(handle_);
}

template <class Proc> Proc PortModule::find(const char* name)
{
    // Through void (*)(): the generic function pointer type the cast may start from.
    const auto entry =
        reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(handle_), name));
    if (entry == nullptr)
        error_ += std::string(error_.empty() ? "" : ", ") + name + " missing";
    return reinterpret_cast<Proc>(entry);
}

PortModuleCopy::PortModuleCopy(const std::filesystem::path& original)
{
    if (folder_.path().empty())
        return;
    const auto copy = folder_.path() / ("PortCopy" + original.extension().string());
    std::error_code error;
    if (std::filesystem::copy_file(original, copy, error))
        module_.emplace(copy);
}
