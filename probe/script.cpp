// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of the library's calls: load, entry points, Gets and Sets,
// Speech, status, Stop, Close, and what the library left running.
#include "script.h"

#include "channel_protocol.h"

#include "texts.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

namespace probe {

bool Probe::load()
{
    // The child's thread ids before the library is loaded, sorted; each later list of threads is
    // taken the same way, through the threads command.
    threadsBefore_ = protocol::readThreads(ask(std::string(protocol::threads))).threads;
    std::sort(threadsBefore_.begin(), threadsBefore_.end());
    // Loading is a call like any other: the library's constructors run.
    call("library", "library", protocol::with(protocol::load, options_.library));
    const std::string line = reply();
    if (const auto unloadable = protocol::after(line, protocol::unloadable)) {
        const std::string error(*unloadable);
        // The library's name is the error's text up to its first ": ", so "lib.so: no such file"
        // gives "lib.so"; with no ": " find gives npos and the whole error is kept.
        report_.library = error.substr(0, error.find(": "));
        add({"library", "library", Status::fail, error, {}});
        return false;
    }
    // A reply that lacks the loaded prefix is kept whole as the library's name.
    report_.library = std::string(protocol::after(line, protocol::loaded).value_or(line));
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(report_.library, error);
    // A size that cannot be read is reported as 0 bytes, not as no value, so the row below can
    // dereference bytes.
    report_.bytes = error ? 0 : bytes;
    add({"library", "library", Status::ok, report_.library + ", " + std::to_string(*report_.bytes) + " bytes",
         {{"bytes", static_cast<double>(*report_.bytes)}}});
    return true;
}

// Whether the library could stop or kill the probe: said, as no fault of
// the library's, so that a report cut short by it is understood.
void Probe::isolation()
{
    // Either way the row is info, never a fault: it only says how far the library's process
    // reaches.
    if (child_->isolated())
        add({"isolation", "the library's reach", Status::info,
             "in a PID namespace of its own: it cannot signal the probe", {}});
    else
        add({"isolation", "the library's reach", Status::info,
             "beside the probe: this system gives no PID namespace, so the library could stop or kill the probe", {}});
}

void Probe::checkEntryPoints()
{
    for (const tarvw::EntryPoint& entry : entryPoints) {
        // No value means the child did not find the entry point; a value, possibly empty, is the
        // name it was found under.
        const std::optional<std::string> exported = protocol::readHas(ask(protocol::with(protocol::has, entry.name)));
        const bool present = exported.has_value();
        if (present)
            present_.insert(entry.name);
        // Missing is a failure only for an entry point the window calls; any other missing one is
        // info.
        const Status status = present ? Status::ok : entry.windowCalls ? Status::fail : Status::info;
        std::string detail = present ? "present" : "missing";
        // A 32-bit DLL's decorated name, which its author may not know it has.
        if (exported && !exported->empty() && *exported != entry.name)
            detail += " as " + *exported;
        if (!entry.windowCalls)
            detail += " (optional)";
        add({std::string("entry.") + entry.name, std::string("entry point ") + entry.name, status, detail, {}});
    }
}

void Probe::open()
{
    // skip returns void, so returning it ends the check after its row is added.
    if (!has("TARV_Open"))
        return skip("open", "TARV_Open(0)", "TARV_Open");
    // No window, so no handle: 0.
    const CallDone done = call("open", "TARV_Open(0)", callLine("TARV_Open 0"));
    noteThreads();
    add({"open", "TARV_Open(0)", Status::ok, "= " + std::to_string(done.result) + " in " + ms(done.heldMs) + " ms",
         {{"result", done.result}, {"ms", done.heldMs}}});
}

void Probe::gets()
{
    // Both characters, 0 and 1, for every setting: ids run "get.volume.0" … "get.pitch.1".
    for (int32_t chr = 0; chr < 2; ++chr) {
        for (const Setting& setting : settings) {
            const std::string id = std::string("get.") + setting.name + "." + std::to_string(chr);
            const std::string check = std::string(setting.get) + "(" + std::to_string(chr) + ")";
            if (!has(setting.get)) {
                skip(id, check, setting.get);
                continue;
            }
            const int32_t value = call(id, check, callLine(std::string(setting.get) + " " + std::to_string(chr))).result;
            // Kept under "volume.0" and the like; listeningValue and restore read it back, and a
            // Get that was skipped leaves no entry.
            original_[std::string(setting.name) + "." + std::to_string(chr)] = value;
            // A value outside 0..highest, such as a volume of 70000 against 65535, is only a
            // warning, and it is still stored as the original.
            const bool inRange = value >= 0 && value <= setting.highest;
            std::string detail = "= " + std::to_string(value);
            if (!inRange)
                detail += ", outside 0.." + std::to_string(setting.highest);
            add({id, check, inRange ? Status::info : Status::warn, detail, {{"value", value}}});
        }
    }
}

void Probe::set(const Setting& setting, int32_t chr, int32_t value, const std::string& id)
{
    // The value goes to every argument after the character's: both of the
    // volume's channels.
    std::string words = std::string(setting.set) + " " + std::to_string(chr);
    const std::string argument = " " + std::to_string(value);
    // Starts at 1 because the character takes the first argument: a setter of 3 arguments with
    // value 40000 for character 0 gives "<set> 0 40000 40000".
    for (int i = 1; i < setting.setter.arguments; ++i)
        words += argument;
    // The call's row id is the caller's, so a death during the Set is reported under the check
    // that asked for it.
    call(id, std::string(setting.set), callLine(words));
}

void Probe::setThenGet()
{
    for (int32_t chr = 0; chr < 2; ++chr) {
        for (const Setting& setting : settings) {
            const std::string id = std::string("set_get.") + setting.name + "." + std::to_string(chr);
            const std::string check =
                std::string("set then get ") + setting.name + ", character " + std::to_string(chr);
            // Both entry points are needed; the row names the Get when only it is missing, else
            // the Set.
            if (!has(setting.set) || !has(setting.get)) {
                skip(id, check, has(setting.set) ? setting.get : setting.set);
                continue;
            }
            // The two characters get different values, so a Get that answers for the wrong
            // character reads back the other's number.
            const int32_t value = setting.probeValue[chr];
            set(setting, chr, value, id);
            const int32_t got = call(id, check, callLine(std::string(setting.get) + " " + std::to_string(chr))).result;
            // A library may count in its own units; say so, but it is no fault.
            const bool same = got == value;
            add({id, check, same ? Status::ok : Status::warn,
                 "set " + std::to_string(value) + ", got " + std::to_string(got),
                 {{"set", value}, {"got", got}}});
        }
    }
}

void Probe::speech(const std::string& id, const std::string& text)
{
    const std::string check =
        "TARV_Speech(" + std::to_string(options_.character) + ", " + texts::describe(text) + ")";
    if (!has("TARV_Speech"))
        return skip(id, check, "TARV_Speech");
    const CallDone done = call(id, check, callLine("TARV_Speech " + std::to_string(options_.character) + " " + text));
    noteThreads();
    // heldMs is compared with the count of CallTrace::slow taken as milliseconds.
    const bool slow = done.heldMs > static_cast<double>(CallTrace::slow.count());
    std::string detail = "held the caller " + ms(done.heldMs) + " ms";
    if (slow)
        detail = "SLOW: " + detail + "; more than 16 ms would freeze the window";
    // text is a name; the byte count is of the text texts holds under it.
    const size_t bytes = texts::byName(text).size();
    add({id, check, slow ? Status::warn : Status::ok, detail + " (" + std::to_string(bytes) + " bytes)",
         {{"ms", done.heldMs}, {"bytes", static_cast<double>(bytes)}}});
}

// Reads TARV_GetNotifyStatus at once and, if waitForIdle, until it reports
// idle, for at most a bound.
void Probe::statusAfter(const std::string& id, const char* what, bool waitForIdle)
{
    const std::string check = std::string("TARV_GetNotifyStatus after ") + what;
    if (!has("TARV_GetNotifyStatus"))
        return skip(id, check, "TARV_GetNotifyStatus");
    const auto read = [&] { return call(id, check, callLine("TARV_GetNotifyStatus")).result; };
    const auto start = Clock::now();
    const int32_t first = read();
    // Any nonzero status counts as busy.
    const bool busy = first != 0;
    // Stop is recognised by its text, and gets the shorter bound (2 s) and stricter verdicts than
    // the 5 s after Speech.
    const bool stop = std::string_view(what) == "Stop";
    const auto bound = stop ? stopBound : speechEndBound;
    // Without waiting, busy is the expected answer just after Speech, and idle only a warning.
    if (!waitForIdle) {
        add({id, check, busy ? Status::ok : Status::warn,
             busy ? "busy" : "idle: the speech had already ended, or the library does not report it",
             {{"first", first}}});
        return;
    }
    int32_t value = first;
    // Polls every 5 ms until the status reads 0 or the bound has passed since the first read; the
    // last read decides the row.
    while (value != 0 && Clock::now() - start < bound) {
        pause(pollInterval);
        value = read();
    }
    const double waited = toMs(Clock::now() - start);
    const std::vector<Measure> measures{{"first", first},
                                        {"idle_after_ms", value == 0 ? std::optional(waited) : std::nullopt}};
    if (value != 0) {
        const std::string detail =
            "still busy " + std::to_string(std::chrono::seconds(bound).count()) + " s after " + what;
        // Stop must cut the speech; speech that merely goes on is no fault.
        add({id, check, stop ? Status::fail : Status::warn, detail, measures});
    } else if (!busy) {
        // Idle at the first read is right after Stop; after speech it is only noted.
        add({id, check, stop ? Status::ok : Status::info, "idle at once", measures});
    } else {
        add({id, check, Status::ok, "busy, idle after " + ms(waited) + " ms", measures});
    }
}

void Probe::stop()
{
    if (!has("TARV_Stop"))
        return skip("stop", "TARV_Stop()", "TARV_Stop");
    const CallDone done = call("stop", "TARV_Stop()", callLine("TARV_Stop"));
    add({"stop", "TARV_Stop()", Status::ok, "held the caller " + ms(done.heldMs) + " ms", {{"ms", done.heldMs}}});
}

std::optional<int32_t> Probe::listeningValue(const Setting& setting, int32_t chr, std::string* why) const
{
    const auto original = original_.find(std::string(setting.name) + "." + std::to_string(chr));
    // No entry: the Get was skipped, so there is nothing to put back or listen at.
    if (original == original_.end())
        return std::nullopt;
    const int32_t value = original->second;
    const bool silent = std::string_view(setting.name) == "volume" && value == 0;
    // The library's own value is kept when it is in range and, for volume, not 0.
    if (value >= 0 && value <= setting.highest && !silent)
        return value;
    // Listening at a value the library cannot have, or at silence, would
    // blame the library for the probe's choice.
    const int32_t middle = (setting.highest + 1) / 2;
    if (why)
        *why = std::string(setting.name) + " of character " + std::to_string(chr) + " was " + std::to_string(value) +
               (silent ? " (silent)" : ", outside 0.." + std::to_string(setting.highest)) + ", set to " +
               std::to_string(middle) + " instead";
    return middle;
}

void Probe::restore()
{
    std::vector<std::string> restored, instead;
    for (int32_t chr = 0; chr < 2; ++chr)
        for (const Setting& setting : settings) {
            std::string why;
            const std::optional<int32_t> value = listeningValue(setting, chr, &why);
            // A setting with no known original or no Set is left as it is and named nowhere in the
            // row.
            if (!value || !has(setting.set))
                continue;
            set(setting, chr, *value, "restore");
            restored.push_back(std::string(setting.name) + " " + std::to_string(chr));
            // why is only filled when the mid-range value replaced the original.
            if (!why.empty())
                instead.push_back(why);
        }
    // No row at all when not one setting could be put back.
    if (restored.empty())
        return;
    std::string detail = "volume, speed and pitch of both characters set to what the library started with";
    if (!instead.empty()) {
        detail = "set to what the library started with, but ";
        for (size_t i = 0; i < instead.size(); ++i)
            detail += (i ? "; " : "") + instead[i];
        detail += ": the probe listens at mid-range there";
    }
    add({"restore", "settings put back", Status::info, detail,
         {{"mid_range", static_cast<double>(instead.size())}}});
}

void Probe::close()
{
    if (!has("TARV_Close"))
        return skip("close", "TARV_Close()", "TARV_Close");
    // Threads are noted just before Close, so the set of library threads includes any started up
    // to that point.
    noteThreads();
    const CallDone done = call("close", "TARV_Close()", callLine("TARV_Close"));
    add({"close", "TARV_Close()", Status::ok, "held the caller " + ms(done.heldMs) + " ms", {{"ms", done.heldMs}}});
}

void Probe::threadsAfterClose()
{
    // Copied from a std::set, so already sorted as set_intersection needs.
    const std::vector<uint64_t> started(libraryThreads_.begin(), libraryThreads_.end());
    const auto stillRunning = [&] {
        std::vector<uint64_t> now = protocol::readThreads(ask(std::string(protocol::threads))).threads;
        std::sort(now.begin(), now.end());
        std::vector<uint64_t> running;
        // Only threads the library was seen to start count; threads of the child that appear later
        // are ignored.
        std::set_intersection(started.begin(), started.end(), now.begin(), now.end(), std::back_inserter(running));
        return running;
    };
    const auto closed = Clock::now();
    const std::vector<uint64_t> atClose = stillRunning();
    std::vector<uint64_t> running = atClose;
    // Polls every 5 ms for up to 2 s after Close; atClose keeps the first reading for the row.
    while (!running.empty() && Clock::now() - closed < threadEndBound) {
        pause(pollInterval);
        running = stillRunning();
    }
    const double waited = toMs(Clock::now() - closed);
    const std::vector<Measure> measures{
        {"started", static_cast<double>(started.size())},
        {"running_after_close", static_cast<double>(atClose.size())},
        {"running_at_end", static_cast<double>(running.size())},
        {"ended_after_ms", running.empty() ? std::optional(waited) : std::nullopt}};
    const std::string count = std::to_string(started.size()) + (started.size() == 1 ? " thread" : " threads");
    const std::string ids = started.empty() ? "" : " (" + idList(started) + ")";
    const std::string check = "threads started by the library";
    // Four cases: none seen; all gone at Close; gone within the bound, a warning with the delay,
    // e.g. "3 threads (…), 1 still running when Close returned, ended 12.000 ms later"; or some
    // still running at the bound.
    if (started.empty())
        add({"threads", check, Status::ok, "none seen", measures});
    else if (atClose.empty())
        add({"threads", check, Status::ok, count + ids + ", all ended when Close returned", measures});
    else if (running.empty())
        add({"threads", check, Status::warn,
             count + ids + ", " + std::to_string(atClose.size()) + " still running when Close returned, ended " +
                 ms(waited) + " ms later",
             measures});
    else
        add({"threads", check, Status::warn,
             count + ids + ", " + std::to_string(running.size()) + " still running " +
                 std::to_string(std::chrono::seconds(threadEndBound).count()) + " s after Close",
             measures});
}

void Probe::processesAfterClose()
{
    noteThreads();
    const std::string check = "processes started by the library";
    // What runs now, where the system can say: a player that ended long
    // ago is no fault, a daemon that left the session is.
    std::map<uint64_t, std::string> running;
    // Where the system can list the descendants, only those running now count; one never seen
    // before is tied to the last call made.
    if (const auto now = child_->descendants()) {
        for (const uint64_t id : *now)
            running.emplace(id, libraryProcesses_.count(id) ? libraryProcesses_.at(id) : lastCall_);
    } else {
        // Without that list every process seen is taken as still running.
        running = libraryProcesses_;
    }
    // The started measure is the count still running, so 0 here even when processes were seen.
    if (running.empty()) {
        add({"processes", check, Status::ok,
             libraryProcesses_.empty() ? "none seen"
                                       : std::to_string(libraryProcesses_.size()) + " seen, none still running after Close",
             {{"started", 0.0}}});
        return;
    }
    std::string detail;
    for (const auto& [id, after] : running)
        detail += (detail.empty() ? "" : ", ") + std::to_string(id) + " (seen after " + after + ")";
    // The probe ends them with the library's process; a program would not.
    add({"processes", check, Status::warn, std::to_string(running.size()) + " still running after Close: " + detail,
         {{"started", static_cast<double>(running.size())}}});
}

} // namespace probe
