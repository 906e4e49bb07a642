"""keldanectl's commands for the key, and for choosing the place of the backup."""

import os
import re
import shutil
import stat
import subprocess
import unittest

from ctl_harness import DONE, NOT_TAKEN, USAGE, Terminal
from owner_harness import EXPORTED, KEY, OwnerCase


class Key(OwnerCase):
    def target(self, name):
        return os.path.join(self.folder("."), name)

    def test_export(self):
        path = self.target("key")
        self.assertNotIn(KEY, self.ctl("key", "export", path))
        with open(path, encoding="utf-8") as stream:
            self.assertEqual(stream.read(), KEY + "\n")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertIn("is there already", self.refusal("key", "export", path))

    def test_import(self):
        self.answer(importKey={})
        self.ctl("key", "import", self.secret_file("key", KEY.lower() + "\n"))
        self.assertEqual(self.only("importKey"), {"key": KEY})
        self.answer(importKey={"error": "This key does not open the repository."})
        self.assertIn("does not open", self.refusal("key", "import", self.secret_file("other", "another key")))
        self.assertIn("cannot be read", self.refusal("key", "import", self.target("none"), status=USAGE))

    def test_the_sheet_reads_back(self):
        text = self.ctl("key", "sheet")
        self.assertIn("K7QF 3ZB2 MXWN 5TDR", text)
        self.assertIn("sftp:me@host:/backup", text)
        self.answer(verifyKey=lambda request: {"matches": request["key"] == KEY})
        self.assertEqual(self.ctl("key", "verify", self.secret_file("sheet", text)), "This key opens the repository.\n")
        with open(self.secret_file("sheet", text), encoding="utf-8") as stream:
            self.ctl("key", "verify", "-", stdin=stream)
        misread = text.replace("MXWN", "MXVN")
        self.assertIn("check group does not fit", self.refusal("key", "verify", self.secret_file("misread", misread)))
        other = self.secret_file("other", KEY[::-1])
        self.assertIn("does not open the repository", self.refusal("key", "verify", other))

    def test_sheets_are_files_for_their_owner(self):
        for name in ("sheet.txt", "sheet.svg"):
            self.assertNotIn("K7QF", self.ctl("key", "sheet", self.target(name)))
            self.assertEqual(stat.S_IMODE(os.stat(self.target(name)).st_mode), 0o600)
            self.assertIn("is there already", self.refusal("key", "sheet", self.target(name)))
        with open(self.target("sheet.svg"), encoding="utf-8") as stream:
            self.assertIn("K7QF 3ZB2 MXWN 5TDR", stream.read())
        self.refusal("key", "sheet", self.target("sheet.pdf"), status=USAGE)

    @unittest.skipUnless(shutil.which("zbarimg") and shutil.which("rsvg-convert"), "zbar-tools and librsvg2-bin read codes")
    def test_a_camera_reads_the_codes(self):
        def scanned(picture):
            result = subprocess.run(["zbarimg", "--quiet", "--raw", picture], capture_output=True, check=False, text=True)
            return result.stdout.strip()
        self.ctl("key", "sheet", self.target("sheet.svg"))
        subprocess.run(["rsvg-convert", "-w", "1000", "-o", self.target("sheet.png"), self.target("sheet.svg")], check=True)
        self.assertEqual(scanned(self.target("sheet.png")), KEY)
        # This reads the code that is drawn in characters, and draws it with four dots a module.
        lines = [line for line in self.ctl("key", "sheet").splitlines() if re.fullmatch("[ ▀▄█]{20,}", line)]
        rows = [bits for line in lines for bits in ([c in "▀█" for c in line], [c in "▄█" for c in line])]
        dots = [" ".join("0" if dark else "1" for dark in row for _ in range(4)) for row in rows for _ in range(4)]
        with open(self.target("code.pgm"), "w", encoding="ascii") as stream:
            stream.write(f"P2\n{4 * len(rows[0])} {4 * len(rows)}\n1\n" + "\n".join(dots) + "\n")
        self.assertEqual(scanned(self.target("code.pgm")), KEY)

    @unittest.skipUnless(shutil.which("restic"), "restic is what the sheet tells to use")
    def test_the_commands_of_the_sheet_restore(self):
        repository, letter = self.target("repo"), self.file("home/letter.txt", "dear reader")
        environment = {**self.environment, "RESTIC_PASSWORD_FILE": self.secret_file("password", KEY),
                       "RESTIC_REPOSITORY": repository}
        for command in (["init"], ["backup", os.path.dirname(letter)]):
            subprocess.run(["restic", *command], env=environment, check=True, capture_output=True)
        self.answer(exportKey={**EXPORTED, "location": repository})
        steps = re.findall(r"(?m)^\d\. .*\n    (.*)$", self.ctl("key", "sheet"))
        self.assertEqual(len(steps), 5)
        script = "; ".join(["set -e", f"cd '{self.folder('elsewhere')}'", steps[1], *steps[2:4],
                            steps[4].replace("ID", "latest")])
        result = subprocess.run(["bash", "-c", script], env=self.environment, input=KEY + "\n", capture_output=True,
                                check=False, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("letter.txt", result.stdout)
        with open(self.folder("elsewhere") + "/restored" + letter, encoding="utf-8") as stream:
            self.assertEqual(stream.read(), "dear reader")

    def test_a_passphrase_is_asked_for_twice_and_not_shown(self):
        self.answer(addPassphrase={})
        terminal = self.terminal("key", "passphrase")
        for question in ("New passphrase:", "Once more:"):
            terminal.wait_for(question)
            terminal.write("correct horse battery\n")
        self.assertEqual(os.waitstatus_to_exitcode(terminal.wait()), DONE, terminal.text)
        self.assertNotIn("horse", terminal.text)
        self.assertEqual(self.only("addPassphrase"), {"passphrase": "correct horse battery"})

    def test_a_passphrase_that_is_not_typed_the_same(self):
        terminal = self.terminal("key", "passphrase")
        for question, text in (("New passphrase:", "correct horse battery"), ("Once more:", "correct house battery")):
            terminal.wait_for(question)
            terminal.write(text + "\n")
        self.assertEqual(os.waitstatus_to_exitcode(terminal.wait()), NOT_TAKEN)
        self.assertIn("not the same", terminal.text)
        self.assertEqual(self.asked("addPassphrase"), [])

    def test_an_interrupt_leaves_a_terminal_that_shows_what_is_typed(self):
        script = f"trap : INT; {' '.join(self.command('key', 'passphrase'))}; stty -a"
        terminal = Terminal(["/bin/bash", "-c", script], {"TERM": "xterm", **self.environment})
        self.addCleanup(terminal.kill)
        terminal.wait_for("New passphrase:")
        terminal.write("\x03")
        terminal.wait_for(r"[ ;]echo ")
        terminal.wait()

    def test_a_passphrase_from_a_file(self):
        self.answer(addPassphrase={})
        self.ctl("key", "passphrase", "--from", self.secret_file("words", "correct horse battery\nmore"))
        self.assertEqual(self.only("addPassphrase"), {"passphrase": "correct horse battery"})
        for wrong in ("short", "ends with a blank ", " begins with a blank"):
            self.refusal("key", "passphrase", "--from", self.secret_file("words", wrong))
        self.refusal("key", "passphrase", status=USAGE)
        self.assertEqual(len(self.asked("addPassphrase")), 1)


class Setup(OwnerCase):
    def setUp(self):
        super().setUp()
        self.answer(setUpRepository={"repositoryId": "4567", "made": True})

    def test_a_folder(self):
        text = self.ctl("setup", "--repository", self.place + "/x/../repo")
        self.assertEqual(self.only("setUpRepository"), {"location": self.place + "/repo", "environment": {}, "options": {},
                                                       "adopt": False})
        for part in ("A repository was made at /data/repository.", "/data/key", "keldanectl key sheet"):
            self.assertIn(part, text)

    def test_all_that_can_be_said(self):
        self.answer(setUpRepository={"repositoryId": "4567", "made": False})
        text = self.ctl("setup", "--repository", "s3:https://host/bucket", "--key", self.secret_file("key", KEY), "--adopt",
                        "--environment", self.secret_file("env", "AWS_ACCESS_KEY_ID=a\nAWS_SECRET_ACCESS_KEY='b c'\n"),
                        "-o", "s3.layout=default", "--option", "a=b")
        self.assertEqual(self.only("setUpRepository"),
                         {"location": "s3:https://host/bucket", "key": KEY, "adopt": True,
                          "environment": {"AWS_ACCESS_KEY_ID": "a", "AWS_SECRET_ACCESS_KEY": "b c"},
                          "options": {"s3.layout": "default", "a": "b"}})
        self.assertIn("The repository is at", text)

    def test_a_password_has_no_place_on_a_command_line(self):
        sentence = self.refusal("setup", "--repository", "rest:https://me:hidden@host/", status=USAGE)
        self.assertIn("--location-file", sentence)
        self.assertNotIn("hidden", sentence)
        self.assertEqual(self.asked("setUpRepository"), [])
        self.ctl("setup", "--location-file", self.secret_file("location", "rest:https://me:hidden@host/\n"))
        self.assertEqual(self.only("setUpRepository")["location"], "rest:https://me:hidden@host/")

    def test_a_password_is_asked_for(self):
        terminal = self.terminal("setup", "--repository", "rest:https://me@host/")
        terminal.wait_for("Password of the server")
        terminal.write("a/b\n")
        self.assertEqual(os.waitstatus_to_exitcode(terminal.wait()), DONE, terminal.text)
        self.assertEqual(self.only("setUpRepository")["location"], "rest:https://me:a%2Fb@host/")
        self.assertNotIn("a/b", terminal.text)

    def test_the_daemon_declines(self):
        self.answer(setUpRepository={"error": "There is a repository already; --adopt takes it over."})
        self.assertIn("--adopt takes it over.", self.refusal("setup", "--repository", "/a"))

    def test_nobody_there_to_be_asked(self):
        self.assertIn("--repository", self.refusal("setup", status=USAGE))
        self.refusal("setup", "--repository", "/a", "--adopt", status=USAGE)
        self.assertEqual(self.asked("setUpRepository"), [])

    def converse(self, *steps):
        """Answers one question after the other and returns the request that `setup` then sends."""
        terminal = self.terminal("setup", columns=160)
        for question, text in steps:
            terminal.wait_for(question + r"[^\n]*\Z")
            terminal.write(text + "\n")
        self.assertEqual(os.waitstatus_to_exitcode(terminal.wait()), DONE, terminal.text)
        self.text = terminal.text
        return self.asked("setUpRepository")[-1]

    def test_it_asks_for_this_disk(self):
        self.assertEqual(self.converse((r"Which one\? \[1\]", ""))["location"], "/data/repository")
        self.assertIn("The backup is kept at /data/repository now (ready).", self.text)

    def test_it_asks_again(self):
        self.assertEqual(self.converse((r"Which one\? \[1\]", "4"), (r"3\.\r\nWhich one\? \[1\]", "one"),
                                       (r"3\.\r\n.*\r\n.*3\.\r\nWhich one\? \[1\]", "1"))["location"], "/data/repository")

    def test_it_asks_for_a_server(self):
        self.assertEqual(self.converse((r"Which one\?", "3"), (r"Which kind\?", "1"), ("Server", "me@host"),
                                       ("Folder", "/backup"))["location"], "sftp:me@host:/backup")
        self.assertEqual(self.converse((r"Which one\?", "3"), (r"Which kind\?", "2"), ("Address", "https://host/a"),
                                       ("User name", "me"), ("Password:", "hid:den"))["location"],
                         "rest:https://me:hid%3Aden@host/a")
        self.assertNotIn("hid:den", self.text)
        self.assertEqual(self.converse((r"Which one\?", "3"), (r"Which kind\?", "2"), ("Address", "host/a"),
                                       ("User name", ""))["location"], "rest:https://host/a")
        request = self.converse((r"Which one\?", "3"), (r"Which kind\?", "3"), ("Address", "host/bucket"),
                                ("Access key ID", "id"), ("Secret access key", "hidden"))
        self.assertEqual(request["location"], "s3:host/bucket")
        self.assertEqual(request["environment"], {"AWS_ACCESS_KEY_ID": "id", "AWS_SECRET_ACCESS_KEY": "hidden"})
        self.assertNotIn("hidden", self.text)
        self.assertEqual(self.converse((r"Which one\?", "3"), (r"Which kind\?", "4"),
                                       ("Location", "b2:bucket:path"))["location"], "b2:bucket:path")


if __name__ == "__main__":
    unittest.main()
