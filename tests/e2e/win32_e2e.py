#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real tarvw-check.exe under wine64 on a real X server (Xvfb), driven
with real X input (xdotool, xclip, a WM_DELETE_WINDOW client message), checked
through what the recording tarvw.dll received.

    win32_e2e.py PROGRAM RECORDER_DIR SHOT_DIR CRASHING_DLL [TEST ...]

As a Windows user does, each test puts the program and a tarvw.dll in a
folder of their own. One Xvfb and one Wine folder, both made here in the
temporary folder, serve all the tests; each test ends its program.
Waits poll with a bound; nothing relies on a fixed sleep.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import on_x
from on_x import CMDTEST_CENTRE, KONNICHIWA, LABEL1, ORIGIN, REPORTS, START, TEXT1_CENTRE, XServer

# The last, a library that faults where TARVW_HOSTILE_CRASH_IN says; any
# further arguments name the tests to run.
PROGRAM, RECORDER_DIR, SHOT_DIR, CRASHING = sys.argv[1:5]
# Windows' hostile libraries (tests/windows/tests.cmake), each in a folder.
HOSTILE = os.environ.get("TARVW_HOSTILE_DIR", "")

# The window's client area on the screen at 96 dpi, and the controls, in
# pixels inside it: the layout's twips over 15.
CLIENT = (391, 223)
COMBO1 = (112, 16, 169, 20)
BARS = {"vol": (112, 56, 169, 17), "spd": (112, 96, 169, 17), "pch": (112, 136, 169, 17)}

ENV = {}
WINE_FOLDERS = {}


def wait_for(check, what, limit=20.0):
    # Programs under Wine start and redraw more slowly than native ones.
    return on_x.wait_for(check, what, limit)


def windows_path(path):
    """A path on this machine as Wine shows it to a Windows program."""
    return "Z:" + path.replace("/", "\\")


def make_wine_folder(folder, dpi=None, replace_face=True):
    """A Wine folder for the tests, its server kept between their programs
    (which then start at once) and ended with the module."""
    if folder in WINE_FOLDERS:
        return WINE_FOLDERS[folder]
    env = dict(ENV, WINEPREFIX=folder)
    unittest.addModuleCleanup(subprocess.run, ["wineserver", "-k"], env=env)
    subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    settings = []
    if replace_face:
        # The window's face is a Windows font; IPA P Gothic has its metrics.
        settings.append((r"HKCU\Software\Wine\Fonts\Replacements", "ＭＳ Ｐゴシック", "REG_SZ", "IPAPGothic"))
    if dpi:
        settings.append((r"HKCU\Control Panel\Desktop", "LogPixels", "REG_DWORD", str(dpi)))
    for key, name, kind, value in settings:
        subprocess.run(["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"], env=env, check=True,
                       capture_output=True)
    # A new server reads the settings.
    subprocess.run(["wineserver", "-k"], env=env, check=False)
    subprocess.run(["wineserver", "-w"], env=env, check=False)
    subprocess.run(["wineserver", "-p"], env=env, check=False)
    WINE_FOLDERS[folder] = env
    return env


def setUpModule():
    top = tempfile.mkdtemp(prefix="tarvw-win32-e2e-")
    unittest.addModuleCleanup(shutil.rmtree, top, ignore_errors=True)
    xvfb = XServer()
    # Cleanups run last first: the Wine servers end before the X server they talk to.
    unittest.addModuleCleanup(xvfb.close)
    ENV.update(os.environ, DISPLAY=xvfb.display, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               XDG_RUNTIME_DIR=top, TARVW_E2E_TOP=top)
    for name in ("TARVW_RECORDER_TRACE", "TARVW_RECORDER_REPORTS", "WAYLAND_DISPLAY"):
        ENV.pop(name, None)
    ENV.update(make_wine_folder(os.path.join(top, "wine")))


def x(*command):
    return on_x.run(ENV, *command)


def visible_windows():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "tarvw-check.exe"],
                           env=ENV, capture_output=True, text=True).stdout
    return [int(w) for w in found.split()]


def geometry(window):
    info = x("xwininfo", "-id", str(window))
    fields = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]))


class Session:
    """The program in a folder of its own, with library (a tarvw.dll) beside it."""

    def __init__(self, test, library=os.path.join(RECORDER_DIR, "tarvw.dll"), args=(), reports=REPORTS,
                 cwd=None, window=True, wine=None):
        self.test = test
        self.tmp = tempfile.mkdtemp(prefix="tarvw-win32-session-")
        test.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.folder = os.path.join(self.tmp, "tarvw-check")
        os.makedirs(self.folder)
        self.program = os.path.join(self.folder, "tarvw-check.exe")
        shutil.copy(PROGRAM, self.program)
        if library:
            shutil.copy(library, os.path.join(self.folder, "tarvw.dll"))
        self.trace = os.path.join(self.tmp, "trace.txt")
        env = dict(wine or ENV, TARVW_RECORDER_TRACE=windows_path(self.trace),
                   TARVW_RECORDER_REPORTS=",".join(map(str, reports)))
        self.err = open(os.path.join(self.tmp, "stderr.txt"), "w+b")
        test.addCleanup(self.err.close)
        self.before = set(visible_windows())
        self.env = env
        self.app = subprocess.Popen(["wine", self.program, *args], env=env, cwd=cwd or self.tmp,
                                    stdout=subprocess.DEVNULL, stderr=self.err)
        test.addCleanup(self._end)
        if window:
            self.window = wait_for(self._new_window, "the window")

    def _end(self):
        if self.app.poll() is None:
            self.app.kill()
        self.app.wait()

    def _new_window(self):
        if self.app.poll() is not None:
            raise AssertionError("the program ended: " + self.stderr())
        found = [w for w in visible_windows() if w not in self.before]
        return found[0] if found else None

    def stderr(self):
        self.err.seek(0)
        return self.err.read().decode("utf-8", "replace")

    def calls(self):
        return on_x.recorded_calls(self.trace)

    def wait_calls(self, count):
        return wait_for(lambda: len(self.calls()) >= count and self.calls(), f"{count} calls; have {self.calls()}")

    def expect_next(self, sent, after):
        """The calls so far are expected + sent, once the last of them is in."""
        expected = self.calls_seen + sent
        self.wait_calls(len(expected))
        self.test.assertEqual(self.calls(), expected, f"after {after}")
        self.calls_seen = expected

    def started(self):
        calls = self.wait_calls(9)
        self.calls_seen = calls
        return calls

    def focus(self):
        on_x.focus(ENV, self.window)

    def key(self, *keys):
        on_x.key(ENV, *keys)

    def click(self, px, py):
        on_x.click(ENV, px, py)

    def right_arrow(self, bar):
        left, top, width, height = BARS[bar]
        self.click(left + width - height // 2, top + height // 2)

    def choose(self, index):
        """Drops the list down with the mouse and clicks item index in it."""
        left, top, width, height = COMBO1
        before = set(visible_windows())
        self.click(left + width // 2, top + height // 2)
        listed = wait_for(lambda: [w for w in visible_windows() if w not in before], "the list to drop down")
        lx, ly, lw, lh = geometry(listed[0])
        x("xdotool", "mousemove", "--sync", str(lx + lw // 2), str(ly + lh * (2 * index + 1) // 4), "click", "1")
        wait_for(lambda: listed[0] not in visible_windows(), "the list to close")

    def metrics(self):
        """Each control as the running window has it: {name: (width, height,
        text width, glyphs missing, face, text)}, read from outside."""
        out = subprocess.run(["wine", os.environ["TARVW_WINDOW_METRICS"]], env=self.env, capture_output=True,
                             text=True, timeout=60)
        self.test.assertEqual(out.returncode, 0, out.stderr)
        found = {}
        for line in out.stdout.splitlines():
            name, width, height, text_width, missing, face, text = line.split("\t")
            found[name] = (int(width), int(height), int(text_width), int(missing), face, text.strip())
        return found

    def close_like_a_window_manager(self):
        on_x.close_like_a_window_manager(ENV["DISPLAY"], self.window)

    def exit_status(self):
        try:
            return self.app.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end; stderr: " + self.stderr())


def row(chr, vol, spd, pch):
    return [f"TARV_SetVolume({chr}, {2 * vol}, {2 * vol})", f"TARV_SetSpeed({chr}, {spd})",
            f"TARV_SetPitch({chr}, {pch})"]


class Win32WindowOnX(unittest.TestCase):
    def test_opens_where_and_as_laid_out_and_reads_the_library(self):
        s = Session(self)
        calls = s.started()
        self.assertRegex(calls[0], r"^TARV_Open\([1-9][0-9]*\)$", "the window's handle")
        self.assertEqual(calls[1:], START)
        self.assertEqual(x("xdotool", "getwindowname", str(s.window)).strip(), "TARVWチェック")
        # With no window manager to draw a frame, Wine's X window is the client area.
        self.assertEqual(geometry(s.window), (*ORIGIN, *CLIENT))
        self.assertIn("tarvw-check: using " + windows_path(os.path.join(s.folder, "tarvw.dll")), s.stderr())

        shot = os.path.join(SHOT_DIR, "tarvw-check-win32-window.png")
        x("import", "-window", str(s.window), shot)
        lx, ly, lw, lh = LABEL1
        spread = x("convert", shot, "-crop", f"{lw}x{lh}+{lx}+{ly}", "-colorspace", "Gray",
                   "-format", "%[fx:standard_deviation]", "info:")
        self.assertGreater(float(spread), 0.05, "the キャラクター label is blank")

    def test_one_arrow_step_on_each_bar_and_the_test_button(self):
        s = Session(self)
        s.started()
        s.right_arrow("vol")
        s.expect_next(["TARV_SetVolume(0, 62000, 62000)"], "the volume bar's right arrow")
        s.right_arrow("spd")
        s.expect_next(["TARV_SetSpeed(0, 1244)"], "the speed bar's right arrow")
        s.right_arrow("pch")
        s.expect_next(["TARV_SetPitch(0, 3466)"], "the pitch bar's right arrow")
        s.click(*CMDTEST_CENTRE)
        s.expect_next([f'TARV_Speech(0, "{KONNICHIWA}")'], "テスト")

    def test_choosing_each_character_and_the_same_one_again(self):
        s = Session(self)
        s.started()
        s.choose(1)
        s.expect_next(row(1, 30000, 2345, 4567), "choosing ミルネ")
        s.choose(1)
        s.expect_next(row(1, 30000, 2345, 4567), "choosing ミルネ again")
        s.click(*CMDTEST_CENTRE)
        s.expect_next([f'TARV_Speech(1, "{KONNICHIWA}")'], "テスト with ミルネ")
        s.choose(0)
        s.expect_next(row(0, 30000, 1234, 3456), "choosing ソラン")

    def test_keyboard_follows_the_tab_order(self):
        s = Session(self)
        s.started()
        s.focus()
        x("xdotool", "mousemove", "0", "0")
        steps = [
            ("Down", row(1, 30000, 2345, 4567)),  # the focus starts on the list
            ("Tab Right", ["TARV_SetVolume(1, 62000, 62000)"]),
            ("Tab Right", ["TARV_SetSpeed(1, 2355)"]),
            ("Tab Right", ["TARV_SetPitch(1, 4577)"]),
            ("Tab Return", []),  # Enter in the text box presses nothing
            ("Tab space", [f'TARV_Speech(1, "{KONNICHIWA}")']),
            ("Tab Up", row(0, 30000, 1234, 3456)),  # round to the list again
        ]
        for keys, sent in steps:
            s.key(*keys.split())
            s.expect_next(sent, keys)

    def test_a_drag_sends_only_where_the_thumb_is_let_go(self):
        # The speed bar at 0: its thumb sits just right of the left arrow.
        s = Session(self, reports=(7, 8, 0, 2345, 3456, 4567))
        before = len(s.started())
        left, top, width, height = BARS["spd"]
        y = ORIGIN[1] + top + height // 2
        start = ORIGIN[0] + left + height + height // 2
        x("xdotool", "mousemove", "--sync", str(start), str(y), "mousedown", "1")
        for step in range(1, 6):
            x("xdotool", "mousemove", "--sync", str(start + 15 * step), str(y))
        x("xdotool", "mouseup", "1")
        # Anything the drag sent on its way stands before this.
        s.right_arrow("pch")
        calls = wait_for(lambda: "TARV_SetPitch(0, 3466)" in s.calls() and s.calls(), "the pitch bar's step")
        self.assertEqual(len(calls[before:]), 2, calls[before:])
        self.assertRegex(calls[before], r"^TARV_SetSpeed\(0, [1-9][0-9]*\)$")
        self.assertEqual(calls[before + 1], "TARV_SetPitch(0, 3466)")

    def test_pasted_lines_are_spoken_as_one_line_in_code_page_932(self):
        s = Session(self)
        s.started()
        # In the foreground (-quiet), for as many requests as Wine makes.
        clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV)
        self.addCleanup(lambda: (clip.kill(), clip.wait()))
        text = "今日は\r\n①～\tx\ny"
        clip.stdin.write(text.encode())
        clip.stdin.close()
        wait_for(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=ENV, capture_output=True)
                 .stdout == text.encode(), "the clipboard to hold the text")
        s.click(*TEXT1_CENTRE)
        s.key("End", "shift+Home", "ctrl+v")
        s.click(*CMDTEST_CENTRE)
        s.expect_next(['TARV_Speech(0, "8d a1 93 fa 82 cd 20 87 40 81 60 20 78 20 79")'], "pasting three lines")

    def test_every_way_of_closing_stops_and_closes_the_library(self):
        ways = {
            "window manager": Session.close_like_a_window_manager,
            # From the text box: Wine's list box keeps Alt+F4 to itself.
            "Alt+F4": lambda s: (s.click(*TEXT1_CENTRE), s.key("alt+F4")),
        }
        for name, close in ways.items():
            with self.subTest(name):
                s = Session(self)
                s.started()
                close(s)
                self.assertEqual(s.exit_status(), 0)
                self.assertEqual(s.calls()[9:], ["TARV_Stop()", "TARV_Close()"])

    def test_the_end_of_the_session_stops_and_closes_the_library(self):
        # Windows ends the program itself after WM_ENDSESSION.
        s = Session(self)
        s.started()
        subprocess.run(["wineboot", "--end-session"], env=ENV, check=True, capture_output=True)
        wait_for(lambda: s.calls()[9:], "the calls at the end of the session")
        self.assertEqual(s.calls()[9:], ["TARV_Stop()", "TARV_Close()"])

    def test_help_version_and_a_wrong_argument_on_the_console(self):
        def run(*args):
            return subprocess.run(["wine", PROGRAM, *args], env=ENV, capture_output=True, text=True, timeout=60)
        version = run("--version")
        self.assertEqual((version.returncode, version.stdout.strip()), (0, "tarvw-check 0.1.0"))
        help = run("--help")
        self.assertEqual(help.returncode, 0)
        self.assertIn("--library PATH", help.stdout)
        wrong = run("--librar", "x")
        self.assertEqual(wrong.returncode, 2)
        self.assertIn("tarvw-check: unknown argument '--librar'", wrong.stderr)

    def test_library_named_on_the_command_line(self):
        elsewhere = tempfile.mkdtemp(prefix="tarvw-win32-library-")
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        shutil.copy(os.path.join(RECORDER_DIR, "tarvw.dll"), elsewhere)
        library = windows_path(os.path.join(elsewhere, "tarvw.dll"))
        s = Session(self, library=None, args=("--library", library))
        s.started()
        self.assertIn("tarvw-check: using " + library, s.stderr())

    def test_a_missing_entry_point_is_told_in_a_box_after_the_bar_lets_go(self):
        s = Session(self, library=os.path.join(RECORDER_DIR, "without-TARV_SetPitch", "tarvw.dll"))
        s.started()
        left, top, width, height = BARS["pch"]
        ax, ay = ORIGIN[0] + left + width - height // 2, ORIGIN[1] + top + height // 2
        # Held down, the arrow repeats inside the bar's own loop.
        x("xdotool", "mousemove", "--sync", str(ax), str(ay), "mousedown", "1")
        wait_for(lambda: "TARV_SetPitch: no such entry point in " in s.stderr(), "the report on stderr")
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:
            self.assertEqual(set(visible_windows()) - s.before, {s.window}, "a box while the arrow is held")
        x("xdotool", "mouseup", "1")
        box = wait_for(lambda: set(visible_windows()) - s.before - {s.window}, "the box")
        self.assertEqual(x("xdotool", "getwindowname", str(box.pop())).strip(), "TARVWチェック")
        # The box does not hold up the window.
        s.right_arrow("vol")
        s.expect_next(["TARV_SetVolume(0, 62000, 62000)"], "the volume bar's arrow with the box open")
        self.assertEqual(s.stderr().count("no such entry point"), 1, "told once")

    def missing_entry_box(self):
        """A session whose library lacks TARV_SetPitch, with the box that
        says so up after a click on the pitch bar's arrow."""
        s = Session(self, library=os.path.join(RECORDER_DIR, "without-TARV_SetPitch", "tarvw.dll"))
        s.started()
        s.right_arrow("pch")
        box = wait_for(lambda: set(visible_windows()) - s.before - {s.window}, "the box").pop()
        return s, box

    def test_the_box_is_the_windows_own_and_enter_closes_it(self):
        s, box = self.missing_entry_box()
        # An owned window: the window manager keeps it above the window.
        hint = x("xprop", "-id", str(box), "WM_TRANSIENT_FOR").strip()
        self.assertEqual(int(hint.split("#")[-1], 16), s.window, hint)
        x("xdotool", "windowfocus", "--sync", str(box))
        s.key("Return")
        wait_for(lambda: box not in visible_windows(), "the box to go on Enter")
        self.assertIsNone(s.app.poll(), "the program ended with the box")
        s.right_arrow("vol")
        s.expect_next(["TARV_SetVolume(0, 62000, 62000)"], "the volume bar's arrow after the box")

    def test_a_box_still_up_goes_with_the_window(self):
        s, box = self.missing_entry_box()
        s.close_like_a_window_manager()
        self.assertEqual(s.exit_status(), 0)
        self.assertEqual(s.calls()[9:], ["TARV_Stop()", "TARV_Close()"])
        self.assertNotIn(box, visible_windows())


class Combo1Paths(unittest.TestCase):
    """However the list is left, what it shows and the character the bars
    belong to are the same: a choice runs Combo1_Click, anything else puts
    the list back. A close afterwards is obeyed the first time."""

    def open_list_with_the_mouse(self, s):
        left, top, width, height = COMBO1
        before = set(visible_windows())
        s.click(left + width // 2, top + height // 2)
        return wait_for(lambda: [w for w in visible_windows() if w not in before], "the list to drop down")[0]

    def hover_second_item(self, s):
        listed = self.open_list_with_the_mouse(s)
        lx, ly, lw, lh = geometry(listed)
        x("xdotool", "mousemove", "--sync", str(lx + lw // 2), str(ly + lh * 3 // 4))
        x("xdotool", "mousemove", "--sync", str(lx + lw // 2 + 1), str(ly + lh * 3 // 4))

    def test_each_way_of_leaving_the_list(self):
        paths = {
            "Alt+Down, Down, Escape": "alt+Down Down Escape",
            "F4, Down, F4": "F4 Down F4",
            "Alt+Down, Down, Alt+Up": "alt+Down Down alt+Up",
            "Alt+Down, Down, Tab": "alt+Down Down Tab",
            "Alt+Down, Down, Return": "alt+Down Down Return",
            "Down on the closed list": "Down",
            "hovering ミルネ, Escape": self.hover_second_item,
            "Alt+Down, Down, a click on the text box": "alt+Down Down",
        }
        for name, path in paths.items():
            with self.subTest(name):
                s = Session(self)
                s.started()
                s.focus()
                if callable(path):
                    path(s)
                    s.key("Escape")
                else:
                    x("xdotool", "mousemove", "0", "0")
                    s.key(*path.split())
                    if name.endswith("the text box"):
                        s.click(*TEXT1_CENTRE)
                # The list settles after it closes: one settled look, then the
                # speed bar's arrow, whose step tells the bars' character.
                chosen = int(s.metrics()["Combo1"][5])
                self.assertIn(chosen, (0, 1))
                shown = ("ソラン", "ミルネ")[chosen]
                s.right_arrow("spd")
                step = f"TARV_SetSpeed({chosen}, {(1234, 2345)[chosen] + 10})"
                calls = wait_for(lambda: step in s.calls() and s.calls(), f"{step}; have {s.calls()}")
                sent = calls[len(s.calls_seen):]
                self.assertEqual(sent, (row(1, 30000, 2345, 4567) if chosen else []) + [step],
                                 f"the list shows {shown}")
                s.close_like_a_window_manager()
                self.assertEqual(s.exit_status(), 0, "the first close")
                self.assertEqual(s.calls()[-2:], ["TARV_Stop()", "TARV_Close()"])


class Win32WindowMetrics(unittest.TestCase):
    """Sizes and fonts as the running window has them, read from outside."""

    def check(self, s, dpi):
        found = s.metrics()
        self.assertEqual(found["Combo1"][1], round(300 * dpi / 1440), "Combo1's closed height")
        for name in ("Label1", "LblVol", "LblSpd", "LblPch", "LblVolVal", "LblSpdVal", "LblPchVal"):
            width, height, text_width, missing, face, _ = found[name]
            with self.subTest(name, dpi=dpi):
                self.assertLessEqual(text_width, width, f"{name}'s text is cut or wrapped in {face}")
                self.assertEqual(missing, 0, f"{name}'s text has characters {face} lacks")
        return found

    def test_at_96_dpi(self):
        s = Session(self)
        s.started()
        found = self.check(s, 96)
        self.assertEqual(found["LblVol"][4], "ＭＳ Ｐゴシック", "the layout's face, which the Wine folder has")

    def test_at_144_dpi(self):
        wine = make_wine_folder(os.path.join(ENV["TARVW_E2E_TOP"], "wine-144dpi"), dpi=144)
        s = Session(self, wine=wine)
        s.started()
        self.check(s, 144)

    def test_a_wine_folder_without_the_layouts_face(self):
        wine = make_wine_folder(os.path.join(ENV["TARVW_E2E_TOP"], "wine-fresh"), replace_face=False)
        s = Session(self, wine=wine)
        s.started()
        found = self.check(s, 96)
        # Wine would take a face of its own choosing; the window takes the
        # first of its Japanese faces with Latin letters that is there.
        self.assertEqual(found["LblVol"][4], "IPAPGothic")


class Win32WindowAt144Dpi(unittest.TestCase):
    def test_twips_go_to_pixels_at_the_screens_dpi(self):
        wine = make_wine_folder(os.path.join(ENV["TARVW_E2E_TOP"], "wine-144dpi"), dpi=144)
        s = Session(self, wine=wine)
        s.started()
        # 1140, 1515, 5865 and 3345 twips at 144 dpi, rounded as MulDiv does.
        self.assertEqual(geometry(s.window), (114, 152, 587, 335))


class FailingToLoad(unittest.TestCase):
    def refused(self, expected_reason, file="tarvw.dll", library=None, **kw):
        s = Session(self, library=library, window=False, **kw)
        box = wait_for(lambda: [w for w in visible_windows() if w not in s.before], "the message box")
        self.assertEqual(x("xdotool", "getwindowname", str(box[0])).strip(), "TARVWチェック")
        x("xdotool", "windowfocus", "--sync", str(box[0]))
        x("xdotool", "key", "Return")
        self.assertEqual(s.exit_status(), 1, "a clean exit, not a crash")
        self.assertIn("tarvw-check: " + file + ": " + expected_reason, s.stderr())
        self.assertNotIn("%1", s.stderr())
        return s

    def test_no_library_beside_the_program(self):
        s = self.refused("Module not found.")
        # Where it looked, what to do, and which zip a 32-bit DLL needs.
        for told in ("Looked for in this program's folder (" + windows_path(s.folder) + "\\)",
                     "never in the current folder", "--library PATH (the DLL itself",
                     "A 32-bit DLL needs the programs of the -win32 zip."):
            self.assertIn(told, s.stderr())

    @unittest.skipUnless(HOSTILE, "no hostile libraries given")
    def test_a_missing_dependency_is_named(self):
        # Beside the program, the set-up the README recommends, and named by
        # path with a DLL beside it that needs the missing one.
        beside = self.refused("Module not found. tarvw.dll is there, but it needs tarvw-absent.dll, which is missing",
                              library=os.path.join(HOSTILE, "needs_absent", "tarvw.dll"))
        self.assertIn("was looked for in this program's folder (" + windows_path(beside.folder) + "\\)",
                      beside.stderr())
        folder = os.path.join(HOSTILE, "needs_chain")
        named = self.refused("Module not found. tarvw.dll is there, but it needs tarvw-middle.dll, which needs "
                             "tarvw-absent.dll, which is missing: tarvw-absent.dll was looked for beside it (" +
                             windows_path(folder) + "\\)",
                             file=windows_path(os.path.join(folder, "tarvw.dll")),
                             args=("--library", windows_path(os.path.join(folder, "tarvw.dll"))))
        for s in (beside, named):
            self.assertIn("Put tarvw-absent.dll beside tarvw.dll.", s.stderr())
            self.assertNotIn("Put tarvw.dll beside the program", s.stderr())

    def test_never_loaded_from_the_current_directory(self):
        planted = tempfile.mkdtemp(prefix="tarvw-win32-planted-")
        self.addCleanup(shutil.rmtree, planted, ignore_errors=True)
        shutil.copy(os.path.join(RECORDER_DIR, "tarvw.dll"), planted)
        s = self.refused("Module not found.", cwd=planted)
        self.assertEqual(s.calls(), [])


class DecoratedNames(unittest.TestCase):
    @unittest.skipUnless(HOSTILE, "no hostile libraries given")
    def test_a_dll_built_from_the_header_alone_is_used_whole(self):
        s = Session(self, library=os.path.join(HOSTILE, "decorated_msvc", "tarvw.dll"))
        # Every call the window makes finds its entry point: a bar's step
        # and the test button, and no box naming one as missing.
        s.right_arrow("spd")
        s.click(*CMDTEST_CENTRE)
        s.close_like_a_window_manager()
        self.assertEqual(s.exit_status(), 0, s.stderr())
        self.assertNotIn("no such entry point", s.stderr())


class CrashReport(unittest.TestCase):
    """A library that crashes in TARV_Speech: the exception and the call on
    stderr, a box from a fresh process, status 1."""

    @unittest.skipUnless(CRASHING, "no crashing library given")
    def test_the_call_and_the_exception_are_named(self):
        cases = [("segv", "0xC0000005 (access violation)"), ("stack", "0xC00000FD (stack overflow)")]
        for how, meaning in cases:
            with self.subTest(how):
                s = Session(self, library=CRASHING,
                            wine=dict(ENV, TARVW_HOSTILE_CRASH_IN="TARV_Speech", TARVW_HOSTILE_CRASH=how))
                s.wait_calls(1)
                s.click(*CMDTEST_CENTRE)
                self.assertEqual(s.app.wait(timeout=60), 1)
                self.assertIn(" crashed in TARV_Speech(0, a text of 10 bytes): exception " + meaning, s.stderr())
                box = wait_for(lambda: [w for w in visible_windows() if w not in s.before], "the crash report's box")
                x("xdotool", "windowfocus", "--sync", str(box[0]))
                x("xdotool", "key", "--clearmodifiers", "Return")
                wait_for(lambda: not [w for w in visible_windows() if w not in s.before], "the box to go")


    @unittest.skipUnless(HOSTILE, "no hostile libraries given")
    def test_a_stack_overflow_of_page_sized_frames_is_named_in_the_box(self):
        # Each frame a page: the stack runs out past the guard page's reserve.
        s = Session(self, library=os.path.join(HOSTILE, "stack_overflow", "tarvw.dll"))
        s.click(*CMDTEST_CENTRE)
        self.assertEqual(s.app.wait(timeout=60), 1, s.stderr())
        self.assertIn(" crashed in TARV_Speech(0, a text of 10 bytes): exception 0xC00000FD (stack overflow)",
                      s.stderr())
        box = wait_for(lambda: [w for w in visible_windows() if w not in s.before], "the crash report's box")
        x("xdotool", "windowfocus", "--sync", str(box[0]))
        x("xdotool", "key", "--clearmodifiers", "Return")
        wait_for(lambda: not [w for w in visible_windows() if w not in s.before], "the box to go")

    @unittest.skipUnless(HOSTILE, "no hostile libraries given")
    def test_a_close_that_never_returns_ends_the_program_with_status_3(self):
        s = Session(self, library=os.path.join(HOSTILE, "close_hangs", "tarvw.dll"))
        s.close_like_a_window_manager()
        self.assertEqual(s.app.wait(timeout=60), 3, s.stderr())
        self.assertIn("tarvw-check: TARV_Close() did not return within 5 s of the window's close; tarvw-check "
                      "ended it with status 3.", s.stderr())

    @unittest.skipUnless(HOSTILE, "no hostile libraries given")
    def test_a_filter_of_the_librarys_own_is_replaced_and_said_once(self):
        # Its filter would end the window quietly with status 0.
        s = Session(self, library=os.path.join(HOSTILE, "own_filter", "tarvw.dll"))
        told = "tarvw-check: TARV_Open replaced the tool's handler of unhandled exceptions"
        wait_for(lambda: told in s.stderr(), "the notice on stderr")
        box = wait_for(lambda: [w for w in visible_windows() if w not in s.before and w != s.window], "its box")
        x("xdotool", "windowfocus", "--sync", str(box[0]))
        x("xdotool", "key", "--clearmodifiers", "Return")
        wait_for(lambda: box[0] not in visible_windows(), "the box to go")
        s.click(*CMDTEST_CENTRE)
        self.assertEqual(s.app.wait(timeout=60), 1, s.stderr())
        self.assertIn(" crashed in TARV_Speech(0, a text of 10 bytes): exception 0xC0000005", s.stderr())
        self.assertEqual(s.stderr().count(told), 1, "told once")
        crash_box = wait_for(lambda: [w for w in visible_windows() if w not in s.before], "the crash report's box")
        x("xdotool", "windowfocus", "--sync", str(crash_box[0]))
        x("xdotool", "key", "--clearmodifiers", "Return")
        wait_for(lambda: not [w for w in visible_windows() if w not in s.before], "the crash box to go")


class HungCall(unittest.TestCase):
    """A TARV_Speech that never returns holds the library's thread, never the
    window's: the window answers, a close waits for the call (5 s at most),
    and a second close ends the program at once, with status 3."""

    def speaking_for_ever(self):
        s = Session(self, library=os.path.join(HOSTILE, "speech_hangs", "tarvw.dll"))
        s.click(*CMDTEST_CENTRE)
        wait_for(lambda: "tarvw.dll: TARV_Speech never returns" in s.stderr(), "the call to be under way")
        return s

    @unittest.skipUnless(HOSTILE, "no hostile libraries given")
    def test_the_window_answers_and_a_second_close_ends_it_at_once(self):
        s = self.speaking_for_ever()
        # What another process sends it is answered: the list's item.
        self.assertEqual(s.metrics()["Combo1"][5], "0")
        s.close_like_a_window_manager()
        wait_for(lambda: "tarvw-check: closing once TARV_Speech(0, a text of 10 bytes) returns; close the window "
                         "again to end tarvw-check now (status 3)." in s.stderr() or s.app.poll() is not None,
                 "the close to be taken")
        self.assertIsNone(s.app.poll(), s.stderr())
        # Closes within 50 ms of the first are one request, sent twice.
        taken = time.monotonic()
        time.sleep(max(0.0, taken + 0.06 - time.monotonic()))
        s.close_like_a_window_manager()
        closed_again = time.monotonic()
        self.assertEqual(s.exit_status(), 3, s.stderr())
        # Before the first close's 5 s were up.
        self.assertLess(time.monotonic() - closed_again, 4.5, s.stderr())
        self.assertIn("tarvw-check: TARV_Speech(0, a text of 10 bytes) had not returned when the window was closed "
                      "again; tarvw-check ended it with status 3.", s.stderr())

    @unittest.skipUnless(HOSTILE, "no hostile libraries given")
    def test_one_close_waits_5_s_for_the_call_and_names_it(self):
        s = self.speaking_for_ever()
        s.close_like_a_window_manager()
        closed = time.monotonic()
        self.assertEqual(s.exit_status(), 3, s.stderr())
        self.assertGreaterEqual(time.monotonic() - closed, 5.0)
        self.assertIn("tarvw-check: TARV_Speech(0, a text of 10 bytes) did not return within 5 s of the window's "
                      "close; tarvw-check ended it with status 3.", s.stderr())
        self.assertNotIn("closed again", s.stderr())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
