#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The probe listening through its own PulseAudio server: tone fixtures whose
level, length and pitch follow the settings, their broken variants, and
the bundled library.

    probe_listening_test.py PROGRAM RECORDER_DIR FIXTURES_DIR [unittest arguments]
"""
import concurrent.futures
import os
import re
import tempfile
import unittest

from probe_helpers import (RECORDER, BUNDLED, fixture, LISTEN_IDS, headless_env, probe, report_of, json_rows,
                           main)


class ProbeListening(unittest.TestCase):
    """The probe's own PulseAudio server hears what the library plays. Tone
    fixtures play a sine whose level, length and frequency are known from
    the settings; each broken variant must fail exactly its own rows."""

    def listen(self, library, *args, env=None):
        status, out, err, _ = probe("--library", library, "--json", *args, env=env, limit=120)
        return status, report_of(out), err

    def failing(self, report):
        return {row["id"] for row in report["rows"] if row["status"] == "fail"}

    def test_a_tone_that_follows_every_setting_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "trace")
            status, report, err = self.listen(fixture("tone"), "--trace", trace)
            with open(trace, encoding="utf-8") as f:
                calls = f.read().splitlines()
        self.assertEqual(status, 0, err)
        table = json_rows(report)
        for id in LISTEN_IDS:
            self.assertIn(table[id]["status"], ("ok", "info"), table[id])
        measures = {id: table[id]["measures"] for id in LISTEN_IDS}
        # 10 % and 90 % of the volume: 20 log10(9) dB apart.
        self.assertAlmostEqual(measures["listen.volume"]["level_db"], 19.08, delta=1.0)
        # The tone's length halves for each half of the speed's range.
        self.assertAlmostEqual(measures["listen.speed"]["length_ratio"], 2 ** -1.6, delta=0.05)
        # Three octaves over the pitch's range: 0.8 of it is 28.8 semitones.
        self.assertAlmostEqual(measures["listen.pitch"]["pitch_semitones"], 28.8, delta=0.3)
        characters = measures["listen.characters"]
        self.assertAlmostEqual(characters["pitch_hz_1"] / characters["pitch_hz_0"], 1.5, delta=0.03)
        self.assertAlmostEqual(characters["level_db_0"], characters["level_db_1"], delta=0.5)
        self.assertLessEqual(measures["listen.stop"]["after_stop_ms"], 100)
        self.assertEqual(measures["listen.clipping"]["clipped_percent"], 0)
        self.assertGreater(measures["listen.speaks"]["length_ms"], 1000)
        # Every setting it changed is back as the library had it before Close.
        last = {}
        close = [i for i, call in enumerate(calls) if " main TARV_Close()" in call]
        self.assertEqual(len(close), 1)
        for call in calls[:close[0]]:
            match = re.search(r" main TARV_Set(Volume|Speed|Pitch)\(([01]), ([0-9]+)", call)
            if match:
                last[(match.group(1), match.group(2))] = int(match.group(3))
        self.assertEqual(last, {(setting, chr): default for chr in "01"
                                for setting, default in (("Volume", 32768), ("Speed", 16384), ("Pitch", 16384))})

    def test_each_broken_variant_fails_its_own_rows(self):
        cases = [
            # Deaf to the volume on both characters, and so loud at 0.
            ("tone_ignores_volume", {"listen.volume", "listen.volume_zero", "listen.other_character"}),
            # Stop that does nothing: the library's own status says so too.
            ("tone_ignores_stop", {"listen.stop", "notify.stop"}),
            ("tone_silent", {"listen.speaks"}),
        ]
        for name, rows_broken in cases:
            with self.subTest(fixture=name):
                status, report, err = self.listen(fixture(name))
                self.assertEqual(status, 1, err)
                self.assertEqual(self.failing(report), rows_broken)

    def test_the_first_sound_is_timed_from_the_call(self):
        status, report, err = self.listen(fixture("tone_delayed"))
        self.assertEqual(status, 0, err)
        # The fixture starts its tone 300 ms after the call.
        self.assertAlmostEqual(json_rows(report)["listen.speaks"]["measures"]["first_sound_ms"], 300, delta=20)

    def test_the_recorder_is_not_heard(self):
        status, report, err = self.listen(RECORDER)
        self.assertEqual(status, 1, err)
        self.assertEqual(self.failing(report), {"listen.speaks"})
        self.assertEqual(json_rows(report)["listen.speaks"]["detail"],
                         "no sound within 5 s of the call at the probe's own PulseAudio null sink")

    def test_the_bundled_library_passes_every_listening_row(self):
        status, report, err = self.listen(BUNDLED)
        self.assertEqual(status, 0, err)
        table = json_rows(report)
        for id in LISTEN_IDS:
            self.assertIn(table[id]["status"], ("ok", "info"), table[id])
        # Higher values: louder, faster, higher.
        self.assertGreater(table["listen.volume"]["measures"]["level_db"], 0)
        self.assertLess(table["listen.speed"]["measures"]["length_ratio"], 1)
        self.assertGreater(table["listen.pitch"]["measures"]["pitch_semitones"], 0)

    def test_without_a_sound_server_the_rows_say_why(self):
        # No pulseaudio on PATH; and a desktop server that is not there.
        cases = [
            (["--listen", "own"], {"PATH": "/nonexistent"}, "not listened to: no PulseAudio here to listen with"),
            (["--listen", "desktop"], {"PULSE_SERVER": "unix:/nonexistent/native"},
             "not listened to: nothing could be recorded from the desktop's default sink"),
        ]
        for args, extra, message in cases:
            with self.subTest(args=args):
                status, report, err = self.listen(RECORDER, *args, env=headless_env(**extra))
                self.assertEqual(status, 0, err)
                for id in LISTEN_IDS:
                    row = json_rows(report)[id]
                    self.assertEqual(row["status"], "warn", row)
                    self.assertTrue(row["detail"].startswith(message), row["detail"])
                    self.assertIn("--listen off", row["detail"])


class ProbeGroundTruth(unittest.TestCase):
    """Libraries of known faults that really sound through the probe's
    PulseAudio server, each built from tests/fixtures/sound_tone.cpp: every
    broken one fails at its own rows with a reason that names its fault,
    every correct one passes, in the table and in JSON alike."""

    # fixture, the rows that fail, the row that names it, what it says
    BROKEN = [
        # A fault of both characters fails for the other one too; a volume
        # deaf or backwards also sounds at 0.
        ("tone_ignores_volume", {"listen.volume", "listen.volume_zero", "listen.other_character"}, "listen.volume",
         "no effect (less than 3.0 dB)"),
        ("tone_inverted_volume", {"listen.volume", "listen.volume_zero", "listen.other_character"}, "listen.volume",
         "works backwards (a higher volume must be louder)"),
        ("tone_sounds_at_volume_0", {"listen.volume_zero"}, "listen.volume_zero",
         "sound at volume 0, which must be silent"),
        ("tone_second_ignores_speed", {"listen.other_character"}, "listen.other_character",
         "speed: no effect (less than"),
        ("tone_speed_changes_pitch", {"listen.speed", "listen.other_character"}, "listen.speed",
         "; instead, it changed the pitch by 28."),
        ("tone_pitch_changes_length", {"listen.pitch", "listen.other_character"}, "listen.pitch",
         "; instead, it changed the length, ratio 0.3"),
        ("tone_one_voice", {"listen.characters"}, "listen.characters", "both characters speak with one voice"),
        ("tone_cut_after_30", {"listen.long"}, "listen.long", "cut short: silent after 1"),
        # Noise has no pitch to move or to tell two characters by.
        ("tone_noise", {"listen.voiced", "listen.pitch", "listen.other_character", "listen.characters"},
         "listen.voiced",
         "noise or hiss, not a voice"),
        ("tone_clips", {"listen.clipping"}, "listen.clipping", "% of the samples heard at full scale"),
        ("tone_ignores_stop", {"listen.stop", "notify.stop"}, "listen.stop", "sound went on after Stop"),
        # Quiet for 800 ms after Stop, then on: heard for the whole bound.
        ("tone_resumes_after_stop", {"listen.stop", "notify.stop"}, "listen.stop", "sound went on after Stop"),
        ("tone_silent", {"listen.speaks"}, "listen.speaks", "no sound within 5 s"),
        ("tone_late", {"listen.delay"}, "listen.delay", "ms from TARV_Speech to the first sound, more than 1000 ms"),
        ("tone_crashes_at_20", {"speech.short"}, "speech.short",
         "the library crashed in TARV_Speech(0, short text): SIGSEGV"),
    ]
    # Correct, each its own way to the server; the last two start with a
    # volume the probe must not listen at, and say so.
    CORRECT = ["tone", "tone_through_player", "tone_through_alsa", "tone_own_connection", "tone_delayed",
               "tone_starts_silent", "tone_wrong_volume"]

    @classmethod
    def setUpClass(cls):
        # Four at a time, each with a server of its own: most of a run is
        # the library speaking in real time.
        jobs = [(name, form) for name in [case[0] for case in cls.BROKEN] + cls.CORRECT for form in ("json", "table")]

        def run(job):
            name, form = job
            return job, probe("--library", fixture(name), *(["--json"] if form == "json" else []), limit=180)
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            cls.runs = dict(pool.map(run, jobs))

    def test_each_broken_library_fails_at_its_own_rows(self):
        for name, failing, row_id, says in self.BROKEN:
            with self.subTest(fixture=name, form="json"):
                status, out, err, _ = self.runs[(name, "json")]
                self.assertEqual(status, 1, err)
                report = report_of(out)
                table = json_rows(report)
                self.assertEqual({row["id"] for row in report["rows"] if row["status"] == "fail"}, failing, out)
                self.assertIn(says, table[row_id]["detail"])
            with self.subTest(fixture=name, form="table"):
                status, out, err, _ = self.runs[(name, "table")]
                self.assertEqual(status, 1, err)
                failed = [line for line in out.splitlines() if re.search(r"\s{2,}FAIL\s", line)]
                self.assertEqual(len(failed), len(failing), out)
                self.assertIn(says, out)
                self.assertRegex(out.splitlines()[-1], rf"^exit 1: {len(failing)} failed")

    def test_each_correct_library_passes(self):
        for name in self.CORRECT:
            with self.subTest(fixture=name, form="json"):
                status, out, err, _ = self.runs[(name, "json")]
                self.assertEqual(status, 0, out + err)
                report = report_of(out)
                table = json_rows(report)
                for id in LISTEN_IDS:
                    self.assertEqual(table[id]["status"], "ok", table[id])
                # Higher values: louder, faster, higher; the second character a fifth up.
                self.assertAlmostEqual(table["listen.volume"]["measures"]["level_db"], 19.08, delta=1.0)
                self.assertAlmostEqual(table["listen.speed"]["measures"]["length_ratio"], 2 ** -1.6, delta=0.05)
                self.assertAlmostEqual(table["listen.pitch"]["measures"]["pitch_semitones"], 28.8, delta=0.3)
                characters = table["listen.characters"]["measures"]
                self.assertAlmostEqual(characters["pitch_hz_1"] / characters["pitch_hz_0"], 1.5, delta=0.03)
                # The other character, all three settings at once: the same
                # length ratio. Its level is over shorter syllables at the
                # higher speed, more of them their 20 ms ramps; and a fifth up,
                # its highest pitch (1072 Hz) is past what the probe finds.
                other = table["listen.other_character"]["measures"]
                self.assertAlmostEqual(other["level_db"], 19.08, delta=2.5)
                self.assertAlmostEqual(other["length_ratio"], 2 ** -1.6, delta=0.05)
                self.assertGreater(other["pitch_semitones"], 12)
                self.assertIsNone(table["listen.volume_zero"]["measures"]["level_db"])
            with self.subTest(fixture=name, form="table"):
                status, out, err, _ = self.runs[(name, "table")]
                self.assertEqual(status, 0, out + err)
                self.assertRegex(out.splitlines()[-1], r"^exit 0: 0 failed")

    def test_a_volume_the_probe_must_not_listen_at_is_replaced_and_said(self):
        for name, why in (("tone_starts_silent", "was 0 (silent), set to 32768 instead"),
                          ("tone_wrong_volume", "was 70000, outside 0..65535, set to 32768 instead")):
            with self.subTest(fixture=name):
                report = report_of(self.runs[(name, "json")][1])
                row = json_rows(report)["restore"]
                self.assertIn(f"volume of character 0 {why}", row["detail"])
                self.assertIn(f"volume of character 1 {why}", row["detail"])
                self.assertEqual(row["measures"]["mid_range"], 2)


if __name__ == "__main__":
    main()
