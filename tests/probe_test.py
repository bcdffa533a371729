#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvw-check --probe, the real program, over real libraries: the recorder,
hostile fixtures and the bundled espeak-ng library. No display is given to
any of them.

    probe_test.py PROGRAM RECORDER_DIR FIXTURES_DIR [unittest arguments]
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM, RECORDER_DIR, FIXTURES_DIR = sys.argv[1:4]
RECORDER = os.path.join(RECORDER_DIR, "libtarvw.so")
WITHOUT_SETPITCH = os.path.join(RECORDER_DIR, "without-TARV_SetPitch", "libtarvw.so")
BUNDLED = os.path.realpath(os.path.join(os.path.dirname(PROGRAM), "..", "lib", "tarvw-check", "libtarvw.so"))


def fixture(name):
    return os.path.join(FIXTURES_DIR, name, "libtarvw.so")


ENTRY_POINTS = ["TARV_Open", "TARV_GetVolume", "TARV_GetSpeed", "TARV_GetPitch", "TARV_SetVolume",
                "TARV_SetSpeed", "TARV_SetPitch", "TARV_Speech", "TARV_Stop", "TARV_Close"]


def headless_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH")}
    env.update(extra)
    return env


def probe(*args, env=None, limit=60):
    """Runs the probe; returns (status, stdout, stderr, seconds taken)."""
    start = time.monotonic()
    done = subprocess.run([PROGRAM, "--probe", *args], env=env or headless_env(), capture_output=True,
                          text=True, timeout=limit)
    return done.returncode, done.stdout, done.stderr, time.monotonic() - start


def rows(table):
    """The table's rows by check: {check: (status, detail)}."""
    found = {}
    for line in table.splitlines()[1:]:
        match = re.match(r"^(.*?)\s{2,}(ok|info|warn|FAIL|skip|HUNG)\s+(.*)$", line)
        if match:
            found[match.group(1)] = (match.group(2), match.group(3))
    return found


def json_rows(report):
    return {row["check"]: row for row in report["rows"]}


class ProbeOfFixtures(unittest.TestCase):
    def test_a_library_with_every_entry_point_passes(self):
        status, out, err, _ = probe("--library", RECORDER)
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
        self.assertRegex(out.splitlines()[-1], r"^exit 0: 0 failed, [0-9]+ warnings$")

    def test_the_library_is_found_as_the_window_finds_it(self):
        status, out, err, _ = probe("--json", env=headless_env(LD_LIBRARY_PATH=RECORDER_DIR))
        self.assertEqual(status, 0, out + err)
        self.assertEqual(json.loads(out)["library"], os.path.realpath(RECORDER))

    def test_a_missing_entry_point_fails_and_is_named(self):
        status, out, err, _ = probe("--library", WITHOUT_SETPITCH)
        self.assertEqual(status, 1, out + err)
        table = rows(out)
        self.assertEqual(table["entry point TARV_SetPitch"], ("FAIL", "missing"))
        self.assertEqual(table["entry point TARV_SetSpeed"], ("ok", "present"))
        for chr in (0, 1):
            self.assertEqual(table[f"set then get pitch, character {chr}"], ("skip", "TARV_SetPitch is missing"))
        self.assertRegex(out.splitlines()[-1], r"^exit 1: 1 failed, ")

    def test_a_library_that_cannot_be_loaded_fails_naming_the_file(self):
        with tempfile.TemporaryDirectory() as folder:
            broken = os.path.join(folder, "libtarvw.so")
            with open(broken, "w") as f:
                f.write("not a library\n")
            status, out, err, _ = probe("--library", broken)
        self.assertEqual(status, 1, out + err)
        self.assertEqual(rows(out)["library"][0], "FAIL")
        self.assertIn(broken + ":", rows(out)["library"][1])

    def test_a_speech_that_blocks_is_flagged(self):
        status, out, err, _ = probe("--library", fixture("speech_blocks"), "--json")
        self.assertEqual(status, 0, out + err)
        report = json.loads(out)
        for what, size in (("short text", 10), ("100000 characters", 200000)):
            row = json_rows(report)[f"TARV_Speech(0, {what})"]
            self.assertEqual(row["status"], "warn")
            self.assertTrue(row["slow"])
            self.assertGreaterEqual(row["ms"], 1000)
            self.assertEqual(row["bytes"], size)
            self.assertTrue(row["detail"].startswith("SLOW: held the caller "), row["detail"])
        # Other calls return at once and are not flagged.
        self.assertFalse(json_rows(report)["TARV_Stop()"]["detail"].startswith("SLOW"))

    def test_the_character_that_speaks_can_be_chosen(self):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "trace")
            status, out, err, _ = probe("--library", RECORDER, "--character", "1", "--trace", trace)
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

    def test_a_hung_close_ends_the_probe_with_status_3(self):
        for args in ([], ["--json"]):
            with self.subTest(args=args):
                status, out, err, took = probe("--library", fixture("close_hangs"), "--timeout", "1", *args)
                self.assertEqual(status, 3, out + err)
                self.assertLess(took, 10)
                self.assertIn("tarvw-check: TARV_Close() did not return within 1 s", err)
                if args:
                    report = json.loads(out)
                    self.assertEqual(report["hung"], "TARV_Close()")
                    self.assertEqual(report["exit"], 3)
                    trace = report["trace"]
                else:
                    self.assertEqual(rows(out)["TARV_Close()"], ("HUNG", "did not return within 1 s"))
                    self.assertIn("\ntrace so far:\n", out)
                    trace = [line.strip() for line in out.split("trace so far:\n")[1].splitlines()[:-1]]
                # The trace so far, ending in the call that never returned.
                self.assertRegex(trace[0], r"^[0-9.]+ main TARV_Open\(0\) = 1 [0-9]+ us( SLOW)?$")
                self.assertRegex(trace[-3], r"^[0-9.]+ main TARV_Stop\(\) [0-9]+ us( SLOW)?$")
                self.assertRegex(trace[-2], r"^[0-9.]+ main TARV_GetNotifyStatus\(\) = 0 [0-9]+ us( SLOW)?$")
                self.assertRegex(trace[-1], r"^[0-9.]+ main TARV_Close\(\)$")
                long_speech = [line for line in trace if "(200000 bytes)" in line]
                self.assertEqual(len(long_speech), 1, "the long text is cut short in the report")

    def test_a_crash_in_the_library_is_named_and_the_trace_ends_in_it(self):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "trace")
            status, out, err, _ = probe("--library", fixture("crashes_in_speech"), "--trace", trace)
            with open(trace, encoding="utf-8") as f:
                text = f.read()
        self.assertEqual(status, 1, out + err)
        self.assertIn("tarvw-check: the library crashed in TARV_Speech(0, short text): SIGSEGV\n", err)
        self.assertFalse(text.endswith("\n"))
        self.assertRegex(text.splitlines()[-1], r'^[0-9.]+ main TARV_Speech\(0, <82 b1 82 f1 82 c9 82 bf 82 cd> "こんにちは"\)$')
        self.assertRegex(text.splitlines()[-2], r"^[0-9.]+ main TARV_GetPitch\(1\) = 16384 [0-9]+ us( SLOW)?$")

    def test_a_library_cut_short_is_named_truncated_not_crashed(self):
        status, out, err, _ = probe("--library", fixture("truncated"), "--json")
        self.assertEqual(status, 1, out + err)
        row = json_rows(json.loads(out))["library"]
        self.assertEqual(row["status"], "fail")
        self.assertRegex(row["detail"], r"truncated: 6000 bytes, its segments need [0-9]+$")
        self.assertNotIn("crashed", err)

    def test_a_thread_that_outlives_close_is_reported(self):
        status, out, err, _ = probe("--library", fixture("thread_outlives_close"), "--json")
        self.assertEqual(status, 0, out + err)
        row = json_rows(json.loads(out))["threads started by the library"]
        # The fixture's worker goes on for at least 50 sleeps of 2 ms after
        # Close returns, then ends: that is what the probe must have seen.
        self.assertEqual(len(row["started"]), 1, row)
        self.assertEqual(row["running_after_close"], row["started"], row)
        self.assertEqual(row["running_at_end"], [], row)
        self.assertGreaterEqual(row["ended_after_ms"], 90, row)
        self.assertEqual(row["status"], "warn")
        self.assertIn("1 still running when Close returned, ended ", row["detail"])

    def test_json_holds_the_same_rows_as_the_table(self):
        _, out, _, _ = probe("--library", RECORDER)
        status, out_json, err, _ = probe("--library", RECORDER, "--json")
        self.assertEqual(status, 0, err)
        report = json.loads(out_json)
        self.assertEqual(report["library"], os.path.realpath(RECORDER))
        self.assertEqual(report["bytes"], os.path.getsize(RECORDER))
        self.assertEqual((report["handle"], report["character"], report["timeout_s"]), (0, 0, 10))
        self.assertEqual((report["failures"], report["exit"]), (0, 0))
        table = rows(out)
        self.assertEqual([row["check"] for row in report["rows"]], list(table))
        for row in report["rows"]:
            # How long a call held the caller differs from run to run (the
            # recorder's long Speech can pass 16 ms on a busy machine).
            if "slow" not in row:
                self.assertEqual(row["status"], table[row["check"]][0].lower(), row)
        entries = [row for row in report["rows"] if "entry" in row]
        self.assertEqual([row["entry"] for row in entries], ENTRY_POINTS + ["TARV_GetNotifyStatus"])
        self.assertTrue(all(row["present"] for row in entries))
        self.assertEqual(json_rows(report)["set then get volume, character 0"]["set"], 40000)


class ProbeUsage(unittest.TestCase):
    CASES = [
        (["--probe", "--character", "2"], 2, "--character must be 0 or 1, not '2'"),
        (["--probe", "--character", "x"], 2, "--character must be 0 or 1"),
        (["--probe", "--timeout", "0"], 2, "--timeout must be a number of seconds"),
        (["--probe", "--timeout", "-1"], 2, "--timeout must be a number of seconds"),
        (["--probe", "--timeout", "ten"], 2, "--timeout must be a number of seconds"),
        (["--json"], 2, "--json needs --probe"),
        (["--character", "1"], 2, "--character needs --probe"),
        (["--timeout", "5"], 2, "--timeout needs --probe"),
        (["--trace", "-", "--trace-format", "xml"], 2, "--trace-format must be text or json, not 'xml'"),
        (["--trace-format", "json"], 2, "--trace-format needs --trace"),
        (["--probe", "--trace", "/nonexistent-folder/trace"], 1,
         "cannot write the trace to /nonexistent-folder/trace: No such file or directory"),
        (["--probe", "--bogus"], 2, "Unknown option 'bogus'"),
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
                       "--timeout <seconds>"):
            self.assertIn(option, done.stdout)


class ProbeOfTheBundledLibrary(unittest.TestCase):
    """The espeak-ng library, writing its speech to WAV files so that no
    sound device is needed. Named by path: under AddressSanitizer the search
    by name no longer goes through the program's RUNPATH."""

    def test_report(self):
        with tempfile.TemporaryDirectory() as folder:
            status, out, err, _ = probe("--json", "--library", BUNDLED, env=headless_env(TARVW_WAV_DIR=folder))
            wavs = sorted(os.listdir(folder))
            first = os.path.getsize(os.path.join(folder, wavs[0])) if wavs else 0
        self.assertEqual(status, 0, out + err)
        report = json.loads(out)
        table = json_rows(report)
        self.assertEqual(report["library"], BUNDLED)
        for entry in ENTRY_POINTS + ["TARV_GetNotifyStatus"]:
            self.assertTrue(table[f"entry point {entry}"]["present"], entry)
        self.assertEqual(table["TARV_Open(0)"]["result"], 1)
        # Its defaults, as its README gives them.
        for chr in (0, 1):
            self.assertEqual(table[f"TARV_GetVolume({chr})"]["result"], 65535)
            self.assertEqual(table[f"TARV_GetSpeed({chr})"]["result"], 8413)
            self.assertEqual(table[f"TARV_GetPitch({chr})"]["result"], 16549)
            for setting in ("volume", "speed", "pitch"):
                row = table[f"set then get {setting}, character {chr}"]
                self.assertEqual(row["status"], "ok", row)
        # How long Speech holds the caller is for the benchmarks; here, that
        # both texts went in whole.
        for what, size in (("short text", 10), ("100000 characters", 200000)):
            self.assertEqual(table[f"TARV_Speech(0, {what})"]["bytes"], size)
        self.assertEqual(table["TARV_GetNotifyStatus after short Speech"]["status"], "ok")
        self.assertTrue(table["TARV_GetNotifyStatus after long Speech"]["busy"])
        after_stop = table["TARV_GetNotifyStatus after Stop"]
        self.assertEqual(after_stop["status"], "ok", after_stop)
        self.assertIsNotNone(after_stop["idle_after_ms"])
        self.assertEqual(table["TARV_Close()"]["status"], "ok")
        self.assertGreaterEqual(len(table["threads started by the library"]["started"]), 1)
        self.assertEqual(report["failures"], 0)
        # The short text was spoken before the long one began.
        self.assertEqual(wavs[0], "0001-c0.wav")
        self.assertGreater(first, 10000)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])
