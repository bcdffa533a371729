// SPDX-License-Identifier: GPL-3.0-or-later
// The probe's channel to the library's process, and its report.
#include "script.h"

#include "channel_protocol.h"

#include "interruption.h"
#include "texts.h"
#include "watchdog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace probe {

// While capture_ is set, a row goes only into that list and is neither printed nor kept in the
// report. Otherwise the table prints it at once unless the output is JSON, and report_.rows always
// keeps it.
void Probe::add(Row row)
{
    if (capture_) {
        capture_->push_back(std::move(row));
        return;
    }
    if (!options_.json)
        text_.row(row);
    report_.rows.push_back(std::move(row));
}

// After the first failed write or flush, nothing more is written, and the first error's text is
// kept for finish to print. Flushing each piece puts the bytes in the file as they come.
void Probe::writeTrace(std::string_view bytes)
{
    if (!options_.traceFile || traceFailed_)
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), options_.traceFile) != bytes.size() ||
        std::fflush(options_.traceFile) != 0) {
        traceFailed_ = true;
        traceError_ = std::strerror(errno);
    }
}

// A line the child answers with, whatever else it says first.
std::string Probe::ask(const std::string& command)
{
    // A failed send means the child is gone. lost ends by throwing Stopped, so ask returns only
    // with an answer.
    if (!child_->send(command))
        lost("", "", "", ChildProcess::Next::ended);
    return reply();
}

std::string Probe::reply()
{
    // The child has childBound() to answer. Each wait is cut to at most interruptionLatency, so a
    // signal is noticed between waits.
    const auto deadline = Clock::now() + childBound();
    for (;;) {
        std::string line;
        const ChildProcess::Next next = child_->next(line, std::min(deadline, Clock::now() + interruptionLatency));
        if (next == ChildProcess::Next::line) {
            answered_ = true;
            // Crash, guard and copy notes are taken in and the wait goes on; only another line
            // counts as the answer.
            if (otherMessage(line))
                continue;
            return line;
        }
        if (next == ChildProcess::Next::timeout && Clock::now() < deadline) {
            checkInterrupted();
            continue;
        }
        // This is reached past the deadline, or when the channel ended or closed. lost throws, so
        // the loop is left only by return or by exception.
        lost("", "", "", next);
    }
}

// What the child may say at any time, between a call's begin and end too.
bool Probe::otherMessage(const std::string& line)
{
    // A crash line with nothing after it is not taken as a note; it falls through and is returned
    // as an ordinary line.
    if (const auto said = protocol::after(line, protocol::crash); said && !said->empty()) {
        crash_ = *said;
        return true;
    }
    // Kept with the calls, after the one it happened in.
    if (const auto said = protocol::after(line, protocol::guard); said && !said->empty()) {
        // The notes wait in guardNotes_ until call sees the next end, which puts them after that
        // call's entry.
        guardNotes_.push_back("# " + std::string(*said));
        return true;
    }
    if (const auto during = protocol::after(line, protocol::copy)) {
        // A copy note that names no call is put down to the last call that began.
        copies_.push_back(during->empty() ? lastCall_ : std::string(*during));
        return true;
    }
    // lost throws, so a closed marker never comes back as false.
    if (line == protocol::closed) // the commands' channel, closed or replaced by the library
        lost("", "", "", ChildProcess::Next::closed);
    return false;
}

CallDone Probe::call(const std::string& id, const std::string& check, const std::string& command)
{
    if (!child_->send(command))
        lost(id, check, command, ChildProcess::Next::ended);
    CallDone done;
    std::string label = command;
    // Until the child says begin, the call has childBound(). A begin moves the deadline to the
    // call's own one, which watchdog::callDeadline takes from the begin's time and the timeout.
    auto deadline = Clock::now() + childBound();
    for (;;) {
        std::string line;
        const ChildProcess::Next next = child_->next(line, std::min(deadline, Clock::now() + interruptionLatency));
        if (next == ChildProcess::Next::timeout && Clock::now() < deadline) {
            checkInterrupted();
            continue;
        }
        // Any line at all counts as the child having answered, even one that lost is called for
        // just below.
        answered_ = answered_ || next == ChildProcess::Next::line;
        if (next != ChildProcess::Next::line)
            lost(id, check, label, next);
        // The closed marker is caught here, before otherMessage, so the row carries this call's id
        // and label. otherMessage's own check would report it with an empty id.
        if (line == protocol::closed)
            lost(id, check, label, ChildProcess::Next::closed);
        if (otherMessage(line))
            continue;
        // Entry times are counted from the first begin the probe saw; firstNs_ at 0 means none
        // yet. A first begin at 5,000,000 ns and a later one at 7,500,000 ns give the later entry
        // 2.5 ms.
        if (const std::optional<protocol::Begin> begun = protocol::readBegin(line)) {
            done.beginNs = begun->ns;
            label = begun->label;
            if (firstNs_ == 0)
                firstNs_ = done.beginNs;
            lastCall_ = label;
            deadline = watchdog::callDeadline(done.beginNs, options_.timeout);
            report_.calls.push_back(ms(nsToMs(done.beginNs - firstNs_)) + " " + label);
        } else if (const std::optional<protocol::End> ended = protocol::readEnd(line)) {
            done.endNs = ended->ns;
            done.heldMs = nsToMs(ended->heldNs);
            // This only tests that some call began before in the whole report, not that this call
            // did.
            if (report_.calls.empty()) // an end with no begin
                lost(id, check, label + " (the child said: " + line.append(")"), ChildProcess::Next::ended);
            std::string& entry = report_.calls.back();
            // A result that does not read as an int32 is stored as 0, while the entry keeps the
            // child's text as it came.
            if (ended->result) {
                done.result = protocol::number<int32_t>(*ended->result).value_or(0);
                entry += " = " + *ended->result;
            }
            // Appended piece by piece: GCC 12 at -O3 reads a temporary's
            // insert as an overlapping copy (-Wrestrict).
            entry += ' ';
            // The held time is written in microseconds with no decimals: 0.25 ms held reads " 250
            // us".
            entry += fixed(done.heldMs * 1000, 0);
            entry += " us";
            // Guard notes seen during this call are listed right after its entry, and then cleared
            // for the next call.
            report_.calls.insert(report_.calls.end(), guardNotes_.begin(), guardNotes_.end());
            guardNotes_.clear();
            return done;
        } else {
            // Any other line is outside the protocol; lost throws with the line quoted in the
            // label.
            lost(id, check, label + " (the child said: " + line.append(")"), ChildProcess::Next::ended);
        }
    }
}

// Ends the child, and the report says where and how it went.
void Probe::lost(const std::string& id, const std::string& check, const std::string& call, ChildProcess::Next next)
{
    const bool hung = next == ChildProcess::Next::timeout;
    // A child that said it crashes ends its channel by dying, and on a busy
    // machine its end can come later than the channel's grace: it is waited
    // for, not named a library that closed its channel.
    const bool closed = next == ChildProcess::Next::closed && crash_.empty();
    // Only a hung child has its shown windows asked for.
    std::vector<std::string> windows = hung ? child_->windowsShown(options_.timeout) : std::vector<std::string>{};
    // This is the grace before the child is ended: none for a hang or a closed channel, 1 s
    // normally, and 3 s when it said it crashes, so its own death can arrive.
    const ChildProcess::Ended ended = child_->finish(hung || closed ? 0ms : crash_.empty() ? 1s : 3s);
    // Between calls the child was waited for as long as it answers itself.
    report_.ending = watchdog::verdict({call, lastCall_, crash_, hung, closed, std::move(windows)}, ended,
                                       call.empty() ? childBound() : options_.timeout);
    // The verdict fills report_.ending, and its message becomes the failing row's detail.
    const Ending& ending = report_.ending;
    // A death between calls (a thread of the library's, say) gets a row of its own.
    if (id.empty())
        add({"process", "the library's process", Status::fail, ending.message, {}});
    else
        add({id, check, Status::fail, ending.message, {}});
    // Every path through lost ends here, and run catches Stopped, so callers never see lost
    // return.
    throw Stopped{};
}

void Probe::noteThreads()
{
    // binary_search needs threadsBefore_ sorted. Threads that were not there before are put down
    // to the library.
    const protocol::Threads seen = protocol::readThreads(ask(std::string(protocol::threads)));
    for (const uint64_t id : seen.threads)
        if (!std::binary_search(threadsBefore_.begin(), threadsBefore_.end(), id))
            libraryThreads_.insert(id);
    // emplace keeps the first call a process id was seen with; a later sighting does not change
    // it.
    for (const uint64_t id : seen.processes)
        libraryProcesses_.emplace(id, lastCall_);
    // Where descendants gives nothing, only the child's own list counts.
    if (const auto descendants = child_->descendants())
        for (const uint64_t id : *descendants)
            libraryProcesses_.emplace(id, lastCall_);
}

void Probe::channelRows()
{
    // With no child started there are no calls, copies or foreign lines to report.
    if (!child_)
        return;
    // The copies write when they are scheduled, so a later call's copy may
    // come first on a busy machine: name the earliest call, not the first line.
    const auto madeAt = [this](const std::string& label) {
        // This is the index of the first entry that ends in a space and then the label. A label
        // that no entry has gets the entry count, so it sorts after every label that was found.
        const auto made = std::find_if(report_.calls.begin(), report_.calls.end(), [&](const std::string& call) {
            return call.size() > label.size() && call.ends_with(label) && call[call.size() - label.size() - 1] == ' ';
        });
        return made - report_.calls.begin();
    };
    // One fail row covers all copies: its detail names the earliest call, and the count goes in
    // the measure.
    if (!copies_.empty())
        add({"fork", "a copy of the library's process", Status::fail,
             "the library forked its process without exec, and the copy returned into the caller (during or after " +
                 *std::min_element(copies_.begin(), copies_.end(),
                                   [&](const auto& a, const auto& b) { return madeAt(a) < madeAt(b); }) +
                 "): a program would go on running twice",
             {{"copies", static_cast<double>(copies_.size())}}});
    if (child_->foreignCount() > 0) {
        std::string quoted;
        // The foreign lines are quoted and joined with commas into the detail.
        for (const std::string& line : child_->foreignLines())
            quoted += (quoted.empty() ? "\"" : ", \"") + line + "\"";
        add({"channel", "the probe's channel", Status::fail,
             std::to_string(child_->foreignCount()) +
                 " lines on it were not the probe's child's own (another process, or the library writing there), "
                 "ignored: " + quoted,
             {{"foreign_lines", static_cast<double>(child_->foreignCount())}}});
    }
}

int Probe::run()
{
    report_.program = options_.program;
    report_.version = options_.version;
    report_.library = options_.library;
    report_.character = options_.character;
    report_.timeoutSeconds = static_cast<double>(options_.timeout.count()) / 1000.0;
    report_.listen = options_.listen == ListenMode::off       ? "off"
                     : options_.listen == ListenMode::desktop ? "desktop"
                     : options_.listen == ListenMode::device  ? "device"
                                                              : "own";
    report_.strict = options_.strict;
    // The header is printed before any row can arrive through add.
    if (!options_.json)
        text_.header();

    ChildProcess::Launch launch;
    launch.program = thisProgram();
    launch.traceChannel = options_.traceFile != nullptr;
    if (options_.listen != ListenMode::off) {
        listener_ = Listener::start(options_.listen, options_.listenDevice, noListener_);
        if (listener_) {
            launch.environment = listener_->environment();
            // What the sink holds before the library exists sets the noise floor.
            int floor = 0;
            // The loudest sample heard before the library's process starts, times four, with 64 at
            // least, becomes the threshold. A silent sink gives 64, and one peaking at 100 gives
            // 400.
            for (const int16_t sample : listener_->heardSince(0).samples)
                floor = std::max(floor, std::abs(int{sample}));
            threshold_ = std::max(64, 4 * floor);
        }
    }
    std::string error;
    child_ = ChildProcess::start(launch, error);
    // Without a child there is nothing to check, but finish still writes the report with this one
    // failing row.
    if (!child_) {
        add({"library", "library", Status::fail, error, {}});
        return finish();
    }
    child_->onTrace = [this](std::string_view bytes) { writeTrace(bytes); };
    // Stopped from lost ends the checks with report_.ending already set, while Interrupted gets
    // its ending from interrupted().
    try {
        if (options_.traceFile)
            ask(protocol::with(protocol::trace, options_.traceFormat == CallTrace::Format::json ? "json" : "text"));
        checkInterrupted();
        choose();
        runChecks();
        child_->send(protocol::quit);
    } catch (const Stopped&) {
    } catch (const Interrupted&) {
        interrupted();
    }
    return finish();
}

void Probe::checkInterrupted() const
{
    if (interruption::requested() != 0)
        throw Interrupted{};
}

void Probe::pauseUntil(Clock::time_point until) const
{
    for (;;) {
        checkInterrupted();
        const auto now = Clock::now();
        if (now >= until)
            return;
        // Sleeping in slices of at most interruptionLatency lets a signal end a pause within that
        // time.
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, interruptionLatency));
    }
}

// The library's process and all it started end now; the report says where
// the probe was and that it did not finish.
void Probe::interrupted()
{
    const int signal = interruption::requested();
    interruptedBy_ = signal;
    (void)child_->finish(0ms);
    report_.ending.kind = Ending::Kind::interrupted;
    report_.ending.call = lastCall_;
    report_.ending.message = std::string("interrupted by ") + interruption::name(signal) +
                             (lastCall_.empty() ? "" : " after " + lastCall_) + ": the report is of the checks so far";
}

int Probe::finish()
{
    // Only a completed run still has a live child, waited for up to 2 s after quit; lost and
    // interrupted already ended theirs.
    if (child_ && report_.ending.kind == Ending::Kind::completed) {
        const ChildProcess::Ended ended = child_->finish(2s);
        (void)ended;
    }
    // Channel rows are added before the counts below, so their failures count toward the exit
    // status.
    channelRows();
    if (child_) {
        report_.libraryOutput = child_->output();
        report_.libraryOutputBytes = child_->outputBytes();
    }
    if (!report_.ending.message.empty())
        std::fprintf(stderr, "%s: %s\n", options_.program.c_str(), report_.ending.message.c_str());
    // An interrupt exits with 128 plus the signal, so SIGINT's 2 gives 130. A hang gives 3. Any
    // other ending that is not completed, or any failed row, gives 1, and so does a warning under
    // --strict.
    report_.exit = report_.ending.kind == Ending::Kind::interrupted ? 128 + interruptedBy_
                   : report_.ending.kind == Ending::Kind::hung ? probe_exit::hung
                   : report_.ending.kind != Ending::Kind::completed || report_.count(Status::fail) > 0 ||
                           (options_.strict && report_.count(Status::warn) > 0)
                       ? probe_exit::failed
                       : probe_exit::passed;
    if (options_.json) {
        const std::string text = jsonReport(report_);
        std::fwrite(text.data(), 1, text.size(), out_);
    } else {
        text_.footer(report_);
    }
    // A report nobody could read is no pass.
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
        std::fprintf(stderr, "%s: cannot write the report: %s\n", options_.program.c_str(), std::strerror(errno));
        return probe_exit::failed;
    }
    if (options_.junitFile) {
        const std::string xml = junitReport(report_);
        if (std::fwrite(xml.data(), 1, xml.size(), options_.junitFile) != xml.size() ||
            std::fflush(options_.junitFile) != 0) {
            std::fprintf(stderr, "%s: cannot write the JUnit report to %s: %s\n", options_.program.c_str(),
                         options_.junitPath.c_str(), std::strerror(errno));
            // A JUnit file that cannot be written turns a pass into a failure, but a worse status
            // such as hung is kept.
            return report_.exit == probe_exit::passed ? probe_exit::failed : report_.exit;
        }
    }
    if (traceFailed_) {
        std::fprintf(stderr, "%s: cannot write the trace to %s: %s\n", options_.program.c_str(), options_.tracePath.c_str(),
                     traceError_.c_str());
        // A broken trace is handled the same way: a pass becomes failed and any other status
        // stands.
        return report_.exit == probe_exit::passed ? probe_exit::failed : report_.exit;
    }
    return report_.exit;
}

} // namespace probe

int runProbe(const ProbeOptions& options, std::FILE* out)
{
    // Signals are caught before the child exists, so an interrupt during its start is already seen
    // as a request.
    probe::interruption::catchSignals();
    int status = 0;
    {
        // Gone before the signals are let go: its listener's folder with it.
        probe::Probe probe(options, out);
        status = probe.run();
    }
    // The handlers are released only once the probe's destructor has run.
    probe::interruption::release();
    return status;
}
