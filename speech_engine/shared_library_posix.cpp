// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared_library.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>

namespace {
std::string lastError()
{
    const char* reason = dlerror();
    return reason ? reason : "unknown error";
}
} // namespace

bool SharedLibrary::open(const std::string& name)
{
    // RTLD_NOW: a library with unresolved imports fails here, not mid-call.
    // RTLD_LOCAL: its symbols stay out of the tool's own namespace.
    // RTLD_NODELETE: see the class comment; there is deliberately no dlclose.
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_)
        error_ = lastError();
    return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name)
{
    if (!handle_) {
        error_ = "library not loaded";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address)
        error_ = lastError();
    return address;
}

void* SharedLibrary::entryPoint(const char* name, int, std::string& foundAs)
{
    void* address = symbol(name);
    foundAs = address ? name : "";
    return address;
}

std::string SharedLibrary::path() const
{
    const link_map* map = nullptr;
    if (!handle_ || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return {};
    // The loader names the file as it found it, relative when the search
    // folder was; the user wants to know which file that is.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(map->l_name, error);
    return error ? std::string(map->l_name) : absolute.lexically_normal().string();
}
