// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace probe {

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
    return "fail";
}

std::string fixed(double value, int decimals)
{
    char text[64];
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
    }
    return "lost";
}

} // namespace

void TextReport::header() { std::fprintf(out_, "%-*s  %-6s %s\n", checkWidth, "check", "status", "detail"); }

void TextReport::row(const Row& row)
{
    const char* word = row.status == Status::fail ? "FAIL" : statusName(row.status);
    std::fprintf(out_, "%-*s  %-6s %s\n", checkWidth, row.check.c_str(), word, row.detail.c_str());
    std::fflush(out_);
}

void TextReport::footer(const Report& report)
{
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
    ordered_json ending = {{"kind", endingName(report.ending.kind)}};
    if (!report.ending.call.empty())
        ending["call"] = report.ending.call;
    if (report.ending.status)
        ending["status"] = *report.ending.status;
    if (!report.ending.signal.empty())
        ending["signal"] = report.ending.signal;
    if (!report.ending.message.empty())
        ending["message"] = report.ending.message;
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
        {"ending", ending},
        {"calls", report.calls},
        {"library_output", {{"text", report.libraryOutput}, {"bytes", report.libraryOutputBytes}}},
        {"exit", report.exit},
    };
    // Whatever bytes the library wrote, the report stays valid UTF-8.
    return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

} // namespace probe
