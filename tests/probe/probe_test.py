#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvw-check --probe, the real program, over real libraries: the recorder,
hostile fixtures and the bundled espeak-ng library. No display is given to
any of them. Every JSON report is checked against probe/report.schema.json.

    probe_test.py PROGRAM RECORDER_DIR FIXTURES_DIR [unittest arguments]
"""
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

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


class ProbeOfFixtures(unittest.TestCase):
    def test_a_library_with_every_entry_point_passes(self):
        status, out, err, _ = probe("--library", RECORDER, "--listen", "off")
        self.assertEqual(status, 0, out + err)
        table = rows(out)
        self.assertEqual(table["library"][0], "ok")
        self.assertIn(os.path.realpath(RECORDER), table["library"][1])
        self.assertIn(f"{os.path.getsize(RECORDER)} bytes", table["library"][1])
        for entry in ENTRY_POINTS:
            self.assertEqual(table[f"entry point {entry}"], ("ok", "present"), entry)
        self.assertEqual(table["entry point TARV_GetNotifyStatus"], ("ok", "present (optional)"))
        self.assertRegex(table["TARV_Open(0)"][1], r"^= 1 in [0-9]+\.[0-9]{3} ms$")
        # The recorder reports fixed values: a Set is not read back, and
        # that is a warning, never a failure.
        self.assertEqual(table["TARV_GetSpeed(1)"], ("info", "= 16384"))
        self.assertEqual(table["set then get pitch, character 1"], ("warn", "set 22000, got 16384"))
        self.assertEqual(table["TARV_Close()"][0], "ok")
        self.assertEqual(table["threads started by the library"], ("ok", "none seen"))
        self.assertEqual(table["processes started by the library"], ("ok", "none seen"))
        self.assertEqual(table["listen: speaks"], ("info", "not listened to (--listen off)"))
        self.assertRegex(out.splitlines()[-1], r"^exit 0: 0 failed, [0-9]+ warnings$")
        # What the library wrote is kept apart: the recorder writes nothing.
        self.assertNotIn("the library's own output", out)

    def test_the_library_is_found_as_the_window_finds_it(self):
        status, out, err, _ = probe("--json", "--listen", "off", env=headless_env(LD_LIBRARY_PATH=RECORDER_DIR))
        self.assertEqual(status, 0, out + err)
        self.assertEqual(report_of(out)["library"], os.path.realpath(RECORDER))

    def test_a_missing_entry_point_fails_and_is_named(self):
        status, out, err, _ = probe("--library", WITHOUT_SETPITCH, "--listen", "off")
        self.assertEqual(status, 1, out + err)
        table = rows(out)
        self.assertEqual(table["entry point TARV_SetPitch"], ("FAIL", "missing"))
        self.assertEqual(table["entry point TARV_SetSpeed"], ("ok", "present"))
        for chr in (0, 1):
            self.assertEqual(table[f"set then get pitch, character {chr}"],
                             ("info", "skipped: TARV_SetPitch is missing"))
        self.assertRegex(out.splitlines()[-1], r"^exit 1: 1 failed, ")

    def test_a_library_that_cannot_be_loaded_fails_naming_the_file(self):
        with tempfile.TemporaryDirectory() as folder:
            broken = os.path.join(folder, "libtarvw.so")
            with open(broken, "w") as f:
                f.write("not a library\n")
            status, out, err, _ = probe("--library", broken, "--listen", "off")
            status_json, out_json, _, _ = probe("--library", broken, "--listen", "off", "--json")
        self.assertEqual(status, 1, out + err)
        self.assertEqual(rows(out)["library"][0], "FAIL")
        self.assertIn(broken + ":", rows(out)["library"][1])
        report = report_of(out_json)
        self.assertEqual((status_json, report["exit"], report["library"]), (1, 1, broken))
        self.assertEqual([row["id"] for row in report["rows"]], ["library"])

    def test_a_speech_that_blocks_is_flagged(self):
        status, out, err, _ = probe("--library", fixture("speech_blocks"), "--json", "--listen", "off")
        self.assertEqual(status, 0, out + err)
        report = report_of(out)
        for id, size in (("speech.short", 10), ("speech.long", 200000)):
            row = json_rows(report)[id]
            self.assertEqual(row["status"], "warn")
            self.assertGreaterEqual(row["measures"]["ms"], 1000)
            self.assertEqual(row["measures"]["bytes"], size)
            self.assertTrue(row["detail"].startswith("SLOW: held the caller "), row["detail"])
        # Other calls return at once and are not flagged.
        self.assertFalse(json_rows(report)["stop"]["detail"].startswith("SLOW"))

    def test_the_character_that_speaks_can_be_chosen(self):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "trace")
            status, out, err, _ = probe("--library", RECORDER, "--character", "1", "--trace", trace,
                                        "--listen", "off")
            with open(trace, encoding="utf-8") as f:
                lines = f.read().splitlines()
        self.assertEqual(status, 0, out + err)
        self.assertIn("TARV_Speech(1, short text)", rows(out))
        speeches = [line for line in lines if " TARV_Speech(" in line]
        self.assertEqual(len(speeches), 2)
        self.assertRegex(speeches[0], r' main TARV_Speech\(1, <82 b1 82 f1 82 c9 82 bf 82 cd> "こんにちは"\) [0-9]+ us( SLOW)?$')
        # The trace file gets the whole of the long text.
        self.assertIn("あいうえおかきくけこ" * 10000, speeches[1])
        self.assertTrue(lines[0].split()[2].startswith("TARV_Open(0)"), lines[0])
        self.assertTrue(lines[-1].split()[2].startswith("TARV_Close()"), lines[-1])

    def test_the_trace_can_be_json_lines(self):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "trace")
            status, out, err, _ = probe("--library", RECORDER, "--trace", trace, "--trace-format", "json",
                                        "--listen", "off")
            with open(trace, encoding="utf-8") as f:
                lines = [json.loads(line) for line in f]
        self.assertEqual(status, 0, out + err)
        self.assertEqual(lines[0]["entry"], "TARV_Open")
        self.assertEqual(lines[-1]["entry"], "TARV_Close")

    def test_a_hung_close_ends_the_probe_with_status_3(self):
        for args in ([], ["--json"]):
            with self.subTest(args=args):
                status, out, err, took = probe("--library", fixture("close_hangs"), "--timeout", "1",
                                               "--listen", "off", *args)
                self.assertEqual(status, 3, out + err)
                self.assertLess(took, 10)
                self.assertIn("tarvw-check: TARV_Close() did not return within 1 s", err)
                if args:
                    report = report_of(out)
                    self.assertEqual(report["ending"], {"kind": "hung", "call": "TARV_Close()",
                                                        "message": "TARV_Close() did not return within 1 s"})
                    self.assertEqual(report["exit"], 3)
                    self.assertEqual(report["rows"][-1]["id"], "close")
                    self.assertEqual(report["rows"][-1]["status"], "fail")
                    calls = report["calls"]
                else:
                    self.assertEqual(rows(out)["TARV_Close()"], ("FAIL", "TARV_Close() did not return within 1 s"))
                    self.assertIn("\ncalls made:\n", out)
                    calls = [line.strip() for line in out.split("calls made:\n")[1].splitlines()[:-1]]
                # The calls so far, ending in the one that never returned.
                self.assertRegex(calls[0], r"^0\.000 loading .*libtarvw\.so [0-9]+ us$")
                self.assertRegex(calls[1], r"^[0-9.]+ TARV_Open\(0\) = 1 [0-9]+ us$")
                self.assertRegex(calls[-1], r"^[0-9.]+ TARV_Close\(\)$")

    def test_a_library_cut_short_is_named_truncated_not_crashed(self):
        status, out, err, _ = probe("--library", fixture("truncated"), "--json")
        self.assertEqual(status, 1, out + err)
        row = json_rows(report_of(out))["library"]
        self.assertEqual(row["status"], "fail")
        self.assertRegex(row["detail"], r"truncated: 6000 bytes, its segments need [0-9]+$")
        self.assertNotIn("crashed", err)

    def test_a_thread_that_outlives_close_is_reported(self):
        status, out, err, _ = probe("--library", fixture("thread_outlives_close"), "--json", "--listen", "off")
        self.assertEqual(status, 0, out + err)
        row = json_rows(report_of(out))["threads"]
        # The fixture's worker goes on for at least 50 sleeps of 2 ms after
        # Close returns, then ends: that is what the probe must have seen.
        measures = row["measures"]
        self.assertEqual(measures["started"], 1, row)
        self.assertEqual(measures["running_after_close"], 1, row)
        self.assertEqual(measures["running_at_end"], 0, row)
        self.assertGreaterEqual(measures["ended_after_ms"], 90, row)
        self.assertEqual(row["status"], "warn")
        self.assertIn("1 still running when Close returned, ended ", row["detail"])

    def test_json_holds_the_same_rows_as_the_table(self):
        _, out, _, _ = probe("--library", RECORDER, "--listen", "off")
        status, out_json, err, _ = probe("--library", RECORDER, "--json", "--listen", "off")
        self.assertEqual(status, 0, err)
        report = report_of(out_json)
        self.assertEqual(report["library"], os.path.realpath(RECORDER))
        self.assertEqual(report["bytes"], os.path.getsize(RECORDER))
        self.assertEqual((report["schema"], report["handle"], report["character"], report["timeout_s"]), (1, 0, 0, 10))
        self.assertEqual((report["failures"], report["exit"], report["ending"]), (0, 0, {"kind": "completed"}))
        table = rows(out)
        self.assertEqual([row["check"] for row in report["rows"]], list(table))
        for row in report["rows"]:
            # How long a call held the caller differs from run to run (the
            # recorder's long Speech can pass 16 ms on a busy machine).
            if not row["id"].startswith("speech."):
                self.assertEqual(row["status"], table[row["check"]][0].lower(), row)
        ids = [row["id"] for row in report["rows"]]
        expected = ["library", "isolation"] + [f"entry.{e}" for e in ENTRY_POINTS + OPTIONAL_ENTRY_POINTS]
        self.assertEqual(ids[:len(expected)], expected)
        self.assertEqual(ids[13:20], ["open", "get.volume.0", "get.speed.0", "get.pitch.0", "get.volume.1",
                                      "get.speed.1", "get.pitch.1"])
        self.assertEqual(ids[-15:], LISTEN_IDS + ["close", "threads", "processes"])
        self.assertEqual(len(ids), len(set(ids)), "ids are unique")
        self.assertEqual(json_rows(report)["set_get.volume.0"]["measures"], {"set": 40000, "got": 32768})


class ProbeOfHostileLibraries(unittest.TestCase):
    """Libraries that take their process down, or play with it: the report
    survives, names the call in flight, and is one valid JSON object."""

    # fixture, status, ending kind, the row that fails, what the report says
    ENDINGS = [
        ("crashes_in_speech", 1, "crashed", "speech.short",
         "the library crashed in TARV_Speech(0, short text): SIGSEGV"),
        ("stack_overflow", 1, "crashed", "speech.short",
         "the library crashed in TARV_Speech(0, short text): SIGSEGV (stack overflow)"),
        ("speech_exits_0", 1, "exited", "speech.short",
         "the library ended the process with status 0 during TARV_Speech(0, short text)"),
        ("speech_exits_3", 1, "exited", "speech.short",
         "the library ended the process with status 3 during TARV_Speech(0, short text)"),
        # Its own SIGSEGV handler turns the crash into exit(0): no success.
        ("exits_from_own_handlers", 1, "exited", "speech.short",
         "the library ended the process with status 0 during TARV_Speech(0, short text)"),
        ("close_hangs", 3, "hung", "close", "TARV_Close() did not return within 2 s"),
    ]

    def test_the_call_in_flight_is_named(self):
        for name, expected, kind, row_id, message in self.ENDINGS:
            for form in ("table", "json"):
                with self.subTest(fixture=name, form=form):
                    args = ["--library", fixture(name), "--listen", "off", "--timeout", "2"]
                    status, out, err, took = probe(*args, *(["--json"] if form == "json" else []))
                    self.assertEqual(status, expected, out + err)
                    self.assertIn(f"tarvw-check: {message}\n", err)
                    self.assertLess(took, 15)
                    if form == "table":
                        self.assertEqual(rows(out)[json_rows_checks[row_id]], ("FAIL", message))
                        self.assertTrue(out.splitlines()[-1].endswith("; " + message), out)
                        continue
                    report = report_of(out)
                    self.assertEqual(report["ending"]["kind"], kind)
                    self.assertEqual(report["ending"]["message"], message)
                    self.assertEqual(report["exit"], expected)
                    # The rows before it are kept, and it is the last.
                    self.assertEqual(report["rows"][-1]["id"], row_id)
                    self.assertEqual(report["rows"][-1]["status"], "fail")
                    self.assertEqual(json_rows(report)["open"]["status"], "ok")

    def test_what_the_library_writes_is_kept_apart(self):
        status, out, err, _ = probe("--library", fixture("floods_stdout"), "--listen", "off", "--json", limit=120)
        self.assertEqual(status, 0, err)
        report = report_of(out)
        output = report["library_output"]
        # Twice 4 MiB to stdout and 1 MiB to stderr; the last 4 KiB kept.
        self.assertEqual(output["bytes"], 2 * 5 * 1024 * 1024)
        self.assertEqual(len(output["text"]), 4096)
        self.assertTrue(output["text"].endswith("spill 000065535\n"), output["text"][-40:])
        status, out, err, _ = probe("--library", fixture("floods_stdout"), "--listen", "off", limit=120)
        self.assertEqual(status, 0, err)
        self.assertIn("the library's own output (the last of 10485760 bytes):\n  | ", out)
        self.assertNotIn("flood 000000000", out)
        self.assertRegex(out.splitlines()[-1], r"^exit 0: ")

    def test_a_library_that_closes_stdout(self):
        status, out, err, _ = probe("--library", fixture("closes_stdout"), "--listen", "off", "--json")
        self.assertEqual(status, 0, err)
        report = report_of(out)
        self.assertEqual(report["library_output"], {"text": "hello from the library\n", "bytes": 23})
        self.assertEqual(json_rows(report)["close"]["status"], "ok")

    def test_a_process_the_library_forks_is_named_and_ended(self):
        status, out, err, took = probe("--library", fixture("forks"), "--listen", "off", "--json")
        self.assertEqual(status, 0, err)
        self.assertLess(took, 15)
        row = json_rows(report_of(out))["processes"]
        self.assertEqual(row["status"], "warn")
        self.assertEqual(row["measures"]["started"], 2)
        self.assertIn("(seen after TARV_Speech(0, short text))", row["detail"])
        pids = [int(pid) for pid in re.findall(r"([0-9]+) \(seen after", row["detail"])]
        # Ended with the library's process: nothing the probe started lives on.
        for pid in pids:
            deadline = time.monotonic() + 5
            while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertFalse(os.path.exists(f"/proc/{pid}"), pid)

    # fixture, status, ending, the failing rows, the row that names it, what it says
    CHANNEL = [
        ("forks_and_returns", 1, {"kind": "completed"}, {"fork"}, "fork",
         "the library forked its process without exec, and the copy returned into the caller "
         "(during or after TARV_Speech(0, short text))"),
        ("forges_lines", 1, {"kind": "completed"}, {"channel"}, "channel",
         "lines on it were not the probe's child's own (another process, or the library writing there), "
         "ignored: \"end 1 2 3\", \"begin not-a-number TARV_Nothing()\""),
        ("closes_fds", 1, {"kind": "lost", "call": "TARV_Speech(0, short text)",
                           "message": "the library closed or replaced the probe's channel to its process during "
                                      "TARV_Speech(0, short text)"},
         {"speech.short"}, "speech.short",
         "the library closed or replaced the probe's channel to its process during TARV_Speech(0, short text)"),
    ]

    def test_what_the_library_does_to_the_channel_never_takes_the_report(self):
        # Each several times: a race between the copy and the original, or
        # between the forged lines and the true ones, shows only now and then.
        for name, expected, ending, failing, row_id, says in self.CHANNEL:
            for attempt in range(4):
                form = ("json", "table")[attempt % 2]
                with self.subTest(fixture=name, attempt=attempt):
                    args = ["--library", fixture(name), "--listen", "off", "--timeout", "5"]
                    status, out, err, took = probe(*args, *(["--json"] if form == "json" else []))
                    self.assertEqual(status, expected, out + err)
                    self.assertNotIn("terminate", err)
                    self.assertLess(took, 30)
                    if form == "table":
                        table = rows(out)
                        failed = [check for check, (state, _) in table.items() if state == "FAIL"]
                        self.assertEqual(len(failed), len(failing), out)
                        self.assertIn(says, out)
                        self.assertRegex(out.splitlines()[-1], r"^exit 1: ")
                        continue
                    report = report_of(out)
                    self.assertEqual(report["ending"], ending)
                    self.assertEqual({row["id"] for row in report["rows"] if row["status"] == "fail"}, failing)
                    self.assertIn(says, json_rows(report)[row_id]["detail"])
                    # A whole report: everything before the fault is there.
                    self.assertEqual(json_rows(report)["open"]["status"], "ok")
                    if ending["kind"] == "completed":
                        self.assertEqual(json_rows(report)["close"]["status"], "ok")

    def test_a_daemon_is_seen_and_ended(self):
        status, out, err, took = probe("--library", fixture("daemon"), "--listen", "off", "--json")
        self.assertEqual(status, 0, err)
        self.assertLess(took, 15)
        row = json_rows(report_of(out))["processes"]
        self.assertEqual(row["status"], "warn", row)
        self.assertEqual(row["measures"]["started"], 1, row)
        self.assertIn("(seen after TARV_Open(0))", row["detail"])
        pid = int(re.search(r"([0-9]+) \(seen after", row["detail"]).group(1))
        # It left the library's session, and still went with the probe.
        deadline = time.monotonic() + 5
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(os.path.exists(f"/proc/{pid}"), pid)

    def test_a_library_cannot_signal_the_probe(self):
        status, out, err, _ = probe("--library", RECORDER, "--listen", "off", "--json")
        self.assertEqual(status, 0, err)
        row = json_rows(report_of(out))["isolation"]
        self.assertEqual(row["status"], "info", row)
        if not row["detail"].startswith("in a PID namespace of its own"):
            self.skipTest("no PID namespace here: " + row["detail"])
        # SIGKILL to its parent, and to every process it may signal: only
        # its namespace hears it, and the report is whole.
        for name in ("kills_parent", "kills_all"):
            with self.subTest(fixture=name):
                status, out, err, took = probe("--library", fixture(name), "--listen", "off", "--json")
                self.assertEqual(status, 0, out + err)
                self.assertLess(took, 15)
                report = report_of(out)
                self.assertEqual(report["ending"], {"kind": "completed"})
                self.assertEqual(json_rows(report)["close"]["status"], "ok")
                self.assertNotIn("nothing killed", report["library_output"]["text"])

    def test_a_player_that_ended_long_ago_is_no_fault(self):
        status, out, err, _ = probe("--library", fixture("short_player"), "--listen", "off", "--json")
        self.assertEqual(status, 0, err)
        row = json_rows(report_of(out))["processes"]
        self.assertEqual(row["status"], "ok", row)
        self.assertEqual(row["measures"]["started"], 0, row)
        self.assertRegex(row["detail"], r"^(none seen|[0-9]+ seen, none still running after Close)$")

    def test_numbers_do_not_follow_the_locale(self):
        # A German locale of its own, so that the test runs on a machine that
        # has none generated; both processes find it through LOCPATH.
        with tempfile.TemporaryDirectory() as folder:
            made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(folder, "de_DE.UTF-8")],
                                  capture_output=True, text=True)
            self.assertIn(made.returncode, (0, 1), made.stderr)  # 1: warnings only
            env = headless_env(LOCPATH=folder, LC_ALL="de_DE.UTF-8")
            status, out_json, err, _ = probe("--library", fixture("sets_locale"), "--listen", "off", "--json", env=env)
            status_table, out, _, _ = probe("--library", fixture("sets_locale"), "--listen", "off", env=env)
        self.assertEqual((status, status_table), (0, 0), err)
        report = report_of(out_json)
        # The library did get its decimal comma...
        self.assertEqual(report["library_output"]["text"], "locale de_DE.UTF-8: 0.256 is 0,256\n")
        # ...and neither report has one.
        self.assertRegex(out_json, r'"ms":[0-9]+(\.[0-9]+)?[,}]')
        self.assertRegex(rows(out)["TARV_Open(0)"][1], r"^= 1 in [0-9]+\.[0-9]{3} ms$")
        self.assertRegex(rows(out)["TARV_Speech(0, short text)"][1], r"held the caller [0-9]+\.[0-9]{3} ms")


json_rows_checks = {"speech.short": "TARV_Speech(0, short text)", "close": "TARV_Close()"}


class ProbeOutput(unittest.TestCase):
    """A report that cannot be written is a failure, said on stderr."""

    def run_into(self, args, stdout, pass_fds=()):
        done = subprocess.run([PROGRAM, "--probe", "--library", RECORDER, "--listen", "off", *args],
                              env=headless_env(), stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=60,
                              pass_fds=pass_fds)
        return done.returncode, done.stderr

    def test_a_full_disk(self):
        for args, message in (([], "cannot write the report: No space left on device"),
                              (["--json"], "cannot write the report: No space left on device")):
            with self.subTest(args=args), open("/dev/full", "w") as full:
                status, err = self.run_into(args, full)
                self.assertEqual(status, 1, err)
                self.assertIn(f"tarvw-check: {message}\n", err)
        with open(os.devnull, "w") as null:
            status, err = self.run_into(["--trace", "/dev/full"], null)
        self.assertEqual(status, 1, err)
        self.assertIn("tarvw-check: cannot write the trace to /dev/full: No space left on device\n", err)

    def test_a_reader_that_went_away(self):
        # Never killed by SIGPIPE: it says so and ends with status 1.
        for args in ([], ["--json"]):
            with self.subTest(args=args):
                read, write = os.pipe()
                os.close(read)
                with os.fdopen(write, "w") as gone:
                    status, err = self.run_into(args, gone)
                self.assertEqual(status, 1, err)
                self.assertIn("tarvw-check: cannot write the report: Broken pipe\n", err)
        read, write = os.pipe()
        os.close(read)
        with os.fdopen(write, "w") as gone, open(os.devnull, "w") as null:
            status, err = self.run_into(["--trace", f"/proc/self/fd/{gone.fileno()}"], null, (gone.fileno(),))
        self.assertEqual(status, 1, err)
        self.assertRegex(err, r"tarvw-check: cannot write the trace to /proc/self/fd/[0-9]+: Broken pipe\n")


class ProbeForCi(unittest.TestCase):
    """What a library's CI job asks of the probe: warnings that fail, and
    listening that must happen."""

    def test_strict_fails_on_a_warning(self):
        # The recorder reads back fixed values: warnings, and no failure.
        for args, expected in (([], 0), (["--strict"], 1)):
            with self.subTest(args=args):
                status, out, err, _ = probe("--library", RECORDER, "--listen", "off", "--json", *args)
                self.assertEqual(status, expected, out + err)
                report = report_of(out)
                self.assertEqual((report["exit"], report["failures"], report["strict"]),
                                 (expected, 0, bool(args)))
                self.assertGreater(report["warnings"], 0)
        status, out, err, _ = probe("--library", RECORDER, "--listen", "off", "--strict")
        self.assertEqual(status, 1, out + err)
        self.assertRegex(out.splitlines()[-1], r"^exit 1: 0 failed, [0-9]+ warnings \(--strict: a warning fails\)$")

    def test_strict_passes_a_library_with_no_warning(self):
        status, out, err, _ = probe("--library", fixture("tone"), "--json", "--strict", limit=120)
        report = report_of(out)
        self.assertEqual(report["warnings"], 0, [row for row in report["rows"] if row["status"] == "warn"])
        self.assertEqual(status, 0, out + err)

    def test_repeat_gives_the_majority_and_the_medians(self):
        cases = [("tone", "ok", "ok, ok, ok"), ("tone_ignores_volume", "fail", "fail, fail, fail")]
        for name, status, runs in cases:
            with self.subTest(fixture=name):
                _, out, err, _ = probe("--library", fixture(name), "--json", "--only", "listen.volume", "--repeat", "3",
                                       limit=180)
                rows_by_id = json_rows(report_of(out))
                row = rows_by_id["listen.volume"]
                self.assertEqual(row["status"], status, row)
                self.assertTrue(row["detail"].endswith(f" (3 runs: {runs})"), row["detail"])
                self.assertTrue(rows_by_id["listen.speaks"]["detail"].endswith(" (3 runs: ok, ok, ok)"))
                if status == "ok":
                    self.assertAlmostEqual(row["measures"]["level_db"], 19.08, delta=1.0)
                    self.assertLess(row["measures"]["level_db_spread"], 1.0)
                # Not listened to, not repeated.
                self.assertEqual(rows_by_id["listen.speed"]["detail"], "skipped: not in --only listen.volume")

    def test_require_listening_without_a_sound_server(self):
        env = headless_env(PATH="/nonexistent")
        status, out, err, _ = probe("--library", RECORDER, "--json", "--require-listening", env=env)
        self.assertEqual(status, 1, out + err)
        table = json_rows(report_of(out))
        for id in LISTEN_IDS:
            self.assertEqual(table[id]["status"], "fail", table[id])
            self.assertTrue(table[id]["detail"].startswith("not listened to: no PulseAudio here"), table[id])
            self.assertTrue(table[id]["detail"].endswith("(--require-listening)"), table[id])
        # Chosen not to listen, nothing is required.
        status, out, err, _ = probe("--library", RECORDER, "--json", "--require-listening", "--listen", "off",
                                    env=env)
        self.assertEqual(status, 0, out + err)
        self.assertEqual(json_rows(report_of(out))["listen.speaks"]["status"], "info")


JUNIT_SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "junit.xsd")
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "probe.md")


def readme_ci_jobs():
    """The README's GitHub Actions and GitLab CI jobs, each read as YAML:
    the block indented under the line that names the system."""
    import yaml
    with open(README, encoding="utf-8") as f:
        lines = f.read().splitlines()
    jobs = {}
    for name in ("GitHub Actions:", "GitLab CI:"):
        at = next(i for i, line in enumerate(lines) if line.rstrip().endswith(name))
        block = []
        for line in lines[at + 2:]:
            if line and not line.startswith("    "):
                break
            block.append(line[4:])
        jobs[name] = yaml.safe_load("\n".join(block))
    return jobs


class ProbeJUnit(unittest.TestCase):
    """--junit: a test case per row, valid against a JUnit schema, its counts
    those of the JSON report of the same run."""

    def run_with_junit(self, *args, limit=60):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "probe.xml")
            status, out, err, _ = probe("--json", "--junit", path, *args, limit=limit)
            valid = subprocess.run(["xmllint", "--noout", "--schema", JUNIT_SCHEMA, path], capture_output=True,
                                   text=True)
            self.assertEqual(valid.returncode, 0, valid.stderr)
            return status, report_of(out), ElementTree.parse(path).getroot(), err

    def check_counts(self, report, root, strict=False):
        suite = root.find("testsuite")
        cases = suite.findall("testcase")
        failures = report["failures"] + (report["warnings"] if strict else 0)
        for element in (root, suite):
            self.assertEqual((int(element.get("tests")), int(element.get("failures")), int(element.get("skipped")),
                              int(element.get("errors"))),
                             (len(report["rows"]), failures, report["skipped"], 0))
        self.assertEqual([case.get("name") for case in cases], [row["id"] for row in report["rows"]])
        self.assertEqual(len([c for c in cases if c.find("failure") is not None]), failures)
        self.assertEqual(len([c for c in cases if c.find("skipped") is not None]), report["skipped"])
        properties = {p.get("name"): p.get("value") for p in suite.find("properties")}
        self.assertEqual(properties["exit"], str(report["exit"]))
        return {case.get("name"): case for case in cases}

    def test_the_readme_ci_jobs_probe_as_written(self):
        jobs = readme_ci_jobs()
        steps = jobs["GitHub Actions:"]["jobs"]["probe"]["steps"]
        # The lines that run the probe, not those that install it.
        runs_probe = lambda line: line.split()[:1] == ["tarvw-probe"] or "tarvw-check --probe" in line
        github = [step["run"] for step in steps if runs_probe(step.get("run", ""))]
        reports = [step["with"]["report_paths"] for step in steps if "with" in step]
        gitlab_job = jobs["GitLab CI:"]["probe"]
        gitlab = [line for line in gitlab_job["script"] if runs_probe(line)]
        self.assertEqual(len(github), 1)
        self.assertEqual(github, gitlab)
        # What each system is told to show is the file the probe writes.
        self.assertEqual(reports, [gitlab_job["artifacts"]["reports"]["junit"]])
        self.assertIn(f"--junit {reports[0]}", github[0])
        # The packages the jobs install besides the probe's own exist.
        for install in [step["run"] for step in steps if "apt-get install" in step.get("run", "")] + \
                [line for line in gitlab_job["script"] if "apt-get install" in line]:
            packages = [word for word in install.split("install", 1)[1].split()
                        if not word.startswith(("-", "./")) and word != "&&"]
            known = subprocess.run(["apt-cache", "show", *packages], capture_output=True, text=True)
            self.assertEqual(known.returncode, 0, known.stderr)
        # The probe's line, run as written where the library's build left
        # build/libtarvw.so, with the programs on PATH as the package puts them.
        with tempfile.TemporaryDirectory() as folder:
            os.makedirs(os.path.join(folder, "build"))
            with open(fixture("tone"), "rb") as source, open(os.path.join(folder, "build", "libtarvw.so"), "wb") as to:
                to.write(source.read())
            env = headless_env(PATH=os.path.dirname(os.path.abspath(PROGRAM)) + os.pathsep + os.environ["PATH"])
            done = subprocess.run(github[0], shell=True, cwd=folder, env=env, capture_output=True, text=True,
                                  timeout=120)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            valid = subprocess.run(["xmllint", "--noout", "--schema", JUNIT_SCHEMA, os.path.join(folder, reports[0])],
                                   capture_output=True, text=True)
            self.assertEqual(valid.returncode, 0, valid.stderr)

    def test_failures_warnings_and_skipped_checks(self):
        # A missing entry point fails; the recorder's Gets warn; listening
        # and the threads check are left out.
        status, report, root, err = self.run_with_junit("--library", WITHOUT_SETPITCH, "--listen", "off",
                                                        "--skip", "threads")
        self.assertEqual(status, 1, err)
        cases = self.check_counts(report, root)
        failure = cases["entry.TARV_SetPitch"].find("failure")
        self.assertEqual((failure.get("type"), failure.get("message")), ("fail", "missing"))
        self.assertEqual(cases["threads"].find("skipped").get("message"), "skipped: --skip threads")
        self.assertEqual(cases["listen.speaks"].find("skipped").get("message"), "not listened to (--listen off)")
        warned = [row["id"] for row in report["rows"] if row["status"] == "warn"]
        self.assertTrue(warned)
        for id in warned:
            self.assertIsNone(cases[id].find("failure"))
            self.assertTrue(cases[id].find("system-out").text.startswith("warning: "), id)

    def test_strict_makes_warnings_failures(self):
        status, report, root, err = self.run_with_junit("--library", RECORDER, "--listen", "off", "--strict")
        self.assertEqual(status, 1, err)
        cases = self.check_counts(report, root, strict=True)
        for row in report["rows"]:
            if row["status"] == "warn":
                self.assertEqual(cases[row["id"]].find("failure").get("type"), "warning")

    def test_what_the_library_writes_cannot_break_the_xml(self):
        # Forged lines, quoted in a row, hold whatever bytes the library chose.
        status, report, root, err = self.run_with_junit("--library", fixture("forges_lines"), "--listen", "off")
        self.assertEqual(status, 1, err)
        cases = self.check_counts(report, root)
        self.assertIn("end 1 2 3", cases["channel"].find("failure").get("message"))

    def test_a_file_that_cannot_be_written_is_a_usage_error(self):
        status, out, err, _ = probe("--library", RECORDER, "--listen", "off", "--junit", "/nonexistent-folder/x.xml")
        self.assertEqual(status, 2, out + err)
        self.assertIn("tarvw-check: cannot write the JUnit report to /nonexistent-folder/x.xml: No such file or "
                      "directory", err)
        self.assertEqual(out, "")


class ProbeInterrupted(unittest.TestCase):
    """SIGINT, SIGTERM or SIGHUP half-way: the library's process ends, the
    report so far is whole (text, JSON, JUnit) and says it was interrupted,
    the temporary folder is gone, and the status is 128 and the signal's."""

    def interrupt(self, number, *args):
        with tempfile.TemporaryDirectory() as folder:
            temporary = os.path.join(folder, "tmp")
            os.mkdir(temporary)
            trace, junit = os.path.join(folder, "trace"), os.path.join(folder, "probe.xml")
            process = subprocess.Popen([PROGRAM, "--probe", "--library", fixture("tone"), "--trace", trace,
                                        "--junit", junit, *args], env=headless_env(TMPDIR=temporary),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                # Half-way: the checks of calls done, the listening begun
                # (its first sentence is the third Speech).
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline:
                    if os.path.exists(trace):
                        with open(trace, errors="replace") as f:
                            if f.read().count("TARV_Speech(") >= 3:
                                break
                    time.sleep(0.05)
                self.assertTrue(os.listdir(temporary), "the sound server's folder is under TMPDIR")
                process.send_signal(number)
                out, err = process.communicate(timeout=30)
            finally:
                process.kill()
            valid = subprocess.run(["xmllint", "--noout", "--schema", JUNIT_SCHEMA, junit], capture_output=True,
                                   text=True)
            self.assertEqual(valid.returncode, 0, valid.stderr)
            properties = {p.get("name"): p.get("value")
                          for p in ElementTree.parse(junit).getroot().find("testsuite").find("properties")}
            self.assertEqual(os.listdir(temporary), [])
            # Nothing of the library's is left: no process has its sound server's address.
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        self.assertNotIn(temporary.encode(), f.read(), pid)
                except OSError:
                    pass
            return process.returncode, out, err, properties

    def test_each_signal_leaves_the_report_so_far(self):
        for number, expected in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            name = signal.Signals(number).name
            with self.subTest(signal=name, form="json"):
                status, out, err, properties = self.interrupt(number, "--json")
                self.assertEqual(status, expected, err)
                report = report_of(out)
                self.assertEqual(report["exit"], expected)
                self.assertEqual(report["ending"]["kind"], "interrupted")
                self.assertTrue(report["ending"]["message"].startswith(f"interrupted by {name} after "),
                                report["ending"])
                self.assertIn(f"tarvw-check: interrupted by {name}", err)
                self.assertEqual(json_rows(report)["open"]["status"], "ok")
                self.assertEqual(properties["ending"], report["ending"]["message"])
                self.assertEqual(properties["exit"], str(expected))
        status, out, err, _ = self.interrupt(signal.SIGINT)
        self.assertEqual(status, 130, err)
        self.assertRegex(out.splitlines()[-1], r"^exit 130: [0-9]+ failed, [0-9]+ warnings; interrupted by SIGINT after ")
        self.assertIn("calls made:", out)


PROBE_PROGRAM = os.path.join(os.path.dirname(PROGRAM), "tarvw-probe")


class ProbeProgram(unittest.TestCase):
    """tarvw-probe, the probe as a program of its own: no Qt in it, and the
    command line of tarvw-probe.exe, parsed by the same code, with the
    statuses and rows of tarvw-check --probe."""

    def run_program(self, *args, program=PROBE_PROGRAM):
        done = subprocess.run([program, *args], env=headless_env(), capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def test_it_links_no_qt(self):
        needed = subprocess.run(["ldd", PROBE_PROGRAM], capture_output=True, text=True, check=True).stdout
        self.assertNotIn("libQt", needed)
        self.assertNotIn("not found", needed)

    def test_the_same_rows_as_tarvw_check(self):
        _, ours, err = self.run_program("--library", RECORDER, "--listen", "off", "--json")
        _, theirs, _, _ = probe("--library", RECORDER, "--listen", "off", "--json")
        ours, theirs = report_of(ours), report_of(theirs)
        self.assertEqual(ours["program"], "tarvw-probe")
        # How long a call held the caller differs from run to run.
        strip = lambda report: [(r["id"], r["check"], r["status"]) for r in report["rows"]
                                if not r["id"].startswith("speech.")]
        self.assertEqual(strip(ours), strip(theirs))
        self.assertEqual((ours["exit"], ours["failures"]), (theirs["exit"], theirs["failures"]))
        status, listed, _ = self.run_program("--list")
        self.assertEqual(status, 0)
        done = subprocess.run([PROGRAM, "--probe", "--list"], env=headless_env(), capture_output=True, text=True)
        self.assertEqual(listed, done.stdout)

    def test_the_same_statuses_as_tarvw_check(self):
        cases = [
            (["--character", "2"], 2), (["--timeout", "ten"], 2), (["--listen", "loud"], 2),
            (["--library", ""], 2), (["--only", "nothing"], 2), (["--skip", "open"], 2),
            (["--trace", "/nonexistent-folder/trace"], 2), (["--junit", "/nonexistent-folder/x.xml"], 2),
            (["--repeat", "many"], 2),
            (["--library", WITHOUT_SETPITCH, "--listen", "off"], 1),
            (["--library", RECORDER, "--listen", "off", "--strict"], 1),
            (["--library", RECORDER, "--listen", "off"], 0),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                status, _, err = self.run_program(*args)
                self.assertEqual(status, expected, err)
                status, _, theirs, _ = probe(*args)
                self.assertEqual(status, expected, theirs)
                # One parser: the same words, but for the program's name.
                if expected == 2:
                    self.assertEqual(err.replace("tarvw-probe", "tarvw-check --probe", 1).splitlines()[0],
                                     theirs.replace("tarvw-check", "tarvw-check --probe", 1).splitlines()[0])

    def test_the_same_table_as_tarvw_check(self):
        # The table's rows, statuses and wording, times aside; and how long
        # a Speech held the caller, which a busy machine can make SLOW, left out.
        strip = lambda out: [re.sub(r"[0-9]+\.[0-9]{3} ms", "T ms", line) for line in out.splitlines()]
        # (The status checks need the texts spoken: they go too.)
        for args in (["--listen", "off", "--skip", "speech.*,notify.*"],
                     ["--listen", "off", "--skip", "set_get.*,speech.*,notify.*"],
                     ["--listen", "off", "--only", "get.*", "--strict"]):
            with self.subTest(args=args):
                ours = self.run_program("--library", WITHOUT_SETPITCH, *args)
                theirs = probe("--library", WITHOUT_SETPITCH, *args)[:3]
                self.assertEqual(ours[0], theirs[0], ours[2] + theirs[2])
                self.assertEqual(strip(ours[1]), strip(theirs[1]))

    def test_the_same_options_wherever_they_are_given(self):
        # Around --probe, and a file named --probe for the trace, as any parser of options would take it.
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "--probe")
            done = subprocess.run([PROGRAM, "--library", RECORDER, "--trace", trace, "--probe", "--listen", "off",
                                   "--json"], cwd=folder, env=headless_env(), capture_output=True, text=True,
                                  timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(report_of(done.stdout)["library"], os.path.realpath(RECORDER))
            self.assertIn("TARV_Open", open(trace).read())
        status, out, _, _ = probe("--help")
        self.assertEqual(status, 0)
        ours = self.run_program("--help")[1]
        self.assertEqual(out.splitlines()[4:], ours.splitlines()[4:])
        self.assertTrue(out.startswith("Usage: tarvw-check --probe [--library PATH]"), out)

    def test_help_and_version(self):
        status, out, _ = self.run_program("--help")
        self.assertEqual(status, 0)
        for option in ("--library", "--only", "--skip", "--junit", "--strict", "--require-listening", "--list"):
            self.assertIn(option, out)
        status, out, _ = self.run_program("--version")
        self.assertEqual((status, out.split()[0]), (0, "tarvw-probe"))
        status, _, err = self.run_program("--bogus")
        self.assertEqual(status, 2)
        self.assertIn("tarvw-probe: unknown argument '--bogus'", err)
        status, _, err = self.run_program("--probe-child")
        self.assertEqual(status, 2)
        self.assertIn("--probe-child is for the probe's own use", err)

    def test_tarvw_check_runs_the_tarvw_probe_beside_it(self):
        # The package's layout, with and without the probe's package.
        with tempfile.TemporaryDirectory() as folder:
            watcher = os.path.join(folder, "tarvw-check")
            shutil.copy(PROGRAM, watcher)
            done = subprocess.run([watcher, "--probe", "--list"], env=headless_env(), capture_output=True,
                                  text=True, timeout=30)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn("tarvw-check: cannot run the probe, %s: No such file or directory"
                          % os.path.join(folder, "tarvw-probe"), done.stderr)
            self.assertEqual(done.stdout, "")
            shutil.copy(PROBE_PROGRAM, folder)
            done = subprocess.run([watcher, "--probe", "--list"], env=headless_env(), capture_output=True,
                                  text=True, timeout=30)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout, self.run_program("--list")[1])


CHECK_IDS = ["library", "isolation", "entry.*", "open", "get.*", "set_get.*", "speech.short", "notify.short",
             "speech.long", "notify.long", "stop", "notify.stop", "restore"] + LISTEN_IDS + [
             "close", "threads", "processes", "fork", "channel"]


class ProbeChecks(unittest.TestCase):
    """The one table of checks: what --list shows, what --only and --skip
    choose, and the README's list, are the same."""

    def listed(self):
        done = subprocess.run([PROGRAM, "--probe", "--list"], env=headless_env(), capture_output=True, text=True,
                              timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_list_names_every_check_in_the_order_they_run(self):
        lines = self.listed().splitlines()
        self.assertEqual([line.split()[0] for line in lines], CHECK_IDS)
        for line in lines:
            self.assertRegex(line, r"^\S+ +(fails|warns|informs) +\S.* {2,}\S")
        self.assertIn("(always runs)", lines[0])

    def test_the_readme_lists_the_same_table(self):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "probe.md")) as f:
            readme = f.read()
        block = "".join(f"    {line}\n" if line else "\n" for line in self.listed().splitlines())
        self.assertIn("    $ tarvw-check --probe --list\n" + block, readme)

    def test_only_and_skip_choose_with_globs(self):
        # Skipped checks are rows of their own, saying which option skipped them.
        cases = [
            (["--skip", "listen.*,threads"], set(LISTEN_IDS) | {"threads"}, "skipped: --skip listen.*,threads"),
            (["--only", "set_get.*", "--only", "stop"],
             {"get", "speech.short", "notify.short", "speech.long", "notify.long", "notify.stop", "restore",
              "threads", "processes"} | set(LISTEN_IDS),
             "skipped: not in --only set_get.*,stop"),
            # A family is chosen whole, by any id of it.
            (["--only", "get.volume.0"], None, "skipped: not in --only get.volume.0"),
        ]
        for args, skipped, says in cases:
            with self.subTest(args=args):
                status, out, err, _ = probe("--library", RECORDER, "--listen", "off", "--json", *args)
                self.assertEqual(status, 0, out + err)
                rows_by_id = json_rows(report_of(out))
                found = {id for id, row in rows_by_id.items() if row["detail"].startswith("skipped: ")
                         and "is missing" not in row["detail"]}
                for id in found:
                    self.assertEqual((rows_by_id[id]["status"], rows_by_id[id]["detail"]), ("info", says))
                if skipped is not None:
                    self.assertEqual(found, skipped)
                else:
                    self.assertIn("get.volume.1", rows_by_id)
                    # Its row, as any family's, has the family's name.
                    self.assertNotIn("get", found)
                    self.assertIn("set_get", found)
                # The library's life always runs.
                for id in ("library", "entry.TARV_Open", "open", "close"):
                    self.assertEqual(rows_by_id[id]["status"], "ok", rows_by_id[id])
                self.assertEqual(rows_by_id["isolation"]["status"], "info")

    def test_a_chosen_listening_check_brings_what_it_needs(self):
        status, out, err, _ = probe("--library", fixture("tone"), "--json", "--only", "listen.volume", limit=120)
        self.assertEqual(status, 0, out + err)
        rows_by_id = json_rows(report_of(out))
        # The first sentence and the measures' noise are its ground.
        for id in ("restore", "listen.speaks", "listen.voiced", "listen.volume"):
            self.assertEqual(rows_by_id[id]["status"], "ok" if id != "restore" else "info", rows_by_id[id])
        self.assertAlmostEqual(rows_by_id["listen.volume"]["measures"]["level_db"], 19.08, delta=1.0)
        for id in ("listen.long", "listen.stop", "listen.speed", "listen.characters", "speech.long"):
            self.assertEqual(rows_by_id[id]["detail"], "skipped: not in --only listen.volume")


class ProbeUsage(unittest.TestCase):
    CASES = [
        (["--probe", "--character", "2"], 2, "--character must be 0 or 1, not '2'"),
        (["--probe", "--character", "x"], 2, "--character must be 0 or 1"),
        (["--probe", "--timeout", "0"], 2, "--timeout must be a number of seconds"),
        (["--probe", "--timeout", "-1"], 2, "--timeout must be a number of seconds"),
        (["--probe", "--timeout", "ten"], 2, "--timeout must be a number of seconds"),
        (["--probe", "--listen", "loud"], 2, "--listen must be own, desktop, device, device:NAME or off, not 'loud'"),
        (["--json"], 2, "--json needs --probe"),
        (["--character", "1"], 2, "--character needs --probe"),
        (["--timeout", "5"], 2, "--timeout needs --probe"),
        (["--listen", "off"], 2, "--listen needs --probe"),
        (["--strict"], 2, "--strict needs --probe"),
        (["--require-listening"], 2, "--require-listening needs --probe"),
        (["--only", "open"], 2, "--only needs --probe"),
        (["--list"], 2, "--list needs --probe"),
        (["--junit", "x.xml"], 2, "--junit needs --probe"),
        (["--repeat", "3"], 2, "--repeat needs --probe"),
        (["--probe", "--repeat", "0"], 2, "--repeat must be a whole number from 1 to 100, not '0'"),
        (["--probe", "--only", "listen.loudness"], 2, "--only listen.loudness: no check has that id (see --list)"),
        (["--probe", "--skip", "nothing*"], 2, "--skip nothing*: no check has that id (see --list)"),
        (["--probe", "--skip", "open"], 2, "--skip open: it always runs"),
        (["--probe", "--only", "open,"], 2, "--only needs check ids, not an empty one"),
        (["--trace", "-", "--trace-format", "xml"], 2, "--trace-format must be text or json, not 'xml'"),
        (["--trace-format", "json"], 2, "--trace-format needs --trace"),
        # The library was never judged: no verdict, as tarvw-probe.exe says too.
        (["--probe", "--trace", "/nonexistent-folder/trace"], 2,
         "cannot write the trace to /nonexistent-folder/trace: No such file or directory"),
        (["--probe", "--bogus"], 2, "tarvw-check: unknown argument '--bogus'"),
        # The probe's child is tarvw-probe's own; the window has none.
        (["--probe-child"], 2, "Unknown option 'probe-child'"),
        # An empty path must not quietly probe the bundled library instead.
        (["--probe", "--library", ""], 2, "--library needs the path of a library, not an empty one"),
        (["--library", ""], 2, "--library needs the path of a library, not an empty one"),
    ]

    def test_usage_errors(self):
        for args, expected, message in self.CASES:
            with self.subTest(args=args):
                done = subprocess.run([PROGRAM, *args], env=headless_env(), capture_output=True, text=True,
                                      timeout=30)
                self.assertEqual(done.returncode, expected, done.stdout + done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")

    def test_help_lists_the_options(self):
        done = subprocess.run([PROGRAM, "--help"], env=headless_env(), capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0)
        for option in ("--trace <file>", "--trace-format <format>", "--probe", "--character <0|1>", "--json",
                       "--timeout <seconds>", "--listen <mode>"):
            self.assertIn(option, done.stdout)


class ProbeOfTheBundledLibrary(unittest.TestCase):
    """The espeak-ng library, writing its speech to WAV files so that no
    sound device is needed. Named by path: under AddressSanitizer the search
    by name no longer goes through the program's RUNPATH."""

    def test_report(self):
        with tempfile.TemporaryDirectory() as folder:
            status, out, err, _ = probe("--json", "--library", BUNDLED, "--listen", "off",
                                        env=headless_env(TARVW_WAV_DIR=folder))
            wavs = sorted(os.listdir(folder))
            first = os.path.getsize(os.path.join(folder, wavs[0])) if wavs else 0
        self.assertEqual(status, 0, out + err)
        report = report_of(out)
        table = json_rows(report)
        self.assertEqual(report["library"], BUNDLED)
        for entry in ENTRY_POINTS + OPTIONAL_ENTRY_POINTS:
            self.assertEqual(table[f"entry.{entry}"]["status"], "ok", entry)
        self.assertEqual(table["open"]["measures"]["result"], 1)
        # Its defaults, as its README gives them.
        for chr in (0, 1):
            self.assertEqual(table[f"get.volume.{chr}"]["measures"]["value"], 65535)
            self.assertEqual(table[f"get.speed.{chr}"]["measures"]["value"], 8413)
            self.assertEqual(table[f"get.pitch.{chr}"]["measures"]["value"], 16549)
            for setting in ("volume", "speed", "pitch"):
                row = table[f"set_get.{setting}.{chr}"]
                self.assertEqual(row["status"], "ok", row)
        # How long Speech holds the caller is for the benchmarks; here, that
        # both texts went in whole.
        for id, size in (("speech.short", 10), ("speech.long", 200000)):
            self.assertEqual(table[id]["measures"]["bytes"], size)
        self.assertEqual(table["notify.short"]["status"], "ok")
        self.assertNotEqual(table["notify.long"]["measures"]["first"], 0)
        after_stop = table["notify.stop"]
        self.assertEqual(after_stop["status"], "ok", after_stop)
        self.assertIsNotNone(after_stop["measures"]["idle_after_ms"])
        self.assertEqual(table["close"]["status"], "ok")
        self.assertGreaterEqual(table["threads"]["measures"]["started"], 1)
        self.assertEqual(report["failures"], 0)
        # The short text was spoken before the long one began.
        self.assertEqual(wavs[0], "0001-c0.wav")
        self.assertGreater(first, 10000)




class ProbeListening(unittest.TestCase):
    """The probe's own PulseAudio server hears what the library plays. Tone
    fixtures play a sine whose level, length and frequency are known from
    the settings; each broken variant must fail exactly its own rows."""

    def listen(self, library, *args, env=None):
        status, out, err, _ = probe("--library", library, "--json", *args, env=env, limit=120)
        return status, report_of(out), err

    def failing(self, report):
        return {row["id"] for row in report["rows"] if row["status"] == "fail"}

    def test_a_tone_that_follows_every_setting_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "trace")
            status, report, err = self.listen(fixture("tone"), "--trace", trace)
            with open(trace, encoding="utf-8") as f:
                calls = f.read().splitlines()
        self.assertEqual(status, 0, err)
        table = json_rows(report)
        for id in LISTEN_IDS:
            self.assertIn(table[id]["status"], ("ok", "info"), table[id])
        measures = {id: table[id]["measures"] for id in LISTEN_IDS}
        # 10 % and 90 % of the volume: 20 log10(9) dB apart.
        self.assertAlmostEqual(measures["listen.volume"]["level_db"], 19.08, delta=1.0)
        # The tone's length halves for each half of the speed's range.
        self.assertAlmostEqual(measures["listen.speed"]["length_ratio"], 2 ** -1.6, delta=0.05)
        # Three octaves over the pitch's range: 0.8 of it is 28.8 semitones.
        self.assertAlmostEqual(measures["listen.pitch"]["pitch_semitones"], 28.8, delta=0.3)
        characters = measures["listen.characters"]
        self.assertAlmostEqual(characters["pitch_hz_1"] / characters["pitch_hz_0"], 1.5, delta=0.03)
        self.assertAlmostEqual(characters["level_db_0"], characters["level_db_1"], delta=0.5)
        self.assertLessEqual(measures["listen.stop"]["after_stop_ms"], 100)
        self.assertEqual(measures["listen.clipping"]["clipped_percent"], 0)
        self.assertGreater(measures["listen.speaks"]["length_ms"], 1000)
        # Every setting it changed is back as the library had it before Close.
        last = {}
        close = [i for i, call in enumerate(calls) if " main TARV_Close()" in call]
        self.assertEqual(len(close), 1)
        for call in calls[:close[0]]:
            match = re.search(r" main TARV_Set(Volume|Speed|Pitch)\(([01]), ([0-9]+)", call)
            if match:
                last[(match.group(1), match.group(2))] = int(match.group(3))
        self.assertEqual(last, {(setting, chr): default for chr in "01"
                                for setting, default in (("Volume", 32768), ("Speed", 16384), ("Pitch", 16384))})

    def test_each_broken_variant_fails_its_own_rows(self):
        cases = [
            # Deaf to the volume on both characters, and so loud at 0.
            ("tone_ignores_volume", {"listen.volume", "listen.volume_zero", "listen.other_character"}),
            # Stop that does nothing: the library's own status says so too.
            ("tone_ignores_stop", {"listen.stop", "notify.stop"}),
            ("tone_silent", {"listen.speaks"}),
        ]
        for name, rows_broken in cases:
            with self.subTest(fixture=name):
                status, report, err = self.listen(fixture(name))
                self.assertEqual(status, 1, err)
                self.assertEqual(self.failing(report), rows_broken)

    def test_the_first_sound_is_timed_from_the_call(self):
        status, report, err = self.listen(fixture("tone_delayed"))
        self.assertEqual(status, 0, err)
        # The fixture starts its tone 300 ms after the call.
        self.assertAlmostEqual(json_rows(report)["listen.speaks"]["measures"]["first_sound_ms"], 300, delta=20)

    def test_the_recorder_is_not_heard(self):
        status, report, err = self.listen(RECORDER)
        self.assertEqual(status, 1, err)
        self.assertEqual(self.failing(report), {"listen.speaks"})
        self.assertEqual(json_rows(report)["listen.speaks"]["detail"],
                         "no sound within 5 s of the call at the probe's own PulseAudio null sink")

    def test_the_bundled_library_passes_every_listening_row(self):
        status, report, err = self.listen(BUNDLED)
        self.assertEqual(status, 0, err)
        table = json_rows(report)
        for id in LISTEN_IDS:
            self.assertIn(table[id]["status"], ("ok", "info"), table[id])
        # Higher values: louder, faster, higher.
        self.assertGreater(table["listen.volume"]["measures"]["level_db"], 0)
        self.assertLess(table["listen.speed"]["measures"]["length_ratio"], 1)
        self.assertGreater(table["listen.pitch"]["measures"]["pitch_semitones"], 0)

    def test_without_a_sound_server_the_rows_say_why(self):
        # No pulseaudio on PATH; and a desktop server that is not there.
        cases = [
            (["--listen", "own"], {"PATH": "/nonexistent"}, "not listened to: no PulseAudio here to listen with"),
            (["--listen", "desktop"], {"PULSE_SERVER": "unix:/nonexistent/native"},
             "not listened to: nothing could be recorded from the desktop's default sink"),
        ]
        for args, extra, message in cases:
            with self.subTest(args=args):
                status, report, err = self.listen(RECORDER, *args, env=headless_env(**extra))
                self.assertEqual(status, 0, err)
                for id in LISTEN_IDS:
                    row = json_rows(report)[id]
                    self.assertEqual(row["status"], "warn", row)
                    self.assertTrue(row["detail"].startswith(message), row["detail"])
                    self.assertIn("--listen off", row["detail"])


class ProbeGroundTruth(unittest.TestCase):
    """Libraries of known faults that really sound through the probe's
    PulseAudio server, each built from tests/fixtures/sound_tone.cpp: every
    broken one fails at its own rows with a reason that names its fault,
    every correct one passes, in the table and in JSON alike."""

    # fixture, the rows that fail, the row that names it, what it says
    BROKEN = [
        # A fault of both characters fails for the other one too; a volume
        # deaf or backwards also sounds at 0.
        ("tone_ignores_volume", {"listen.volume", "listen.volume_zero", "listen.other_character"}, "listen.volume",
         "no effect (less than 3.0 dB)"),
        ("tone_inverted_volume", {"listen.volume", "listen.volume_zero", "listen.other_character"}, "listen.volume",
         "works backwards (a higher volume must be louder)"),
        ("tone_sounds_at_volume_0", {"listen.volume_zero"}, "listen.volume_zero",
         "sound at volume 0, which must be silent"),
        ("tone_second_ignores_speed", {"listen.other_character"}, "listen.other_character",
         "speed: no effect (less than"),
        ("tone_speed_changes_pitch", {"listen.speed", "listen.other_character"}, "listen.speed",
         "; instead, it changed the pitch by 28."),
        ("tone_pitch_changes_length", {"listen.pitch", "listen.other_character"}, "listen.pitch",
         "; instead, it changed the length, ratio 0.3"),
        ("tone_one_voice", {"listen.characters"}, "listen.characters", "both characters speak with one voice"),
        ("tone_cut_after_30", {"listen.long"}, "listen.long", "cut short: silent after 1"),
        # Noise has no pitch to move or to tell two characters by.
        ("tone_noise", {"listen.voiced", "listen.pitch", "listen.other_character", "listen.characters"},
         "listen.voiced",
         "noise or hiss, not a voice"),
        ("tone_clips", {"listen.clipping"}, "listen.clipping", "% of the samples heard at full scale"),
        ("tone_ignores_stop", {"listen.stop", "notify.stop"}, "listen.stop", "sound went on after Stop"),
        # Quiet for 800 ms after Stop, then on: heard for the whole bound.
        ("tone_resumes_after_stop", {"listen.stop", "notify.stop"}, "listen.stop", "sound went on after Stop"),
        ("tone_silent", {"listen.speaks"}, "listen.speaks", "no sound within 5 s"),
        ("tone_late", {"listen.delay"}, "listen.delay", "ms from TARV_Speech to the first sound, more than 1000 ms"),
        ("tone_crashes_at_20", {"speech.short"}, "speech.short",
         "the library crashed in TARV_Speech(0, short text): SIGSEGV"),
    ]
    # Correct, each its own way to the server; the last two start with a
    # volume the probe must not listen at, and say so.
    CORRECT = ["tone", "tone_through_player", "tone_through_alsa", "tone_own_connection", "tone_delayed",
               "tone_starts_silent", "tone_wrong_volume"]

    @classmethod
    def setUpClass(cls):
        # Four at a time, each with a server of its own: most of a run is
        # the library speaking in real time.
        jobs = [(name, form) for name in [case[0] for case in cls.BROKEN] + cls.CORRECT for form in ("json", "table")]

        def run(job):
            name, form = job
            return job, probe("--library", fixture(name), *(["--json"] if form == "json" else []), limit=180)
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            cls.runs = dict(pool.map(run, jobs))

    def test_each_broken_library_fails_at_its_own_rows(self):
        for name, failing, row_id, says in self.BROKEN:
            with self.subTest(fixture=name, form="json"):
                status, out, err, _ = self.runs[(name, "json")]
                self.assertEqual(status, 1, err)
                report = report_of(out)
                table = json_rows(report)
                self.assertEqual({row["id"] for row in report["rows"] if row["status"] == "fail"}, failing, out)
                self.assertIn(says, table[row_id]["detail"])
            with self.subTest(fixture=name, form="table"):
                status, out, err, _ = self.runs[(name, "table")]
                self.assertEqual(status, 1, err)
                failed = [line for line in out.splitlines() if re.search(r"\s{2,}FAIL\s", line)]
                self.assertEqual(len(failed), len(failing), out)
                self.assertIn(says, out)
                self.assertRegex(out.splitlines()[-1], rf"^exit 1: {len(failing)} failed")

    def test_each_correct_library_passes(self):
        for name in self.CORRECT:
            with self.subTest(fixture=name, form="json"):
                status, out, err, _ = self.runs[(name, "json")]
                self.assertEqual(status, 0, out + err)
                report = report_of(out)
                table = json_rows(report)
                for id in LISTEN_IDS:
                    self.assertEqual(table[id]["status"], "ok", table[id])
                # Higher values: louder, faster, higher; the second character a fifth up.
                self.assertAlmostEqual(table["listen.volume"]["measures"]["level_db"], 19.08, delta=1.0)
                self.assertAlmostEqual(table["listen.speed"]["measures"]["length_ratio"], 2 ** -1.6, delta=0.05)
                self.assertAlmostEqual(table["listen.pitch"]["measures"]["pitch_semitones"], 28.8, delta=0.3)
                characters = table["listen.characters"]["measures"]
                self.assertAlmostEqual(characters["pitch_hz_1"] / characters["pitch_hz_0"], 1.5, delta=0.03)
                # The other character, all three settings at once: the same
                # length ratio. Its level is over shorter syllables at the
                # higher speed, more of them their 20 ms ramps; and a fifth up,
                # its highest pitch (1072 Hz) is past what the probe finds.
                other = table["listen.other_character"]["measures"]
                self.assertAlmostEqual(other["level_db"], 19.08, delta=2.5)
                self.assertAlmostEqual(other["length_ratio"], 2 ** -1.6, delta=0.05)
                self.assertGreater(other["pitch_semitones"], 12)
                self.assertIsNone(table["listen.volume_zero"]["measures"]["level_db"])
            with self.subTest(fixture=name, form="table"):
                status, out, err, _ = self.runs[(name, "table")]
                self.assertEqual(status, 0, out + err)
                self.assertRegex(out.splitlines()[-1], r"^exit 0: 0 failed")

    def test_a_volume_the_probe_must_not_listen_at_is_replaced_and_said(self):
        for name, why in (("tone_starts_silent", "was 0 (silent), set to 32768 instead"),
                          ("tone_wrong_volume", "was 70000, outside 0..65535, set to 32768 instead")):
            with self.subTest(fixture=name):
                report = report_of(self.runs[(name, "json")][1])
                row = json_rows(report)["restore"]
                self.assertIn(f"volume of character 0 {why}", row["detail"])
                self.assertIn(f"volume of character 1 {why}", row["detail"])
                self.assertEqual(row["measures"]["mid_range"], 2)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])
