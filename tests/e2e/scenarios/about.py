"""The about box: its texts, the falling characters, the hidden picture, dragging, and the licence."""

import os
import shutil
import subprocess
import tempfile
import time

import program_ids
from harness import COMMANDS, CONFIG, E2ETest, child, ini_bytes, linux_processes, shot
from wine_session import windows_path

ABOUT = COMMANDS.About  # Help > About...
ABOUT_TITLE = "About Perdurix"
ABOUT_BOX = program_ids.scope("TAboutBox")
ABOUT_OK, ABOUT_INFO, ABOUT_LOGO = ABOUT_BOX.kOk, ABOUT_BOX.kInfo, ABOUT_BOX.kLogo
ABOUT_FRONT_PANEL, ABOUT_PICTURE_PANEL = ABOUT_BOX.kFrontPanel, ABOUT_BOX.kPicturePanel
ABOUT_TITLE_LABEL, ABOUT_HOME_LINK = ABOUT_BOX.kTitle, ABOUT_BOX.kHomeLink


def screen_rgb(path):
    """The screenshot's pixels as (width, height, bytes of RGB rows)."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    width, height = (int(v) for v in size.stdout.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return width, height, data


def changed_pixels(first, second):
    """Screen positions of the pixels that differ between two screenshots."""
    width, height, a = screen_rgb(first)
    _, _, b = screen_rgb(second)
    changed = []
    row = width * 3
    for y in range(height):
        ra, rb = a[y * row:(y + 1) * row], b[y * row:(y + 1) * row]
        if ra != rb:
            changed.extend((x, y) for x in range(width) if ra[x * 3:x * 3 + 3] != rb[x * 3:x * 3 + 3])
    return changed


def linux_processes_with(*needles):
    """Command lines of the Linux processes that contain every needle (case ignored)."""
    found = []
    for _, raw in linux_processes():
        cmdline = raw.replace(b"\0", b" ").decode("utf-8", "replace")
        if all(n.lower() in cmdline.lower() for n in needles):
            found.append(cmdline.strip())
    return found


class AboutBox(E2ETest):
    def program(self, files=None):
        # The countdown is off, so that nothing but the about box changes on the screen.
        files = dict(files or {})
        files.setdefault("settings.ini", ini_bytes(DisplayCountdown="OFF"))
        return super().program(files)

    def open_about(self, p):
        p.command(ABOUT)
        box = p.s.wait_window(ABOUT_TITLE, 20, "--class", "TAboutBox", "--pid", str(p.pid))
        self.assertIsNotNone(box, "Help > About... opens \"About Perdurix\"")
        return box, p.s.probe("dump", "hwnd:" + box["hwnd"])

    def choose_from_info_menu(self, p, box, item):
        """Drops the "Info" menu down and clicks its item (0, 1, 2) with the mouse."""
        p.s.probe("click", "hwnd:" + box["hwnd"], str(ABOUT_INFO))
        menu = None
        deadline = time.monotonic() + 10
        while menu is None and time.monotonic() < deadline:
            menus = [w for w in p.s.windows() if w["class"] == "#32768" and w["visible"] and w["pid"] == p.pid]
            menu = menus[0] if menus else None
            time.sleep(0.1)
        self.assertIsNotNone(menu, "\"Info\" drops its menu down")
        shot("about_info_menu")
        r = menu["rect"]
        info = child(p.s.probe("dump", "hwnd:" + box["hwnd"]), ABOUT_INFO)
        ox, oy = box["client_origin"]
        self.assertLessEqual(abs(r["top"] - (oy + info["rect"]["bottom"])), 2, "the menu hangs below the button")
        self.assertLessEqual(abs(r["left"] - (ox + info["rect"]["left"])), 2)
        x = (r["left"] + r["right"]) // 2
        y = r["top"] + (r["bottom"] - r["top"]) * (2 * item + 1) // 6
        p.s.xdotool("mousemove", str(x), str(y))
        time.sleep(0.3)
        p.s.xdotool("click", "1")

    def test_opens_animates_closes_and_opens_fresh(self):
        p = self.program()
        p.start()
        p.wait_main()
        box, d = self.open_about(p)
        win = d["window"]
        self.assertEqual((win["title"], win["client_width"], win["client_height"]), (ABOUT_TITLE, 446, 374))
        self.assertEqual(child(d, ABOUT_TITLE_LABEL)["text"], "Perdurix 3.4")
        self.assertEqual(child(d, ABOUT_OK)["text"], "OK")
        self.assertEqual(child(d, ABOUT_INFO)["text"], "Info")
        self.assertEqual(child(d, ABOUT_HOME_LINK)["text"], CONFIG.web_host, "the web host the program was built for")
        self.assertFalse(p.window()["enabled"], "the main window waits while the box is open")

        time.sleep(1)
        first = os.path.join(CONFIG.shots or tempfile.gettempdir(), "about_animation_1.png")
        second = os.path.join(CONFIG.shots or tempfile.gettempdir(), "about_animation_2.png")
        p.s.screenshot(first)
        time.sleep(1)
        p.s.screenshot(second)
        ox, oy = win["client_origin"]
        panel = child(d, ABOUT_FRONT_PANEL)["rect"]
        in_panel = in_rain = elsewhere = 0
        for x, y in changed_pixels(first, second):
            if ox + panel["left"] <= x < ox + panel["right"] and oy + panel["top"] <= y < oy + panel["bottom"]:
                in_panel += 1
            elif ox <= x < ox + 446 and oy <= y < oy + 374:
                in_rain += 1
            else:
                elsewhere += 1
        self.assertGreater(in_rain, 200, "the falling characters move")
        self.assertEqual(in_panel, 0, "the centre panel holds still")
        self.assertEqual(elsewhere, 0, "nothing else on the screen changes")

        p.s.xdotool("key", "Escape")
        self.assertTrue(p.s.wait_gone(ABOUT_TITLE, 10, "--pid", str(p.pid)), "Escape closes the box")
        time.sleep(0.5)
        self.assertTrue(p.window()["enabled"], "and the main window answers again")

        again, d = self.open_about(p)
        self.assertNotEqual(again["hwnd"], box["hwnd"], "a new box at each opening")
        self.assertEqual(child(d, ABOUT_TITLE_LABEL)["text"], "Perdurix 3.4")
        self.assertEqual(child(d, ABOUT_FRONT_PANEL)["rect"], panel)
        time.sleep(0.5)
        shot("about_opened_again")
        # Tab moves to "Info"; Escape there closes the box as well.
        p.s.xdotool("key", "Tab")
        time.sleep(0.3)
        p.s.xdotool("key", "Escape")
        self.assertTrue(p.s.wait_gone(ABOUT_TITLE, 10, "--pid", str(p.pid)), "Escape on \"Info\" closes the box")

        third, _ = self.open_about(p)
        p.s.probe("click", "hwnd:" + third["hwnd"], str(ABOUT_OK))
        self.assertTrue(p.s.wait_gone(ABOUT_TITLE, 10, "--pid", str(p.pid)), "OK closes the box")
        time.sleep(0.5)
        self.assertTrue(p.window()["enabled"])

    def test_hidden_picture_and_dragging(self):
        p = self.program()
        p.start()
        p.wait_main()
        box, d = self.open_about(p)
        ox, oy = box["client_origin"]
        icon = child(d, ABOUT_LOGO)["rect"]
        p.s.xdotool("mousemove", str(ox + (icon["left"] + icon["right"]) // 2),
                    str(oy + (icon["top"] + icon["bottom"]) // 2))
        time.sleep(0.3)
        p.s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and child(p.s.probe("dump", "hwnd:" + box["hwnd"]),
                                                    ABOUT_FRONT_PANEL)["rect"]["left"] <= 446:
            time.sleep(0.2)
        d = p.s.probe("dump", "hwnd:" + box["hwnd"])
        self.assertGreater(child(d, ABOUT_FRONT_PANEL)["rect"]["left"], 446, "the panel slid out at the right")
        self.assertEqual(child(d, ABOUT_FRONT_PANEL)["rect"]["top"], 42)
        egg = child(d, ABOUT_PICTURE_PANEL)
        self.assertTrue(egg["visible"], "and uncovered the hidden picture")
        self.assertEqual(egg["rect"], {"left": 61, "top": 77, "right": 385, "bottom": 297})
        time.sleep(0.3)
        shot("about_hidden_picture")

        # Dragging by the picture moves the window; the right button does not.
        start = box["rect"]
        x, y = ox + 223, oy + 187
        for button, moves in (("1", True), ("3", False)):
            with self.subTest(button=button):
                before = p.s.probe("dump", "hwnd:" + box["hwnd"])["window"]["rect"]
                p.s.xdotool("mousemove", str(x), str(y))
                p.s.xdotool("mousedown", button)
                time.sleep(0.2)
                p.s.xdotool("mousemove", str(x - 100), str(y - 60))
                time.sleep(0.3)
                p.s.xdotool("mouseup", button)
                time.sleep(0.5)
                after = p.s.probe("dump", "hwnd:" + box["hwnd"])["window"]["rect"]
                shift = (after["left"] - before["left"], after["top"] - before["top"])
                self.assertEqual(shift, (-100, -60) if moves else (0, 0))
                self.assertEqual(after["right"] - after["left"], start["right"] - start["left"])
                if moves:
                    x, y = x - 100, y - 60
                    shot("about_dragged")

        # A double-click on the picture puts the panel back, centred at its old top.
        p.s.xdotool("mousemove", str(x), str(y))
        time.sleep(0.3)
        p.s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(0.5)
        d = p.s.probe("dump", "hwnd:" + box["hwnd"])
        self.assertEqual(child(d, ABOUT_FRONT_PANEL)["rect"], {"left": 48, "top": 42, "right": 398, "bottom": 333})
        self.assertFalse(child(d, ABOUT_PICTURE_PANEL)["visible"])

    def test_license_opens_in_notepad(self):
        licence = os.path.join(os.path.dirname(CONFIG.exe), "license.txt")
        self.assertTrue(os.path.isfile(licence), "the build puts license.txt beside perdurix.exe")
        with open(licence, "rb") as f:
            text = f.read()
        p = self.program()
        # A program folder with a space in its name: Notepad gets the path as it is.
        folder = os.path.join(p.folder, "Perdurix 3")
        os.makedirs(folder)
        p.exe = os.path.join(folder, "perdurix.exe")
        shutil.copy2(CONFIG.exe, p.exe)
        shutil.copy2(licence, os.path.join(folder, "license.txt"))
        shutil.copy2(os.path.join(p.folder, "settings.ini"), folder)
        p.start()
        p.wait_main()
        box, _ = self.open_about(p)
        self.choose_from_info_menu(p, box, 2)

        wanted = windows_path(os.path.join(folder, "license.txt"))
        notepad = None
        deadline = time.monotonic() + 30
        while notepad is None and time.monotonic() < deadline:
            notepad = next((w for w in p.s.windows() if w["visible"] and w["title"].endswith("Notepad")
                            and "license" in w["title"].lower()), None)
            time.sleep(0.2)
        self.assertIsNotNone(notepad, "Notepad opens the licence")
        self.assertTrue(linux_processes_with("notepad", wanted), f"notepad runs on {wanted}")
        time.sleep(0.5)
        shot("about_license_notepad")
        edit = [c for c in p.s.probe("dump", "hwnd:" + notepad["hwnd"])["children"] if c["class"].lower() == "edit"]
        self.assertEqual(edit[0]["text"].replace("\r\n", "\n"), text.decode("ascii").replace("\r\n", "\n"))
        p.s.probe("close", "hwnd:" + notepad["hwnd"])
        self.assertIsNotNone(p.s.wait_window(ABOUT_TITLE, 5, "--pid", str(p.pid)), "the box stays open")

    def test_missing_license_says_file_not_found(self):
        p = self.program()
        p.start()
        p.wait_main()
        box, _ = self.open_about(p)
        self.choose_from_info_menu(p, box, 2)
        message = p.s.wait_window("License", 20, "--pid", str(p.pid))
        self.assertIsNotNone(message, "a message box titled \"License\"")
        d = p.s.probe("dump", "hwnd:" + message["hwnd"])
        self.assertIn("File not found!", [c["text"] for c in d["children"] if c["visible"]])
        self.assertEqual(message["owner"], box["hwnd"], "it stands in front of the about box")
        time.sleep(0.5)
        shot("about_license_not_found")
        self.assertEqual(linux_processes_with("notepad", "license.txt"), [])
        ok = [c["id"] for c in d["children"] if c["class"].lower() == "button" and c["text"] == "OK"]
        self.assertEqual(len(ok), 1, "one OK button")
        p.s.probe("click", "hwnd:" + message["hwnd"], str(ok[0]))
        self.assertTrue(p.s.wait_gone("License", 10, "--pid", str(p.pid)))
        self.assertIsNotNone(p.s.wait_window(ABOUT_TITLE, 5, "--pid", str(p.pid)), "the box stays open")
