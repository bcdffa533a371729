# SPDX-License-Identifier: GPL-3.0-or-later
"""What window_e2e.py's tests of the Linux window share: the command line
they were given, the program on a private X server of its own (Session), and
the few things the tests of more than one subject ask of it.

The command line is window_e2e.py's; it is read here, once, for every module
of those tests.
"""
import os
import resource
import subprocess
import sys
import tempfile

from on_x import BARS, REPORTS, XServer, close_like_a_window_manager, read_text, recorded_calls, wait_for
import on_x

PROGRAM, RECORDER_DIR, SHOT_DIR, FIXTURES = sys.argv[1:5]
INSTALLED = sys.argv[5] if len(sys.argv) > 5 else None
WINDOW_PROGRAM = os.path.join(os.path.dirname(PROGRAM), "..", "lib", "tarvw-check", "tarvw-check-window")
# A library that crashes, hangs or ends the process where
# TARVW_HOSTILE_CRASH_IN says.
ON_DEMAND = os.path.join(FIXTURES, "crashes_on_demand", "libtarvw.so")
IN_SPEECH = "TARV_Speech(0, a text of 10 bytes)"

SPEED_BAR_CENTRE = (BARS["spd"][0] + BARS["spd"][2] // 2, BARS["spd"][1] + BARS["spd"][3] // 2)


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

    def offer_on_clipboard(self, data):
        """data on this display's clipboard, for one paste."""
        clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-loops", "1"], stdin=subprocess.PIPE,
                                env=self.env)
        self.test.addCleanup(Session._end, clip)
        clip.stdin.write(data)
        clip.stdin.close()

    def exit_status(self):
        try:
            return self.app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            # Say where it is stuck.
            stacks = subprocess.run(["gdb", "-p", str(self.app.pid), "-batch", "-ex", "thread apply all bt 15"],
                                    capture_output=True, text=True).stdout
            raise AssertionError("the program did not end:\n" + stacks)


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

