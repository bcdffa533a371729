#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""--trace on the real window (Qt's offscreen platform) over the recorder:
the start-up calls, then Stop and Close when SIGTERM closes the window.

    trace_window_test.py PROGRAM RECORDER_DIR [unittest arguments]
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from on_x import START as STARTUP, read_text as read, wait_for  # noqa: E402

PROGRAM, RECORDER_DIR = sys.argv[1:3]


class WindowTrace(unittest.TestCase):
    def run_window(self, *args):
        """Starts the window, waits for its start-up calls, closes it with
        SIGTERM; returns (status, stderr, the recorder's own record)."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        recorded = os.path.join(folder.name, "recorded")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LD_LIBRARY_PATH=RECORDER_DIR,
                   TARVW_RECORDER_TRACE=recorded, XDG_RUNTIME_DIR=folder.name)
        app = subprocess.Popen([PROGRAM, *[a.replace("{dir}", folder.name) for a in args]], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            wait_for(lambda: "TARV_SetVolume(1, 60000, 60000)" in read(recorded), "the window's start-up")
            # The window's Load runs before the program takes SIGTERM over;
            # wait until its main thread idles in the event loop's poll. The
            # window's process is the one the watcher started.
            window = wait_for(lambda: read(f"/proc/{app.pid}/task/{app.pid}/children").split(), "the window")[0]
            wait_for(lambda: "poll" in read(f"/proc/{window}/wchan"), "the event loop")
            app.send_signal(signal.SIGTERM)
            _, err = app.communicate(timeout=15)
        finally:
            if app.poll() is None:
                app.kill()
                app.communicate()
        return app.returncode, err, read(recorded).splitlines(), folder.name

    def test_text_trace_of_the_window(self):
        status, err, recorded, folder = self.run_window("--trace", "{dir}/trace")
        self.assertEqual(status, 0, err)
        lines = read(os.path.join(folder, "trace")).splitlines()
        pattern = re.compile(r"^([0-9]+\.[0-9]{3}) main (TARV_\w+\(.*?\))( = -?[0-9]+)? ([0-9]+) us( SLOW)?$")
        matches = [pattern.match(line) for line in lines]
        self.assertTrue(all(matches), lines)
        calls = [m.group(2) for m in matches]
        # The same calls the library itself recorded, in the same order.
        self.assertEqual(calls, recorded)
        self.assertRegex(calls[0], r"^TARV_Open\([0-9]+\)$")
        self.assertEqual(calls[1:], STARTUP + ["TARV_Stop()", "TARV_Close()"])
        self.assertEqual(matches[1].group(3), " = 32768")
        self.assertIsNone(matches[-1].group(3))
        times = [float(m.group(1)) for m in matches]
        self.assertEqual(times, sorted(times))

    def test_json_lines_trace_of_the_window(self):
        status, err, recorded, folder = self.run_window("--trace", "{dir}/trace.jsonl", "--trace-format", "json")
        self.assertEqual(status, 0, err)
        objects = [json.loads(line) for line in read(os.path.join(folder, "trace.jsonl")).splitlines()]
        self.assertEqual([o["entry"] for o in objects],
                         ["TARV_Open"] + [c.split("(")[0] for c in STARTUP] + ["TARV_Stop", "TARV_Close"])
        self.assertEqual(objects[7]["args"], [0, 60000, 60000])
        self.assertEqual(objects[7]["result"], 1)
        self.assertNotIn("result", objects[-1])
        self.assertTrue(all(o["thread"] == "main" and o["slow"] == (o["us"] > 16000) for o in objects), objects)
        self.assertEqual(len(objects), len(recorded))

    def test_trace_to_stderr_and_none_without_the_option(self):
        status, err, recorded, _ = self.run_window("--trace", "-")
        self.assertEqual(status, 0, err)
        traced = [line for line in err.splitlines() if " main TARV_" in line]
        self.assertEqual(len(traced), len(recorded))
        # Without --trace the window calls the library just as before and
        # writes no trace at all.
        status, err, untraced, _ = self.run_window()
        self.assertEqual(status, 0, err)
        self.assertNotIn("TARV_", err)
        def without_handle(calls):
            return ["TARV_Open" if c.startswith("TARV_Open(") else c for c in calls]
        self.assertEqual(without_handle(untraced), without_handle(recorded))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]])
