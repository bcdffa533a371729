#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the probe's test files share: the programs and libraries they are
given on the command line, running the probe with no display, and reading
its table and its JSON report (each checked against probe/report.schema.json).

    SUITE_test.py PROGRAM RECORDER_DIR FIXTURES_DIR [unittest arguments]
"""
import json
import os
import re
import subprocess
import sys
import time
import unittest

import jsonschema

PROGRAM, RECORDER_DIR, FIXTURES_DIR = sys.argv[1:4]
RECORDER = os.path.join(RECORDER_DIR, "libtarvw.so")
WITHOUT_SETPITCH = os.path.join(RECORDER_DIR, "without-TARV_SetPitch", "libtarvw.so")
BUNDLED = os.path.realpath(os.path.join(os.path.dirname(PROGRAM), "..", "lib", "tarvw-check", "libtarvw.so"))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "probe", "report.schema.json")) as f:
    SCHEMA = json.load(f)
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)


def fixture(name):
    return os.path.join(FIXTURES_DIR, name, "libtarvw.so")


def entry_points(window_calls):
    """The entry points of tarvw_entries.h, in its order, that the window
    calls (or that only checks of the library call)."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tarvw", "tarvw_entries.h")
    entry = re.compile(r"^TARVW_ENTRY\([^,]+, *(\w+), *\(.*?\), *\(.*?\), *([01]),")
    with open(path) as f:
        found = [entry.match(line) for line in f if line.startswith("TARVW_ENTRY(")]
    if not found or not all(found):
        raise SystemExit(f"{path}: a TARVW_ENTRY line this test cannot read")
    return [f"TARV_{m[1]}" for m in found if (m[2] == "1") == window_calls]


ENTRY_POINTS = entry_points(window_calls=True)
OPTIONAL_ENTRY_POINTS = entry_points(window_calls=False)
LISTEN_IDS = ["listen.speaks", "listen.delay", "listen.voiced", "listen.long", "listen.stop", "listen.volume",
              "listen.volume_zero", "listen.speed", "listen.pitch", "listen.other_character", "listen.characters",
              "listen.clipping"]


def headless_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH", "PULSE_SERVER")}
    env.update(extra)
    return env


def probe(*args, env=None, limit=60):
    """Runs the probe; returns (status, stdout, stderr, seconds taken)."""
    start = time.monotonic()
    done = subprocess.run([PROGRAM, "--probe", *args], env=env or headless_env(), capture_output=True,
                          text=True, timeout=limit)
    return done.returncode, done.stdout, done.stderr, time.monotonic() - start


def report_of(out):
    """The one JSON object out holds, checked against the schema."""
    report = json.loads(out)
    VALIDATOR.validate(report)
    return report


def rows(table):
    """The table's rows by check: {check: (status, detail)}."""
    found = {}
    for line in table.splitlines()[1:]:
        match = re.match(r"^(.*?)\s{2,}(ok|info|warn|FAIL)\s+(.*)$", line)
        if match:
            found[match.group(1)] = (match.group(2), match.group(3))
    return found


def json_rows(report):
    return {row["id"]: row for row in report["rows"]}


def main():
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])
