#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The zip a Windows user takes, and the source beside it, as cpack makes
them from this build: each unpacked into an empty folder and checked for
what it must hold; where Wine can run the build, the unpacked programs are
run from that folder, the probe with the recorder put beside it.

    zip_test.py BUILD_DIR RECORDER_DLL [run]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

BUILD, RECORDER = sys.argv[1:3]
RUN = sys.argv[3:4] == ["run"]
ENV = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


def setUpModule():
    global PACKAGES
    PACKAGES = tempfile.mkdtemp(prefix="tarvw-zips-")
    unittest.addModuleCleanup(shutil.rmtree, PACKAGES, ignore_errors=True)
    subprocess.run(["cpack", "-G", "ZIP", "-B", PACKAGES], cwd=BUILD, check=True, capture_output=True)


def unpacked(test, suffix):
    found = [name for name in os.listdir(PACKAGES) if name.endswith(suffix)]
    test.assertEqual(len(found), 1, os.listdir(PACKAGES))
    folder = tempfile.mkdtemp(prefix="tarvw-unpacked-")
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    with zipfile.ZipFile(os.path.join(PACKAGES, found[0])) as archive:
        archive.extractall(folder)
    (top,) = os.listdir(folder)
    test.assertEqual(top, found[0].removesuffix(".zip"), "one folder named as the zip")
    return os.path.join(folder, top)


def resource_types(program):
    """The kinds of resource a program holds, read by the build's objdump."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        objdump = re.search(r"^CMAKE_OBJDUMP:FILEPATH=(.*)$", f.read(), re.M).group(1)
    table = subprocess.run([objdump, "-p", program], check=True, capture_output=True, text=True).stdout
    section = table[table.find("The .rsrc Resource Directory section"):]
    names = {3: "icon", 14: "group icon", 16: "version", 24: "manifest"}
    return {names.get(int(kind, 16), kind) for kind in re.findall(r"^[0-9a-f]{3}   Entry: ID: (0x[0-9a-f]+)", section,
                                                                    re.M)}


class Zips(unittest.TestCase):
    def test_the_programs_zip_holds_what_a_user_and_a_library_developer_need(self):
        system = "win64" if "x86_64" in os.path.basename(os.path.abspath(BUILD)) else "win32"
        top = unpacked(self, f"-{system}.zip")
        self.assertEqual(sorted(os.listdir(top)),
                         ["LICENSE.txt", "README-Windows.txt", "tarvw-check.exe", "tarvw-probe.exe", "tarvw.h",
                          "winpthreads-NOTICE.txt"])
        def read(name):
            with open(os.path.join(top, name), encoding="utf-8-sig") as f:
                return f.read()
        self.assertIn("GNU GENERAL PUBLIC LICENSE", read("LICENSE.txt"))
        self.assertIn("Version 3", read("LICENSE.txt"))
        notice = read("winpthreads-NOTICE.txt")
        self.assertIn("Files: mingw-w64-libraries/winpthreads/*", notice)
        self.assertIn("Permission is hereby granted", notice)
        self.assertIn("TARV_Speech", read("tarvw.h"))
        readme = read("README-Windows.txt")
        for needed in ("tarvw-probe.exe", "%ERRORLEVEL%", f"tarvw-check-0.1.0-{system}-source.zip"):
            self.assertIn(needed, readme)
        # Every text file with Windows' line ends, none bare.
        for name in ("LICENSE.txt", "README-Windows.txt", "tarvw.h", "winpthreads-NOTICE.txt"):
            with self.subTest(name), open(os.path.join(top, name), "rb") as f:
                text = f.read()
                self.assertGreater(text.count(b"\r\n"), 10)
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), "a line end without CR")
        # Both programs carry the icon, a manifest and the version.
        for program in ("tarvw-check.exe", "tarvw-probe.exe"):
            with self.subTest(program):
                self.assertEqual(resource_types(os.path.join(top, program)),
                                 {"icon", "group icon", "version", "manifest"})
        if RUN:
            self.run_unpacked(top)

    def run_unpacked(self, top):
        def run(program, *args):
            return subprocess.run(["wine", os.path.join(top, program), *args], env=ENV, capture_output=True,
                                  timeout=120, cwd=top)
        for program, name in (("tarvw-check.exe", b"tarvw-check"), ("tarvw-probe.exe", b"tarvw-probe")):
            with self.subTest(program):
                version = run(program, "--version")
                self.assertEqual((version.returncode, version.stdout.strip()), (0, name + b" 0.1.0"))
        shutil.copy(RECORDER, os.path.join(top, "tarvw.dll"))
        probe = run("tarvw-probe.exe", "--listen", "off")
        self.assertEqual(probe.returncode, 0, probe.stdout.decode() + probe.stderr.decode())
        self.assertIn(b"\\tarvw.dll, ", probe.stdout)

    def test_the_source_archive_is_the_tree_without_builds(self):
        # Named for its build: the two builds' archives differ in their bytes.
        system = "win64" if "x86_64" in os.path.basename(os.path.abspath(BUILD)) else "win32"
        top = unpacked(self, f"-{system}-source.zip")
        for needed in ("LICENSE", "CMakeLists.txt", "CMakePresets.json", "win32_window/main.cpp",
                       "win32_probe/main.cpp", "probe/child_process_win32.cpp", "tarvw/tarvw.h",
                       "scripts/install-deps"):
            self.assertTrue(os.path.isfile(os.path.join(top, needed)), needed)
        for left_out in ("build", ".git"):
            self.assertFalse(os.path.exists(os.path.join(top, left_out)), left_out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
