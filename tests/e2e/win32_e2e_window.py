# SPDX-License-Identifier: GPL-3.0-or-later
"""The Win32 window as a person uses it under wine64: where and how it
opens, the bars, the list, the keyboard and the clipboard reaching the
library, its boxes, the ways of closing it, and its console. Run by
win32_e2e.py."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from on_x import BARS, CLIENT, CMDTEST_CENTRE, KONNICHIWA, LABEL1, ORIGIN, START, TEXT1_CENTRE
from win32_session import (ENV, PROGRAM, RECORDER_DIR, SHOT_DIR, Session, geometry, row, set_up_the_desktop,
                           visible_windows, wait_for, windows_path, x)

setUpModule = set_up_the_desktop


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

    def hover_second_item(self, s):
        listed = s.drop_down_the_list()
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
