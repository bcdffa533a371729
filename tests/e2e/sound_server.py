# SPDX-License-Identifier: GPL-3.0-or-later
"""A private PulseAudio server whose only sink is a null sink, for the tests
and benchmarks that hear what a library plays, as on_x.py is for X: nothing
of the desktop's sound is touched, and what reaches the sink is recorded at
its monitor.

As a module:
    with SoundServer("test_sink", monitor_is_default_source=True) as server:
        subprocess.run(command, env=server.env)

From a shell script, which it runs with the server's environment and whose
status it returns (the script sees TARVW_SOUND_SERVER, the server's folder):
    sound_server.py [--sink NAME] [--rate HZ] [--default-source] -- COMMAND [ARG...]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


class SoundServer:
    def __init__(self, sink="test_sink", rate=None, monitor_is_default_source=False, start_limit=15.0):
        self.sink = sink
        self.folder = tempfile.mkdtemp(prefix="tarvw-pulse-")
        self.log = os.path.join(self.folder, "server.log")
        socket = os.path.join(self.folder, "native")
        # HOME and XDG_RUNTIME_DIR too: pactl and the clients look there for
        # a cookie and a server of the desktop's, which must not be found.
        self.env = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=self.folder,
                        PULSE_RUNTIME_PATH=os.path.join(self.folder, "pulse"),
                        PULSE_STATE_PATH=os.path.join(self.folder, "state"),
                        PULSE_SERVER="unix:" + socket, TARVW_SOUND_SERVER=self.folder)
        null_sink = f"module-null-sink sink_name={sink}" + (f" rate={rate}" if rate else "")
        # --no-cpu-limit: on a busy machine the server would otherwise end
        # itself for taking too much of the processor.
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--no-cpu-limit", "--disallow-exit",
             "--log-target=file:" + self.log, "-L", null_sink,
             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + start_limit
        while not self.pactl("info", check=False):
            if time.monotonic() > deadline or self.process.poll() is not None:
                log = self.read_log()
                self.close()
                raise RuntimeError("the private PulseAudio server did not start:\n" + log)
            time.sleep(0.05)
        self.pactl("set-default-sink", sink)
        if monitor_is_default_source:
            self.pactl("set-default-source", sink + ".monitor")

    def pactl(self, *arguments, check=True):
        done = subprocess.run(["pactl", *arguments], env=self.env, capture_output=True, timeout=30)
        if check and done.returncode != 0:
            raise RuntimeError(f"pactl {' '.join(arguments)}: {done.stderr.decode(errors='replace').strip()}")
        return done.returncode == 0

    def read_log(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def main():
    parser = argparse.ArgumentParser(description="Runs COMMAND with a private PulseAudio server of its own.")
    parser.add_argument("--sink", default="test_sink")
    parser.add_argument("--rate", type=int)
    parser.add_argument("--default-source", action="store_true", help="the sink's monitor is the default source")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()
    command = arguments.command[1:] if arguments.command[:1] == ["--"] else arguments.command
    if not command:
        parser.error("no command to run")
    try:
        server = SoundServer(arguments.sink, arguments.rate, arguments.default_source)
    except (OSError, RuntimeError) as e:
        sys.exit(f"sound_server.py: {e}")
    with server:
        status = subprocess.run(command, env=server.env).returncode
    # A command a signal ended, as a shell would give it.
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
