// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace probe {

enum class Status { ok, info, warn, fail };

// A number with its unit in its name (first_sound_ms, level_db, ...); no
// value where it could not be measured.
struct Measure {
    std::string name;
    std::optional<double> value;
};

struct Row {
    std::string id;    // stable, for programs: "open", "set_get.volume.0"
    std::string check; // for people: "TARV_Open(0)"
    Status status = Status::info;
    std::string detail;
    std::vector<Measure> measures;
};

// How the library's process ended, when it did not end as asked.
struct Ending {
    enum class Kind { completed, crashed, exited, hung, lost, interrupted };
    Kind kind = Kind::completed;
    std::string call;    // the call in flight
    std::string message; // the sentence the report gives
    std::optional<int> status;
    std::string signal;
};

struct Report {
    std::string program;
    std::string version;
    std::string library; // as loaded, or as asked for when it was not
    std::optional<uint64_t> bytes;
    int character = 0;
    double timeoutSeconds = 10;
    std::string listen;
    bool strict = false;
    std::vector<Row> rows;
    Ending ending;
    std::vector<std::string> calls;  // one line a call made, in order
    std::string libraryOutput;       // the last of what it wrote to stdout and stderr
    uint64_t libraryOutputBytes = 0; // all it wrote
    int exit = 0;

    int count(Status status) const;
};

const char* statusName(Status status); // as JSON has it
// Numbers in reports never follow the locale: a German one would write 0,256.
std::string fixed(double value, int decimals = 3);

// The table, a row at a time, so that each shows as soon as its check ends.
class TextReport {
public:
    explicit TextReport(std::FILE* out) : out_(out) {}
    void header();
    void row(const Row& row);
    void footer(const Report& report);

private:
    std::FILE* out_;
};

// The whole report as one JSON object, ended by a newline.
std::string jsonReport(const Report& report);

// A row for a check that did not run: left out by an option, or with
// nothing to run on (an entry point missing, no listening).
bool skippedRow(const Row& row);
int countSkipped(const Report& report);

// The report as JUnit XML, as CI systems read it: a test case per row,
// its id the name; a failure with the reason; a skipped check skipped; a
// warning a failure of type "warning" under --strict, else said in the
// case's system-out.
std::string junitReport(const Report& report);

} // namespace probe
