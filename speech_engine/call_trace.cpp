// SPDX-License-Identifier: GPL-3.0-or-later
#include "call_trace.h"

#include "call_trace_platform.h"
#include "code_page_932.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Set while the program starts up, on its main thread.
const Clock::time_point programStart = Clock::now();
const std::thread::id mainThread = std::this_thread::get_id();

void appendNumber(std::string& line, uint64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, result.ptr);
}

void appendNumber(std::string& line, int32_t value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, result.ptr);
}

// Escaped as JSON wants it, which also keeps a text line on one line.
void appendQuoted(std::string& line, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    line.reserve(line.size() + text.size() + 2);
    line += '"';
    size_t plain = 0; // start of the run of bytes that need no escape
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        line.append(text, plain, at - plain);
        plain = at + 1;
        if (byte == '"' || byte == '\\') {
            line += '\\';
            line += static_cast<char>(byte);
        } else {
            line += "\\u00";
            line += hex[byte >> 4];
            line += hex[byte & 0xf];
        }
    }
    line.append(text, plain, std::string::npos);
    line += '"';
}

void appendHex(std::string& line, const char* bytes, size_t size)
{
    static constexpr char hex[] = "0123456789abcdef";
    if (size == 0)
        return;
    const size_t at = line.size();
    line.resize(at + size * 3 - 1, ' ');
    char* out = line.data() + at;
    for (size_t i = 0; i < size; ++i, out += 3) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out[0] = hex[byte >> 4];
        out[1] = hex[byte & 0xf];
    }
}

// How many of size bytes to show under limit, without cutting a character.
size_t shownBytes(const char* bytes, size_t size, size_t limit)
{
    if (size <= limit)
        return size;
    size_t at = 0;
    while (at < limit) {
        const size_t width = code_page_932::isLeadByte(static_cast<unsigned char>(bytes[at])) ? 2 : 1;
        if (at + width > limit)
            break;
        at += width;
    }
    return at;
}

std::string thread()
{
    if (std::this_thread::get_id() == mainThread)
        return "main";
    std::string name;
    appendNumber(name, call_trace_platform::threadNumber());
    return name;
}

// Milliseconds with three decimals, from a count of µs.
void appendMilliseconds(std::string& line, uint64_t micros)
{
    appendNumber(line, micros / 1000);
    line += '.';
    const auto fraction = static_cast<unsigned>(micros % 1000);
    line += static_cast<char>('0' + fraction / 100);
    line += static_cast<char>('0' + fraction / 10 % 10);
    line += static_cast<char>('0' + fraction % 10);
}

uint64_t microsBetween(Clock::time_point from, Clock::time_point to)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    return micros > 0 ? static_cast<uint64_t>(micros) : 0;
}

// One argument as a line shows it: for a text, how much of it and what
// those bytes read as.
struct Shown {
    const CallTrace::Argument* argument = nullptr;
    size_t size = 0;       // the whole text, in bytes
    size_t shown = 0;      // of them shown
    std::string_view text; // the shown bytes, decoded
};

// The arguments, each as Format writes it, between its separators.
template <class Format>
void appendArguments(std::string& line, std::span<const Shown> arguments)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const Shown& a = arguments[i];
        if (i != 0)
            line += Format::separator;
        if (!a.argument->isText) {
            appendNumber(line, a.argument->number);
        } else if (!a.argument->text) {
            line += Format::null;
        } else {
            line.reserve(line.size() + a.shown * 3 + a.text.size() + 64);
            Format::text(line, a);
        }
    }
}

// A line's start is written before the library is called, its end when the
// call returns: each format says both, and a note.
struct TextFormat {
    static constexpr std::string_view separator = ", ";
    static constexpr std::string_view null = "NULL";
    static void text(std::string& line, const Shown& a)
    {
        line += '<';
        appendHex(line, a.argument->text, a.shown);
        line += a.shown < a.size ? " ...> " : "> ";
        appendQuoted(line, a.text);
        if (a.shown < a.size) {
            line += " (";
            appendNumber(line, static_cast<uint64_t>(a.size));
            line += " bytes)";
        }
    }
    static void head(std::string& line, uint64_t micros, std::string_view thread, const char* entry,
                     std::span<const Shown> arguments)
    {
        appendMilliseconds(line, micros);
        line += ' ';
        line += thread;
        line += ' ';
        line += entry;
        line += '(';
        appendArguments<TextFormat>(line, arguments);
        line += ')';
    }
    static std::string end(std::optional<int32_t> result, uint64_t micros, bool slow)
    {
        std::string tail;
        if (result) {
            tail += " = ";
            appendNumber(tail, *result);
        }
        tail += ' ';
        appendNumber(tail, micros);
        tail += slow ? " us SLOW\n" : " us\n";
        return tail;
    }
    static std::string missing() { return " missing\n"; }
    static void note(std::string& line, uint64_t micros, std::string_view thread, std::string_view text)
    {
        appendMilliseconds(line, micros);
        line += ' ';
        line += thread;
        line += " # ";
        line += text;
        line += '\n';
    }
};

// JSON Lines: one object a line, with the text form's fields.
struct JsonFormat {
    static constexpr std::string_view separator = ",";
    static constexpr std::string_view null = "null";
    static void text(std::string& line, const Shown& a)
    {
        line += "{\"bytes\":";
        appendNumber(line, static_cast<uint64_t>(a.size));
        line += ",\"hex\":\"";
        appendHex(line, a.argument->text, a.shown);
        line += "\",\"text\":";
        appendQuoted(line, a.text);
        line += '}';
    }
    static void head(std::string& line, uint64_t micros, std::string_view thread, const char* entry,
                     std::span<const Shown> arguments)
    {
        line += "{\"ms\":";
        appendMilliseconds(line, micros);
        line += ",\"thread\":";
        appendQuoted(line, thread);
        line += ",\"entry\":\"";
        line += entry;
        line += "\",\"args\":[";
        appendArguments<JsonFormat>(line, arguments);
        line += ']';
    }
    static std::string end(std::optional<int32_t> result, uint64_t micros, bool slow)
    {
        std::string tail;
        if (result) {
            tail += ",\"result\":";
            appendNumber(tail, *result);
        }
        tail += ",\"us\":";
        appendNumber(tail, micros);
        tail += slow ? ",\"slow\":true}\n" : ",\"slow\":false}\n";
        return tail;
    }
    static std::string missing() { return ",\"missing\":true}\n"; }
    static void note(std::string& line, uint64_t micros, std::string_view thread, std::string_view text)
    {
        line += "{\"ms\":";
        appendMilliseconds(line, micros);
        line += ",\"thread\":";
        appendQuoted(line, thread);
        line += ",\"note\":";
        appendQuoted(line, text);
        line += "}\n";
    }
};

// visit(TextFormat{}) or visit(JsonFormat{}), as format says.
template <class Visit>
auto inFormat(CallTrace::Format format, Visit visit)
{
    return format == CallTrace::Format::json ? visit(JsonFormat{}) : visit(TextFormat{});
}

} // namespace

std::string CallTrace::quoted(std::string_view text)
{
    std::string out;
    appendQuoted(out, text);
    return out;
}

CallTrace::CallTrace() = default;
CallTrace::~CallTrace() = default;

void CallTrace::addOutput(std::FILE* file, Format format, size_t textLimit, std::string name)
{
    if (name.empty())
        name = call_trace_platform::fileName(file);
    const std::lock_guard lock(mutex_);
    outputs_.push_back({file, format, textLimit, std::move(name)});
}

void CallTrace::keepInMemory(size_t textLimit)
{
    const std::lock_guard lock(mutex_);
    outputs_.push_back({nullptr, Format::text, textLimit});
}

std::string CallTrace::kept()
{
    const std::lock_guard lock(memoryMutex_);
    return memory_;
}

void CallTrace::write(Output& output, const std::string& piece)
{
    if (!output.file) {
        const std::lock_guard lock(memoryMutex_);
        memory_ += piece;
        return;
    }
    if (output.broken)
        return;
    errno = 0;
    if (std::fwrite(piece.data(), 1, piece.size(), output.file) == piece.size() && std::fflush(output.file) == 0)
        return;
    // Nothing more goes to it: a line cut short stays the last one, and a
    // reader that went away is not written to at every call.
    output.broken = true;
    const int reason = errno;
    if (!failed()) {
        failure_ = output.name + ": " + (reason ? std::strerror(reason) : "write error");
        failed_.store(true, std::memory_order_release);
    }
}

CallTrace::Call CallTrace::begin(const char* entry, std::span<const Argument> arguments)
{
    const Call call{entry, Clock::now(), 0};
    const std::string threadName = thread();
    const std::lock_guard lock(mutex_);
    Pending pending{nextSerial_++, {}};

    // The text is decoded once, as far as the widest output shows it.
    size_t widest = 0;
    for (const Output& output : outputs_)
        widest = std::max(widest, output.textLimit);
    std::vector<std::string> decoded(arguments.size());
    std::vector<Shown> widestShown(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        const Argument& argument = arguments[i];
        widestShown[i].argument = &argument;
        if (!argument.isText || !argument.text)
            continue;
        widestShown[i].size = std::strlen(argument.text);
        widestShown[i].shown = shownBytes(argument.text, widestShown[i].size, widest);
        decoded[i] = decode(argument.text, widestShown[i].shown);
        widestShown[i].text = decoded[i];
    }

    const uint64_t startMicros = microsBetween(programStart, call.start);
    std::vector<Shown> ownShown;
    std::vector<std::string> ownDecoded(arguments.size());
    for (const Output& output : outputs_) {
        // An output narrower than the widest decodes its own part.
        std::span<const Shown> shown = widestShown;
        if (output.textLimit < widest) {
            ownShown = widestShown;
            for (size_t i = 0; i < ownShown.size(); ++i) {
                Shown& own = ownShown[i];
                const size_t part = own.argument->text ? shownBytes(own.argument->text, own.size, output.textLimit) : 0;
                if (part == own.shown)
                    continue;
                own.shown = part;
                ownDecoded[i] = decode(own.argument->text, part);
                own.text = ownDecoded[i];
            }
            shown = ownShown;
        }
        std::string head = spareLine();
        inFormat(output.format, [&](auto format) { format.head(head, startMicros, threadName, entry, shown); });
        pending.heads.push_back(std::move(head));
    }

    // Another thread's call still under way keeps its line open; end that
    // line here, and it is written again in full when its call returns.
    if (openLine_ != 0) {
        for (Output& output : outputs_)
            write(output, "\n");
    }
    for (size_t i = 0; i < outputs_.size(); ++i)
        write(outputs_[i], pending.heads[i]);
    openLine_ = pending.serial;
    Call begun = call;
    begun.serial = pending.serial;
    pending_.push_back(std::move(pending));
    // The call's time is the library's alone, not the trace's own writing.
    begun.start = Clock::now();
    return begun;
}

std::string CallTrace::spareLine()
{
    // A line's start from a spare one: a long text's line then finds its
    // memory ready instead of faulting fresh pages in every call.
    std::string line;
    if (!spare_.empty()) {
        line = std::move(spare_.back());
        spare_.pop_back();
        line.clear();
    }
    line.reserve(96);
    return line;
}

std::string CallTrace::decode(const char* bytes, size_t size)
{
    if (!decoder_)
        decoder_ = std::make_unique<code_page_932::Decoder>();
    std::string text;
    decoder_->decode(std::string_view(bytes, size), code_page_932::Invalid::replace, true, text);
    return text;
}

template <class Tail>
void CallTrace::finish(const Call& call, const Tail& tail)
{
    const auto pending =
        std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.serial == call.serial; });
    if (pending == pending_.end())
        return;
    const bool cut = openLine_ != call.serial;
    for (size_t i = 0; i < outputs_.size() && i < pending->heads.size(); ++i) {
        // Another call's line is open: end it; it is written again in full
        // when that call returns.
        if (cut && openLine_ != 0)
            write(outputs_[i], "\n");
        write(outputs_[i], cut ? pending->heads[i] + tail(outputs_[i].format) : tail(outputs_[i].format));
    }
    openLine_ = 0;
    for (std::string& head : pending->heads)
        if (spare_.size() < 4)
            spare_.push_back(std::move(head));
    pending_.erase(pending);
}

void CallTrace::end(const Call& call, std::optional<int32_t> result)
{
    const uint64_t micros = microsBetween(call.start, Clock::now());
    const bool wasSlow = std::chrono::microseconds(micros) > slow;
    const std::lock_guard lock(mutex_);
    lastMicros_ = micros;
    finish(call, [&](Format format) { return inFormat(format, [&](auto f) { return f.end(result, micros, wasSlow); }); });
}

void CallTrace::missing(const Call& call)
{
    const std::lock_guard lock(mutex_);
    finish(call, [](Format format) { return inFormat(format, [](auto f) { return f.missing(); }); });
}

void CallTrace::note(const std::string& text)
{
    const uint64_t micros = microsBetween(programStart, Clock::now());
    const std::string threadName = thread();
    const std::lock_guard lock(mutex_);
    for (Output& output : outputs_) {
        std::string line;
        if (openLine_ != 0)
            line += '\n';
        inFormat(output.format, [&](auto format) { format.note(line, micros, threadName, text); });
        write(output, line);
    }
    // An open call's line, cut here, is written again in full when it ends.
    openLine_ = 0;
}

std::chrono::microseconds CallTrace::lastDuration()
{
    const std::lock_guard lock(mutex_);
    return std::chrono::microseconds(lastMicros_);
}

std::FILE* CallTrace::openFile(const std::string& path, std::string& reason)
{
    if (path == "-")
        return stderr;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        reason = std::strerror(errno);
    return file;
}

void CallTrace::close(std::FILE* file)
{
    if (file && file != stderr)
        std::fclose(file);
}
