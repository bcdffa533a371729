// SPDX-License-Identifier: GPL-3.0-or-later
#include "bundled_folder.h"

#include <dlfcn.h>

#include <system_error>

std::filesystem::path bundledPath(const std::filesystem::path& name, bool (*holding)(const std::filesystem::path&))
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    fs::path here = program.parent_path();
    Dl_info info{};
    // dladdr on this function's own address names the file this code was loaded from; when it
    // differs from the program, the code is in a library and that library's folder is used.
    if (dladdr(reinterpret_cast<void*>(&bundledPath), &info) && info.dli_fname && *info.dli_fname) {
        const fs::path file = fs::canonical(info.dli_fname, error);
        if (!error && file != program)
            here = file.parent_path();
    }
    // The first folder that holding accepts wins; lexically_normal folds away the "..".
    for (const fs::path& folder : {here / name, here / ".." / "lib" / "tarvw-check" / name})
        if (holding(folder))
            return folder.lexically_normal();
    return {};
}
