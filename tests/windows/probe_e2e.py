#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvw-probe.exe under wine64, run as a batch file or CI job runs it: by
cmd /c, whose exit status is the probe's. Each run's JSON report is one
object, valid against probe/report.schema.json, and names the call in
flight when the library crashed, ended its process or hung.

    probe_e2e.py PROBE RECORDER_DIR HOSTILE_DIR
"""
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree

import jsonschema

PROBE, RECORDER_DIR, HOSTILE_DIR = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "..", "probe", "report.schema.json")) as f:
    VALIDATOR = jsonschema.Draft202012Validator(json.load(f))
A_32_BIT_DLL = "/usr/i686-w64-mingw32/lib/libwinpthread-1.dll"
ENV = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
NO_SOUND = dict(ENV, PULSE_SERVER="unix:/nonexistent/native")
LISTEN_IDS = ["listen.speaks", "listen.delay", "listen.voiced", "listen.long", "listen.stop", "listen.volume",
              "listen.volume_zero", "listen.speed", "listen.pitch", "listen.other_character", "listen.characters",
              "listen.clipping"]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class ProbeUnderCmd(unittest.TestCase):
    def setUp(self):
        # As a user unpacks it: the probe in a folder of its own.
        self.folder = tempfile.mkdtemp(prefix="tarvw-probe-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.probe = os.path.join(self.folder, "tarvw-probe.exe")
        shutil.copy(PROBE, self.probe)

    def run_probe(self, *args, library=None, beside=None, env=None):
        if beside:
            shutil.copy(beside, os.path.join(self.folder, "tarvw.dll"))
        command = ["wine", "cmd", "/c", windows_path(self.probe), *args]
        if library:
            command[4:4] = ["--library", windows_path(library)]
        return subprocess.run(command, env=env or ENV, capture_output=True, timeout=120, cwd=self.folder)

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
            # Its own filter, installed in TARV_Open, would end the crash with
            # ExitProcess(0): the probe's is put back, and the crash named.
            ("own_filter", [], 1, "crashed", "TARV_Speech(0, short text)",
             "the library crashed in TARV_Speech(0, short text): exception 0xC0000005 (access violation)"),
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
                # Said once, after the call that replaced it.
                notes = [(i, call) for i, call in enumerate(report["calls"]) if call.startswith("# ")]
                if name == "own_filter":
                    self.assertEqual([call for _, call in notes],
                                     ["# TARV_Open replaced the tool's handler of unhandled exceptions "
                                      "(SetUnhandledExceptionFilter); the tool put its own back"])
                    self.assertRegex(report["calls"][notes[0][0] - 1], r" TARV_Open\(0\) = 1 ")
                else:
                    self.assertEqual(notes, [])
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
        env = dict(ENV, DISPLAY=xvfb.display)
        # The hang is declared after --timeout, and the box must be up by
        # then. The first window on a display starts Wine's desktop for it,
        # which can take longer than that on a busy machine: a window of
        # Wine's own is put up first, and kept up meanwhile, so that the call
        # is timed for its box alone. The probe gives a box on its way until
        # its thread waits for a click.
        desktop = subprocess.Popen(["wine", "winver"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(desktop.wait)
        self.addCleanup(desktop.kill)
        on_x.wait_for(lambda: desktop.poll() is None and subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^About Wine"], env=env, capture_output=True,
            text=True).stdout.strip(), "Wine's own window on the display", limit=120)
        command = ["wine", "cmd", "/c", windows_path(self.probe), "--json", "--timeout", "10", "--library",
                   windows_path(os.path.join(HOSTILE_DIR, "open_box", "tarvw.dll"))]
        done = subprocess.run(command, env=env, capture_output=True, timeout=120, cwd=self.folder)
        said = "status %d; stdout: %r; stderr: %s" % (done.returncode, done.stdout.decode(errors="replace"),
                                                      done.stderr.decode(errors="replace"))
        self.assertTrue(done.stdout.strip(), "no report: " + said)
        report = json.loads(done.stdout.decode())
        self.assertEqual(done.returncode, 3, said)
        self.assertEqual(report["ending"]["kind"], "hung", said)
        self.assertEqual(report["ending"]["message"],
                         "TARV_Open(0) did not return within 10 s; meanwhile the library showed a window: "
                         "\"TARVW engine\" saying \"No sound device was found.\"", said)

    def test_the_text_report_and_the_listening_rows(self):
        # No sound server at all: the default output cannot be recorded.
        done = self.run_probe(beside=os.path.join(RECORDER_DIR, "tarvw.dll"), env=NO_SOUND)
        text = done.stdout.decode()
        self.assertEqual(done.returncode, 0, text + done.stderr.decode())
        self.assertIn("library                                   ok     " + windows_path(self.folder), text)
        listening = [line for line in text.splitlines() if line.startswith("listen: ")]
        # Volume 0 and the other character's settings are rows too.
        self.assertEqual(len(listening), 12, text)
        for line in listening:
            self.assertRegex(line, r" warn +not listened to: .*--listen device records a capture device instead")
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


class ProbeListensUnderWine(unittest.TestCase):
    """DLLs that sound through waveOut, heard by the probe through WASAPI:
    the monitor of the test's null sink is Wine's default capture device."""

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
        from sound_server import SoundServer
        # The null sink's monitor is the default source: what Wine's
        # processes play there can be recorded as a capture device.
        cls.pulse = SoundServer("test_sink", monitor_is_default_source=True)
        cls.env = dict(cls.pulse.env, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                       HOME=os.environ.get("HOME", cls.pulse.folder))

    @classmethod
    def tearDownClass(cls):
        cls.pulse.close()

    def probe(self, *args, timeout=300):
        done = subprocess.run(["wine", "cmd", "/c", windows_path(PROBE), *args], env=self.env, capture_output=True,
                              timeout=timeout)
        return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")

    def listen(self, name, *args):
        # What is judged here is what is heard. Wine sets up a process's
        # sound in its first waveOutOpen, inside TARV_Open, and that has taken
        # over 10 s in a process after the first: not a hang of the DLL's.
        if "--timeout" not in args:
            args = ("--timeout", "60", *args)
        status, out, err = self.probe("--json", "--library", windows_path(os.path.join(HOSTILE_DIR, name, "tarvw.dll")),
                                      *args)
        report = json.loads(out)
        self.assertEqual(sorted(VALIDATOR.iter_errors(report), key=str), [])
        return status, report, {row["id"]: row for row in report["rows"]}, err

    def test_the_devices_are_listed_with_the_default_marked(self):
        status, out, err = self.probe("--list-devices", timeout=120)
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        defaults = [line for line in lines if line.startswith("* ")]
        self.assertEqual(len(defaults), 1, out)
        monitor = [line for line in lines if line.startswith("  Monitor of ")]
        self.assertEqual(len(monitor), 1, out)
        # A name, then a tab, then the id Windows gives the device.
        for line in lines:
            self.assertRegex(line, r"^[* ] [^\t]+\t\{[0-9.]+\}\.\{[0-9A-Fa-f-]+\}$")

    def test_a_dll_that_follows_every_setting_passes_and_a_silent_one_fails(self):
        # Wine sets up its sound the first time a process plays, which can
        # take longer than a call may: done once, here, by an earlier probe.
        self.listen("tone", "--only", "listen.speaks", "--timeout", "60")
        cases = [
            # fixture, arguments, exit status, failing rows
            ("tone", ["--listen", "device"], 0, set()),
            ("tone_silent", ["--listen", "device"], 1, {"listen.speaks"}),
            ("tone_delayed", ["--listen", "device", "--only", "listen.*"], 0, set()),
        ]
        for name, args, status, failing in cases:
            with self.subTest(name):
                exit_status, report, rows, err = self.listen(name, *args)
                self.assertEqual(exit_status, status, err)
                self.assertEqual(report["listen"], "device")
                self.assertEqual({id for id, row in rows.items() if row["status"] == "fail"}, failing)
                for id in LISTEN_IDS:
                    self.assertIn(rows[id]["status"], ("ok", "info") if not failing else ("fail", "info"), rows[id])
                if name == "tone_silent":
                    self.assertEqual(rows["listen.speaks"]["detail"],
                                     "no sound within 5 s of the call at the default capture device (PulseAudio)")
                    continue
                if name == "tone_delayed":
                    # It starts its tone 300 ms after the call. Wine hands over
                    # what it records 10 ms at a time, bursts of it on a busy
                    # machine, and each burst is stamped when it came.
                    self.assertAlmostEqual(rows["listen.speaks"]["measures"]["first_sound_ms"], 300, delta=50)
                    continue
                measures = {id: rows[id]["measures"] for id in LISTEN_IDS}
                # The same figures as the Linux build of the fixture gives.
                self.assertAlmostEqual(measures["listen.volume"]["level_db"], 19.08, delta=1.0)
                self.assertAlmostEqual(measures["listen.speed"]["length_ratio"], 2 ** -1.6, delta=0.05)
                self.assertAlmostEqual(measures["listen.pitch"]["pitch_semitones"], 28.8, delta=0.3)
                self.assertLessEqual(measures["listen.stop"]["after_stop_ms"], 100)
                self.assertEqual(measures["listen.clipping"]["clipped_percent"], 0)
                self.assertGreater(measures["listen.speaks"]["length_ms"], 1000)

    def test_where_it_listens(self):
        cases = [
            # --listen, status of listen.speaks, its detail
            ("device:Monitor of Null Output", "fail", "no sound within 5 s of the call at the capture device "
             "Monitor of Null Output"),
            # The devices in the order Windows enumerates them, which is its own.
            ("device:no such device", "warn", tuple(
                "not listened to: there is no enabled capture device named 'no such device' (there are "
                f"{names}; --list-devices lists them with their ids); --listen off skips listening"
                for names in ("'PulseAudio', 'Monitor of Null Output'", "'Monitor of Null Output', 'PulseAudio'"))),
            # Wine records no output by loopback; the default everywhere else.
            (None, "warn", "not listened to: cannot record from the default output (PulseAudio) by loopback "
             "(AUDCLNT_E_WRONG_ENDPOINT_TYPE, 0x88890003); --listen device records a capture device instead "
             "(--list-devices lists them); --listen off skips listening"),
            ("own", "warn", "not listened to: Windows has no sound server the probe can start for itself"),
        ]
        for listen, status, detail in cases:
            with self.subTest(listen):
                args = ["--only", "listen.speaks"] + (["--listen", listen] if listen else [])
                exit_status, report, rows, err = self.listen("tone_silent", *args)
                self.assertEqual(report["listen"], (listen or "desktop").split(":")[0])
                self.assertEqual(exit_status, 1 if status == "fail" else 0, err)
                self.assertEqual(rows["listen.speaks"]["status"], status)
                self.assertTrue(rows["listen.speaks"]["detail"].startswith(detail if isinstance(detail, tuple) else
                                                                          (detail,)), rows["listen.speaks"]["detail"])


class ProbeOptionsUnderWine(unittest.TestCase):
    """The options a library's CI job uses give on Windows the rows and
    statuses they give on Linux (tests/probe/probe_ci_test.py asks the same of
    the Linux build): the same table of checks, the same choice of them,
    the same strictness and the same JUnit file."""

    RECORDER = os.path.join(RECORDER_DIR, "tarvw.dll")
    WITHOUT_SETPITCH = os.path.join(RECORDER_DIR, "without-TARV_SetPitch", "tarvw.dll")
    JUNIT_SCHEMA = os.path.join(HERE, "..", "probe", "junit.xsd")
    # name, library, arguments, environment, exit status
    RUNS = [
        ("plain", RECORDER, ["--listen", "off"], ENV, 0),
        ("strict", RECORDER, ["--listen", "off", "--strict"], ENV, 1),
        ("skip", RECORDER, ["--listen", "off", "--skip", "listen.*,threads"], ENV, 0),
        ("only", RECORDER, ["--listen", "off", "--only", "set_get.*", "--only", "stop"], ENV, 0),
        ("junit", WITHOUT_SETPITCH, ["--listen", "off", "--skip", "threads"], ENV, 1),
        ("junit_strict", RECORDER, ["--listen", "off", "--strict"], ENV, 1),
        # No sound server: the default output cannot be recorded.
        ("require", RECORDER, ["--require-listening"], NO_SOUND, 1),
        ("require_off", RECORDER, ["--require-listening", "--listen", "off"], NO_SOUND, 0),
    ]

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tarvw-probe-options-")
        cls.runs = {}

        def run(case):
            name, library, args, env, _ = case
            junit = os.path.join(cls.folder, name + ".xml") if name.startswith("junit") else None
            command = ["wine", "cmd", "/c", windows_path(PROBE), "--json", "--library", windows_path(library), *args]
            if junit:
                command += ["--junit", windows_path(junit)]
            done = subprocess.run(command, env=env, capture_output=True, timeout=300)
            return name, (done, junit)
        # Most of a run is waiting on Wine: two at a time.
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            cls.runs = dict(pool.map(run, cls.RUNS))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def report(self, name):
        done, _ = self.runs[name]
        status = [case[4] for case in self.RUNS if case[0] == name][0]
        report = json.loads(done.stdout.decode())
        self.assertEqual(sorted(VALIDATOR.iter_errors(report), key=str), [])
        self.assertEqual((done.returncode, report["exit"]), (status, status), done.stderr.decode())
        return report, {row["id"]: row for row in report["rows"]}

    def test_list_is_the_table_the_readme_shows(self):
        done = subprocess.run(["wine", "cmd", "/c", windows_path(PROBE), "--list"], env=ENV, capture_output=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        listed = done.stdout.decode().replace("\r\n", "\n")
        with open(os.path.join(HERE, "..", "..", "docs", "probe.md"), encoding="utf-8") as f:
            readme = f.read()
        block = "".join(f"    {line}\n" if line else "\n" for line in listed.splitlines())
        self.assertIn("    $ tarvw-check --probe --list\n" + block, readme)

    def test_only_and_skip_choose_with_globs(self):
        cases = [
            ("skip", set(LISTEN_IDS) | {"threads"}, "skipped: --skip listen.*,threads"),
            ("only", {"get", "speech.short", "notify.short", "speech.long", "notify.long", "notify.stop", "restore",
                      "threads", "processes"} | set(LISTEN_IDS), "skipped: not in --only set_get.*,stop"),
        ]
        for name, skipped, says in cases:
            with self.subTest(name):
                _, rows = self.report(name)
                found = {id for id, row in rows.items() if row["detail"].startswith("skipped: ")
                         and "is missing" not in row["detail"]}
                self.assertEqual(found, skipped)
                for id in found:
                    self.assertEqual((rows[id]["status"], rows[id]["detail"]), ("info", says))
                for id in ("library", "entry.TARV_Open", "open", "close"):
                    self.assertEqual(rows[id]["status"], "ok", rows[id])

    def test_strict_fails_on_a_warning(self):
        for name, strict in (("plain", False), ("strict", True)):
            with self.subTest(name):
                report, _ = self.report(name)
                # The recorder reads back fixed values: warnings, no failure.
                self.assertEqual((report["failures"], report["strict"]), (0, strict))
                self.assertGreater(report["warnings"], 0)

    def test_require_listening_fails_where_nothing_can_listen(self):
        _, rows = self.report("require")
        for id in LISTEN_IDS:
            self.assertEqual(rows[id]["status"], "fail", rows[id])
            self.assertTrue(rows[id]["detail"].startswith("not listened to: "), rows[id])
            self.assertTrue(rows[id]["detail"].endswith("(--require-listening)"), rows[id])
        # Chosen not to listen, nothing is required.
        _, rows = self.report("require_off")
        self.assertEqual(rows["listen.speaks"]["status"], "info")

    def test_junit_is_valid_and_counts_as_the_json_does(self):
        for name, strict in (("junit", False), ("junit_strict", True)):
            with self.subTest(name):
                report, _ = self.report(name)
                path = self.runs[name][1]
                valid = subprocess.run(["xmllint", "--noout", "--schema", self.JUNIT_SCHEMA, path],
                                       capture_output=True, text=True)
                self.assertEqual(valid.returncode, 0, valid.stderr)
                suite = ElementTree.parse(path).getroot().find("testsuite")
                cases = {case.get("name"): case for case in suite.findall("testcase")}
                failures = report["failures"] + (report["warnings"] if strict else 0)
                self.assertEqual((int(suite.get("tests")), int(suite.get("failures")), int(suite.get("skipped"))),
                                 (len(report["rows"]), failures, report["skipped"]))
                self.assertEqual(list(cases), [row["id"] for row in report["rows"]])
                if strict:
                    for row in report["rows"]:
                        if row["status"] == "warn":
                            self.assertEqual(cases[row["id"]].find("failure").get("type"), "warning")
                    continue
                failure = cases["entry.TARV_SetPitch"].find("failure")
                self.assertEqual((failure.get("type"), failure.get("message")), ("fail", "missing"))
                self.assertEqual(cases["threads"].find("skipped").get("message"), "skipped: --skip threads")
                self.assertEqual(cases["listen.speaks"].find("skipped").get("message"),
                                 "not listened to (--listen off)")

    def test_usage_errors_are_status_2(self):
        cases = [
            (["--only", "nothing"], "--only nothing: no check has that id (see --list)"),
            (["--skip", "open"], "--skip open"),
            (["--listen", "loud"], "--listen must be own, desktop, device, device:NAME or off, not 'loud'"),
            (["--junit", "Z:\\nonexistent-folder\\x.xml"], "cannot write the JUnit report to"),
        ]
        for args, says in cases:
            with self.subTest(args):
                done = subprocess.run(["wine", "cmd", "/c", windows_path(PROBE), "--library", windows_path(self.RECORDER),
                                       "--listen", "off", *args], env=ENV, capture_output=True, timeout=120)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(says, done.stderr.decode())
                self.assertEqual(done.stdout, b"")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
