"""The watch list: hand-written list files, editing it (the page "Add", the edit dialog, Delete),
edits by other programs, and the CSV export. Everything is done as a user would do it (fields
typed, buttons clicked, keys pressed) and judged by what the windows show and what the files hold."""

import csv
import io
import time

import program_ids
from harness import (BE, EDIT_CLASS, GRID, INSERT_TO_LIST, LE, MENU_DELETE, MENU_EDIT, MENU_EXPORT_TO_FILE,
                     PROCESS_EDIT, START_FILE_EDIT, U8, VK_DELETE, VK_ESCAPE, VK_RETURN, E2ETest, add_fields, child,
                     grid_items, insert_to_list, main_probe, message_box, press, read_when_changed, session, shot,
                     status_text, wait_until, windows_of_class)
from wine_session import windows_path

# The edit dialog's controls; OK and Cancel are the dialog keys' own.
EDIT_FORM = program_ids.scope("TEditForm")
EDIT_PROCESS, EDIT_START, EDIT_DIRECTORY = EDIT_FORM.kProcessEdit, EDIT_FORM.kStartEdit, EDIT_FORM.kDirectoryEdit
EDIT_PROCESS_LABEL, EDIT_START_LABEL, EDIT_DIRECTORY_LABEL = (EDIT_FORM.kProcessLabel, EDIT_FORM.kStartLabel,
                                                              EDIT_FORM.kDirectoryLabel)
EDIT_OK, EDIT_CANCEL = EDIT_FORM.kOk, EDIT_FORM.kCancel
NOTHING_TO_INSERT = "No \"Search Process\" or \"Start File\" selected!"
ENTRY_DELETED = ("This entry is no longer in the watch list: it was deleted while the dialog was open.\r\n"
                 "Nothing was changed.")


# -------------------------------------------------------------------------------------------------
# Hand-written list files

LIST_CASES = [
    # name, file bytes (or a function of the ANSI code page), the entries it must show
    ("utf8_bom_semicolons",
     U8 + "notepad.exe;C:\\Windows\\notepad.exe;C:\\Windows\r\n"
          "Spooler;[SERVICE];\r\n"
          "Журнал.exe;\"C:\\Program Files\\Café\\café.exe\" /x;C:\\Program Files\\Café\r\n".encode("utf-8"),
     [("notepad.exe", "C:\\Windows\\notepad.exe", "C:\\Windows"),
      ("Spooler", "[SERVICE]", ""),
      ("Журнал.exe", "\"C:\\Program Files\\Café\\café.exe\" /x", "C:\\Program Files\\Café")]),
    ("utf16le_bom_commas",
     LE + "a.exe,C:\\a\\a.exe,C:\\a\r\nb.exe,C:\\b.exe\r\nΩmega.exe,,D:\\dir\r\n".encode("utf-16-le"),
     [("a.exe", "C:\\a\\a.exe", "C:\\a"), ("b.exe", "C:\\b.exe", ""), ("Ωmega.exe", "", "D:\\dir")]),
    ("utf16be_bom_lf_endings",
     BE + "a.exe;C:\\a.exe;C:\\\nß.exe;C:\\ß.exe\n".encode("utf-16-be"),
     [("a.exe", "C:\\a.exe", "C:\\"), ("ß.exe", "C:\\ß.exe", "")]),
    ("ansi_no_bom_cr_endings_last_line_open",
     lambda acp: "café.exe,C:\\café\\café.exe\rnext.exe,C:\\n.exe,C:\\é\rlast.exe".encode(f"cp{acp}"),
     [("café.exe", "C:\\café\\café.exe", ""), ("next.exe", "C:\\n.exe", "C:\\é"), ("last.exe", "", "")]),
    ("one_semicolon_anywhere_splits_every_line_on_semicolons",
     b"a.exe,C:\\a.exe,C:\\dir\r\nb.exe;C:\\b.exe\r\nc.exe,C:\\x;y\\c.exe\r\n",
     [("a.exe,C:\\a.exe,C:\\dir", "", ""), ("b.exe", "C:\\b.exe", ""), ("c.exe,C:\\x", "y\\c.exe", "")]),
    ("fourth_field_dropped_empty_field_and_bare_name",
     b"p.exe;s.exe;d;extra;more\r\nq.exe\r\nr.exe;;dir\r\n",
     [("p.exe", "s.exe", "d"), ("q.exe", "", ""), ("r.exe", "", "dir")]),
    ("blank_line_kept_and_reading_stops_at_nul",
     b"a.exe,A\r\n\r\nb.exe,B\r\n\x00c.exe,C\r\n",
     [("a.exe", "A", ""), ("", "", ""), ("b.exe", "B", "")]),
    ("utf16le_without_bom",
     "a.exe;C:\\a.exe;C:\\a\r\nЖурнал.exe;C:\\Журнал.exe\r\nSpooler;[SERVICE];\r\n".encode("utf-16-le"),
     [("a.exe", "C:\\a.exe", "C:\\a"), ("Журнал.exe", "C:\\Журнал.exe", ""), ("Spooler", "[SERVICE]", "")]),
    ("utf16be_without_bom",
     "a.exe,C:\\a.exe,\nb.exe,C:\\b.exe,C:\\b\n".encode("utf-16-be"),
     [("a.exe", "C:\\a.exe", ""), ("b.exe", "C:\\b.exe", "C:\\b")]),
    ("empty_file_is_like_no_file", b"", []),
]

# A NUL after the first line ends the reading there: the program shows one entry of three.
LIST_READ_IN_PART = b"a.exe;C:\\a.exe;\r\n\x00b.exe;C:\\b.exe;\r\nc.exe;C:\\c.exe;\r\n"


class ListFiles(E2ETest):
    def test_leftovers_of_a_cut_off_save_are_removed_at_start(self):
        p = self.program({"list.csv": b"a.exe;C:\\a.exe;\r\n",
                          "list.csv.4242.1000.0.tmp": b"x" * 100000,
                          "list.csv.bak": b"a copy the user may need\r\n"})
        p.start()
        p.wait_main()
        self.assertTrue(wait_until(lambda: "list.csv.4242.1000.0.tmp" not in p.files(), 10), p.files())
        self.assertEqual(p.files(), ["list.csv", "list.csv.bak", "perdurix.exe"])
        self.assertEqual(grid_items(p.dump()), [("a.exe", "C:\\a.exe", ""), ("", "", "")])

    def test_list_file_loads(self):
        acp = session().probe("info")["acp"]
        for name, data, entries in LIST_CASES:
            with self.subTest(name):
                if callable(data):
                    try:
                        data = data(acp)
                    except UnicodeEncodeError:
                        self.skipTest(f"code page {acp} cannot hold the fixture")
                p = self.program({"list.csv": data})
                try:
                    p.start()
                    p.wait_main()
                    d = p.dump()
                    shot(f"list_files_{name}")
                    self.assertEqual(grid_items(d), entries + [("", "", "")])
                    time.sleep(1)
                    # Loading is not a change: the file stays as written and nothing else appears.
                    self.assertEqual(p.read("list.csv"), data)
                    self.assertEqual(p.files(), ["list.csv", "perdurix.exe"])
                finally:
                    p.close()

    def test_list_read_in_part_is_kept_before_the_first_insert_replaces_it(self):
        p = self.program({"list.csv": LIST_READ_IN_PART})
        p.start()
        p.wait_main()
        d = p.dump()
        self.assertEqual(grid_items(d), [("a.exe", "C:\\a.exe", ""), ("", "", "")])
        self.assertIn("Only part of the list file " + windows_path(p.path("list.csv")), status_text(d))
        insert_to_list(p, "new.exe", "C:\\new.exe")
        box, texts, buttons = message_box(p, "INFORMATION")
        shot("list_files_read_in_part_kept")
        self.assertIn(windows_path(p.path("list.csv.bak")), " ".join(texts))
        # The copy is there before the list is replaced, and the list only after the box.
        self.assertEqual(p.read("list.csv.bak"), LIST_READ_IN_PART)
        self.assertEqual(p.read("list.csv"), LIST_READ_IN_PART)
        press(p, box, buttons, "OK")
        first = read_when_changed(p, "list.csv", LIST_READ_IN_PART)
        self.assertEqual(first, b"a.exe;C:\\a.exe;\r\nnew.exe;C:\\new.exe;\r\n")
        # Later changes neither copy again nor say it again.
        insert_to_list(p, "newer.exe", "C:\\newer.exe")
        self.assertEqual(read_when_changed(p, "list.csv", first), first + b"newer.exe;C:\\newer.exe;\r\n")
        self.assertIsNone(p.s.wait_window("INFORMATION", 2, "--class", "#32770", "--pid", str(p.pid)))
        self.assertEqual(p.read("list.csv.bak"), LIST_READ_IN_PART)
        self.assertEqual(p.files(), ["list.csv", "list.csv.bak", "perdurix.exe"])

    def test_utf16_without_bom_keeps_every_entry_after_an_insert(self):
        data = "a.exe;C:\\a.exe;C:\\a\r\nb.exe;C:\\b.exe;\r\nSpooler;[SERVICE];\r\n".encode("utf-16-le")
        p = self.program({"list.csv": data})
        p.start()
        p.wait_main()
        insert_to_list(p, "new.exe", "C:\\new.exe")
        self.assertEqual(read_when_changed(p, "list.csv", data),
                         b"a.exe;C:\\a.exe;C:\\a\r\nb.exe;C:\\b.exe;\r\nSpooler;[SERVICE];\r\nnew.exe;C:\\new.exe;\r\n")
        self.assertEqual(p.files(), ["list.csv", "perdurix.exe"], "a list read whole gets no copy")


# -------------------------------------------------------------------------------------------------
# Editing the watch list: the page "Add", the edit dialog, Delete; edits by other programs; the
# CSV export


class WatchListTest(E2ETest):
    def open_edit_dialog(self, p, item):
        """Double-clicks grid item `item` and returns the edit dialog that this opened."""
        before = {w["hwnd"] for w in windows_of_class(p, EDIT_CLASS)}
        main_probe(p, "dblclick", GRID, item)
        found = wait_until(lambda: [w for w in windows_of_class(p, EDIT_CLASS) if w["hwnd"] not in before], 10)
        self.assertEqual(len(found), 1, f"a double click on item {item} opened {len(found)} edit dialogs")
        return found[0]

    def edit_texts(self, p, dialog):
        d = p.s.probe("dump", "hwnd:" + dialog["hwnd"])
        return tuple(child(d, i)["text"] for i in (EDIT_PROCESS, EDIT_START, EDIT_DIRECTORY))

    def type_into(self, p, dialog, process=None, start=None, directory=None):
        for control, text in ((EDIT_PROCESS, process), (EDIT_START, start), (EDIT_DIRECTORY, directory)):
            if text is not None:
                p.s.probe("settext", "hwnd:" + dialog["hwnd"], str(control), text)

    def delete_with_key(self, p, item, answer):
        """Selects grid item `item`, presses Delete and answers the question."""
        main_probe(p, "select", GRID, item)
        main_probe(p, "key", GRID, VK_DELETE)
        box, texts, buttons = message_box(p, "Confirmation")
        self.assertEqual(texts, ["Are you sure to delete item?"])
        self.assertEqual(sorted(buttons), ["No", "Yes"])
        press(p, box, buttons, answer)


class Editing(WatchListTest):
    def test_insert_to_list(self):
        p = self.started()
        insert_to_list(p, "keeper.exe", "C:\\Tools\\keeper.exe")
        first = read_when_changed(p, "list.csv", None)
        self.assertEqual(first, b"keeper.exe,C:\\Tools\\keeper.exe,\r\n", "list.csv holds the one entry")
        self.assertEqual(grid_items(p.dump()), [("keeper.exe", "C:\\Tools\\keeper.exe", ""), ("", "", "")],
                         "the entry goes into row 1, the empty last row below it")
        self.assertEqual(add_fields(p), ("", ""), "both fields are emptied")

        # No duplicate check, and fields of spaces count as filled: stored as typed.
        insert_to_list(p, "keeper.exe", "C:\\Tools\\keeper.exe")
        second = read_when_changed(p, "list.csv", first)
        insert_to_list(p, "  ", "   ")
        third = read_when_changed(p, "list.csv", second)
        self.assertEqual(third, b"keeper.exe,C:\\Tools\\keeper.exe,\r\n" * 2 + b"  ,   ,\r\n")
        self.assertEqual(grid_items(p.dump()), [("keeper.exe", "C:\\Tools\\keeper.exe", "")] * 2
                         + [("  ", "   ", ""), ("", "", "")])

        # An empty field: a warning, and nothing changes; the other field keeps its text.
        for process, start in (("lonely.exe", ""), ("", "C:\\lonely.exe")):
            with self.subTest(process=process, start=start):
                insert_to_list(p, process, start)
                box, texts, buttons = message_box(p, "WARNING")
                self.assertEqual(texts, [NOTHING_TO_INSERT])
                press(p, box, buttons, "OK")
                self.assertEqual(add_fields(p), (process, start))
                self.assertEqual(len(grid_items(p.dump())), 4)
                self.assertEqual(p.read("list.csv"), third)

    def test_edit_dialog_checks_trimmed_texts_and_writes_them_untrimmed(self):
        original = b"a.exe,C:\\a.exe,C:\\\r\nb.exe,C:\\b.exe,\r\n"
        p = self.started({"list.csv": original})
        dialog = self.open_edit_dialog(p, 1)
        self.assertEqual(self.edit_texts(p, dialog), ("b.exe", "C:\\b.exe", ""))
        self.assertTrue(p.window()["enabled"], "the edit dialog is modeless: the main window stays usable")
        d = p.s.probe("dump", "hwnd:" + dialog["hwnd"])
        self.assertEqual((d["window"]["client_width"], d["window"]["client_height"]), (520, 360))
        self.assertEqual([child(d, i)["text"] for i in (EDIT_PROCESS_LABEL, EDIT_START_LABEL, EDIT_DIRECTORY_LABEL,
                                                        EDIT_OK, EDIT_CANCEL)],
                         ["Process:", "Start:", "Start Dir:", "OK", "Cancel"])
        time.sleep(0.5)
        shot("editing_edit_dialog")

        # Fields of spaces and control characters are refused; the dialog stays with what was typed.
        for field, blank, warning in ((EDIT_START, "  \t ", "Start field is empty!"),
                                      (EDIT_PROCESS, " \t", "Process field is empty!")):
            with self.subTest(warning=warning):
                p.s.probe("settext", "hwnd:" + dialog["hwnd"], str(field), blank)
                p.s.probe("click", "hwnd:" + dialog["hwnd"], str(EDIT_OK))
                box, texts, buttons = message_box(p, "WARNING")
                self.assertEqual(texts, [warning])
                shot("editing_" + warning.split()[0].lower() + "_field_empty")
                press(p, box, buttons, "OK")
                self.assertIsNotNone(p.s.wait_window("hwnd:" + dialog["hwnd"], 1), "the dialog stays open")
                self.assertEqual(p.read("list.csv"), original)

        # Enter presses OK: the texts go back as typed, spaces included, and the list is saved.
        self.type_into(p, dialog, " c.exe ", " C:\\c dir\\c.exe ", " C:\\c dir ")
        p.s.probe("key", "hwnd:" + dialog["hwnd"], str(EDIT_DIRECTORY), str(VK_RETURN))
        self.assertTrue(p.s.wait_gone("hwnd:" + dialog["hwnd"], 10), "OK closes the dialog")
        saved = read_when_changed(p, "list.csv", original)
        self.assertEqual(saved, b"a.exe,C:\\a.exe,C:\\\r\n c.exe , C:\\c dir\\c.exe , C:\\c dir \r\n")
        self.assertEqual(grid_items(p.dump()), [("a.exe", "C:\\a.exe", "C:\\"),
                                                (" c.exe ", " C:\\c dir\\c.exe ", " C:\\c dir "), ("", "", "")])

        # Esc, Cancel and the close box close the dialog and write nothing.
        ways = {"escape": lambda w: p.s.probe("key", "hwnd:" + w["hwnd"], str(EDIT_PROCESS), str(VK_ESCAPE)),
                "cancel": lambda w: p.s.probe("click", "hwnd:" + w["hwnd"], str(EDIT_CANCEL)),
                "close_box": lambda w: p.s.probe("close", "hwnd:" + w["hwnd"])}
        for way, close in ways.items():
            with self.subTest(way=way):
                dialog = self.open_edit_dialog(p, 0)
                self.type_into(p, dialog, "changed.exe", "C:\\changed.exe", "")
                close(dialog)
                self.assertTrue(p.s.wait_gone("hwnd:" + dialog["hwnd"], 10))
                time.sleep(0.5)
                self.assertEqual(p.read("list.csv"), saved)
                self.assertEqual(grid_items(p.dump())[0], ("a.exe", "C:\\a.exe", "C:\\"))

    def test_no_dialog_on_the_empty_last_row_or_a_blank_row(self):
        p = self.started({"list.csv": b"a.exe,C:\\a.exe,\r\n,,\r\nc.exe,C:\\c.exe,\r\n"})
        self.assertEqual(len(grid_items(p.dump())), 4)
        for item in (1, 3):
            with self.subTest(item=item):
                main_probe(p, "dblclick", GRID, item)
                main_probe(p, "select", GRID, item)
                p.command(MENU_EDIT)
                time.sleep(1.5)
                self.assertEqual(windows_of_class(p, EDIT_CLASS), [])
        # On an entry both open one: the double click, and "Edit..." on the selected row.
        self.assertEqual(self.edit_texts(p, self.open_edit_dialog(p, 2)), ("c.exe", "C:\\c.exe", ""))
        main_probe(p, "select", GRID, 0)
        p.command(MENU_EDIT)
        opened = wait_until(lambda: len(windows_of_class(p, EDIT_CLASS)) == 2, 10)
        self.assertTrue(opened, "\"Edit...\" opened no second dialog")
        texts = sorted(self.edit_texts(p, w) for w in windows_of_class(p, EDIT_CLASS))
        self.assertEqual(texts, [("a.exe", "C:\\a.exe", ""), ("c.exe", "C:\\c.exe", "")])

    def test_enter_in_the_grid_opens_the_selected_entry_as_a_double_click_does(self):
        p = self.started({"list.csv": b"a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,C:\\b\r\n"})
        main_probe(p, "select", GRID, 1)
        main_probe(p, "key", GRID, VK_RETURN)
        found = wait_until(lambda: windows_of_class(p, EDIT_CLASS), 10)
        self.assertEqual(len(found), 1, "Enter on a selected row opened no edit dialog")
        self.assertEqual(self.edit_texts(p, found[0]), ("b.exe", "C:\\b.exe", "C:\\b"))
        time.sleep(0.5)
        shot("editing_enter_in_the_grid")
        p.s.probe("close", "hwnd:" + found[0]["hwnd"])
        self.assertTrue(p.s.wait_gone("hwnd:" + found[0]["hwnd"], 10))
        # On the empty last row Enter opens nothing, as a double click there does.
        main_probe(p, "select", GRID, 2)
        main_probe(p, "key", GRID, VK_RETURN)
        time.sleep(1.5)
        self.assertEqual(windows_of_class(p, EDIT_CLASS), [])

    def test_enter_on_the_page_add_inserts_with_the_checks_of_insert_to_list(self):
        p = self.started()
        for field, process in ((PROCESS_EDIT, "first.exe"), (START_FILE_EDIT, "second.exe")):
            with self.subTest(field=field):
                before = p.read("list.csv") if "list.csv" in p.files() else None
                main_probe(p, "settext", PROCESS_EDIT, process)
                main_probe(p, "settext", START_FILE_EDIT, "C:\\Tools\\" + process)
                main_probe(p, "key", field, VK_RETURN)
                saved = read_when_changed(p, "list.csv", before)
                self.assertTrue(saved.endswith(f"{process},C:\\Tools\\{process},\r\n".encode()), saved)
                self.assertEqual(add_fields(p), ("", ""), "both fields are emptied")
        self.assertEqual(grid_items(p.dump()), [("first.exe", "C:\\Tools\\first.exe", ""),
                                                ("second.exe", "C:\\Tools\\second.exe", ""), ("", "", "")])
        # An empty field: the same warning as the button's, and nothing changes.
        saved = p.read("list.csv")
        main_probe(p, "settext", START_FILE_EDIT, "C:\\lonely.exe")
        main_probe(p, "key", START_FILE_EDIT, VK_RETURN)
        box, texts, buttons = message_box(p, "WARNING")
        self.assertEqual(texts, [NOTHING_TO_INSERT])
        shot("editing_enter_on_page_add_warning")
        press(p, box, buttons, "OK")
        self.assertEqual(add_fields(p), ("", "C:\\lonely.exe"))
        self.assertEqual(p.read("list.csv"), saved)

    def test_each_dialog_writes_its_own_entry_after_rows_above_were_deleted(self):
        original = b"a.exe,C:\\a.exe,\r\nb.exe,C:\\b.exe,\r\nc.exe,C:\\c.exe,\r\nd.exe,C:\\d.exe,\r\n"
        p = self.started({"list.csv": original})
        for_b = self.open_edit_dialog(p, 1)
        for_d = self.open_edit_dialog(p, 3)
        self.assertNotEqual(for_b["hwnd"], for_d["hwnd"])
        self.assertEqual(self.edit_texts(p, for_b)[0], "b.exe")
        self.assertEqual(self.edit_texts(p, for_d)[0], "d.exe")
        time.sleep(0.3)
        shot("editing_two_edit_dialogs")

        self.delete_with_key(p, 0, "Yes")  # a.exe: both entries move up one row
        after_delete = read_when_changed(p, "list.csv", original)
        self.assertEqual(after_delete, b"b.exe,C:\\b.exe,\r\nc.exe,C:\\c.exe,\r\nd.exe,C:\\d.exe,\r\n")

        self.type_into(p, for_d, "d2.exe", "C:\\d2.exe", "C:\\")
        p.s.probe("click", "hwnd:" + for_d["hwnd"], str(EDIT_OK))
        self.assertTrue(p.s.wait_gone("hwnd:" + for_d["hwnd"], 10))
        after_d = read_when_changed(p, "list.csv", after_delete)
        self.type_into(p, for_b, "b2.exe", "C:\\b2.exe")
        p.s.probe("click", "hwnd:" + for_b["hwnd"], str(EDIT_OK))
        self.assertTrue(p.s.wait_gone("hwnd:" + for_b["hwnd"], 10))
        after_b = read_when_changed(p, "list.csv", after_d)
        self.assertEqual(after_b, b"b2.exe,C:\\b2.exe,\r\nc.exe,C:\\c.exe,\r\nd2.exe,C:\\d2.exe,C:\\\r\n")
        self.assertEqual(grid_items(p.dump()), [("b2.exe", "C:\\b2.exe", ""), ("c.exe", "C:\\c.exe", ""),
                                                ("d2.exe", "C:\\d2.exe", "C:\\"), ("", "", "")])

        # A dialog whose own entry was deleted says so and changes nothing; it stays open.
        for_c = self.open_edit_dialog(p, 1)
        self.delete_with_key(p, 1, "Yes")
        after_delete = read_when_changed(p, "list.csv", after_b)
        self.assertEqual(after_delete, b"b2.exe,C:\\b2.exe,\r\nd2.exe,C:\\d2.exe,C:\\\r\n")
        self.type_into(p, for_c, "c3.exe", "C:\\c3.exe")
        p.s.probe("click", "hwnd:" + for_c["hwnd"], str(EDIT_OK))
        box, texts, buttons = message_box(p, "WARNING")
        self.assertEqual(texts, [ENTRY_DELETED])
        shot("editing_entry_deleted_warning")
        press(p, box, buttons, "OK")
        time.sleep(0.5)
        self.assertEqual(p.read("list.csv"), after_delete)
        self.assertEqual(grid_items(p.dump()), [("b2.exe", "C:\\b2.exe", ""), ("d2.exe", "C:\\d2.exe", "C:\\"),
                                                ("", "", "")])
        self.assertEqual(self.edit_texts(p, for_c)[0], "c3.exe", "the dialog keeps what was typed")

    def test_delete(self):
        # Saved by another editor with a byte order mark: every rewrite is the program's own,
        # in the ANSI code page without the mark.
        original = U8 + b"a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n"
        rewritten = b"a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n"
        p = self.started({"list.csv": original})

        # The menu's "Delete" on the empty last row: the question, then nothing removed, but saved.
        main_probe(p, "select", GRID, 2)
        p.command(MENU_DELETE)
        box, texts, buttons = message_box(p, "Confirmation")
        self.assertEqual(texts, ["Are you sure to delete item?"])
        shot("editing_delete_confirmation")
        press(p, box, buttons, "Yes")
        self.assertEqual(read_when_changed(p, "list.csv", original), rewritten)
        self.assertEqual(len(grid_items(p.dump())), 3)

        # The Delete key asks the same question; No changes nothing, Yes removes the row.
        self.delete_with_key(p, 0, "No")
        time.sleep(1)
        self.assertEqual(p.read("list.csv"), rewritten)
        self.assertEqual(len(grid_items(p.dump())), 3)
        self.delete_with_key(p, 0, "Yes")
        self.assertEqual(read_when_changed(p, "list.csv", rewritten), b"b.exe;C:\\b.exe;\r\n")
        self.assertEqual(grid_items(p.dump()), [("b.exe", "C:\\b.exe", ""), ("", "", "")])

        # The last entry deleted: the list file holds one line of two delimiters.
        self.delete_with_key(p, 0, "Yes")
        self.assertEqual(read_when_changed(p, "list.csv", b"b.exe;C:\\b.exe;\r\n"), b";;\r\n")
        self.assertEqual(grid_items(p.dump()), [("", "", "")])

        # Other keys in the grid ask nothing.
        main_probe(p, "key", GRID, 0x41)
        self.assertIsNone(p.s.wait_window("Confirmation", 1.5, "--pid", str(p.pid)))


class OutsideEdit(WatchListTest):
    def test_another_programs_edit_is_read_back_and_kept(self):
        original = b"a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n"
        p = self.started({"list.csv": original})
        dialog = self.open_edit_dialog(p, 1)  # on b.exe
        # Another program (an editor, a sync tool) drops a.exe and adds c.exe while Perdurix runs.
        changed = b"b.exe;C:\\b.exe;\r\nc.exe;C:\\c.exe;\r\n"
        started = time.monotonic()
        p.write("list.csv", changed)
        expected = [("b.exe", "C:\\b.exe", ""), ("c.exe", "C:\\c.exe", ""), ("", "", "")]
        shown = wait_until(lambda: grid_items(p.dump()) == expected, 10, 0.1)
        print(f"    read back after {time.monotonic() - started:.1f} s")
        self.assertTrue(shown, grid_items(p.dump()))
        self.assertEqual(p.read("list.csv"), changed, "reading it back wrote nothing")
        self.assertIn("changed by another program", status_text(p.dump()))
        # The open dialog still writes to b.exe, now the first row; the next save keeps c.exe.
        self.type_into(p, dialog, start="C:\\b2.exe")
        p.s.probe("key", "hwnd:" + dialog["hwnd"], str(EDIT_DIRECTORY), str(VK_RETURN))
        self.assertTrue(p.s.wait_gone("hwnd:" + dialog["hwnd"], 10))
        self.assertEqual(read_when_changed(p, "list.csv", changed), b"b.exe;C:\\b2.exe;\r\nc.exe;C:\\c.exe;\r\n")
        insert_to_list(p, "d.exe", "C:\\d.exe")
        self.assertEqual(read_when_changed(p, "list.csv", b"b.exe;C:\\b2.exe;\r\nc.exe;C:\\c.exe;\r\n"),
                         b"b.exe;C:\\b2.exe;\r\nc.exe;C:\\c.exe;\r\nd.exe;C:\\d.exe;\r\n")

    def test_an_insert_right_after_another_programs_write_keeps_both(self):
        original = b"a.exe;C:\\a.exe;\r\nb.exe;C:\\b.exe;\r\n"
        p = self.started({"list.csv": original})
        # The fields are typed first, so that the click follows the other program's write at once,
        # well before the folder watch (which waits for a quiet moment) tells of it.
        main_probe(p, "settext", PROCESS_EDIT, "d.exe")
        main_probe(p, "settext", START_FILE_EDIT, "C:\\d.exe")
        outside = b"b.exe;C:\\b.exe;\r\nc.exe;C:\\c.exe;\r\n"  # drops a.exe, adds c.exe
        started = time.monotonic()
        p.write("list.csv", outside)
        main_probe(p, "click", INSERT_TO_LIST)
        print(f"    clicked {1000 * (time.monotonic() - started):.0f} ms after the write")
        expected = outside + b"d.exe;C:\\d.exe;\r\n"
        self.assertEqual(read_when_changed(p, "list.csv", outside), expected)
        shown = [("b.exe", "C:\\b.exe", ""), ("c.exe", "C:\\c.exe", ""), ("d.exe", "C:\\d.exe", ""), ("", "", "")]
        self.assertTrue(wait_until(lambda: grid_items(p.dump()) == shown, 10, 0.1), grid_items(p.dump()))
        shot("outside_edit_then_insert_at_once")
        time.sleep(1)  # the folder watch's late news reads nothing more and writes nothing
        self.assertEqual(p.read("list.csv"), expected)
        self.assertEqual(grid_items(p.dump()), shown)
        self.assertEqual(p.files(), ["list.csv", "perdurix.exe"])


class CsvExport(WatchListTest):
    def export_to(self, p, name):
        p.command(MENU_EXPORT_TO_FILE)
        p.s.answer_file_dialog("Save As", windows_path(p.path(name)), "--pid", str(p.pid))

    def user_separator(self, separator):
        session().set_list_separator(separator)
        self.addCleanup(session().set_list_separator, ",")

    def test_empty_list_gives_the_byte_order_mark_alone(self):
        p = self.started()
        self.export_to(p, "empty")
        self.assertEqual(read_when_changed(p, "empty.csv", None), U8, "csv is added to a name without extension")
        time.sleep(0.5)
        self.assertEqual(p.files(), ["empty.csv", "perdurix.exe"], "the export writes no list file")

    def test_the_users_separator_for_the_export_and_the_later_saves(self):
        acp = session().probe("info")["acp"]
        try:
            cafe = "café.exe".encode(f"cp{acp}")
        except UnicodeEncodeError:
            self.skipTest(f"code page {acp} cannot hold the fixture")
        self.user_separator(";")
        original = b"a.exe,C:\\a.exe,C:\\\r\n,,\r\n" + cafe + b",C:\\b c\\" + cafe + b",\r\n"
        p = self.started({"list.csv": original})
        # Until the export the list file keeps the delimiter it was read with.
        insert_to_list(p, "x.exe", "C:\\x.exe")
        before_export = read_when_changed(p, "list.csv", original)
        self.assertEqual(before_export, original + b"x.exe,C:\\x.exe,\r\n")

        p.write("out.csv", b"an older file, to be replaced\r\n" * 3)
        self.export_to(p, "out.csv")
        p.s.answer_overwrite_prompt(True, "--pid", str(p.pid))
        exported = read_when_changed(p, "out.csv", b"an older file, to be replaced\r\n" * 3)
        self.assertEqual(exported, U8 + "a.exe;C:\\a.exe;C:\\\r\n;;\r\ncafé.exe;C:\\b c\\café.exe;\r\n"
                                        "x.exe;C:\\x.exe;\r\n".encode("utf-8"))
        self.assertEqual(p.read("list.csv"), before_export, "the export does not touch the list file")

        # The next save of the list file uses ";" as well.
        self.delete_with_key(p, 3, "Yes")
        self.assertEqual(read_when_changed(p, "list.csv", before_export),
                         b"a.exe;C:\\a.exe;C:\\\r\n;;\r\n" + cafe + b";C:\\b c\\" + cafe + b";\r\n")

    def test_a_csv_reader_gets_every_entry_back_as_it_stands(self):
        # The usual start texts, quoted for a path with spaces and with quoted arguments, and a
        # directory holding the separator; a CSV reader, as spreadsheets have, reads them back whole.
        rows = [("q.exe", '"C:\\Program Files\\q.exe" /a "b c"', ""),
                ("r.exe", "C:\\Tools\\r.exe -x", "C:\\Work, old"),
                ("Spooler", "[SERVICE]", "")]
        original = "".join(";".join(row) + "\r\n" for row in rows).encode("ascii")
        p = self.started({"list.csv": original})
        self.export_to(p, "out.csv")
        exported = read_when_changed(p, "out.csv", None)
        self.assertTrue(exported.startswith(U8))
        text = exported[len(U8):].decode("utf-8")
        self.assertEqual(list(csv.reader(io.StringIO(text, newline=""))), [list(row) for row in rows])
        # Cells with nothing a reader would change stay bare.
        self.assertIn("\r\nSpooler,[SERVICE],\r\n", text)
        self.assertIn("r.exe,C:\\Tools\\r.exe -x,", text)

    def test_cancelled_export_writes_nothing_but_switches_the_separator(self):
        self.user_separator(";")
        original = b"a.exe,C:\\a.exe,\r\n"
        p = self.started({"list.csv": original})
        p.command(MENU_EXPORT_TO_FILE)
        box = p.s.wait_window("Save As", 20, "--class", "#32770", "--pid", str(p.pid))
        self.assertIsNotNone(box, "no save dialog")
        time.sleep(0.5)
        shot("csv_export_save_dialog")
        p.s.probe("close", "hwnd:" + box["hwnd"])
        self.assertTrue(p.s.wait_gone("hwnd:" + box["hwnd"], 10))
        insert_to_list(p, "x.exe", "C:\\x.exe")
        self.assertEqual(read_when_changed(p, "list.csv", original), b"a.exe;C:\\a.exe;\r\nx.exe;C:\\x.exe;\r\n")
        self.assertEqual(p.files(), ["list.csv", "perdurix.exe"])
