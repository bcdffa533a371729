# SPDX-License-Identifier: GPL-3.0-or-later
"""What win32_e2e.py's tests of the Win32 window share: the command line
they were given, the one Xvfb and the Wine folders every test's program
runs in, and the program in a folder of its own (Session).

The command line is win32_e2e.py's; it is read here, once, for every module
of those tests. Each of those modules has set_up_the_desktop for its
setUpModule: the first to run sets up the desktop for all, which stays until
the process ends.
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

import on_x
from on_x import BARS, COMBO1, REPORTS, XServer

# The last, a library that faults where TARVW_HOSTILE_CRASH_IN says; any
# further arguments name the tests to run.
PROGRAM, RECORDER_DIR, SHOT_DIR, CRASHING = sys.argv[1:5]
# Windows' hostile libraries (tests/windows/tests.cmake), each in a folder.
HOSTILE = os.environ.get("TARVW_HOSTILE_DIR", "")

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
    atexit.register(subprocess.run, ["wineserver", "-k"], env=env)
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


def set_up_the_desktop():
    # A module's cleanups would run as the suite moves on to the next
    # module, under the feet of its tests: the process's end is the end.
    if ENV:
        return
    top = tempfile.mkdtemp(prefix="tarvw-win32-e2e-")
    atexit.register(shutil.rmtree, top, ignore_errors=True)
    xvfb = XServer()
    # Run last first: the Wine servers end before the X server they talk to.
    atexit.register(xvfb.close)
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
        found = self.new_windows()
        return found[0] if found else None

    def new_windows(self):
        """The windows shown since the session began."""
        return [w for w in visible_windows() if w not in self.before]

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

    def drop_down_the_list(self):
        """Combo1's list, dropped down with the mouse: its window."""
        left, top, width, height = COMBO1
        before = set(visible_windows())
        self.click(left + width // 2, top + height // 2)
        return wait_for(lambda: [w for w in visible_windows() if w not in before], "the list to drop down")[0]

    def choose(self, index):
        """Drops the list down with the mouse and clicks item index in it."""
        listed = self.drop_down_the_list()
        lx, ly, lw, lh = geometry(listed)
        x("xdotool", "mousemove", "--sync", str(lx + lw // 2), str(ly + lh * (2 * index + 1) // 4), "click", "1")
        wait_for(lambda: listed not in visible_windows(), "the list to close")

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


def dismiss_the_crash_box(s):
    """The crash report's box, which a fresh process shows, goes when
    dismissed."""
    box = wait_for(s.new_windows, "the crash report's box")
    x("xdotool", "windowfocus", "--sync", str(box[0]))
    x("xdotool", "key", "--clearmodifiers", "Return")
    wait_for(lambda: not s.new_windows(), "the box to go")
