"""The main window keeps its place: moved and resized, ended and started again, it opens where it
was, at 100 % and at 150 %; a place on a screen that is gone opens on the screen there is."""

from harness import EXIT, MAIN_CLASS, TITLE, E2ETest, read_ini, reg, shot

DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"


def frame(p):
    r = p.dump()["window"]["rect"]
    return (r["left"], r["top"], r["right"] - r["left"], r["bottom"] - r["top"])


def end(p):
    p.command(EXIT)
    assert p.wait_exit() is not None, "Exit did not end the program"


class WindowPlace(E2ETest):
    def test_the_window_opens_where_it_was_left_at_100_and_150_percent(self):
        for dpi in (96, 144):
            with self.subTest(dpi=dpi):
                if dpi != 96:
                    reg("add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
                    self.addCleanup(reg, "delete", DESKTOP_KEY, "/v", "LogPixels", "/f")
                p = self.program()
                p.start()
                p.wait_main()
                designed = frame(p)
                moved = (150, 90, designed[2] + 120, designed[3] + 60)
                p.s.probe("--class", MAIN_CLASS, "--pid", str(p.pid), "place", TITLE, *map(str, moved))
                # The probe is not aware of resolutions: at 150 % Wine scales the frame it asks
                # for; what it reads back is the frame the program has.
                placed = frame(p)
                self.assertNotEqual(placed, designed)
                end(p)
                # Kept at 96 dots per inch: the same look at any resolution.
                kept = read_ini(p.path("settings.ini"))["Window"]
                self.assertEqual([int(kept[k]) for k in ("Left", "Top", "Width", "Height")],
                                 [round(v * 96 / dpi) for v in placed], kept)
                self.assertEqual(kept["Maximized"], "OFF")

                p.start()
                p.wait_main()
                # Kept in whole units of 96 dots per inch, a frame at 150 % comes back within a pixel.
                again = frame(p)
                self.assertTrue(all(abs(a - b) <= (0 if dpi == 96 else 1) for a, b in zip(again, placed)),
                                f"the window opened at {again}, not where it was left, {placed}")
                shot(f"window_place_{dpi}")
                end(p)

                # Left on a screen that is no longer there: back on this one, at its size.
                p.write("settings.ini", b"[Window]\r\nLeft=9000\r\nTop=7000\r\nWidth=600\r\nHeight=450\r\n")
                p.start()
                p.wait_main()
                left, top, width, height = frame(p)
                self.assertEqual((width, height), (round(600 * dpi / 96), round(450 * dpi / 96)))
                self.assertTrue(0 <= left and left + width <= 1280 and 0 <= top and top + height <= 1024,
                                frame(p))
                shot(f"window_place_{dpi}_brought_back")
                p.close()
