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

The tests stand in one module a subject, win32_e2e_*.py, and share
win32_session.py; this runs them all as one suite, in the order of their
classes' names, and a TEST named here is one of these classes or its method.
"""
import sys
import unittest

# Collected by unittest from this module's names.
from win32_e2e_layout import Win32WindowAt144Dpi, Win32WindowMetrics  # noqa: F401
from win32_e2e_library import CrashReport, DecoratedNames, FailingToLoad, HungCall  # noqa: F401
from win32_e2e_window import Combo1Paths, Win32WindowOnX  # noqa: F401

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
