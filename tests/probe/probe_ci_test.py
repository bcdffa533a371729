#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a library's CI job asks of the probe: strictness, repeats, JUnit XML,
an interrupted run's report, tarvw-probe as a program of its own, the one
table of checks with --list, --only and --skip, and the usage errors.

    probe_ci_test.py PROGRAM RECORDER_DIR FIXTURES_DIR [unittest arguments]
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from probe_helpers import (PROGRAM, RECORDER, WITHOUT_SETPITCH, fixture, LISTEN_IDS, headless_env, probe, report_of,
                           json_rows, main)


class ProbeForCi(unittest.TestCase):
    """What a library's CI job asks of the probe: warnings that fail, and
    listening that must happen."""

    def test_strict_fails_on_a_warning(self):
        # The recorder reads back fixed values: warnings, and no failure.
        for args, expected in (([], 0), (["--strict"], 1)):
            with self.subTest(args=args):
                status, out, err, _ = probe("--library", RECORDER, "--listen", "off", "--json", *args)
                self.assertEqual(status, expected, out + err)
                report = report_of(out)
                self.assertEqual((report["exit"], report["failures"], report["strict"]),
                                 (expected, 0, bool(args)))
                self.assertGreater(report["warnings"], 0)
        status, out, err, _ = probe("--library", RECORDER, "--listen", "off", "--strict")
        self.assertEqual(status, 1, out + err)
        self.assertRegex(out.splitlines()[-1], r"^exit 1: 0 failed, [0-9]+ warnings \(--strict: a warning fails\)$")

    def test_strict_passes_a_library_with_no_warning(self):
        status, out, err, _ = probe("--library", fixture("tone"), "--json", "--strict", limit=120)
        report = report_of(out)
        self.assertEqual(report["warnings"], 0, [row for row in report["rows"] if row["status"] == "warn"])
        self.assertEqual(status, 0, out + err)

    def test_repeat_gives_the_majority_and_the_medians(self):
        cases = [("tone", "ok", "ok, ok, ok"), ("tone_ignores_volume", "fail", "fail, fail, fail")]
        for name, status, runs in cases:
            with self.subTest(fixture=name):
                _, out, err, _ = probe("--library", fixture(name), "--json", "--only", "listen.volume", "--repeat", "3",
                                       limit=180)
                rows_by_id = json_rows(report_of(out))
                row = rows_by_id["listen.volume"]
                self.assertEqual(row["status"], status, row)
                self.assertTrue(row["detail"].endswith(f" (3 runs: {runs})"), row["detail"])
                self.assertTrue(rows_by_id["listen.speaks"]["detail"].endswith(" (3 runs: ok, ok, ok)"))
                if status == "ok":
                    self.assertAlmostEqual(row["measures"]["level_db"], 19.08, delta=1.0)
                    self.assertLess(row["measures"]["level_db_spread"], 1.0)
                # Not listened to, not repeated.
                self.assertEqual(rows_by_id["listen.speed"]["detail"], "skipped: not in --only listen.volume")

    def test_require_listening_without_a_sound_server(self):
        env = headless_env(PATH="/nonexistent")
        status, out, err, _ = probe("--library", RECORDER, "--json", "--require-listening", env=env)
        self.assertEqual(status, 1, out + err)
        table = json_rows(report_of(out))
        for id in LISTEN_IDS:
            self.assertEqual(table[id]["status"], "fail", table[id])
            self.assertTrue(table[id]["detail"].startswith("not listened to: no PulseAudio here"), table[id])
            self.assertTrue(table[id]["detail"].endswith("(--require-listening)"), table[id])
        # Chosen not to listen, nothing is required.
        status, out, err, _ = probe("--library", RECORDER, "--json", "--require-listening", "--listen", "off",
                                    env=env)
        self.assertEqual(status, 0, out + err)
        self.assertEqual(json_rows(report_of(out))["listen.speaks"]["status"], "info")


JUNIT_SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "junit.xsd")
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "probe.md")


def readme_ci_jobs():
    """The README's GitHub Actions and GitLab CI jobs, each read as YAML:
    the block indented under the line that names the system."""
    import yaml
    with open(README, encoding="utf-8") as f:
        lines = f.read().splitlines()
    jobs = {}
    for name in ("GitHub Actions:", "GitLab CI:"):
        at = next(i for i, line in enumerate(lines) if line.rstrip().endswith(name))
        block = []
        for line in lines[at + 2:]:
            if line and not line.startswith("    "):
                break
            block.append(line[4:])
        jobs[name] = yaml.safe_load("\n".join(block))
    return jobs


class ProbeJUnit(unittest.TestCase):
    """--junit: a test case per row, valid against a JUnit schema, its counts
    those of the JSON report of the same run."""

    def run_with_junit(self, *args, limit=60):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "probe.xml")
            status, out, err, _ = probe("--json", "--junit", path, *args, limit=limit)
            valid = subprocess.run(["xmllint", "--noout", "--schema", JUNIT_SCHEMA, path], capture_output=True,
                                   text=True)
            self.assertEqual(valid.returncode, 0, valid.stderr)
            return status, report_of(out), ElementTree.parse(path).getroot(), err

    def check_counts(self, report, root, strict=False):
        suite = root.find("testsuite")
        cases = suite.findall("testcase")
        failures = report["failures"] + (report["warnings"] if strict else 0)
        for element in (root, suite):
            self.assertEqual((int(element.get("tests")), int(element.get("failures")), int(element.get("skipped")),
                              int(element.get("errors"))),
                             (len(report["rows"]), failures, report["skipped"], 0))
        self.assertEqual([case.get("name") for case in cases], [row["id"] for row in report["rows"]])
        self.assertEqual(len([c for c in cases if c.find("failure") is not None]), failures)
        self.assertEqual(len([c for c in cases if c.find("skipped") is not None]), report["skipped"])
        properties = {p.get("name"): p.get("value") for p in suite.find("properties")}
        self.assertEqual(properties["exit"], str(report["exit"]))
        return {case.get("name"): case for case in cases}

    def test_the_readme_ci_jobs_probe_as_written(self):
        jobs = readme_ci_jobs()
        steps = jobs["GitHub Actions:"]["jobs"]["probe"]["steps"]
        # The lines that run the probe, not those that install it.
        runs_probe = lambda line: line.split()[:1] == ["tarvw-probe"] or "tarvw-check --probe" in line
        github = [step["run"] for step in steps if runs_probe(step.get("run", ""))]
        reports = [step["with"]["report_paths"] for step in steps if "with" in step]
        gitlab_job = jobs["GitLab CI:"]["probe"]
        gitlab = [line for line in gitlab_job["script"] if runs_probe(line)]
        self.assertEqual(len(github), 1)
        self.assertEqual(github, gitlab)
        # What each system is told to show is the file the probe writes.
        self.assertEqual(reports, [gitlab_job["artifacts"]["reports"]["junit"]])
        self.assertIn(f"--junit {reports[0]}", github[0])
        # The packages the jobs install besides the probe's own exist.
        for install in [step["run"] for step in steps if "apt-get install" in step.get("run", "")] + \
                [line for line in gitlab_job["script"] if "apt-get install" in line]:
            packages = [word for word in install.split("install", 1)[1].split()
                        if not word.startswith(("-", "./")) and word != "&&"]
            known = subprocess.run(["apt-cache", "show", *packages], capture_output=True, text=True)
            self.assertEqual(known.returncode, 0, known.stderr)
        # The probe's line, run as written where the library's build left
        # build/libtarvw.so, with the programs on PATH as the package puts them.
        with tempfile.TemporaryDirectory() as folder:
            os.makedirs(os.path.join(folder, "build"))
            with open(fixture("tone"), "rb") as source, open(os.path.join(folder, "build", "libtarvw.so"), "wb") as to:
                to.write(source.read())
            env = headless_env(PATH=os.path.dirname(os.path.abspath(PROGRAM)) + os.pathsep + os.environ["PATH"])
            done = subprocess.run(github[0], shell=True, cwd=folder, env=env, capture_output=True, text=True,
                                  timeout=120)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            valid = subprocess.run(["xmllint", "--noout", "--schema", JUNIT_SCHEMA, os.path.join(folder, reports[0])],
                                   capture_output=True, text=True)
            self.assertEqual(valid.returncode, 0, valid.stderr)

    def test_failures_warnings_and_skipped_checks(self):
        # A missing entry point fails; the recorder's Gets warn; listening
        # and the threads check are left out.
        status, report, root, err = self.run_with_junit("--library", WITHOUT_SETPITCH, "--listen", "off",
                                                        "--skip", "threads")
        self.assertEqual(status, 1, err)
        cases = self.check_counts(report, root)
        failure = cases["entry.TARV_SetPitch"].find("failure")
        self.assertEqual((failure.get("type"), failure.get("message")), ("fail", "missing"))
        self.assertEqual(cases["threads"].find("skipped").get("message"), "skipped: --skip threads")
        self.assertEqual(cases["listen.speaks"].find("skipped").get("message"), "not listened to (--listen off)")
        warned = [row["id"] for row in report["rows"] if row["status"] == "warn"]
        self.assertTrue(warned)
        for id in warned:
            self.assertIsNone(cases[id].find("failure"))
            self.assertTrue(cases[id].find("system-out").text.startswith("warning: "), id)

    def test_strict_makes_warnings_failures(self):
        status, report, root, err = self.run_with_junit("--library", RECORDER, "--listen", "off", "--strict")
        self.assertEqual(status, 1, err)
        cases = self.check_counts(report, root, strict=True)
        for row in report["rows"]:
            if row["status"] == "warn":
                self.assertEqual(cases[row["id"]].find("failure").get("type"), "warning")

    def test_what_the_library_writes_cannot_break_the_xml(self):
        # Forged lines, quoted in a row, hold whatever bytes the library chose.
        status, report, root, err = self.run_with_junit("--library", fixture("forges_lines"), "--listen", "off")
        self.assertEqual(status, 1, err)
        cases = self.check_counts(report, root)
        self.assertIn("end 1 2 3", cases["channel"].find("failure").get("message"))

    def test_a_file_that_cannot_be_written_is_a_usage_error(self):
        status, out, err, _ = probe("--library", RECORDER, "--listen", "off", "--junit", "/nonexistent-folder/x.xml")
        self.assertEqual(status, 2, out + err)
        self.assertIn("tarvw-check: cannot write the JUnit report to /nonexistent-folder/x.xml: No such file or "
                      "directory", err)
        self.assertEqual(out, "")


class ProbeInterrupted(unittest.TestCase):
    """SIGINT, SIGTERM or SIGHUP half-way: the library's process ends, the
    report so far is whole (text, JSON, JUnit) and says it was interrupted,
    the temporary folder is gone, and the status is 128 and the signal's."""

    def interrupt(self, number, *args):
        with tempfile.TemporaryDirectory() as folder:
            temporary = os.path.join(folder, "tmp")
            os.mkdir(temporary)
            trace, junit = os.path.join(folder, "trace"), os.path.join(folder, "probe.xml")
            process = subprocess.Popen([PROGRAM, "--probe", "--library", fixture("tone"), "--trace", trace,
                                        "--junit", junit, *args], env=headless_env(TMPDIR=temporary),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                # Half-way: the checks of calls done, the listening begun
                # (its first sentence is the third Speech).
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline:
                    if os.path.exists(trace):
                        with open(trace, errors="replace") as f:
                            if f.read().count("TARV_Speech(") >= 3:
                                break
                    time.sleep(0.05)
                self.assertTrue(os.listdir(temporary), "the sound server's folder is under TMPDIR")
                process.send_signal(number)
                out, err = process.communicate(timeout=30)
            finally:
                process.kill()
            valid = subprocess.run(["xmllint", "--noout", "--schema", JUNIT_SCHEMA, junit], capture_output=True,
                                   text=True)
            self.assertEqual(valid.returncode, 0, valid.stderr)
            properties = {p.get("name"): p.get("value")
                          for p in ElementTree.parse(junit).getroot().find("testsuite").find("properties")}
            self.assertEqual(os.listdir(temporary), [])
            # Nothing of the library's is left: no process has its sound server's address.
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/environ", "rb") as f:
                        self.assertNotIn(temporary.encode(), f.read(), pid)
                except OSError:
                    pass
            return process.returncode, out, err, properties

    def test_each_signal_leaves_the_report_so_far(self):
        for number, expected in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            name = signal.Signals(number).name
            with self.subTest(signal=name, form="json"):
                status, out, err, properties = self.interrupt(number, "--json")
                self.assertEqual(status, expected, err)
                report = report_of(out)
                self.assertEqual(report["exit"], expected)
                self.assertEqual(report["ending"]["kind"], "interrupted")
                self.assertTrue(report["ending"]["message"].startswith(f"interrupted by {name} after "),
                                report["ending"])
                self.assertIn(f"tarvw-check: interrupted by {name}", err)
                self.assertEqual(json_rows(report)["open"]["status"], "ok")
                self.assertEqual(properties["ending"], report["ending"]["message"])
                self.assertEqual(properties["exit"], str(expected))
        status, out, err, _ = self.interrupt(signal.SIGINT)
        self.assertEqual(status, 130, err)
        self.assertRegex(out.splitlines()[-1], r"^exit 130: [0-9]+ failed, [0-9]+ warnings; interrupted by SIGINT after ")
        self.assertIn("calls made:", out)


PROBE_PROGRAM = os.path.join(os.path.dirname(PROGRAM), "tarvw-probe")


class ProbeProgram(unittest.TestCase):
    """tarvw-probe, the probe as a program of its own: no Qt in it, and the
    command line of tarvw-probe.exe, parsed by the same code, with the
    statuses and rows of tarvw-check --probe."""

    def run_program(self, *args, program=PROBE_PROGRAM):
        done = subprocess.run([program, *args], env=headless_env(), capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def test_it_links_no_qt(self):
        needed = subprocess.run(["ldd", PROBE_PROGRAM], capture_output=True, text=True, check=True).stdout
        self.assertNotIn("libQt", needed)
        self.assertNotIn("not found", needed)

    def test_the_same_rows_as_tarvw_check(self):
        _, ours, err = self.run_program("--library", RECORDER, "--listen", "off", "--json")
        _, theirs, _, _ = probe("--library", RECORDER, "--listen", "off", "--json")
        ours, theirs = report_of(ours), report_of(theirs)
        self.assertEqual(ours["program"], "tarvw-probe")
        # How long a call held the caller differs from run to run.
        strip = lambda report: [(r["id"], r["check"], r["status"]) for r in report["rows"]
                                if not r["id"].startswith("speech.")]
        self.assertEqual(strip(ours), strip(theirs))
        self.assertEqual((ours["exit"], ours["failures"]), (theirs["exit"], theirs["failures"]))
        status, listed, _ = self.run_program("--list")
        self.assertEqual(status, 0)
        done = subprocess.run([PROGRAM, "--probe", "--list"], env=headless_env(), capture_output=True, text=True)
        self.assertEqual(listed, done.stdout)

    def test_the_same_statuses_as_tarvw_check(self):
        cases = [
            (["--character", "2"], 2), (["--timeout", "ten"], 2), (["--listen", "loud"], 2),
            (["--library", ""], 2), (["--only", "nothing"], 2), (["--skip", "open"], 2),
            (["--trace", "/nonexistent-folder/trace"], 2), (["--junit", "/nonexistent-folder/x.xml"], 2),
            (["--repeat", "many"], 2),
            (["--library", WITHOUT_SETPITCH, "--listen", "off"], 1),
            (["--library", RECORDER, "--listen", "off", "--strict"], 1),
            (["--library", RECORDER, "--listen", "off"], 0),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                status, _, err = self.run_program(*args)
                self.assertEqual(status, expected, err)
                status, _, theirs, _ = probe(*args)
                self.assertEqual(status, expected, theirs)
                # One parser: the same words, but for the program's name.
                if expected == 2:
                    self.assertEqual(err.replace("tarvw-probe", "tarvw-check --probe", 1).splitlines()[0],
                                     theirs.replace("tarvw-check", "tarvw-check --probe", 1).splitlines()[0])

    def test_the_same_table_as_tarvw_check(self):
        # The table's rows, statuses and wording, times aside; and how long
        # a Speech held the caller, which a busy machine can make SLOW, left out.
        strip = lambda out: [re.sub(r"[0-9]+\.[0-9]{3} ms", "T ms", line) for line in out.splitlines()]
        # (The status checks need the texts spoken: they go too.)
        for args in (["--listen", "off", "--skip", "speech.*,notify.*"],
                     ["--listen", "off", "--skip", "set_get.*,speech.*,notify.*"],
                     ["--listen", "off", "--only", "get.*", "--strict"]):
            with self.subTest(args=args):
                ours = self.run_program("--library", WITHOUT_SETPITCH, *args)
                theirs = probe("--library", WITHOUT_SETPITCH, *args)[:3]
                self.assertEqual(ours[0], theirs[0], ours[2] + theirs[2])
                self.assertEqual(strip(ours[1]), strip(theirs[1]))

    def test_the_same_options_wherever_they_are_given(self):
        # Around --probe, and a file named --probe for the trace, as any parser of options would take it.
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "--probe")
            done = subprocess.run([PROGRAM, "--library", RECORDER, "--trace", trace, "--probe", "--listen", "off",
                                   "--json"], cwd=folder, env=headless_env(), capture_output=True, text=True,
                                  timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(report_of(done.stdout)["library"], os.path.realpath(RECORDER))
            self.assertIn("TARV_Open", open(trace).read())
        status, out, _, _ = probe("--help")
        self.assertEqual(status, 0)
        ours = self.run_program("--help")[1]
        self.assertEqual(out.splitlines()[4:], ours.splitlines()[4:])
        self.assertTrue(out.startswith("Usage: tarvw-check --probe [--library PATH]"), out)

    def test_help_and_version(self):
        status, out, _ = self.run_program("--help")
        self.assertEqual(status, 0)
        for option in ("--library", "--only", "--skip", "--junit", "--strict", "--require-listening", "--list"):
            self.assertIn(option, out)
        status, out, _ = self.run_program("--version")
        self.assertEqual((status, out.split()[0]), (0, "tarvw-probe"))
        status, _, err = self.run_program("--bogus")
        self.assertEqual(status, 2)
        self.assertIn("tarvw-probe: unknown argument '--bogus'", err)
        status, _, err = self.run_program("--probe-child")
        self.assertEqual(status, 2)
        self.assertIn("--probe-child is for the probe's own use", err)

    def test_tarvw_check_runs_the_tarvw_probe_beside_it(self):
        # The package's layout, with and without the probe's package.
        with tempfile.TemporaryDirectory() as folder:
            watcher = os.path.join(folder, "tarvw-check")
            shutil.copy(PROGRAM, watcher)
            done = subprocess.run([watcher, "--probe", "--list"], env=headless_env(), capture_output=True,
                                  text=True, timeout=30)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn("tarvw-check: cannot run the probe, %s: No such file or directory"
                          % os.path.join(folder, "tarvw-probe"), done.stderr)
            self.assertEqual(done.stdout, "")
            shutil.copy(PROBE_PROGRAM, folder)
            done = subprocess.run([watcher, "--probe", "--list"], env=headless_env(), capture_output=True,
                                  text=True, timeout=30)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout, self.run_program("--list")[1])


CHECK_IDS = ["library", "isolation", "entry.*", "open", "get.*", "set_get.*", "speech.short", "notify.short",
             "speech.long", "notify.long", "stop", "notify.stop", "restore"] + LISTEN_IDS + [
             "close", "threads", "processes", "fork", "channel"]


class ProbeChecks(unittest.TestCase):
    """The one table of checks: what --list shows, what --only and --skip
    choose, and the README's list, are the same."""

    def listed(self):
        done = subprocess.run([PROGRAM, "--probe", "--list"], env=headless_env(), capture_output=True, text=True,
                              timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_list_names_every_check_in_the_order_they_run(self):
        lines = self.listed().splitlines()
        self.assertEqual([line.split()[0] for line in lines], CHECK_IDS)
        for line in lines:
            self.assertRegex(line, r"^\S+ +(fails|warns|informs) +\S.* {2,}\S")
        self.assertIn("(always runs)", lines[0])

    def test_the_readme_lists_the_same_table(self):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "probe.md")) as f:
            readme = f.read()
        block = "".join(f"    {line}\n" if line else "\n" for line in self.listed().splitlines())
        self.assertIn("    $ tarvw-check --probe --list\n" + block, readme)

    def test_only_and_skip_choose_with_globs(self):
        # Skipped checks are rows of their own, saying which option skipped them.
        cases = [
            (["--skip", "listen.*,threads"], set(LISTEN_IDS) | {"threads"}, "skipped: --skip listen.*,threads"),
            (["--only", "set_get.*", "--only", "stop"],
             {"get", "speech.short", "notify.short", "speech.long", "notify.long", "notify.stop", "restore",
              "threads", "processes"} | set(LISTEN_IDS),
             "skipped: not in --only set_get.*,stop"),
            # A family is chosen whole, by any id of it.
            (["--only", "get.volume.0"], None, "skipped: not in --only get.volume.0"),
        ]
        for args, skipped, says in cases:
            with self.subTest(args=args):
                status, out, err, _ = probe("--library", RECORDER, "--listen", "off", "--json", *args)
                self.assertEqual(status, 0, out + err)
                rows_by_id = json_rows(report_of(out))
                found = {id for id, row in rows_by_id.items() if row["detail"].startswith("skipped: ")
                         and "is missing" not in row["detail"]}
                for id in found:
                    self.assertEqual((rows_by_id[id]["status"], rows_by_id[id]["detail"]), ("info", says))
                if skipped is not None:
                    self.assertEqual(found, skipped)
                else:
                    self.assertIn("get.volume.1", rows_by_id)
                    # Its row, as any family's, has the family's name.
                    self.assertNotIn("get", found)
                    self.assertIn("set_get", found)
                # The library's life always runs.
                for id in ("library", "entry.TARV_Open", "open", "close"):
                    self.assertEqual(rows_by_id[id]["status"], "ok", rows_by_id[id])
                self.assertEqual(rows_by_id["isolation"]["status"], "info")

    def test_a_chosen_listening_check_brings_what_it_needs(self):
        status, out, err, _ = probe("--library", fixture("tone"), "--json", "--only", "listen.volume", limit=120)
        self.assertEqual(status, 0, out + err)
        rows_by_id = json_rows(report_of(out))
        # The first sentence and the measures' noise are its ground.
        for id in ("restore", "listen.speaks", "listen.voiced", "listen.volume"):
            self.assertEqual(rows_by_id[id]["status"], "ok" if id != "restore" else "info", rows_by_id[id])
        self.assertAlmostEqual(rows_by_id["listen.volume"]["measures"]["level_db"], 19.08, delta=1.0)
        for id in ("listen.long", "listen.stop", "listen.speed", "listen.characters", "speech.long"):
            self.assertEqual(rows_by_id[id]["detail"], "skipped: not in --only listen.volume")


class ProbeUsage(unittest.TestCase):
    CASES = [
        (["--probe", "--character", "2"], 2, "--character must be 0 or 1, not '2'"),
        (["--probe", "--character", "x"], 2, "--character must be 0 or 1"),
        (["--probe", "--timeout", "0"], 2, "--timeout must be a number of seconds"),
        (["--probe", "--timeout", "-1"], 2, "--timeout must be a number of seconds"),
        (["--probe", "--timeout", "ten"], 2, "--timeout must be a number of seconds"),
        (["--probe", "--listen", "loud"], 2, "--listen must be own, desktop, device, device:NAME or off, not 'loud'"),
        (["--json"], 2, "--json needs --probe"),
        (["--character", "1"], 2, "--character needs --probe"),
        (["--timeout", "5"], 2, "--timeout needs --probe"),
        (["--listen", "off"], 2, "--listen needs --probe"),
        (["--strict"], 2, "--strict needs --probe"),
        (["--require-listening"], 2, "--require-listening needs --probe"),
        (["--only", "open"], 2, "--only needs --probe"),
        (["--list"], 2, "--list needs --probe"),
        (["--junit", "x.xml"], 2, "--junit needs --probe"),
        (["--repeat", "3"], 2, "--repeat needs --probe"),
        (["--probe", "--repeat", "0"], 2, "--repeat must be a whole number from 1 to 100, not '0'"),
        (["--probe", "--only", "listen.loudness"], 2, "--only listen.loudness: no check has that id (see --list)"),
        (["--probe", "--skip", "nothing*"], 2, "--skip nothing*: no check has that id (see --list)"),
        (["--probe", "--skip", "open"], 2, "--skip open: it always runs"),
        (["--probe", "--only", "open,"], 2, "--only needs check ids, not an empty one"),
        (["--trace", "-", "--trace-format", "xml"], 2, "--trace-format must be text or json, not 'xml'"),
        (["--trace-format", "json"], 2, "--trace-format needs --trace"),
        # The library was never judged: no verdict, as tarvw-probe.exe says too.
        (["--probe", "--trace", "/nonexistent-folder/trace"], 2,
         "cannot write the trace to /nonexistent-folder/trace: No such file or directory"),
        (["--probe", "--bogus"], 2, "tarvw-check: unknown argument '--bogus'"),
        # The probe's child is tarvw-probe's own; the window has none.
        (["--probe-child"], 2, "Unknown option 'probe-child'"),
        # An empty path must not quietly probe the bundled library instead.
        (["--probe", "--library", ""], 2, "--library needs the path of a library, not an empty one"),
        (["--library", ""], 2, "--library needs the path of a library, not an empty one"),
    ]

    def test_usage_errors(self):
        for args, expected, message in self.CASES:
            with self.subTest(args=args):
                done = subprocess.run([PROGRAM, *args], env=headless_env(), capture_output=True, text=True,
                                      timeout=30)
                self.assertEqual(done.returncode, expected, done.stdout + done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")

    def test_help_lists_the_options(self):
        done = subprocess.run([PROGRAM, "--help"], env=headless_env(), capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0)
        for option in ("--trace <file>", "--trace-format <format>", "--probe", "--character <0|1>", "--json",
                       "--timeout <seconds>", "--listen <mode>"):
            self.assertIn(option, done.stdout)


if __name__ == "__main__":
    main()
