#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real tarvw-check on a real X server (Xvfb), driven with real X input
(xdotool, xclip, a WM_DELETE_WINDOW client message), checked through what the
speech library received.

    window_e2e.py PROGRAM RECORDER_DIR SHOT_DIR FIXTURES_DIR [INSTALLED_PROGRAM]

Each test starts its own Xvfb and program and ends both, pass or fail.
Waits poll with a bound; nothing relies on a fixed sleep.
"""
import os
import pty
import resource
import struct
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from on_x import (CMDTEST_CENTRE, KONNICHIWA, LABEL1, ORIGIN, REPORTS, START, TEXT1_CENTRE, XServer,
                  close_like_a_window_manager, read_text, recorded_calls, wait_for)
import on_x

PROGRAM, RECORDER_DIR, SHOT_DIR, FIXTURES = sys.argv[1:5]
INSTALLED = sys.argv[5] if len(sys.argv) > 5 else None
WINDOW_PROGRAM = os.path.join(os.path.dirname(PROGRAM), "..", "lib", "tarvw-check", "tarvw-check-window")

SPEED_BAR_CENTRE = (112 + 169 // 2, 96 + 17 // 2)


class Session:
    """An Xvfb and the program on it."""

    def __init__(self, test, program=PROGRAM, recorder=True, env=None, cwd=None, args=(), wait=True, core=False):
        self.test = test
        self.tmp = tempfile.TemporaryDirectory(prefix="tarvw-e2e-")
        test.addCleanup(self.tmp.cleanup)
        self.xvfb = XServer()
        test.addCleanup(self.xvfb.close)
        self.display = self.xvfb.display
        self.trace = os.path.join(self.tmp.name, "trace.txt")
        self.env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.tmp.name)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        if recorder:
            self.env.update(LD_LIBRARY_PATH=RECORDER_DIR, TARVW_RECORDER_TRACE=self.trace,
                            TARVW_RECORDER_REPORTS=",".join(map(str, REPORTS)))
        self.env.update(env or {})
        # core: as after `ulimit -c unlimited` in the shell that starts it.
        limit = (lambda: resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY,) * 2)) if core else None
        self.app = subprocess.Popen([program, *args], env=self.env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    preexec_fn=limit)
        test.addCleanup(self._end, self.app)
        self.window = int(wait_for(self._find_window, "the window")) if wait else None

    @staticmethod
    def _end(process):
        if process.poll() is None:
            process.kill()
        process.wait()
        for stream in (process.stdout, process.stderr):
            if stream:
                stream.close()

    def run(self, *command):
        return on_x.run(self.env, *command)

    def _find_window(self):
        if self.app.poll() is not None:
            raise AssertionError("the program ended: " + self.app.stderr.read().decode())
        return self.windows()[0] if self.windows() else None

    def windows(self):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "TARVW"],
                              env=self.env, capture_output=True, text=True).stdout.split()

    def calls(self):
        return recorded_calls(self.trace)

    def wait_calls(self, count):
        return wait_for(lambda: len(self.calls()) >= count and self.calls(), f"{count} calls; have {self.calls()}")

    def focus(self):
        on_x.focus(self.env, self.window)

    def key(self, *keys):
        on_x.key(self.env, *keys)

    def click(self, x, y):
        on_x.click(self.env, x, y)

    def close_like_a_window_manager(self):
        close_like_a_window_manager(self.display, self.window)

    def exit_status(self):
        try:
            return self.app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            # Say where it is stuck.
            stacks = subprocess.run(["gdb", "-p", str(self.app.pid), "-batch", "-ex", "thread apply all bt 15"],
                                    capture_output=True, text=True).stdout
            raise AssertionError("the program did not end:\n" + stacks)


class WindowOnX(unittest.TestCase):
    def test_opens_where_and_as_laid_out_and_reads_the_library(self):
        s = Session(self)
        calls = s.wait_calls(9)
        self.assertEqual(calls, [f"TARV_Open({s.window})"] + START)
        self.assertEqual(s.run("xdotool", "getwindowname", str(s.window)).strip(), "TARVWチェック")
        info = s.run("xwininfo", "-id", str(s.window))
        for line in ("Absolute upper-left X:  76", "Absolute upper-left Y:  101", "Width: 391", "Height: 223"):
            self.assertIn(line, info)
        # The icon comes just after the window, and the window names its
        # desktop entry, so a task bar shows the menu's icon.
        wait_for(lambda: "Icon (16 x 16)" in s.run("xprop", "-id", str(s.window), "_NET_WM_ICON"), "the window's icon")
        self.assertIn('"tarvw-check"', s.run("xprop", "-id", str(s.window), "WM_CLASS"))

        shot = os.path.join(SHOT_DIR, "tarvw-check-window.png")
        s.run("import", "-window", str(s.window), shot)
        x, y, w, h = LABEL1
        spread = s.run("convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "-colorspace", "Gray",
                       "-format", "%[fx:standard_deviation]", "info:")
        self.assertGreater(float(spread), 0.05, "the キャラクター label is blank")

    def test_mouse_and_keyboard_reach_the_library(self):
        s = Session(self)
        s.wait_calls(9)
        s.click(*CMDTEST_CENTRE)
        self.assertEqual(s.wait_calls(10)[9], f'TARV_Speech(0, "{KONNICHIWA}")')

        s.focus()
        s.run("xdotool", "mousemove", "0", "0")
        steps = [
            ("Tab", None),  # the button had the focus from the click: on to Combo1
            ("Down", ["TARV_SetVolume(1, 60000, 60000)", "TARV_SetSpeed(1, 2345)", "TARV_SetPitch(1, 4567)"]),
            ("Tab Right", ["TARV_SetVolume(1, 62000, 62000)"]),
            ("Tab Right", ["TARV_SetSpeed(1, 2355)"]),
            ("Tab Right", ["TARV_SetPitch(1, 4577)"]),
            ("Tab Return", []),
            ("Tab space", [f'TARV_Speech(1, "{KONNICHIWA}")']),
        ]
        expected = s.calls()
        for keys, sent in steps:
            s.key(*keys.split())
            if sent is None:
                continue
            expected += sent
            s.wait_calls(len(expected))
            self.assertEqual(s.calls(), expected, f"after {keys}")

    def test_enter_and_keypad_enter_press_the_focused_button(self):
        s = Session(self)
        s.wait_calls(9)
        s.click(*CMDTEST_CENTRE)  # the button has the focus from here on
        s.wait_calls(10)
        s.focus()
        for count, key in enumerate(("Return", "KP_Enter", "space"), start=11):
            with self.subTest(key):
                s.key(key)
                self.assertEqual(s.wait_calls(count)[count - 1], f'TARV_Speech(0, "{KONNICHIWA}")')

    def test_pasted_japanese_is_spoken_as_code_page_932(self):
        s = Session(self)
        s.wait_calls(9)
        clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "1"], stdin=subprocess.PIPE,
                                env=s.env)
        self.addCleanup(Session._end, clip)
        clip.stdin.write("今日は①～".encode())
        clip.stdin.close()
        s.click(*TEXT1_CENTRE)
        s.key("ctrl+a", "ctrl+v")
        s.click(*CMDTEST_CENTRE)
        self.assertEqual(s.wait_calls(10)[9], 'TARV_Speech(0, "8d a1 93 fa 82 cd 87 40 81 60")')

    def test_bar_keys_and_wheel_follow_the_desktop(self):
        s = Session(self)
        s.wait_calls(9)
        s.focus()
        s.key("Tab", "Prior")  # from the list to the volume bar; PageUp goes left
        s.wait_calls(10)
        s.run("xdotool", "mousemove", "--sync", str(ORIGIN[0] + SPEED_BAR_CENTRE[0]),
              str(ORIGIN[1] + SPEED_BAR_CENTRE[1]), "click", "5")  # the wheel rolled down: right
        self.assertEqual(s.wait_calls(11)[9:], ["TARV_SetVolume(0, 50000, 50000)", "TARV_SetSpeed(0, 1244)"])

    def test_pasted_line_breaks_are_sent_as_the_spaces_shown(self):
        s = Session(self)
        s.wait_calls(9)
        clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "1"], stdin=subprocess.PIPE,
                                env=s.env)
        self.addCleanup(Session._end, clip)
        clip.stdin.write(b"line1\nline2\tTab\r\nx")
        clip.stdin.close()
        s.click(*TEXT1_CENTRE)
        s.key("ctrl+a", "ctrl+v")
        s.click(*CMDTEST_CENTRE)
        self.assertEqual(s.wait_calls(10)[9],
                         'TARV_Speech(0, "6c 69 6e 65 31 20 6c 69 6e 65 32 20 54 61 62 20 78")')

    def test_every_way_of_closing_stops_and_closes_the_library(self):
        ways = {
            "window manager": Session.close_like_a_window_manager,
            "SIGTERM": lambda s: s.app.send_signal(signal.SIGTERM),
            "SIGINT": lambda s: s.app.send_signal(signal.SIGINT),
            "SIGHUP": lambda s: s.app.send_signal(signal.SIGHUP),
            "Ctrl+Q": lambda s: (s.focus(), s.key("ctrl+q")),
        }
        for name, close in ways.items():
            with self.subTest(name):
                s = Session(self)
                s.wait_calls(9)
                close(s)
                self.assertEqual(s.exit_status(), 0)
                self.assertEqual(s.calls()[9:], ["TARV_Stop()", "TARV_Close()"])


# Two presses of テスト by Space, and a change of character from the
# keyboard, between the bars and the box.
KEYS_BEFORE_CLOSE = ["Tab", "Right", "Tab", "Right", "Tab", "Right", "Tab", "z", "Tab", "space", "Tab", "Down",
                     "shift+Tab", "space", "shift+Tab"]


class ClosingAfterKeys(unittest.TestCase):
    RUNS = int(os.environ.get("TARVW_E2E_CLOSE_RUNS", "12"))

    def test_the_first_close_is_obeyed(self):
        for run in range(self.RUNS):
            with self.subTest(run=run):
                s = Session(self)
                s.wait_calls(9)
                s.focus()
                s.key(*KEYS_BEFORE_CLOSE)
                self.assertEqual(s.wait_calls(17)[9:], [
                    "TARV_SetVolume(0, 62000, 62000)", "TARV_SetSpeed(0, 1244)", "TARV_SetPitch(0, 3466)",
                    'TARV_Speech(0, "7a")',  # the box's text, selected by Tab, typed over
                    "TARV_SetVolume(1, 60000, 60000)", "TARV_SetSpeed(1, 2345)", "TARV_SetPitch(1, 4567)",
                    'TARV_Speech(1, "7a")'])
                # A person's pause, then one close: part of the sequence
                # that showed the fault, not a wait for anything.
                time.sleep(1.0)
                s.close_like_a_window_manager()
                self.assertEqual(s.exit_status(), 0)
                self.assertEqual(s.calls()[-2:], ["TARV_Stop()", "TARV_Close()"])


class WhileTheLibraryLoadsAPart(unittest.TestCase):
    """A library whose own thread loads a part of it while the window is up
    holds the dynamic linker's lock meanwhile, seconds on a busy machine;
    here a part whose constructor never returns holds it for good. Whatever
    the window's thread would load then (an image plugin for the icon, a
    code page's converter for the first press) would wait as long, and the
    window would not answer."""

    def test_the_window_answers_keys_pastes_presses_and_the_first_close(self):
        trace = os.path.join(tempfile.mkdtemp(prefix="tarvw-e2e-part-"), "calls.txt")
        self.addCleanup(subprocess.run, ["rm", "-rf", os.path.dirname(trace)])
        s = Session(self, args=["--library", os.path.join(FIXTURES, "loads_on_a_thread", "libtarvw.so"),
                                "--trace", trace],
                    env={"TARVW_HOSTILE_LOAD": ON_DEMAND, "TARVW_HOSTILE_LOAD_IN": "TARV_Open",
                         "TARVW_HOSTILE_CRASH_IN": "constructor", "TARVW_HOSTILE_CRASH": "hang"})
        self.assertEqual(s.wait_calls(2)[:2], ["TARV_Open", "constructor"], "the part is loading")
        wait_for(lambda: "Icon (16 x 16)" in s.run("xprop", "-id", str(s.window), "_NET_WM_ICON"), "the window's icon")
        s.focus()
        s.key(*KEYS_BEFORE_CLOSE)
        s.wait_calls(4)
        clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "1"], stdin=subprocess.PIPE,
                                env=s.env)
        self.addCleanup(Session._end, clip)
        clip.stdin.write("今日は".encode())
        clip.stdin.close()
        s.click(*TEXT1_CENTRE)
        s.key("ctrl+a", "ctrl+v")
        # The text box's own menu, with its icons, and away again.
        s.run("xdotool", "click", "3")
        wait_for(lambda: len(s.run("xdotool", "search", "--onlyvisible", "--class", "tarvw").split()) > 1,
                 "the text box's menu")
        s.key("Escape", "Tab", "Return")
        self.assertEqual(s.wait_calls(5)[2:], ["TARV_Speech"] * 3)
        wait_for(lambda: 'TARV_Speech(1, <8d a1 93 fa 82 cd> "今日は")' in read_text(trace), "the press in the trace")
        s.close_like_a_window_manager()
        self.assertEqual(s.exit_status(), 0)
        self.assertEqual(s.calls()[-2:], ["TARV_Stop", "TARV_Close"])


class SpeakingOnX(unittest.TestCase):
    def speak_twice(self, program):
        wav = tempfile.mkdtemp(prefix="tarvw-e2e-wav-")
        self.addCleanup(subprocess.run, ["rm", "-rf", wav])
        s = Session(self, program=program, recorder=False, env={"TARVW_WAV_DIR": wav})
        s.click(*CMDTEST_CENTRE)
        first = os.path.join(wav, "0001-c0.wav")
        wait_for(lambda: os.path.exists(first), first)
        seconds = float(s.run("soxi", "-D", first))
        self.assertGreater(seconds, 0.3)
        self.assertLess(seconds, 5.0)

        s.focus()
        s.key("Tab", "Down")  # from the button to the list, then the next character
        s.click(*CMDTEST_CENTRE)
        second = os.path.join(wav, "0002-c1.wav")
        wait_for(lambda: os.path.exists(second), second)
        s.close_like_a_window_manager()
        self.assertEqual(s.exit_status(), 0)

    def test_bundled_library_speaks_each_character(self):
        self.speak_twice(PROGRAM)

    @unittest.skipUnless(INSTALLED, "no installed program given")
    def test_installed_package_finds_its_library_and_speaks(self):
        self.speak_twice(INSTALLED)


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


class CrashReports(unittest.TestCase):
    """A library that crashes, in each call and each way: the tool names the
    call and the signal, on stderr and in a box of a fresh process, and dies
    of the signal, so that the system may keep a core dump."""

    def test_each_call_and_each_crash_is_named(self):
        speed_bar = (ORIGIN[0] + SPEED_BAR_CENTRE[0], ORIGIN[1] + SPEED_BAR_CENTRE[1])
        cases = [
            ("TARV_Open", "segv", signal.SIGSEGV, None, "TARV_Open("),
            ("TARV_GetVolume", "abort", signal.SIGABRT, None, "TARV_GetVolume(0)"),
            ("TARV_Speech", "stack", signal.SIGSEGV, lambda s: s.click(*CMDTEST_CENTRE),
             "TARV_Speech(0, a text of 10 bytes)"),
            ("TARV_SetSpeed", "bus", signal.SIGBUS,
             lambda s: s.run("xdotool", "mousemove", "--sync", *map(str, speed_bar), "click", "5"),
             "TARV_SetSpeed(0, 16394)"),
            ("TARV_Stop", "fpe", signal.SIGFPE, Session.close_like_a_window_manager, "TARV_Stop()"),
            ("TARV_Close", "segv", signal.SIGSEGV, lambda s: s.app.send_signal(signal.SIGTERM), "TARV_Close()"),
        ]
        for entry, how, number, trigger, call in cases:
            with self.subTest(entry=entry, crash=how):
                s = Session(self, args=["--library", os.path.join(FIXTURES, "crashes_on_demand", "libtarvw.so")],
                            env={"TARVW_HOSTILE_CRASH_IN": entry, "TARVW_HOSTILE_CRASH": how}, wait=trigger is not None)
                if trigger:
                    s.wait_calls(1)
                    trigger(s)
                self.assertEqual(s.exit_status(), -number, "a death by the signal, not an exit status")
                err = s.app.stderr.read().decode()
                self.assertIn(f" crashed in {call}", err)
                self.assertIn(f": {number.name} (", err)
                self.assertIn("tarvw-check ends by that signal.", err)
                # The box outlives the crashed process, and goes when dismissed.
                box = wait_for(s.windows, "the crash report's box")[0]
                self.assertEqual(s.run("xdotool", "getwindowname", box).strip(), "TARVWチェック")
                s.run("xdotool", "windowfocus", "--sync", box)
                s.key("Return")
                wait_for(lambda: not s.windows(), "the box to go")


    def test_a_crash_leaves_a_core_of_the_window_where_the_system_puts_it(self):
        pattern = read_text("/proc/sys/kernel/core_pattern").strip()
        if pattern.startswith("|") or "/" in pattern:
            self.skipTest(f"cores go to {pattern!r} (core_pattern), which this test does not read")
        folder = tempfile.mkdtemp(prefix="tarvw-e2e-core-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        s = Session(self, args=["--library", os.path.join(FIXTURES, "crashes_on_demand", "libtarvw.so")], cwd=folder,
                    env={"TARVW_HOSTILE_CRASH_IN": "TARV_Speech", "TARVW_HOSTILE_CRASH": "segv"}, core=True)
        s.wait_calls(1)
        window = children(s.app.pid)[0]
        s.click(*CMDTEST_CENTRE)
        self.assertEqual(s.exit_status(), -signal.SIGSEGV)
        cores = [core_of(os.path.join(folder, name)) for name in os.listdir(folder)]
        self.assertEqual([c for c in cores if c], [("tarvw-check-win", window, signal.SIGSEGV)],
                         "one core, the window's process's, of the crash; none of the watcher's")
        dismiss_the_box(self, s)


def core_of(path):
    """(command name, process id, signal) of an ELF core file, from its
    process notes; None for any other file."""
    with open(path, "rb") as f:
        data = f.read(1 << 20)
    if data[:4] != b"\x7fELF" or struct.unpack_from("<H", data, 16)[0] != 4:  # ET_CORE
        return None
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    found = {}
    for i in range(phnum):
        kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize)
        if kind != 4:  # PT_NOTE
            continue
        at = offset
        while at + 12 <= min(offset + size, len(data)):
            namesz, descsz, note = struct.unpack_from("<III", data, at)
            desc = at + 12 + (namesz + 3) // 4 * 4
            if note == 1:  # NT_PRSTATUS: the signal first
                found["signal"] = struct.unpack_from("<i", data, desc)[0]
            if note == 3:  # NT_PRPSINFO: the process id at 24, the name at 40
                found["pid"] = struct.unpack_from("<i", data, desc + 24)[0]
                found["name"] = data[desc + 40:desc + 56].split(b"\0")[0].decode()
            at = desc + (descsz + 3) // 4 * 4
    return found.get("name"), found.get("pid"), found.get("signal")


ON_DEMAND = os.path.join(FIXTURES, "crashes_on_demand", "libtarvw.so")
IN_SPEECH = "TARV_Speech(0, a text of 10 bytes)"


def dismiss_the_box(test, s):
    """The box outlives the tool's process, names the tool, and goes when
    dismissed."""
    box = wait_for(s.windows, "the box")[0]
    test.assertEqual(s.run("xdotool", "getwindowname", box).strip(), "TARVWチェック")
    s.run("xdotool", "windowfocus", "--sync", box)
    s.key("Return")
    wait_for(lambda: not s.windows(), "the box to go")


def children(pid):
    """The processes pid started, as the kernel lists them."""
    return [int(c) for c in read_text(f"/proc/{pid}/task/{pid}/children").split()]


class WhateverTheLibraryDoes(unittest.TestCase):
    """What a library may do to the window's process that its own handlers
    cannot see: each is said on stderr and in the box, and the tool ends by
    it, never silently and never with status 0."""

    def test_each_way_out_is_said(self):
        crash = "crashed while " + IN_SPEECH + " was under way: SIGSEGV ("
        cases = [
            # how, status (negative: died of that signal), words on stderr
            ("thread-stack", -signal.SIGSEGV, [crash]),
            ("blocked", -signal.SIGSEGV, [crash]),
            ("no-onstack", -signal.SIGSEGV, [crash]),
            ("no-altstack", -signal.SIGSEGV, [crash]),
            ("exit0", 1, ["ended tarvw-check with exit status 0 while " + IN_SPEECH + " was under way"]),
            ("_exit0", 1, ["ended tarvw-check with exit status 0 while " + IN_SPEECH + " was under way"]),
            ("exit3", 1, ["ended tarvw-check with exit status 3 while " + IN_SPEECH + " was under way"]),
            ("alarm", -signal.SIGALRM, ["ended tarvw-check outside any call into it: SIGALRM ("]),
            ("usr1", -signal.SIGUSR1, [f"ended tarvw-check in {IN_SPEECH}: SIGUSR1 ("]),
            ("xfsz", -signal.SIGXFSZ, [f"ended tarvw-check in {IN_SPEECH}: SIGXFSZ ("]),
        ]
        for how, status, words in cases:
            with self.subTest(how):
                s = Session(self, args=["--library", ON_DEMAND],
                            env={"TARVW_HOSTILE_CRASH_IN": "TARV_Speech", "TARVW_HOSTILE_CRASH": how})
                s.wait_calls(1)
                s.click(*CMDTEST_CENTRE)
                self.assertEqual(s.exit_status(), status)
                err = s.app.stderr.read().decode()
                self.assertIn(f"tarvw-check: The speech library {ON_DEMAND} ", err)
                for word in words:
                    self.assertIn(word, err)
                self.assertEqual(err.count("The speech library"), 1, "said once, by one of the two: " + err)
                dismiss_the_box(self, s)

    def test_a_constructor_that_crashes_is_named_with_its_file(self):
        s = Session(self, args=["--library", ON_DEMAND], wait=False,
                    env={"TARVW_HOSTILE_CRASH_IN": "constructor", "TARVW_HOSTILE_CRASH": "segv"})
        self.assertEqual(s.exit_status(), -signal.SIGSEGV)
        err = s.app.stderr.read().decode()
        self.assertIn(f"The speech library {ON_DEMAND} crashed while being loaded", err)
        dismiss_the_box(self, s)

    def test_a_relative_library_is_named_as_loaded_after_a_constructor_changes_folder(self):
        folder = os.path.dirname(ON_DEMAND)
        s = Session(self, args=["--library", "./libtarvw.so"], cwd=folder,
                    env={"TARVW_HOSTILE_CRASH_IN": "constructor", "TARVW_HOSTILE_CRASH": "chdir"})
        s.wait_calls(2)
        s.close_like_a_window_manager()
        self.assertEqual(s.exit_status(), 0)
        self.assertIn(f"tarvw-check: using {ON_DEMAND}\n", s.app.stderr.read().decode())

    def test_a_signal_another_process_sends_is_not_blamed_on_the_library(self):
        for target in ("the tool", "the window's process"):
            with self.subTest(target):
                s = Session(self, args=["--library", ON_DEMAND])
                s.wait_calls(1)
                pid = s.app.pid if target == "the tool" else wait_for(lambda: children(s.app.pid), "the window")[0]
                os.kill(pid, signal.SIGSEGV)
                self.assertEqual(s.exit_status(), -signal.SIGSEGV)
                err = s.app.stderr.read().decode()
                me = read_text(f"/proc/{os.getpid()}/comm").strip()
                self.assertIn(f"tarvw-check ends by SIGSEGV (invalid memory access), sent by process {os.getpid()} "
                              f"({me}); not the speech library's doing.", err)
                self.assertNotIn("The speech library", err)
                self.assertEqual(s.windows(), [], "no crash box for it")

    def test_a_trace_read_through_a_fifo_ends_with_the_tool_not_with_the_box(self):
        folder = tempfile.mkdtemp(prefix="tarvw-e2e-fifo-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        fifo = os.path.join(folder, "trace")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        self.addCleanup(Session._end, reader)
        s = Session(self, args=["--library", ON_DEMAND, "--trace", fifo],
                    env={"TARVW_HOSTILE_CRASH_IN": "TARV_Speech", "TARVW_HOSTILE_CRASH": "segv"})
        s.wait_calls(1)
        s.click(*CMDTEST_CENTRE)
        self.assertEqual(s.exit_status(), -signal.SIGSEGV)
        # Before the box is dismissed, even before it is up.
        self.assertIn(b"TARV_Speech", reader.communicate(timeout=5)[0], "the reader saw the end of the trace")
        dismiss_the_box(self, s)


class OneSignalEndsTheTool(unittest.TestCase):
    """One SIGTERM ends the tool within 3 s, whatever the library does with
    the signals or however long it takes to load."""

    def ends_in_time(self, s, ready):
        ready(s)
        sent = time.monotonic()
        s.app.send_signal(signal.SIGTERM)
        status = s.app.wait(timeout=10)
        self.assertLess(time.monotonic() - sent, 3.0)
        err = s.app.stderr.read().decode()
        self.assertIn(status, (0, 128 + signal.SIGTERM), err)
        if status != 0:
            self.assertIn("tarvw-check: the window did not end within 2 s of SIGTERM", err)
        self.assertEqual(s.windows(), [], "nothing left on the screen")
        return err

    def test_with_a_library_that_steals_the_signals(self):
        fixture = os.path.join(FIXTURES, "steals_signals", "libtarvw.so")
        for how in ("signalfd", "handlers-from-thread"):
            with self.subTest(how):
                s = Session(self, args=["--library", fixture], env={"TARVW_HOSTILE_STEAL": how})
                self.ends_in_time(s, lambda s: s.wait_calls(1))

    def test_ctrl_c_at_a_terminal_reaches_the_window_once(self):
        # The terminal sends SIGINT to the whole process group, the watcher
        # and the window's process alike. The close hangs here: one Ctrl+C
        # still ends the tool, the watcher ending the window 2 s later.
        trace = tempfile.mktemp(prefix="tarvw-e2e-tty-")
        self.addCleanup(lambda: os.path.exists(trace) and os.unlink(trace))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TARVW_RECORDER_TRACE=trace)
        env.pop("LD_LIBRARY_PATH", None)
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve(PROGRAM, [PROGRAM, "--library", os.path.join(FIXTURES, "close_hangs", "libtarvw.so")], env)
        self.addCleanup(os.close, terminal)
        self.addCleanup(lambda: subprocess.run(["kill", "-KILL", str(pid)], stderr=subprocess.DEVNULL))
        window = wait_for(lambda: children(pid), "the window's process")[0]
        wait_for(lambda: "TARV_Open" in read_text(trace), "TARV_Open")
        wait_for(lambda: "poll" in read_text(f"/proc/{window}/wchan"), "the event loop")
        os.write(terminal, b"\x03")
        wait_for(lambda: "TARV_Close" in read_text(trace), "TARV_Close")
        status = wait_for(lambda: os.waitpid(pid, os.WNOHANG)[1] or None, "the tool to end", limit=10)
        self.assertEqual(os.waitstatus_to_exitcode(status), 128 + signal.SIGINT)
        said = b""
        while select.select([terminal], [], [], 0)[0]:
            try:
                chunk = os.read(terminal, 4096)
            except OSError:
                break
            if not chunk:
                break
            said += chunk
        self.assertIn(b"the window did not end within 2 s of SIGINT", said)

    def test_while_a_constructor_never_returns(self):
        s = Session(self, args=["--library", ON_DEMAND], wait=False,
                    env={"TARVW_HOSTILE_CRASH_IN": "constructor", "TARVW_HOSTILE_CRASH": "hang"})
        err = self.ends_in_time(s, lambda s: s.wait_calls(1))
        self.assertIn(f"(the speech library {ON_DEMAND} held it, while being loaded", err)

    def test_while_the_library_named_is_a_fifo(self):
        folder = tempfile.mkdtemp(prefix="tarvw-e2e-fifo-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        fifo = os.path.join(folder, "libtarvw.so")
        os.mkfifo(fifo)
        s = Session(self, args=["--library", fifo], wait=False)

        def reading(_):
            # Opened for writing only once the tool has it open to read;
            # held open, so that the tool's read waits.
            def opened():
                try:
                    return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    return None
            writer = wait_for(opened, "the tool to open the FIFO")
            self.addCleanup(os.close, writer)
        self.ends_in_time(s, reading)


class HostileLibraries(unittest.TestCase):
    """Libraries that misbehave, as libraries nobody here wrote do."""

    def start(self, fixture, env=None, **kw):
        trace = tempfile.mktemp(prefix="tarvw-e2e-hostile-")
        self.addCleanup(lambda: os.path.exists(trace) and os.unlink(trace))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TARVW_RECORDER_TRACE=trace, **(env or {}))
        env.pop("LD_LIBRARY_PATH", None)
        kw.setdefault("stderr", subprocess.DEVNULL)
        app = subprocess.Popen([PROGRAM, "--library", os.path.join(FIXTURES, fixture, "libtarvw.so")],
                               env=env, stdout=subprocess.DEVNULL, **kw)
        self.addCleanup(Session._end, app)
        def calls():
            try:
                with open(trace) as f:
                    return f.read().split()
            except FileNotFoundError:
                return []
        wait_for(lambda: "TARV_Open" in calls(), "TARV_Open")
        return app, calls

    def test_a_thread_that_outlives_close_never_crashes_the_tool(self):
        for run in range(10):
            with self.subTest(run=run):
                app, calls = self.start("thread_outlives_close")
                app.send_signal(signal.SIGTERM)
                self.assertEqual(app.wait(timeout=10), 0)
                self.assertEqual(calls()[-2:], ["TARV_Stop", "TARV_Close"])

    def test_a_library_that_takes_the_signals_still_lets_them_close_the_window(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(number.name):
                app, calls = self.start("own_signal_handlers", stderr=subprocess.PIPE)
                wait_for(lambda: "TARV_Open" in calls(), "TARV_Open")
                app.send_signal(number)
                self.assertEqual(app.wait(timeout=10), 0)
                self.assertEqual(calls()[-2:], ["TARV_Stop", "TARV_Close"])
                err = app.stderr.read().decode()
                for name in ("SIGTERM", "SIGINT", "SIGHUP", "SIGPIPE"):
                    self.assertEqual(err.count(f"TARV_Open replaced the tool's handler of {name}; "), 1, err)

    def test_a_library_without_close_lets_the_tool_end(self):
        ways = {
            "window manager": Session.close_like_a_window_manager,
            "SIGTERM": lambda s: s.app.send_signal(signal.SIGTERM),
        }
        for name, close in ways.items():
            with self.subTest(name):
                s = Session(self, args=["--library", os.path.join(FIXTURES, "without_close", "libtarvw.so")])
                s.wait_calls(1)
                close(s)
                self.assertEqual(s.exit_status(), 0, "no window left, no process left")
                self.assertEqual(s.calls()[-1], "TARV_Stop")
                self.assertIn("TARV_Close: no such entry point", s.app.stderr.read().decode())

    def test_a_part_still_loading_on_a_thread_of_the_library_does_not_hold_the_close(self):
        # TARV_Stop starts loading a part whose constructor never returns:
        # its thread holds the dynamic linker's lock for good, as a busy
        # machine makes a library's own loading hold it for seconds. Neither
        # TARV_Close nor the tool's end may need that lock.
        part = {"TARVW_HOSTILE_LOAD": ON_DEMAND, "TARVW_HOSTILE_CRASH_IN": "constructor",
                "TARVW_HOSTILE_CRASH": "hang"}
        app, calls = self.start("loads_on_a_thread", env=part, stderr=subprocess.PIPE)
        sent = time.monotonic()
        app.send_signal(signal.SIGTERM)
        status = app.wait(timeout=10)
        self.assertEqual(status, 0, app.stderr.read().decode())
        self.assertLess(time.monotonic() - sent, 1.5, "ended with the close, not by the watcher 2 s later")
        self.assertEqual(calls()[-3:], ["TARV_Stop", "constructor", "TARV_Close"])

    def test_two_signals_at_once_while_idle_still_stop_and_close(self):
        # Two of one kind may merge while pending; two kinds never do.
        for run, (first, second) in enumerate([(signal.SIGHUP, signal.SIGTERM), (signal.SIGTERM, signal.SIGINT),
                                               (signal.SIGINT, signal.SIGHUP)] * 2):
            with self.subTest(run=run, first=first.name, second=second.name):
                app, calls = self.start("thread_outlives_close")
                os.kill(app.pid, first)
                os.kill(app.pid, second)
                self.assertEqual(app.wait(timeout=10), 0)
                self.assertEqual(calls()[-2:], ["TARV_Stop", "TARV_Close"])

    def test_a_second_signal_ends_a_tool_whose_close_hangs(self):
        for first, second in ((signal.SIGTERM, signal.SIGTERM), (signal.SIGINT, signal.SIGHUP)):
            with self.subTest(first=first.name, second=second.name):
                app, calls = self.start("close_hangs")
                app.send_signal(first)
                wait_for(lambda: "TARV_Close" in calls(), "TARV_Close")
                time.sleep(0.1)
                self.assertIsNone(app.poll(), "the library's Close hangs")
                sent = time.monotonic()
                app.send_signal(second)
                self.assertEqual(app.wait(timeout=1), 128 + second)
                self.assertLess(time.monotonic() - sent, 1.0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
