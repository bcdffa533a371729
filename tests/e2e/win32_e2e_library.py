# SPDX-License-Identifier: GPL-3.0-or-later
"""The Win32 window's library under wine64: where it is looked for and what
is said when it cannot be loaded, a DLL with decorated names, and libraries
that crash or hang. Run by win32_e2e.py."""
import os
import shutil
import tempfile
import time
import unittest

from on_x import CMDTEST_CENTRE
from win32_session import (CRASHING, ENV, HOSTILE, RECORDER_DIR, Session, dismiss_the_crash_box,
                           set_up_the_desktop, visible_windows, wait_for, windows_path, x)

setUpModule = set_up_the_desktop


class FailingToLoad(unittest.TestCase):
    def refused(self, expected_reason, file="tarvw.dll", library=None, **kw):
        s = Session(self, library=library, window=False, **kw)
        box = wait_for(s.new_windows, "the message box")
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
                dismiss_the_crash_box(s)

    @unittest.skipUnless(HOSTILE, "no hostile libraries given")
    def test_a_stack_overflow_of_page_sized_frames_is_named_in_the_box(self):
        # Each frame a page: the stack runs out past the guard page's reserve.
        s = Session(self, library=os.path.join(HOSTILE, "stack_overflow", "tarvw.dll"))
        s.click(*CMDTEST_CENTRE)
        self.assertEqual(s.app.wait(timeout=60), 1, s.stderr())
        self.assertIn(" crashed in TARV_Speech(0, a text of 10 bytes): exception 0xC00000FD (stack overflow)",
                      s.stderr())
        dismiss_the_crash_box(s)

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
        box = wait_for(lambda: [w for w in s.new_windows() if w != s.window], "its box")
        x("xdotool", "windowfocus", "--sync", str(box[0]))
        x("xdotool", "key", "--clearmodifiers", "Return")
        wait_for(lambda: box[0] not in visible_windows(), "the box to go")
        s.click(*CMDTEST_CENTRE)
        self.assertEqual(s.app.wait(timeout=60), 1, s.stderr())
        self.assertIn(" crashed in TARV_Speech(0, a text of 10 bytes): exception 0xC0000005", s.stderr())
        self.assertEqual(s.stderr().count(told), 1, "told once")
        dismiss_the_crash_box(s)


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
