#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The real tarvw-check on a real X server (Xvfb), driven with real X input
(xdotool, xclip, a WM_DELETE_WINDOW client message), checked through what the
speech library received.

    window_e2e.py PROGRAM RECORDER_DIR SHOT_DIR FIXTURES_DIR [INSTALLED_PROGRAM] [TEST ...]

Each test starts its own Xvfb and program and ends both, pass or fail.
Waits poll with a bound; nothing relies on a fixed sleep.

The tests stand in one module a subject, window_e2e_*.py, and share
window_session.py; this runs them all as one suite, in the order of their
classes' names, and a TEST named here is one of these classes or its method.
"""
import sys
import unittest

# Collected by unittest from this module's names.
from window_e2e_crashes import CrashReports, HostileLibraries, OneSignalEndsTheTool, WhateverTheLibraryDoes  # noqa: F401
from window_e2e_input import ClosingAfterKeys, SpeakingOnX, WhileTheLibraryLoadsAPart, WindowOnX  # noqa: F401
from window_e2e_loading import CommandLine, FailingToLoad  # noqa: F401

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
