"""keldanectl's commands for the repository against a daemon that answers what it is told to, on both of its sockets."""

import datetime
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import threading
import unittest

from ctl_test import DEADLINE_PASSED, DONE, NOT_TAKEN, UNREACHABLE, USAGE, CtlCase, Terminal
from recording_daemon import RecordingDaemon

DATE = datetime.datetime(2026, 11, 20, 12, 0)
KEY = "K7QF3ZB2MXWN5TDRAHV6YJCL4EGSPUOI2345672ABCDEFGHIJKLM"
REPOSITORY = {"location": "/data/repository", "health": "ready", "repositoryId": "0123abcd", "computerNumber": 3,
              "hostName": "laptop", "size": 3 << 20, "snapshots": 4, "files": 1234, "lastGoodBackup": DATE,
              "lastFull": DATE, "lastCheck": DATE, "lastCheckResult": "No errors were found",
              "lastDrill": DATE, "lastDrillResult": "All came back", "drillCompared": 90, "drillHashed": 10,
              "drillFailed": 0, "catalogue": "complete", "dataFolder": "/data", "keyFile": "/data/key"}
EXPORTED = {"key": KEY, "location": "sftp:me@host:/backup", "repositoryId": "0123abcd", "computerNumber": 3,
            "hostName": "laptop"}


class OwnerCase(CtlCase):
    """A daemon on both sockets; what it is asked on the second one is what the tests look at."""

    def setUp(self):
        super().setUp()
        self.environment["TZ"] = "UTC"
        self.first = self.daemon()
        self.owner = RecordingDaemon(self.socket + ".owner", {"repository:": REPOSITORY, "exportKey:": EXPORTED})
        self.addCleanup(self.owner.stop)

    def answer(self, **answers):
        """The answers to methods by their names, without the colon."""
        self.owner.answers.update({name + ":": answer for name, answer in answers.items()})

    def asked(self, name):
        """The requests of a method, in their order."""
        return [frame.arguments[0] for frame in self.owner.frames if frame.selector == name + ":"]

    def only(self, name):
        requests = self.asked(name)
        self.assertEqual(len(requests), 1, requests)
        return requests[0]

    def secret_file(self, name, content):
        path = self.file(name, content)
        os.chmod(path, 0o600)
        return path


class Stored(OwnerCase):
    VERSIONS = [{"version": 12, "backupDate": DATE, "size": 2048},
                {"version": 3, "backupDate": DATE - datetime.timedelta(days=1), "size": 10}]

    def test_versions(self):
        self.first.answers["dictionaryForPath:"] = {"path": "/a/f", "versions": self.VERSIONS}
        self.assertEqual(self.ctl("versions", "/a/b/../f"), "     12  2026-11-20 12:00    2.0 KiB\n"
                                                            "      3  2026-11-19 12:00       10 B\n")
        self.assertEqual(self.first.frames[-1].arguments, ["/a/f"])
        self.assertEqual(self.json("versions", "/a/f"),
                         {"path": "/a/f", "versions": [
                             {"version": 12, "backupDate": "2026-11-20T12:00:00Z", "size": 2048},
                             {"version": 3, "backupDate": "2026-11-19T12:00:00Z", "size": 10}]})

    def test_versions_of_what_has_none(self):
        self.assertIn("knows nothing of /a", self.refusal("versions", "/a"))
        self.first.answers["dictionaryForPath:"] = {"path": "/a", "isDirectory": True}
        self.assertIn("a folder has none of its own", self.refusal("versions", "/a"))
        self.first.answers["dictionaryForPath:"] = {"path": "/a"}
        self.assertEqual(json.loads(self.run_ctl("versions", "/a", "--json").stdout), {"path": "/a", "versions": []})

    def test_find(self):
        entries = [{"path": "/a/letter\x1b.txt", "version": 2, "backupDate": DATE, "size": 10, "deleted": False},
                   {"path": "/b/letter", "version": 1, "backupDate": DATE, "size": 2048, "deleted": True}]
        self.answer(find={"entries": entries, "more": False})
        self.assertEqual(self.ctl("find", "letter*"),
                         "      2  2026-11-20 12:00       10 B  /a/letter\\x1b.txt\n"
                         "      1  2026-11-20 12:00    2.0 KiB  /b/letter  (deleted here)\n")
        self.assertEqual(self.only("find"), {"pattern": "letter*", "most": 1000})
        self.assertEqual(self.json("find", "letter*", "--most", "5")["entries"][1]["deleted"], True)
        self.assertEqual(self.asked("find")[-1]["most"], 5)
        self.answer(find={"entries": entries, "more": True})
        self.assertIn("There is more", self.run_ctl("find", "letter*").stderr)

    def test_find_nothing(self):
        self.answer(find={"entries": [], "more": False})
        self.assertEqual(self.refusal("find", "x"), "keldanectl: Nothing in the backup fits x.\n")
        self.assertEqual(self.run_ctl("find", "x", "--json").stdout, '{"entries":[],"more":false}\n')

    def test_failures(self):
        self.answer(failures={"entries": [{"path": "/a/f", "reason": "permission denied", "since": DATE}], "count": 3})
        self.assertEqual(self.ctl("failures"), "2026-11-20 12:00  /a/f: permission denied\n… and 2 files more.\n")
        self.assertEqual(self.json("failures")["entries"],
                         [{"path": "/a/f", "reason": "permission denied", "since": "2026-11-20T12:00:00Z"}])
        self.answer(failures={"entries": [], "count": 0})
        self.assertIn("Every file", self.ctl("failures"))


class Restore(OwnerCase):
    def job(self, *reports):
        """A job whose reports come one after the other, the last one for ever."""
        left = list(reports)
        self.answer(restore={"job": 7}, cancelRestore={},
                    restoreReport=lambda request: left.pop(0) if len(left) > 1 else left[0])

    DONE = {"status": "done", "files": 2, "filesDone": 2, "bytes": 2048, "bytesDone": 2048, "restored": 2, "skipped": 0,
            "problems": [], "message": "", "currentFile": ""}

    def test_it_restores(self):
        self.job({**self.DONE, "status": "waiting"}, {**self.DONE, "status": "running"}, self.DONE)
        self.assertEqual(self.ctl("restore", "/a", "/b/./c/"), "2 files restored, 2.0 KiB.\n")
        self.assertEqual(self.only("restore"), {"items": [{"path": "/a", "version": 0}, {"path": "/b/c", "version": 0}],
                                                "conflict": "keepBoth"})
        self.assertEqual(self.asked("restoreReport"), 3 * [{"job": 7}])

    def test_what_is_asked_for(self):
        self.job(self.DONE)
        for arguments, expected in ((["--version", "3"], {"items": [{"path": "/a", "version": 3}]}),
                                    (["--to", self.place + "/x/.."], {"target": self.place}),
                                    (["--replace"], {"conflict": "replace"}), (["--skip"], {"conflict": "skip"}),
                                    (["--keep-both"], {"conflict": "keepBoth"}),
                                    (["--before", "2026-11-20 12:00"], {"before": DATE})):
            self.ctl("restore", "/a", *arguments)
            self.assertLessEqual(expected.items(), self.asked("restore")[-1].items())

    def test_usage(self):
        for arguments in ([], ["/a", "--version", "0"], ["/a", "--version", "1", "--before", "now"],
                          ["/a", "--replace", "--skip"], ["/a", "--before", "soon"]):
            result = self.run_ctl("restore", *arguments)
            self.assertEqual(result.returncode, USAGE, arguments)
        self.assertEqual(self.asked("restore"), [])

    def test_json(self):
        self.job({**self.DONE, "status": "running"}, self.DONE)
        self.assertEqual(self.json("restore", "/a"), {"job": 7, **self.DONE})

    def test_problems_are_told_and_counted(self):
        report = {**self.DONE, "status": "doneWithProblems", "restored": 1, "skipped": 1, "problems": ["/a: no\x1b room"]}
        self.job(report)
        result = self.run_ctl("restore", "/a")
        self.assertEqual(result.returncode, NOT_TAKEN)
        self.assertEqual(result.stdout, "1 file restored, 2.0 KiB, 1 skipped, 1 with problems.\n")
        self.assertEqual(result.stderr, "keldanectl: /a: no\\x1b room.\n")
        self.assertEqual(json.loads(self.run_ctl("restore", "/a", "--json").stdout)["problems"], report["problems"])

    def test_a_job_that_fails_or_is_unknown(self):
        self.answer(restore={"error": "Nothing of /a is in the backup"})
        self.assertEqual(self.refusal("restore", "/a"), "keldanectl: Nothing of /a is in the backup.\n")
        self.job({**self.DONE, "status": "failed", "message": "The repository is gone."})
        self.assertIn("The repository is gone.", self.refusal("restore", "/a"))
        self.job({"status": "unknown"})
        self.assertIn("knows nothing of the restore any more", self.refusal("restore", "/a"))

    def test_the_first_interrupt_cancels(self):
        cancelled = threading.Event()
        self.answer(restore={"job": 7}, cancelRestore=lambda request: cancelled.set() or {},
                    restoreReport=lambda request: {**self.DONE, "status": "cancelled" if cancelled.is_set() else "running"})
        process = subprocess.Popen(self.command("restore", "/a"), env=self.environment, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.stderr.close)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        self.eventually(lambda: self.asked("restoreReport"), "the first report")
        process.send_signal(signal.SIGINT)
        output, errors = process.communicate(timeout=60)
        self.assertEqual(process.returncode, NOT_TAKEN)
        self.assertIn("being cancelled", errors)
        self.assertIn("The restore was cancelled.", errors)
        self.assertIn("2 files restored", output)
        self.assertEqual(self.only("cancelRestore"), {"job": 7})

    def test_a_bar_on_a_terminal(self):
        done = threading.Event()
        running = {**self.DONE, "status": "running", "files": 4, "filesDone": 1, "bytes": 4096, "bytesDone": 1024,
                   "currentFile": "/a/some/file.txt"}
        self.answer(restore={"job": 7}, restoreReport=lambda request: self.DONE if done.is_set() else running)
        terminal = self.terminal("restore", "/a", columns=120)
        terminal.wait_for(r"\[[█░]+\] +\d+%  3 files, 3\.0 KiB to go")
        terminal.wait_for("/a/some/file.txt")
        done.set()
        terminal.wait_for(r"2 files restored, 2\.0 KiB\.")
        self.assertEqual(os.waitstatus_to_exitcode(terminal.wait()), DONE, terminal.text)


class Repository(OwnerCase):
    def test_repository(self):
        text = self.ctl("repository")
        for line in (r"Location +/data/repository", r"Health +ready", r"Computer +3 \(laptop\)", r"Size +3\.0 MiB",
                     r"Holds +1,234 files in 4 snapshots", r"Last good backup +2026-11-20 12:00",
                     r"Last check +2026-11-20 12:00: No errors were found",
                     r"Last drill +2026-11-20 12:00: All came back \(90 files compared, 10 by their hashes, 0 failed\)",
                     r"Key +/data/key"):
            self.assertRegex(text, rf"(?m)^{line}$")
        self.assertEqual(self.only("repository"), {})
        self.assertEqual(self.json("repository")["lastDrill"], "2026-11-20T12:00:00Z")

    def test_a_repository_that_is_away(self):
        self.answer(repository={"location": "/mnt/disk/b", "health": "notConnected", "detail": "Plug the disk in.",
                                "catalogue": "rebuilding", "catalogueDone": 1, "catalogueTotal": 3})
        text = self.ctl("repository")
        for part in ("away: its disk is not connected", "Plug the disk in.", "Last good backup never", "1 of 3 snapshots"):
            self.assertIn(part, text)
        self.assertEqual(self.run_ctl("repository", "--probe").returncode, NOT_TAKEN)
        self.assertEqual(self.asked("repository")[-1], {"probe": True})

    def test_check(self):
        self.answer(check={"result": "No errors were found", "ok": True, "damagedFiles": [], "compared": 0, "hashed": 0,
                           "failed": []})
        for arguments, request in (([], {"mode": "structure"}), (["--data"], {"mode": "data"}),
                                   (["--drill"], {"mode": "drill", "sample": 100}),
                                   (["--drill", "--sample", "5"], {"mode": "drill", "sample": 5})):
            self.assertIn("No errors were found.\n", self.ctl("check", *arguments))
            self.assertEqual(self.asked("check")[-1], request)
        self.assertTrue(self.json("check", "--data")["ok"])
        self.assertEqual(self.run_ctl("check", "--data", "--drill").returncode, USAGE)

    def test_a_check_that_finds_something(self):
        self.answer(check={"result": "1 pack is damaged.", "ok": False, "damagedFiles": ["/a/f"], "compared": 9,
                           "hashed": 1, "failed": ["/a/g"]})
        result = self.run_ctl("check", "--drill")
        self.assertEqual(result.returncode, NOT_TAKEN)
        self.assertEqual(result.stdout, "1 pack is damaged.\n9 files compared byte by byte, 1 by their hashes.\n")
        self.assertEqual(result.stderr, "keldanectl: /a/f is damaged in the backup.\n"
                                        "keldanectl: /a/g did not come back as it was stored.\n")
        answer = self.json("check", "--drill", status=NOT_TAKEN)
        self.assertEqual((answer["ok"], answer["failed"]), (False, ["/a/g"]))

    def test_a_long_check_outlives_the_deadline(self):
        go_on = threading.Event()
        self.addCleanup(go_on.set)
        self.answer(check=lambda request: {"ok": go_on.wait(30), "result": "Done"})
        timer = threading.Timer(1, go_on.set)
        timer.start()
        self.addCleanup(timer.cancel)
        self.assertEqual(self.ctl("--deadline", "0.2", "check"), "Done.\n")

    def test_settings(self):
        values = {"keepDeletedDays": 90, "quotaMB": 0, "alertDays": 3}

        def change(request):
            values.update(request)
            return dict(values)
        self.answer(settings=change)
        self.assertEqual(self.json("settings"), values)
        self.assertEqual(self.only("settings"), {})
        text = self.ctl("settings", "--keep-deleted", "30", "--quota", "2048", "--alert-after", "1")
        self.assertEqual(self.asked("settings")[-1], {"keepDeletedDays": 30, "quotaMB": 2048, "alertDays": 1})
        for part in ("30 days", "2.0 GiB", "1 day without"):
            self.assertIn(part, text)
        self.assertNotIn("Rests", text, "an older daemon never rests")
        values.update(restBelowPercent=30, restOnMetered=1, restInPowerSaver=0)
        text = self.ctl("settings", "--rest-below", "0", "--rest-on-metered", "off", "--rest-in-power-saver", "on")
        self.assertEqual(self.asked("settings")[-1], {"restBelowPercent": 0, "restOnMetered": 0, "restInPowerSaver": 1})
        for part in ("battery below +never", "metered network +no", "power-saver mode +yes"):
            self.assertRegex(text, part)
        self.assertEqual(self.run_ctl("settings", "--rest-below", "101").returncode, USAGE)
        self.ctl("settings", "--quota", "0")
        self.assertEqual(self.asked("settings")[-1], {"quotaMB": 0})
        self.assertEqual(self.run_ctl("settings", "--quota", "much").returncode, USAGE)

    def test_status_tells_of_the_repository(self):
        self.assertNotIn("Repository", self.ctl("status"))
        self.first.answers["daemonState"] = {"health": "full", "lastGoodBackup": DATE, "failureCount": 2}
        text = self.ctl("status")
        self.assertRegex(text, r"(?m)^Repository +full: no room is left")
        self.assertRegex(text, r"(?m)^Last good +2026-11-20 12:00$")
        self.assertRegex(text, r"(?m)^Failing +2 files \(keldanectl failures\)$")
        self.assertNotRegex(text, r"(?m)^health")
        self.assertEqual(self.json("status")["state"]["health"], "full")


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
        # The one of characters, drawn with four dots a module.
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
        """Answers one question after the other; what `setup` then asks the daemon."""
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


class Recover(OwnerCase):
    def setUp(self):
        super().setUp()
        self.key = self.secret_file("key", KEY)
        self.answer(recover={"started": True})

    def rebuilding(self, done, total=4):
        return {**REPOSITORY, "catalogue": "rebuilding", "catalogueDone": done, "catalogueTotal": total}

    def test_it_follows_the_rebuild_to_its_end(self):
        answers = [self.rebuilding(0), self.rebuilding(2), REPOSITORY]
        self.answer(repository=lambda request: answers.pop(0))
        text = self.ctl("recover", "/b", "--key", self.key)
        self.assertEqual(self.only("recover"), {"location": "/b", "key": KEY, "environment": {}, "options": {},
                                                "takeOver": False})
        self.assertIn("1,234 files in 4 snapshots are known again", text)
        self.assertEqual(answers, [])

    def test_json(self):
        self.assertEqual(self.json("recover", "/b", "--key", self.key, "--computer", "5", "--take-over")["snapshots"], 4)
        self.assertLessEqual({"computerNumber": 5, "takeOver": True}.items(), self.only("recover").items())

    def test_a_bar_on_a_terminal(self):
        done = threading.Event()
        self.answer(repository=lambda request: REPOSITORY if done.is_set() else self.rebuilding(1))
        terminal = self.terminal("recover", "/b", "--key", self.key)
        terminal.wait_for(r"\[█+░+\] +25%  3 of 4 snapshots to read")
        done.set()
        terminal.wait_for("known again")
        self.assertEqual(os.waitstatus_to_exitcode(terminal.wait()), DONE, terminal.text)

    def test_whose_files_are_meant(self):
        computers = [{"computerNumber": 3, "hostName": "laptop", "snapshots": 12, "newest": DATE},
                     {"computerNumber": 9, "hostName": "tower\x1b", "snapshots": 1, "newest": DATE}]
        self.answer(recover=lambda request: {"started": True} if "computerNumber" in request else {"computers": computers})
        result = self.run_ctl("recover", "/b", "--key", self.key)
        self.assertEqual(result.returncode, NOT_TAKEN)
        self.assertIn("--computer", result.stderr)
        self.assertRegex(result.stdout, r"(?m)^ +3  laptop +12  2026-11-20 12:00$")
        self.assertIn("tower\\x1b", result.stdout)
        self.assertEqual(json.loads(self.run_ctl("recover", "/b", "--key", self.key, "--json").stdout)["computers"][1]
                         ["computerNumber"], 9)
        terminal = self.terminal("recover", "/b", "--key", self.key)
        for text in ("x", "9"):
            terminal.wait_for(r"Which computer \(its number\)\? \Z")
            terminal.write(text + "\n")
            terminal.wait_for(re.escape(text) + "\r\n")
        self.assertEqual(os.waitstatus_to_exitcode(terminal.wait()), DONE, terminal.text)
        self.assertEqual(self.asked("recover")[-1]["computerNumber"], 9)

    def test_a_rebuild_that_fails(self):
        self.answer(repository={**REPOSITORY, "health": "unreachable", "detail": "The server does not answer"})
        self.assertEqual(self.refusal("recover", "/b", "--key", self.key), "keldanectl: The server does not answer.\n")

    def test_usage(self):
        for arguments in ([], ["/b"], ["--key", self.key], ["rest:http://a:b@c/", "--key", self.key]):
            self.refusal("recover", *arguments, status=USAGE)
        self.assertEqual(self.asked("recover"), [])

    def test_recover_mode_is_still_switched(self):
        self.first.answers["daemonState"] = {"recoverMode": True}
        self.assertEqual(self.ctl("recover", "on"), "Recover mode is on.\n")
        self.assertIn("setRecoverMode:", self.first.selectors())


class Links(OwnerCase):
    COMMANDS = (["find", "x"], ["failures"], ["repository"], ["check"], ["settings"], ["restore", "/a"],
                ["setup", "--repository", "/a"], ["key", "export", "/none/key"], ["key", "sheet"])

    def test_the_daemon_has_not_this_socket(self):
        self.owner.stop()
        os.unlink(self.owner.path)
        for command in self.COMMANDS:
            self.assertEqual(self.refusal(*command, status=UNREACHABLE),
                             f"keldanectl: The backup daemon cannot be reached at {self.socket}.owner.\n")

    @unittest.skipUnless(os.geteuid() == 0, "only root can be somebody else")
    def test_the_socket_is_another_users(self):
        os.chmod(self.owner.path, 0o600)
        os.chmod(self.place, 0o755)
        process = subprocess.run(self.command("repository"), env=self.environment, capture_output=True, check=False,
                                 text=True, user=65534, group=65534, extra_groups=[])
        self.assertEqual(process.returncode, NOT_TAKEN, process.stderr)
        self.assertEqual(process.stderr, "keldanectl: Only root and the daemon's own user may do this.\n")

    def test_the_daemon_says_why_not(self):
        for name in ("find", "failures", "repository", "check", "settings", "restore", "exportKey", "setUpRepository"):
            self.answer(**{name: {"error": "It\x1b is closed"}})
        for command in self.COMMANDS:
            self.assertEqual(self.refusal(*command), "keldanectl: It\\x1b is closed.\n")

    def test_answers_that_are_none(self):
        for answer in (None, "text", 7, ["list"]):
            self.answer(failures=answer)
            self.assertIn("does not know how", self.refusal("failures"))
        for name in ("find", "failures", "repository", "settings", "check", "exportKey"):
            self.answer(**{name: {key: -1 for key in ("entries", "count", "health", "location", "key", "ok", "more")}})
        for command in self.COMMANDS:
            self.assertIn(self.run_ctl(*command).returncode, (DONE, NOT_TAKEN), command)

    def test_the_daemon_dies_in_the_middle(self):
        self.answer(check=lambda request: self.owner.stop())
        self.assertIn("has hung up", self.refusal("check", status=UNREACHABLE))

    def test_a_daemon_that_does_not_answer(self):
        self.owner.stop()
        os.unlink(self.owner.path)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener:
            listener.bind(self.owner.path)
            listener.listen()
            sentence = self.refusal("--deadline", "0.2", "repository", status=DEADLINE_PASSED)
            self.assertIn("has not answered for 0.2 seconds", sentence)

    def test_each_command_has_help(self):
        for command in (["setup"], ["versions"], ["find"], ["failures"], ["restore"], ["repository"], ["check"],
                        ["settings"], ["recover"], ["key", "export"], ["key", "import"], ["key", "sheet"],
                        ["key", "verify"], ["key", "passphrase"]):
            self.assertIn("Usage: keldanectl " + " ".join(command), self.ctl(*command, "--help"))

    def test_the_shells_complete_them(self):
        script = self.file("completion", self.ctl("completion", "bash"))

        def complete(*words):
            probe = (f"source '{script}'; compopt() {{ echo files; }}; COMP_WORDS=({' '.join(map(repr, words))}); "
                     f"COMP_CWORD={len(words) - 1}; _keldanectl; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
            return subprocess.run(["bash", "-c", probe], capture_output=True, check=True, text=True).stdout.split()
        self.assertEqual(complete("keldanectl", "key", "ex"), ["export"])
        self.assertEqual(complete("keldanectl", "key", "export", "a"), ["files"])
        self.assertEqual(complete("keldanectl", "restore", "/a", "--re"), ["files", "--replace"])
        self.assertEqual(complete("keldanectl", "check", "--d"), ["--data", "--drill"])


if __name__ == "__main__":
    unittest.main()
