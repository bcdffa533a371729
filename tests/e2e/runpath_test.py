#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""No ELF we build or ship may make the loader look in the current folder,
and none of the libraries the program pulls in may be taken from there.

    runpath_test.py BUILD_DIR PACKAGE_ROOT
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BUILD, ROOT = (os.path.abspath(p) for p in sys.argv[1:3])
# What each shipped ELF may carry, by its path below the root it lies in.
# The program a person starts loads no library of the tool's; the window's
# program lies beside the bundled library.
EXPECTED = {
    "bin/tarvw-check": [],
    "usr/bin/tarvw-check": [],
    "lib/tarvw-check/tarvw-check-window": ["$ORIGIN"],
    "usr/lib/tarvw-check/tarvw-check-window": ["$ORIGIN"],
}
PLANTED = ["libmecab.so.2", "libespeak-ng.so.1", "libpcaudio.so.0"]


def elves(top, skip=()):
    for folder, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if d not in ("CMakeFiles", "Testing", "_CPack_Packages")
                   and os.path.join(folder, d) not in skip]
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


def search_paths(path):
    """The RUNPATH and RPATH entries of an ELF, in order."""
    out = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True, check=True).stdout
    entries = []
    for line in out.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            value = line.split("[", 1)[1].rsplit("]", 1)[0]
            entries += value.split(":")
    return entries


class SearchPaths(unittest.TestCase):
    def test_every_elf_names_only_absolute_or_origin_folders(self):
        found = 0
        for top, skip in ((BUILD, (os.path.normpath(ROOT),)), (ROOT, ())):
            for path in elves(os.path.normpath(top), skip):
                found += 1
                rel = os.path.relpath(path, top)
                entries = search_paths(path)
                with self.subTest(rel):
                    for entry in entries:
                        self.assertTrue(entry.startswith("/") or entry.startswith("$ORIGIN"),
                                        f"{path}: search entry {entry!r} is relative or empty")
                    if rel in EXPECTED:
                        self.assertEqual(entries, EXPECTED[rel])
                    elif rel.endswith("lib/tarvw-check/libtarvw.so"):
                        self.assertIn(entries, ([], ["$ORIGIN"]))
        self.assertGreater(found, 5, "no programs or libraries found to check")


class PlantedDependencies(unittest.TestCase):
    """Libraries named as the bundled library's dependencies, planted in the
    folder the program is started from, each writing a marker when loaded."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tarvw-planted-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])
        source = os.path.join(self.folder, "planted.c")
        with open(source, "w") as f:
            f.write('#include <stdio.h>\n'
                    '__attribute__((constructor)) static void planted(void) {\n'
                    '    FILE *f = fopen("MARKER", "a"); if (f) { fputs("loaded\\n", f); fclose(f); }\n}\n')
        for name in PLANTED:
            subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(self.folder, name), source], check=True)
        self.marker = os.path.join(self.folder, "MARKER")

    def run_from_the_planted_folder(self, program, env):
        wav = tempfile.mkdtemp(prefix="tarvw-planted-wav-")
        self.addCleanup(subprocess.run, ["rm", "-rf", wav])
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TARVW_WAV_DIR=wav, **env)
        env.pop("LD_LIBRARY_PATH", None)
        app = subprocess.Popen([program], cwd=self.folder, env=env, stderr=subprocess.PIPE, text=True)
        self.addCleanup(app.stderr.close)
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        # The library and what it pulls in are loaded before this line.
        lines = []
        while not any("tarvw-check: using " in line for line in lines):
            line = app.stderr.readline()
            self.assertTrue(line, f"{program} ended early: {lines}")
            lines.append(line)
        app.send_signal(signal.SIGTERM)
        self.assertIn(app.wait(timeout=30), (0, -signal.SIGTERM))
        self.assertFalse(os.path.exists(self.marker), f"{program} loaded a library from the current folder")

    def test_the_built_program(self):
        self.run_from_the_planted_folder(os.path.join(BUILD, "bin", "tarvw-check"), {})

    def test_the_packaged_program(self):
        self.run_from_the_planted_folder(os.path.join(ROOT, "usr", "bin", "tarvw-check"), {})

    def test_the_marker_does_show_a_loaded_plant(self):
        # The plant works: loaded by path, its constructor leaves the marker.
        subprocess.run(["python3", "-c", f"import ctypes; ctypes.CDLL({os.path.join(self.folder, PLANTED[0])!r})"],
                       cwd=self.folder, check=True)
        self.assertTrue(os.path.exists(self.marker))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
