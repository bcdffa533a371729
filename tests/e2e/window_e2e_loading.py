# SPDX-License-Identifier: GPL-3.0-or-later
"""How the Linux program finds its library, and what it says when it cannot
load one; its command line, before and after a display is needed. Run by
window_e2e.py."""
import os
import signal
import subprocess
import tempfile
import unittest

from on_x import CMDTEST_CENTRE, read_text, recorded_calls, wait_for
from window_session import FIXTURES, PROGRAM, RECORDER_DIR, WINDOW_PROGRAM, Session, children


class FailingToLoad(unittest.TestCase):
    """A copy of the program, and of the window's program it starts, with no
    bundled library beside them."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tarvw-e2e-alone-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])
        os.makedirs(os.path.join(self.folder, "bin"))
        os.makedirs(os.path.join(self.folder, "lib", "tarvw-check"))
        self.alone = os.path.join(self.folder, "bin", "tarvw-check")
        subprocess.run(["cp", PROGRAM, self.alone], check=True)
        subprocess.run(["cp", WINDOW_PROGRAM, os.path.join(self.folder, "lib", "tarvw-check")], check=True)

    def refused(self, expected_reason, file="libtarvw.so", program=None, **kw):
        s = Session(self, program=program or self.alone, recorder=False, **kw)
        s.focus()
        s.key("Return")  # the message box, which has the focus
        self.assertEqual(s.exit_status(), 1, "a clean exit, not a crash")
        err = s.app.stderr.read().decode()
        self.assertIn(f"tarvw-check: {file}: ", err)
        self.assertIn(expected_reason, err)
        self.assertNotIn("tarvw-check: using", err)
        return s

    def test_no_library_anywhere(self):
        self.refused("cannot open shared object file: No such file or directory")

    def test_a_file_of_that_name_that_is_not_a_library(self):
        with open(os.path.join(self.folder, "libtarvw.so"), "w") as f:
            f.write("not a library\n" * 100)
        self.refused("invalid ELF header", os.path.join(self.folder, "libtarvw.so"),
                     env={"LD_LIBRARY_PATH": self.folder})

    def test_an_unloadable_library_on_the_search_path_is_not_passed_over(self):
        # The loader would skip these and take the recorder behind them;
        # the user meant the first one.
        recorder = os.path.join(RECORDER_DIR, "libtarvw.so")
        with open(recorder, "rb") as f:
            elf = bytearray(f.read())
        elf[4] = 1  # ELFCLASS32: a library built for another machine
        cases = {
            "32-bit": (lambda path: open(path, "wb").write(elf), "wrong ELF class: ELFCLASS32"),
            "symlink loop": (lambda path: os.symlink("libtarvw.so", path), "Too many levels of symbolic links"),
        }
        for name, (make, reason) in cases.items():
            with self.subTest(name):
                folder = tempfile.mkdtemp(prefix="tarvw-e2e-broken-", dir=self.folder)
                broken = os.path.join(folder, "libtarvw.so")
                make(broken)
                trace = os.path.join(folder, "trace.txt")
                s = self.refused(reason, broken, program=PROGRAM,
                                 env={"LD_LIBRARY_PATH": f"{folder}:{RECORDER_DIR}", "TARVW_RECORDER_TRACE": trace})
                with open(trace, "a+") as f:
                    f.seek(0)
                    self.assertEqual(f.read(), "", "nothing reached the library the user did not mean")

    def test_a_broken_library_where_the_linker_looks_is_named(self):
        # Below each folder of LD_LIBRARY_PATH the linker looks first in
        # folders for the machine's features, and passes over what it cannot
        # load there; a cut-off file it would map and die on.
        with open(os.path.join(RECORDER_DIR, "libtarvw.so"), "rb") as f:
            elf = bytearray(f.read())
        elf[4] = 1  # ELFCLASS32
        truncated = os.path.join(FIXTURES, "truncated", "libtarvw.so")
        cases = {
            "glibc-hwcaps/x86-64-v2": ("glibc-hwcaps/x86-64-v2", "wrong ELF class: ELFCLASS32"),
            "x86_64": ("x86_64", "wrong ELF class: ELFCLASS32"),
            "tls": ("tls", "wrong ELF class: ELFCLASS32"),
            "a folder of that name": ("", "a folder, not a library"),
            "cut short": ("", "truncated: 6000 bytes, its segments need "),
        }
        for name, (below, reason) in cases.items():
            with self.subTest(name):
                folder = tempfile.mkdtemp(prefix="tarvw-e2e-below-", dir=self.folder)
                place = os.path.join(folder, below)
                os.makedirs(place, exist_ok=True)
                broken = os.path.join(place, "libtarvw.so")
                if name == "a folder of that name":
                    os.makedirs(broken)
                elif name == "cut short":
                    subprocess.run(["cp", truncated, broken], check=True)
                else:
                    with open(broken, "wb") as f:
                        f.write(elf)
                trace = os.path.join(folder, "trace.txt")
                self.refused(reason, os.path.normpath(broken), program=PROGRAM,
                             env={"LD_LIBRARY_PATH": f"{folder}:{RECORDER_DIR}", "TARVW_RECORDER_TRACE": trace})
                self.assertFalse(os.path.exists(trace), "nothing reached the library the user did not mean")

    def test_a_hwcaps_folder_the_linker_never_searches_is_not_judged(self):
        # Which glibc-hwcaps folders the linker searches depends on the CPU
        # (it lists them itself); what lies in any other is never loaded,
        # good or broken, and the library behind it is.
        interp = subprocess.run(["readelf", "--string-dump=.interp", PROGRAM], capture_output=True, text=True,
                                check=True).stdout.split()[-1]
        listing = subprocess.run([interp, "--help"], capture_output=True, text=True, check=True).stdout
        levels = listing.split("Subdirectories of glibc-hwcaps directories, in priority order:\n")[1].split("\n\n")[0]
        unsearched = [line.split()[0] for line in levels.splitlines() if "searched)" not in line]
        recorder = os.path.join(os.path.abspath(RECORDER_DIR), "libtarvw.so")
        for level in ["not-a-level"] + unsearched:
            for kind in ("good", "broken"):
                with self.subTest(level=level, kind=kind):
                    folder = tempfile.mkdtemp(prefix="tarvw-e2e-unsearched-", dir=self.folder)
                    place = os.path.join(folder, "glibc-hwcaps", level)
                    os.makedirs(place)
                    if kind == "good":
                        subprocess.run(["cp", recorder, place], check=True)
                    else:
                        with open(os.path.join(place, "libtarvw.so"), "w") as f:
                            f.write("not a library\n" * 100)
                    s = Session(self, program=self.alone, env={"LD_LIBRARY_PATH": f"{folder}:{RECORDER_DIR}"})
                    s.wait_calls(9)
                    s.close_like_a_window_manager()
                    self.assertEqual(s.exit_status(), 0)
                    self.assertIn(f"tarvw-check: using {recorder}\n", s.app.stderr.read().decode())

    def test_a_cut_off_library_named_by_path_is_named_truncated(self):
        truncated = os.path.join(FIXTURES, "truncated", "libtarvw.so")
        self.refused("truncated: 6000 bytes, its segments need ", truncated, args=["--library", truncated])

    def test_one_signal_ends_the_load_failure_box(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(number.name):
                s = Session(self, program=self.alone, recorder=False)
                s.app.send_signal(number)
                self.assertEqual(s.exit_status(), 1, "the load failed, and a signal ended its box")

    def test_never_loaded_from_the_current_directory(self):
        planted = os.path.join(self.folder, "planted")
        os.makedirs(planted)
        subprocess.run(["cp", os.path.join(RECORDER_DIR, "libtarvw.so"), planted], check=True)
        trace = os.path.join(planted, "trace.txt")
        env = {"TARVW_RECORDER_TRACE": trace}
        self.refused("No such file or directory", env=env, cwd=planted)
        self.assertFalse(os.path.exists(trace))

        # The real program from there takes its bundled library, also where
        # LD_LIBRARY_PATH is set but empty.
        for empty in (False, True):
            with self.subTest(empty_library_path=empty):
                s = Session(self, program=PROGRAM, recorder=False, cwd=planted,
                            env=dict(env, LD_LIBRARY_PATH="") if empty else env)
                s.close_like_a_window_manager()
                self.assertEqual(s.exit_status(), 0)
                self.assertFalse(os.path.exists(trace))
                self.assertNotIn(planted, s.app.stderr.read().decode())


class CommandLine(unittest.TestCase):
    def run_without_display(self, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        return subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True, timeout=30)

    def test_answered_before_any_display_is_needed(self):
        cases = [
            (["--help"], 0, "--library <path>"),
            (["--version"], 0, "tarvw-check 0.1.0"),
            (["--bogus"], 2, "Unknown option 'bogus'."),
            (["--library"], 2, "Missing value after '--library'."),
            (["stray"], 2, "unexpected argument 'stray'"),
            (["--probe", "--bogus"], 2, "tarvw-check: unknown argument '--bogus'"),
            (["--help-all"], 0, "-platform <value>"),
            (["-style"], 2, "Missing value after '-style'."),
            (["-platform=offscreen"], 2, "Unknown option 'platform'."),
            (["-h"], 0, "--library <path>"),
            ([], 1, "no display"),
        ]
        for args, status, text in cases:
            with self.subTest(args):
                done = self.run_without_display(*args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(text, done.stdout + done.stderr)

    def test_help_and_version_that_cannot_be_written_fail(self):
        for args in (["--help"], ["--version"], ["--help-all"]):
            with self.subTest(args):
                env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
                with open("/dev/full", "w") as full:
                    done = subprocess.run([PROGRAM, *args], env=env, stdout=full, stderr=subprocess.PIPE,
                                          text=True, timeout=30)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("tarvw-check: cannot write to standard output: No space left on device", done.stderr)

    def test_qt_options_are_qts(self):
        # No display at all: -platform offscreen is the whole choice.
        folder = tempfile.mkdtemp(prefix="tarvw-e2e-qt-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update(LD_LIBRARY_PATH=RECORDER_DIR, XDG_RUNTIME_DIR=folder)
        for run, args in enumerate((["-platform", "offscreen"], ["--platform", "offscreen", "-style=Fusion", "-reverse"],
                                    ["-reverse", "-platform", "offscreen", "--trace", "-"])):
            with self.subTest(args):
                trace = os.path.join(folder, f"trace{run}")
                app = subprocess.Popen([PROGRAM, *args], env=dict(env, TARVW_RECORDER_TRACE=trace),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                self.addCleanup(Session._end, app)
                wait_for(lambda: len(recorded_calls(trace)) >= 9, "the window's first calls")
                # Asked to close once its event loop runs, so that a loaded
                # machine's slow start is not taken for a window that hangs.
                window = wait_for(lambda: children(app.pid), "the window's process")[0]
                wait_for(lambda: "poll" in read_text(f"/proc/{window}/wchan"), "the event loop")
                app.send_signal(signal.SIGTERM)
                self.assertEqual(app.wait(timeout=10), 0)
                self.assertEqual(recorded_calls(trace)[9:], ["TARV_Stop()", "TARV_Close()"])
        # On X, the style and the direction are the window's.
        s = Session(self, args=["-style", "Fusion", "-reverse"])
        s.wait_calls(9)
        s.close_like_a_window_manager()
        self.assertEqual(s.exit_status(), 0)

    def test_a_display_with_no_server_is_said_plainly(self):
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["DISPLAY"] = ":9876"  # no server there
        done = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("tarvw-check: no X server answers on the display :9876", done.stderr)
        self.assertNotIn("platform plugin", done.stderr)

    def test_a_bare_file_name_is_the_file_in_the_current_folder(self):
        # The search path holds the full recorder; the current folder, a copy
        # under another name and one named as the search would find it.
        folder = tempfile.mkdtemp(prefix="tarvw-e2e-here-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        lacking = os.path.join(os.path.abspath(RECORDER_DIR), "without-TARV_SetPitch", "libtarvw.so")
        for name in ("libtarvw.so", "mylib.so"):
            with self.subTest(name):
                subprocess.run(["cp", lacking, os.path.join(folder, name)], check=True)
                s = Session(self, args=["--library", name], cwd=folder)
                s.wait_calls(9)
                s.close_like_a_window_manager()
                self.assertEqual(s.exit_status(), 0)
                self.assertIn(f"tarvw-check: using {os.path.join(folder, name)}\n", s.app.stderr.read().decode())

    def test_a_trace_that_cannot_be_written_is_reported_in_the_status(self):
        cases = {
            "full disk": (["--trace", "/dev/full"], "/dev/full: No space left on device"),
            "reader gone": (["--trace", "/dev/stdout"], "Broken pipe"),
        }
        for name, (args, reason) in cases.items():
            with self.subTest(name):
                s = Session(self, args=args)
                s.wait_calls(9)
                s.app.stdout.close()  # the reader of /dev/stdout goes away
                s.click(*CMDTEST_CENTRE)
                s.wait_calls(10)
                s.close_like_a_window_manager()
                self.assertEqual(s.exit_status(), 1, "the window survives, and says so in its status")
                err = s.app.stderr.read().decode()
                self.assertEqual(err.count("the trace could not be written"), 1, err)
                self.assertIn(reason, err)
                self.assertEqual(s.calls()[-2:], ["TARV_Stop()", "TARV_Close()"])

    def test_library_option_loads_exactly_that_file(self):
        # The search path holds the full recorder; the option names the one
        # without TARV_SetPitch, and that is the one that gets the calls.
        lacking = os.path.join(os.path.abspath(RECORDER_DIR), "without-TARV_SetPitch", "libtarvw.so")
        s = Session(self, args=["--library", lacking])
        s.wait_calls(9)
        s.close_like_a_window_manager()
        self.assertEqual(s.exit_status(), 0)
        self.assertIn(f"tarvw-check: using {lacking}\n", s.app.stderr.read().decode())

    def test_the_start_trace_names_the_library_taken(self):
        s = Session(self)
        s.wait_calls(9)
        s.close_like_a_window_manager()
        self.assertEqual(s.exit_status(), 0)
        err = s.app.stderr.read().decode()
        self.assertIn(f"tarvw-check: using {os.path.join(os.path.abspath(RECORDER_DIR), 'libtarvw.so')}\n", err)
