# SPDX-License-Identifier: GPL-3.0-or-later
"""What the end-to-end tests and the start-up benchmark share: a private X
server, bounded waits, the recording library's record, and real X input."""
import os
import subprocess
import time

# What the recording library reports for each character's settings, in the
# order v0 v1 s0 s1 p0 p1.
REPORTS = (7, 8, 1234, 2345, 3456, 4567)
# The calls the window makes as it starts, after TARV_Open.
START = ["TARV_GetVolume(0)", "TARV_GetVolume(1)", "TARV_GetSpeed(0)", "TARV_GetSpeed(1)",
         "TARV_GetPitch(0)", "TARV_GetPitch(1)", "TARV_SetVolume(0, 60000, 60000)",
         "TARV_SetVolume(1, 60000, 60000)"]
# こんにちは in code page 932, as the recorder writes the bytes it was sent.
KONNICHIWA = "82 b1 82 f1 82 c9 82 bf 82 cd"

# The window's client area on the screen, its size, and its controls in
# pixels inside it at 96 dpi: the layout's twips over 15. Both windows, the
# Linux one and the Win32 one, have this layout.
ORIGIN = (76, 101)
CLIENT = (391, 223)
LABEL1 = (16, 16, 65, 17)
COMBO1 = (112, 16, 169, 20)
BARS = {"vol": (112, 56, 169, 17), "spd": (112, 96, 169, 17), "pch": (112, 136, 169, 17)}
TEXT1_CENTRE = (16 + 265 // 2, 176 + 33 // 2)
CMDTEST_CENTRE = (304 + 65 // 2, 184 + 25 // 2)


def wait_for(check, what, limit=15.0):
    """check's first true value, polled until limit seconds have passed."""
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


def read_text(path, encoding="utf-8"):
    """The file's text, or "" while it is not there."""
    try:
        with open(path, encoding=encoding) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def recorded_calls(path):
    """The calls the recording library wrote to path, one per line."""
    return read_text(path, "ascii").splitlines()


class XServer:
    """A private Xvfb on a display it picks itself, which answers before it
    is used.

    An X server resets when its last client leaves, and drops whoever
    connects meanwhile: with a test's short-lived xdotool clients, about one
    connection in ten. -noreset keeps it up. It is ended with SIGTERM, so
    that it removes its socket: a killed server leaves it behind in
    /tmp/.X11-unix for later clients to find."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        wait_for(self._answers, f"Xvfb on {self.display} to answer", limit=10)

    def _answers(self):
        from Xlib import display, error
        if self.process.poll() is not None:
            raise RuntimeError(f"Xvfb on {self.display} ended with status {self.process.returncode}")
        try:
            display.Display(self.display).close()
            return True
        except error.DisplayError:
            return False

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def run(env, *command):
    """command's standard output; a failure is an error."""
    return subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout


def click(env, x, y):
    """A real click at (x, y) in the window's client area."""
    run(env, "xdotool", "mousemove", "--sync", str(ORIGIN[0] + x), str(ORIGIN[1] + y), "click", "1")


def key(env, *keys):
    run(env, "xdotool", "key", "--clearmodifiers", *keys)


def focus(env, window):
    run(env, "xdotool", "windowfocus", "--sync", str(window))


def close_like_a_window_manager(display_name, window):
    """WM_DELETE_WINDOW, sent as a window manager sends it."""
    from Xlib import X, display, protocol
    d = display.Display(display_name)
    target = d.create_resource_object("window", window)
    event = protocol.event.ClientMessage(
        window=target, client_type=d.intern_atom("WM_PROTOCOLS"),
        data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    target.send_event(event, event_mask=X.NoEventMask)
    d.sync()  # the server has the event before the connection goes
    d.close()
