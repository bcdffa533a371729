// SPDX-License-Identifier: GPL-3.0-or-later
// The words between the probe and the library's process, its child, for
// both ends and both systems. One message a line. The probe sends
// commands; the child answers each with one line, and a call with two
// (begin, then end), so that whatever the library does to the process, the
// probe knows which call it was in. Some lines the child may send at any
// time (crash, guard, copy, closed). On POSIX systems each of the child's
// lines starts with the run's tag, so that a line from anyone else who
// holds the pipe is told apart.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace probe::protocol {

// The run's tag, handed to the child in this environment variable.
inline constexpr const char* tagVariable = "TARVW_PROBE_TAG";

// The probe's commands, and what each is answered with.
inline constexpr std::string_view trace = "trace";     // trace json|text -> ok
inline constexpr std::string_view load = "load";       // load [PATH] -> begin, end, then loaded PATH | unloadable ERROR
inline constexpr std::string_view has = "has";         // has ENTRY -> has 0 | has 1 EXPORTED-NAME
inline constexpr std::string_view call = "call";       // call ENTRY ARG... -> begin, end
inline constexpr std::string_view threads = "threads"; // threads -> threads THREAD-IDS PROCESS-IDS
inline constexpr std::string_view quit = "quit";       // no answer: the child exits

// The child's answers.
inline constexpr std::string_view ok = "ok";
inline constexpr std::string_view begin = "begin";           // begin NS LABEL: a call starts (steady clock)
inline constexpr std::string_view end = "end";               // end NS HELD-NS RESULT|-: it returned
inline constexpr std::string_view loaded = "loaded";         // loaded PATH
inline constexpr std::string_view unloadable = "unloadable"; // unloadable ERROR
inline constexpr std::string_view error = "error";           // error TEXT: a command it does not know
inline constexpr char noResult = '-';                        // end's result of a call that returns nothing

// What the child may say at any time, between a call's begin and end too.
inline constexpr std::string_view crash = "crash";   // crash SIGNAL-OR-CODE[ stack-overflow]: dying of it
inline constexpr std::string_view guard = "guard";   // guard TEXT: what it did to keep its crash report
inline constexpr std::string_view copy = "copy";     // copy[ LABEL]: a forked copy returned into the child's code
inline constexpr std::string_view closed = "closed"; // the library closed or replaced the commands' channel

// The line's body if the child of the run tagged tag wrote it: "TAG body".
inline std::optional<std::string_view> ownLine(std::string_view line, std::string_view tag)
{
    if (line.size() <= tag.size() || !line.starts_with(tag) || line[tag.size()] != ' ')
        return std::nullopt;
    return line.substr(tag.size() + 1);
}

// What follows word in a line that starts with it ("crash SIGSEGV" ->
// "SIGSEGV"); "" for the word alone; nullopt for another word.
inline std::optional<std::string_view> after(std::string_view line, std::string_view word)
{
    if (line == word)
        return std::string_view();
    if (line.size() > word.size() && line.starts_with(word) && line[word.size()] == ' ')
        return line.substr(word.size() + 1);
    return std::nullopt;
}

inline std::string with(std::string_view word, std::string_view rest)
{
    std::string line(word);
    line += ' ';
    line += rest;
    return line;
}

// A number as the line has it, never trusted to parse: nullopt for
// anything but the whole word a number.
template <class T>
std::optional<T> number(std::string_view text)
{
    T value{};
    const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
    if (done.ec != std::errc() || done.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Ids in one word: comma-separated, "-" for none.
inline std::string idWord(const std::vector<uint64_t>& ids)
{
    std::string text;
    for (const uint64_t id : ids) {
        if (!text.empty())
            text += ',';
        text += std::to_string(id);
    }
    return text.empty() ? "-" : text;
}

// What cannot be read is left out rather than taking the probe down.
inline std::vector<uint64_t> ids(std::string_view text)
{
    std::vector<uint64_t> found;
    if (text == "-")
        return found;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        if (const auto id = number<uint64_t>(text.substr(0, comma)))
            found.push_back(*id);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return found;
}

// The answer to threads: the process's threads, and its child processes.
struct Threads {
    std::vector<uint64_t> threads, processes;
};
inline std::string threadsAnswer(const std::vector<uint64_t>& threadIds, const std::vector<uint64_t>& processIds)
{
    return std::string(threads) + ' ' + idWord(threadIds) + ' ' + idWord(processIds);
}
inline Threads readThreads(const std::string& line)
{
    std::istringstream words(line);
    std::string kind, threadIds, processIds;
    words >> kind >> threadIds >> processIds;
    return {ids(threadIds), ids(processIds)};
}

// A call's two lines.
inline std::string beginLine(int64_t ns, std::string_view label)
{
    return std::string(begin) + ' ' + std::to_string(ns) + ' ' + std::string(label);
}
inline std::string endLine(int64_t ns, int64_t heldNs, const std::optional<int64_t>& result)
{
    return std::string(end) + ' ' + std::to_string(ns) + ' ' + std::to_string(heldNs) + ' ' +
           (result ? std::to_string(*result) : std::string(1, noResult));
}
struct Begin {
    int64_t ns = 0; // 0 where it could not be read
    std::string label;
};
struct End {
    int64_t ns = 0, heldNs = 0;
    std::optional<std::string> result; // as the child wrote it; nullopt for none
};
inline std::optional<Begin> readBegin(const std::string& line)
{
    std::istringstream words(line);
    std::string kind, when;
    words >> kind;
    if (kind != begin)
        return std::nullopt;
    Begin read;
    words >> when;
    read.ns = number<int64_t>(when).value_or(0);
    std::getline(words >> std::ws, read.label);
    return read;
}
inline std::optional<End> readEnd(const std::string& line)
{
    std::istringstream words(line);
    std::string kind, when, held, result;
    words >> kind;
    if (kind != end)
        return std::nullopt;
    End read;
    words >> when >> held >> result;
    read.ns = number<int64_t>(when).value_or(0);
    read.heldNs = number<int64_t>(held).value_or(0);
    if (result != std::string(1, noResult))
        read.result = result;
    return read;
}

// The answer to has.
inline std::string hasAnswer(std::string_view exported)
{
    return exported.empty() ? std::string(has) + " 0" : std::string(has) + " 1 " + std::string(exported);
}
// The name the library exports it as (a 32-bit DLL's may be decorated);
// nullopt where it is missing.
inline std::optional<std::string> readHas(std::string_view line)
{
    const std::optional<std::string_view> rest = after(line, has);
    if (!rest || !rest->starts_with('1'))
        return std::nullopt;
    return std::string(rest->size() > 2 ? rest->substr(2) : std::string_view());
}

} // namespace probe::protocol
