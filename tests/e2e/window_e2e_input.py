# SPDX-License-Identifier: GPL-3.0-or-later
"""The Linux window as a person uses it: where and how it opens, the mouse,
the keyboard and the clipboard reaching the library, the ways of closing
it, and speaking with the bundled library. Run by window_e2e.py."""
import os
import signal
import subprocess
import tempfile
import time
import unittest

from on_x import CMDTEST_CENTRE, KONNICHIWA, LABEL1, ORIGIN, START, TEXT1_CENTRE, read_text, wait_for
from window_session import FIXTURES, INSTALLED, ON_DEMAND, PROGRAM, SHOT_DIR, SPEED_BAR_CENTRE, Session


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
        s.offer_on_clipboard("今日は①～".encode())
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
        s.offer_on_clipboard(b"line1\nline2\tTab\r\nx")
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
        s.offer_on_clipboard("今日は".encode())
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
