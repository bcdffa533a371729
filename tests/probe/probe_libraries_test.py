#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvw-check --probe over libraries of known behaviour: the recorder, hostile
fixtures that crash, hang, fork or play with the channel, and the bundled
espeak-ng library writing to WAV files. None of them is listened to.

    probe_libraries_test.py PROGRAM RECORDER_DIR FIXTURES_DIR [unittest arguments]
"""
import json
import os
import re
import subprocess
import tempfile
import time
import unittest

from probe_helpers import (PROGRAM, RECORDER_DIR, RECORDER, WITHOUT_SETPITCH, BUNDLED, fixture, ENTRY_POINTS,
                           OPTIONAL_ENTRY_POINTS, LISTEN_IDS, headless_env, probe,
                           report_of, rows, json_rows, main)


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

    # fixture, status, ending, the failing rows, the row that names it, what
    # it says (a pattern)
    CHANNEL = [
        # Every TARV_Speech of it forks. The row names the earliest call a
        # copy was seen from; on a busy machine the first copy may not be
        # scheduled before the probe ends, and a later call's is then the
        # earliest seen: either is a true answer.
        ("forks_and_returns", 1, {"kind": "completed"}, {"fork"}, "fork",
         re.escape("the library forked its process without exec, and the copy returned into the caller "
                   "(during or after TARV_Speech(0, ") + r"(short text|[0-9]+ characters)\)\)"),
        ("forges_lines", 1, {"kind": "completed"}, {"channel"}, "channel",
         re.escape("lines on it were not the probe's child's own (another process, or the library writing there), "
                   "ignored: \"end 1 2 3\", \"begin not-a-number TARV_Nothing()\"")),
        ("closes_fds", 1, {"kind": "lost", "call": "TARV_Speech(0, short text)",
                           "message": "the library closed or replaced the probe's channel to its process during "
                                      "TARV_Speech(0, short text)"},
         {"speech.short"}, "speech.short",
         re.escape("the library closed or replaced the probe's channel to its process during "
                   "TARV_Speech(0, short text)")),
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
                        self.assertRegex(out, says)
                        self.assertRegex(out.splitlines()[-1], r"^exit 1: ")
                        continue
                    report = report_of(out)
                    self.assertEqual(report["ending"], ending)
                    self.assertEqual({row["id"] for row in report["rows"] if row["status"] == "fail"}, failing)
                    self.assertRegex(json_rows(report)[row_id]["detail"], says)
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


if __name__ == "__main__":
    main()
