# SPDX-License-Identifier: GPL-3.0-or-later
"""The Win32 window's sizes and fonts under wine64, as the running window
has them, at 96 and 144 dpi and without the layout's face. Run by
win32_e2e.py."""
import os
import unittest

from win32_session import ENV, Session, geometry, make_wine_folder, set_up_the_desktop

setUpModule = set_up_the_desktop


class Win32WindowMetrics(unittest.TestCase):
    """Sizes and fonts as the running window has them, read from outside."""

    def check(self, s, dpi):
        found = s.metrics()
        self.assertEqual(found["Combo1"][1], round(300 * dpi / 1440), "Combo1's closed height")
        for name in ("Label1", "LblVol", "LblSpd", "LblPch", "LblVolVal", "LblSpdVal", "LblPchVal"):
            width, height, text_width, missing, face, _ = found[name]
            with self.subTest(name, dpi=dpi):
                self.assertLessEqual(text_width, width, f"{name}'s text is cut or wrapped in {face}")
                self.assertEqual(missing, 0, f"{name}'s text has characters {face} lacks")
        return found

    def test_at_96_dpi(self):
        s = Session(self)
        s.started()
        found = self.check(s, 96)
        self.assertEqual(found["LblVol"][4], "ＭＳ Ｐゴシック", "the layout's face, which the Wine folder has")

    def test_at_144_dpi(self):
        wine = make_wine_folder(os.path.join(ENV["TARVW_E2E_TOP"], "wine-144dpi"), dpi=144)
        s = Session(self, wine=wine)
        s.started()
        self.check(s, 144)

    def test_a_wine_folder_without_the_layouts_face(self):
        wine = make_wine_folder(os.path.join(ENV["TARVW_E2E_TOP"], "wine-fresh"), replace_face=False)
        s = Session(self, wine=wine)
        s.started()
        found = self.check(s, 96)
        # Wine would take a face of its own choosing; the window takes the
        # first of its Japanese faces with Latin letters that is there.
        self.assertEqual(found["LblVol"][4], "IPAPGothic")


class Win32WindowAt144Dpi(unittest.TestCase):
    def test_twips_go_to_pixels_at_the_screens_dpi(self):
        wine = make_wine_folder(os.path.join(ENV["TARVW_E2E_TOP"], "wine-144dpi"), dpi=144)
        s = Session(self, wine=wine)
        s.started()
        # 1140, 1515, 5865 and 3345 twips at 144 dpi, rounded as MulDiv does.
        self.assertEqual(geometry(s.window), (114, 152, 587, 335))
