// SPDX-License-Identifier: GPL-3.0-or-later
// The list of entry points (tarvw_entries.h) as C++: a table describing
// each, and a struct of typed pointers for code that loads a library itself.
#pragma once

#include "tarvw.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarvw {

// The file a library of this contract is, as the system's search finds it.
#if defined(_WIN32)
inline constexpr const char* libraryName = "tarvw.dll";
#else
inline constexpr const char* libraryName = "libtarvw.so";
#endif

// The list's signatures are tarvw.h's: a change to one that misses the
// other stops the build here, not at a caller's cast.
#define TARVW_ENTRY(result, name, parameters, ...)                                         \
    static_assert(std::is_same_v<decltype(&::TARV_##name), result(TARV_CALL*) parameters>, \
                  "TARV_" #name " differs between tarvw.h and tarvw_entries.h");
#include "tarvw_entries.h"
#undef TARVW_ENTRY

enum class Role { call, get, set };

// The bytes a 32-bit __stdcall call leaves on the stack for a parameter
// list, the number a 32-bit compiler appends to the name it exports
// (TARV_SetVolume@12): each parameter in whole 4-byte slots, a pointer in
// one, whatever this program's own bitness.
template <class Signature>
struct StackBytes;
template <class Result, class... Parameters>
struct StackBytes<Result(Parameters...)> {
    static constexpr int value =
        (0 + ... + (std::is_pointer_v<Parameters> ? 4 : static_cast<int>((sizeof(Parameters) + 3) / 4 * 4)));
};

struct EntryPoint {
    const char* name;
    bool windowCalls;
    // "volume", "speed", "pitch", or "none".
    const char* setting;
    Role role;
    int arguments;
    // See StackBytes.
    int stackBytes;
};

// The names other than its own that a 32-bit Windows compiler gives an
// entry point it exports from tarvw.h alone: MSVC's _TARV_Open@4, then
// mingw's TARV_Open@4.
inline std::array<std::string, 2> decoratedNames(std::string_view name, int stackBytes)
{
    std::string mingw(name);
    mingw.append(1, '@').append(std::to_string(stackBytes));
    std::string msvc(1, '_');
    msvc.append(mingw);
    return {msvc, mingw};
}

// "()" is no argument, "(a, b)" two.
constexpr int countArguments(std::string_view list)
{
    return list == "()" ? 0 : 1 + static_cast<int>(std::count(list.begin(), list.end(), ','));
}

inline constexpr EntryPoint entryPoints[] = {
// parameters is a parenthesised list already: with more, no function type.
#define TARVW_ENTRY(result, name, parameters, arguments, window, setting, role)           \
    {"TARV_" #name,                                                                       \
     (window) != 0,                                                                       \
     #setting,                                                                            \
     Role::role,                                                                          \
     countArguments(#arguments),                                                          \
     StackBytes<void parameters>::value}, // NOLINT(bugprone-macro-parentheses)
#include "tarvw_entries.h"
#undef TARVW_ENTRY
};

// The entry point that reads (Role::get) or sets (Role::set) a setting.
constexpr const EntryPoint& entryPoint(std::string_view setting, Role role)
{
    for (const EntryPoint& entry : entryPoints)
        if (entry.role == role && entry.setting == setting)
            return entry;
    throw "no such entry point in tarvw_entries.h"; // only ever at compile time
}

// The entry point of that name, nullptr for a name not in the list.
constexpr const EntryPoint* entryPoint(std::string_view name)
{
    for (const EntryPoint& entry : entryPoints)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// Every entry point of a library the caller has loaded, by the type
// tarvw.h gives it. A test or benchmark calls functions.Speech(0, text).
struct Functions {
#define TARVW_ENTRY(result, name, ...) decltype(&::TARV_##name) name = nullptr;
#include "tarvw_entries.h"
#undef TARVW_ENTRY

    // Looks each entry point up with symbol(name), a dlsym or a
    // GetProcAddress that returns nullptr for a missing one. Returns the
    // name of the first that is missing, or nullptr when all are there.
    template <class Symbol>
    const char* load(Symbol symbol)
    {
        const char* missing = nullptr;
#define TARVW_ENTRY(result, name, ...)                                   \
    name = reinterpret_cast<decltype(name)>(symbol("TARV_" #name));      \
    if (!name && !missing)                                               \
        missing = "TARV_" #name;
#include "tarvw_entries.h"
#undef TARVW_ENTRY
        return missing;
    }
};

} // namespace tarvw
