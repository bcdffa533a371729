#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvw-probe.exe under wine64, run as a batch file or CI job runs it: by
cmd /c, whose exit status is the probe's. Each run's JSON report is one
object, valid against probe/report.schema.json, and names the call in
flight when the library crashed, ended its process or hung.

    probe_e2e.py PROBE RECORDER_DIR HOSTILE_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import jsonschema

PROBE, RECORDER_DIR, HOSTILE_DIR = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "..", "probe", "report.schema.json")) as f:
    VALIDATOR = jsonschema.Draft202012Validator(json.load(f))
A_32_BIT_DLL = "/usr/i686-w64-mingw32/lib/libwinpthread-1.dll"
ENV = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class ProbeUnderCmd(unittest.TestCase):
    def setUp(self):
        # As a user unpacks it: the probe in a folder of its own.
        self.folder = tempfile.mkdtemp(prefix="tarvw-probe-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.probe = os.path.join(self.folder, "tarvw-probe.exe")
        shutil.copy(PROBE, self.probe)

    def run_probe(self, *args, library=None, beside=None):
        if beside:
            shutil.copy(beside, os.path.join(self.folder, "tarvw.dll"))
        command = ["wine", "cmd", "/c", windows_path(self.probe), *args]
        if library:
            command[4:4] = ["--library", windows_path(library)]
        return subprocess.run(command, env=ENV, capture_output=True, timeout=120, cwd=self.folder)

    def report(self, *args, **kw):
        done = self.run_probe("--json", *args, **kw)
        report = json.loads(done.stdout.decode())
        errors = sorted(VALIDATOR.iter_errors(report), key=str)
        self.assertEqual(errors, [], "the report does not match the schema")
        self.assertEqual(report["exit"], done.returncode, "the report's exit is the process's")
        return done.returncode, report

    def test_each_library_gives_its_status_and_names_the_call_in_flight(self):
        cases = [
            # library, arguments, exit status, ending kind, call in flight, message
            ("recorder/tarvw.dll", ["--listen", "off"], 0, "completed", None, None),
            ("recorder/without-TARV_Speech/tarvw.dll", ["--listen", "off"], 1, "completed", None, None),
            ("access_violation", [], 1, "crashed", "TARV_Speech(0, short text)",
             "the library crashed in TARV_Speech(0, short text): exception 0xC0000005 (access violation)"),
            ("stack_overflow", [], 1, "crashed", "TARV_Speech(0, short text)",
             "the library crashed in TARV_Speech(0, short text): exception 0xC00000FD (stack overflow)"),
            ("exit_process", [], 1, "exited", "TARV_Speech(0, short text)",
             "the library ended the process with ExitProcess(0) during TARV_Speech(0, short text)"),
            # Any code is an exit, also one with the top bit set.
            ("exit_process_all_ones", [], 1, "exited", "TARV_Speech(0, short text)",
             "the library ended the process with ExitProcess(0xFFFFFFFF) during TARV_Speech(0, short text)"),
            ("close_hangs", ["--timeout", "1"], 3, "hung", "TARV_Close()", "TARV_Close() did not return within 1 s"),
        ]
        for name, args, status, kind, call, message in cases:
            with self.subTest(name):
                folder = RECORDER_DIR if name.startswith("recorder/") else HOSTILE_DIR
                path = os.path.join(folder, name.removeprefix("recorder/"))
                library = path if path.endswith(".dll") else os.path.join(path, "tarvw.dll")
                exit_status, report = self.report(*args, library=library)
                self.assertEqual(exit_status, status, report["ending"])
                self.assertEqual(report["ending"]["kind"], kind)
                # It speaks in its own name, not the window's.
                self.assertEqual(report["program"], "tarvw-probe")
                if call:
                    self.assertEqual(report["ending"]["call"], call)
                    self.assertEqual(report["ending"]["message"], message)
                    # The rows done before it are kept.
                    self.assertIn("open", [row["id"] for row in report["rows"]])
                if name.endswith("without-TARV_Speech/tarvw.dll"):
                    entry = [row for row in report["rows"] if row["id"] == "entry.TARV_Speech"]
                    self.assertEqual(entry[0]["status"], "fail")

    def test_decorated_names_are_found_and_said(self):
        # A 32-bit DLL built from tarvw.h with no .def, by each compiler.
        for name, prefix in (("decorated_mingw", ""), ("decorated_msvc", "_")):
            with self.subTest(name):
                trace = os.path.join(self.folder, name + ".trace")
                exit_status, report = self.report("--listen", "off", "--trace", windows_path(trace),
                                                  library=os.path.join(HOSTILE_DIR, name, "tarvw.dll"))
                self.assertEqual(exit_status, 0, report["rows"])
                details = {row["id"]: row["detail"] for row in report["rows"]}
                for entry, size in (("TARV_Open", 4), ("TARV_SetVolume", 12), ("TARV_Speech", 8), ("TARV_Stop", 0)):
                    self.assertEqual(details["entry." + entry], "present as %s%s@%d" % (prefix, entry, size))
                self.assertEqual(details["entry.TARV_GetNotifyStatus"],
                                 "present as %sTARV_GetNotifyStatus@0 (optional)" % prefix)
                with open(trace, encoding="utf-8") as f:
                    lines = f.read().splitlines()
                said = [line for line in lines if "TARV_SetPitch is exported as" in line]
                self.assertEqual(len(said), 1, lines)
                self.assertTrue(said[0].endswith("# TARV_SetPitch is exported as %sTARV_SetPitch@8" % prefix))

    def test_a_missing_dependency_is_named(self):
        cases = [
            # fixture, named with --library, what it needs
            ("needs_absent", False, "tarvw-absent.dll"),
            ("needs_absent", True, "tarvw-absent.dll"),
            ("needs_chain", False, "tarvw-middle.dll, which needs tarvw-absent.dll"),
            ("needs_chain", True, "tarvw-middle.dll, which needs tarvw-absent.dll"),
        ]
        for name, by_path, needs in cases:
            with self.subTest(name, library=by_path):
                fixture = os.path.join(HOSTILE_DIR, name)
                for dll in os.listdir(self.folder):
                    if dll.endswith(".dll"):
                        os.remove(os.path.join(self.folder, dll))
                if by_path:
                    exit_status, report = self.report(library=os.path.join(fixture, "tarvw.dll"))
                    beside = "beside it (" + windows_path(fixture) + "\\), "
                else:
                    for dll in os.listdir(fixture):
                        if dll.endswith(".dll"):
                            shutil.copy(os.path.join(fixture, dll), self.folder)
                    exit_status, report = self.report()
                    beside = ""
                self.assertEqual(exit_status, 1)
                detail = report["rows"][0]["detail"]
                self.assertIn("tarvw.dll is there, but it needs " + needs + ", which is missing: tarvw-absent.dll "
                              "was looked for " + beside + "in this program's folder (" + windows_path(self.folder) +
                              "\\)", detail)
                self.assertIn("Put tarvw-absent.dll beside tarvw.dll.", detail)
                self.assertNotIn("Put tarvw.dll beside the program", detail)

    def test_a_hang_with_a_window_of_the_librarys_says_so(self):
        # A message box needs a screen to be shown on.
        sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
        import on_x
        xvfb = on_x.XServer()
        self.addCleanup(xvfb.close)
        # The hang is declared after --timeout; the box must be on the screen
        # by then, and Wine can take seconds to show a process's first window
        # while other tests run.
        command = ["wine", "cmd", "/c", windows_path(self.probe), "--json", "--timeout", "10", "--library",
                   windows_path(os.path.join(HOSTILE_DIR, "open_box", "tarvw.dll"))]
        done = subprocess.run(command, env=dict(ENV, DISPLAY=xvfb.display), capture_output=True, timeout=120,
                              cwd=self.folder)
        report = json.loads(done.stdout.decode())
        self.assertEqual(done.returncode, 3, report["ending"])
        self.assertEqual(report["ending"]["kind"], "hung")
        self.assertEqual(report["ending"]["message"],
                         "TARV_Open(0) did not return within 10 s; meanwhile the library showed a window: "
                         "\"TARVW engine\" saying \"No sound device was found.\"")

    def test_the_text_report_and_the_listening_rows(self):
        done = self.run_probe(beside=os.path.join(RECORDER_DIR, "tarvw.dll"))
        text = done.stdout.decode()
        self.assertEqual(done.returncode, 0, text + done.stderr.decode())
        self.assertIn("library                                   ok     " + windows_path(self.folder), text)
        listening = [line for line in text.splitlines() if line.startswith("listen: ")]
        # Volume 0 and the other character's settings are rows too.
        self.assertEqual(len(listening), 12, text)
        for line in listening:
            self.assertRegex(line, r" warn +not available on Windows yet")
        self.assertTrue(text.rstrip().endswith("warnings"), text)

    def test_a_32_bit_dll_names_the_zip_to_take(self):
        exit_status, report = self.report(beside=A_32_BIT_DLL)
        self.assertEqual(exit_status, 1)
        detail = report["rows"][0]["detail"]
        self.assertIn("It is a 32-bit library and this program is 64-bit", detail)
        self.assertIn("-win32 zip", detail)

    def test_no_dll_says_where_it_looked(self):
        exit_status, report = self.report()
        self.assertEqual(exit_status, 1)
        detail = report["rows"][0]["detail"]
        self.assertIn("this program's folder (" + windows_path(self.folder) + "\\)", detail)
        self.assertIn("never in the current folder", detail)

    def test_usage_errors_help_and_version(self):
        for args in (["--character", "2"], ["--timeout", "x"], ["--bogus"], ["--trace-format", "json"]):
            with self.subTest(args):
                done = self.run_probe(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(b"tarvw-probe: ", done.stderr)
        help = self.run_probe("--help")
        self.assertEqual(help.returncode, 0)
        self.assertIn(b"Exit status: 0 passed", help.stdout)
        version = self.run_probe("--version")
        self.assertEqual((version.returncode, version.stdout.strip()), (0, b"tarvw-probe 0.1.0"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
