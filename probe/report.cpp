// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include "probe.h"
#include "utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace probe {

} // namespace probe

std::FILE* openProbeFile(const std::string& path, std::string& reason)
{
#ifdef _WIN32
    std::FILE* file = std::fopen(path.c_str(), "wb");
#else
    // The "e" flag, a glibc extension, opens the file close-on-exec, so the library's child
    // process does not inherit it. Windows' mode takes no such flag and opens the file in binary
    // instead.
    std::FILE* file = std::fopen(path.c_str(), "we");
#endif
    if (!file)
        reason = std::strerror(errno);
    return file;
}

namespace probe {

bool skippedRow(const Row& row)
{
    // A row counts as skipped only if it is info and its detail starts with one of these two
    // phrases; the JSON and JUnit counts both rest on this.
    return row.status == Status::info && (row.detail.starts_with("skipped") || row.detail.starts_with("not listened to"));
}

int countSkipped(const Report& report)
{
    return static_cast<int>(std::count_if(report.rows.begin(), report.rows.end(), skippedRow));
}

int Report::count(Status status) const
{
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const Row& r) { return r.status == status; }));
}

const char* statusName(Status status)
{
    switch (status) {
    case Status::ok: return "ok";
    case Status::info: return "info";
    case Status::warn: return "warn";
    case Status::fail: return "fail";
    }
    // This is reached only for a value outside the enum's four, which is named fail.
    return "fail";
}

std::string fixed(double value, int decimals)
{
    char text[64];
    // to_chars writes in fixed notation with the given decimals and no locale, so fixed(250.0, 0)
    // gives "250".
    const auto done = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, done.ptr);
}

namespace {

// Wide enough for the longest check's name, so the columns stay put while
// rows arrive one by one.
constexpr int checkWidth = 40;

const char* endingName(Ending::Kind kind)
{
    switch (kind) {
    case Ending::Kind::completed: return "completed";
    case Ending::Kind::crashed: return "crashed";
    case Ending::Kind::exited: return "exited";
    case Ending::Kind::hung: return "hung";
    case Ending::Kind::lost: return "lost";
    case Ending::Kind::interrupted: return "interrupted";
    }
    return "lost";
}

} // namespace

void TextReport::header() { std::fprintf(out_, "%-*s  %-6s %s\n", checkWidth, "check", "status", "detail"); }

void TextReport::row(const Row& row)
{
    // Only a failure is written in capitals, so it stands out in the column.
    const char* word = row.status == Status::fail ? "FAIL" : statusName(row.status);
    std::fprintf(out_, "%-*s  %-6s %s\n", checkWidth, row.check.c_str(), word, row.detail.c_str());
    // Each row is flushed as it comes, so the table grows while the checks run.
    std::fflush(out_);
}

void TextReport::footer(const Report& report)
{
    // The calls are listed only when the run did not complete, to show where it stopped.
    if (report.ending.kind != Ending::Kind::completed) {
        std::fprintf(out_, "calls made:\n");
        for (const std::string& line : report.calls)
            std::fprintf(out_, "  %s\n", line.c_str());
    }
    if (report.libraryOutputBytes > 0) {
        std::fprintf(out_, "the library's own output (%s of %llu bytes):\n",
                     report.libraryOutput.size() == report.libraryOutputBytes ? "all" : "the last",
                     static_cast<unsigned long long>(report.libraryOutputBytes));
        std::string text = report.libraryOutput;
        // With a newline at the end, find always finds one, so end is never npos and each line
        // gets its own "  | " prefix.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            std::fprintf(out_, "  | %s\n", text.substr(at, end - at).c_str());
            at = end + 1;
        }
    }
    std::fprintf(out_, "exit %d: %d failed, %d warnings%s%s%s\n", report.exit, report.count(Status::fail),
                 report.count(Status::warn), report.strict ? " (--strict: a warning fails)" : "",
                 report.ending.message.empty() ? "" : "; ", report.ending.message.c_str());
    std::fflush(out_);
}

std::string jsonReport(const Report& report)
{
    using nlohmann::ordered_json;
    // Measures that are missing or not finite are written as null, since JSON has no NaN or
    // infinity.
    ordered_json rows = ordered_json::array();
    for (const Row& row : report.rows) {
        ordered_json measures = ordered_json::object();
        for (const Measure& measure : row.measures) {
            // Three decimals are all a report has; JSON gets what the table shows.
            if (measure.value && std::isfinite(*measure.value))
                measures[measure.name] = std::round(*measure.value * 1000) / 1000;
            else
                measures[measure.name] = nullptr;
        }
        rows.push_back({{"id", row.id},
                        {"check", row.check},
                        {"status", statusName(row.status)},
                        {"detail", row.detail},
                        {"measures", measures}});
    }
    // The ending's other fields are written only when set; kind is always there.
    ordered_json ending = {{"kind", endingName(report.ending.kind)}};
    if (!report.ending.call.empty())
        ending["call"] = report.ending.call;
    if (report.ending.status)
        ending["status"] = *report.ending.status;
    if (!report.ending.signal.empty())
        ending["signal"] = report.ending.signal;
    if (!report.ending.message.empty())
        ending["message"] = report.ending.message;
    // schema marks the layout of this object, and handle is always written as 0.
    ordered_json object = {
        {"schema", 1},
        {"program", report.program},
        {"version", report.version},
        {"library", report.library},
        {"bytes", report.bytes ? ordered_json(*report.bytes) : ordered_json(nullptr)},
        {"handle", 0},
        {"character", report.character},
        {"timeout_s", report.timeoutSeconds},
        {"listen", report.listen},
        {"strict", report.strict},
        {"rows", rows},
        {"failures", report.count(Status::fail)},
        {"warnings", report.count(Status::warn)},
        {"skipped", countSkipped(report)},
        {"ending", ending},
        {"calls", report.calls},
        {"library_output", {{"text", report.libraryOutput}, {"bytes", report.libraryOutputBytes}}},
        {"exit", report.exit},
    };
    // Whatever bytes the library wrote, the report stays valid UTF-8.
    return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

namespace {

// Text as XML 1.0 takes it: markup escaped, and what it cannot hold at all
// (control characters, bytes that are not UTF-8) as U+FFFD, whatever the
// library wrote.
std::string xmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        // utf8::next gives the code point, whether its bytes were well-formed, and how many bytes
        // it used.
        const utf8::Character character = utf8::next(text, at);
        const char32_t code = character.code;
        // XML 1.0's characters: tab, the line ends, and from U+0020 all but
        // the surrogates (never well-formed) and U+FFFE and U+FFFF.
        const bool xmlCharacter = code >= 0x20 ? code != 0xFFFE && code != 0xFFFF
                                               : code == '\t' || code == '\n' || code == '\r';
        if (!character.wellFormed || !xmlCharacter) {
            out += "\xef\xbf\xbd";
            at += character.bytes;
            continue;
        }
        // A multi-byte character needs no escaping and is copied byte for byte; only ASCII is
        // checked below.
        if (character.bytes > 1) {
            out.append(text.substr(at, character.bytes));
            at += character.bytes;
            continue;
        }
        // Double quotes are escaped because every attribute here is double-quoted; an apostrophe
        // passes through as is.
        switch (text[at]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break; // kept in attributes too
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += text[at];
        }
        ++at;
    }
    return out;
}

} // namespace

std::string junitReport(const Report& report)
{
    const int warnings = report.count(Status::warn);
    // Under --strict, warnings count as failures: 2 failed and 3 warned rows give failures="5".
    const int failures = report.count(Status::fail) + (report.strict ? warnings : 0);
    const int skipped = countSkipped(report);
    // The same counts go on both testsuites and testsuite; errors is always 0.
    const std::string counts = "tests=\"" + std::to_string(report.rows.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"0\" skipped=\"" + std::to_string(skipped) +
                               "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"" + xmlText(report.program) + "\" " + counts + ">\n";
    xml += "  <testsuite name=\"" + xmlText(report.program + " " + report.library) + "\" " + counts + ">\n";
    xml += "    <properties>\n";
    const std::pair<const char*, std::string> properties[] = {
        {"library", report.library}, {"version", report.version},  {"character", std::to_string(report.character)},
        {"listen", report.listen},   {"strict", report.strict ? "true" : "false"},
        {"ending", report.ending.message.empty() ? "completed" : report.ending.message},
        {"exit", std::to_string(report.exit)}};
    for (const auto& [name, value] : properties)
        xml += "      <property name=\"" + std::string(name) + "\" value=\"" + xmlText(value) + "\"/>\n";
    xml += "    </properties>\n";
    for (const Row& row : report.rows) {
        // The group is the id up to its first dot, or the whole id when it has none. An id "x.y"
        // gets the classname program + ".x".
        const std::string group = row.id.substr(0, row.id.find('.'));
        xml += "    <testcase name=\"" + xmlText(row.id) + "\" classname=\"" + xmlText(report.program + "." + group) + "\">\n";
        const std::string said = xmlText(row.check + ": " + row.detail);
        // A failure, or a warning under --strict, becomes a failure element, and a skipped row
        // becomes a skipped element.
        if (row.status == Status::fail)
            xml += "      <failure type=\"fail\" message=\"" + xmlText(row.detail) + "\">" + said + "</failure>\n";
        else if (row.status == Status::warn && report.strict)
            xml += "      <failure type=\"warning\" message=\"" + xmlText("warning (--strict): " + row.detail) +
                   "\">" + said + "</failure>\n";
        else if (skippedRow(row))
            xml += "      <skipped message=\"" + xmlText(row.detail) + "\"/>\n";
        // A warning's text always goes into system-out, marked as a warning, even when strict also
        // made it a failure. Failed and skipped rows carry their text only in their own element.
        if (row.status == Status::warn)
            xml += "      <system-out>warning: " + said + "</system-out>\n";
        else if (row.status != Status::fail && !skippedRow(row))
            xml += "      <system-out>" + said + "</system-out>\n";
        xml += "    </testcase>\n";
    }
    // The library's output goes into one system-out at the suite level, after every test case.
    if (report.libraryOutputBytes > 0)
        xml += "    <system-out>" + xmlText("the library's own output:\n" + report.libraryOutput) + "</system-out>\n";
    xml += "  </testsuite>\n</testsuites>\n";
    return xml;
}

} // namespace probe
