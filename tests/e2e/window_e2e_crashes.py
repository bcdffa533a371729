# SPDX-License-Identifier: GPL-3.0-or-later
"""Libraries that crash, end the process, take its signals or hang, under
the Linux program: what it says, how it ends, what it leaves behind. Run by
window_e2e.py."""
import os
import pty
import select
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from on_x import CMDTEST_CENTRE, ORIGIN, read_text, wait_for
from window_session import (FIXTURES, IN_SPEECH, ON_DEMAND, PROGRAM, SPEED_BAR_CENTRE, Session, children,
                            dismiss_the_box)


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
                s = Session(self, args=["--library", ON_DEMAND],
                            env={"TARVW_HOSTILE_CRASH_IN": entry, "TARVW_HOSTILE_CRASH": how}, wait=trigger is not None)
                if trigger:
                    s.wait_calls(1)
                    trigger(s)
                self.assertEqual(s.exit_status(), -number, "a death by the signal, not an exit status")
                err = s.app.stderr.read().decode()
                self.assertIn(f" crashed in {call}", err)
                self.assertIn(f": {number.name} (", err)
                self.assertIn("tarvw-check ends by that signal.", err)
                dismiss_the_box(self, s)

    def test_a_crash_leaves_a_core_of_the_window_where_the_system_puts_it(self):
        pattern = read_text("/proc/sys/kernel/core_pattern").strip()
        if pattern.startswith("|") or "/" in pattern:
            self.skipTest(f"cores go to {pattern!r} (core_pattern), which this test does not read")
        folder = tempfile.mkdtemp(prefix="tarvw-e2e-core-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        s = Session(self, args=["--library", ON_DEMAND], cwd=folder,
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
