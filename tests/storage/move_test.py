"""Another key and another place for what is stored, and the backup as it was at a time."""

import datetime
import json
import os
import shutil
import socket
import subprocess
import threading
import unittest

from storage_harness import BACKED_UP, DELETED, StorageCase, read, write_private


def utc(moment):
    return moment.replace(tzinfo=datetime.timezone.utc).timestamp()


class Past(StorageCase):
    def test_a_folder_as_it_was(self):
        one = self.computer().start()
        path, gone = one.write("d/a.txt", "first"), one.write("d/deep/er/gone.txt", "x")
        one.select()
        one.becomes(path, BACKED_UP)
        one.becomes(gone, BACKED_UP)
        one.quiet()
        then = one.owner("backups:")["dates"][-1] + datetime.timedelta(milliseconds=1)
        one.write("d/a.txt", "second, longer")
        new = one.write("d/new.txt", "new")
        os.unlink(gone)
        one.settle()
        one.becomes(new, BACKED_UP)
        one.becomes(gone, DELETED)
        dates = one.owner("backups:")["dates"]
        self.assertGreater(len(dates), 1)
        self.assertEqual(dates, sorted(dates))
        folder = os.path.dirname(path)
        earlier = one.owner("storedFolder:", path=folder, before=then)["children"]
        self.assertEqual([(node["fileName"], node["isDirectory"]) for node in earlier], [("a.txt", False), ("deep", True)])
        self.assertEqual(earlier[0]["size"], 5)
        self.assertLess(utc(earlier[0]["backupDate"]), utc(then))
        deeper = one.owner("storedFolder:", path=os.path.dirname(gone), before=then)["children"]
        self.assertEqual([(node["fileName"], node["state"]) for node in deeper], [("gone.txt", DELETED)])
        later = one.owner("storedFolder:", path=folder, before=datetime.datetime(2100, 1, 1))["children"]
        self.assertEqual([(node["fileName"], node.get("size")) for node in later], [("a.txt", 14), ("new.txt", 3)])
        before = one.owner("storedFolder:", path=folder, before=datetime.datetime(2001, 1, 1))["children"]
        self.assertEqual(before, [])

    def test_what_a_pattern_would_leave_out(self):
        one = self.computer().start()
        kept = one.write("images/own.iso", "x" * 10)
        for name in ("a.iso", "deep/b.iso", "cache/c.txt", "d.txt"):
            one.write(name, "x" * 100)
        one.select()
        one.select(kept)
        one.quiet()
        answer = one.owner("previewPattern:", pattern="*.iso", most=1)
        self.assertEqual((answer["count"], answer["bytes"]), (2, 200))  # a rule for a file outranks the list
        self.assertEqual(answer["entries"], [os.path.join(one.files, "a.iso")])
        answer = one.owner("previewPattern:", pattern="cache/")
        self.assertEqual(answer["entries"], [os.path.join(one.files, "cache/c.txt")])
        self.assertEqual(one.owner("previewPattern:", pattern="*.none")["count"], 0)


class Key(StorageCase):
    def opens(self, one, key):
        path = os.path.join(one.home, "some-key")
        write_private(path, key)
        return one.restic("--password-file", path, "cat", "config", check=False) != ""

    def test_a_new_key_takes_the_place_of_the_former(self):
        one = self.computer().start()
        path = one.write("a.txt", "kept")
        one.select()
        one.becomes(path, BACKED_UP)
        one.quiet()
        former = read(one.key_file).decode()
        self.assertEqual(one.control("key", "change"), "A new key opens the repository, and the former one no longer does. "
                         "Make new copies of it.\n")
        key = read(one.key_file).decode()
        self.assertNotEqual(key, former)
        self.assertEqual(one.owner("exportKey:")["key"], key)
        self.assertTrue(self.opens(one, key))
        self.assertFalse(self.opens(one, former))
        self.assertFalse(os.path.exists(os.path.join(one.data, "key-change")))
        self.assertEqual(one.stored(path, one.versions(path)[0]), b"kept")
        self.assertEqual(one.owner("repository:", probe=True)["health"], "ready")

    def test_a_change_that_was_cut_short_is_ended(self):
        for cut in ("add", "remove"):
            with self.subTest(cut=cut):
                one = self.computer(cut).start()
                path = one.write("a.txt", "kept")
                one.select()
                one.becomes(path, BACKED_UP)
                one.quiet()
                former = read(one.key_file).decode()
                # The power fails when the storage program has added, or is about to remove.
                wait = f'"{shutil.which("restic")}" "$@"; touch "{one.home}/cut"; sleep 60' if cut == "add" \
                    else f'touch "{one.home}/cut"; sleep 60'
                one.tool("restic", f'#!/bin/sh\ncase "$*" in *"key {cut}"*) {wait};; esac\n'
                                   f'exec "{shutil.which("restic")}" "$@"\n')
                threading.Thread(target=lambda: self.attempt(one), daemon=True).start()
                one.eventually(lambda: os.path.exists(os.path.join(one.home, "cut")), "the cut")
                one.kill()
                one.tool("restic", None)
                one.start()
                one.stands("ready")
                one.eventually(lambda: not os.path.exists(os.path.join(one.data, "key-change")), "the end of the change")
                key = read(one.key_file).decode()
                self.assertTrue(self.opens(one, key))
                self.assertNotEqual(key, former)
                self.assertFalse(self.opens(one, former))

    @staticmethod
    def attempt(one):
        try:
            one.owner("changeKey:")
        except BaseException:  # the daemon dies meanwhile
            pass


class Move(StorageCase):
    def stored(self):
        one = self.computer().start()
        path = one.write("a.txt", "first")
        one.select()
        one.becomes(path, BACKED_UP)
        one.write("a.txt", "second")
        one.settle()
        one.becomes(path, BACKED_UP)
        one.quiet()
        return one, path

    def test_old_versions_come_along_and_the_former_place_stays(self):
        one, path = self.stored()
        former, versions = one.repository, one.versions(path)
        before = self.content(former)
        target = os.path.join(one.home, "elsewhere", "repository")
        one.owner("moveRepository:", location=target)
        self.assertEqual(one.owner("moveReport:")["status"], "done")
        self.assertEqual(one.repository, target)
        self.assertEqual(one.versions(path), versions, "without a moment in which they are not known")
        one.stands("ready")
        self.assertEqual(one.versions(path), versions)
        self.assertNotIn("no longer in the repository", one.log())
        second, first = versions
        self.assertEqual(one.stored(path, first), b"first")
        self.assertEqual(one.stored(path, second), b"second")
        self.assertEqual(self.content(former), before)
        one.write("a.txt", "third")
        one.settle()
        one.becomes(path, BACKED_UP)
        self.assertEqual(len(one.versions(path)), 3)
        self.assertEqual(self.content(former), before)
        self.assertIn("kept there already", one.owner("moveRepository:", location=target)["error"])

    @staticmethod
    def content(folder):
        return sorted(os.path.join(where, name) for where, _, names in os.walk(folder) for name in names)

    @unittest.skipUnless(shutil.which("rclone"), "rclone is not installed")
    def test_it_moves_to_a_server(self):
        one, path = self.stored()
        former, versions = one.repository, one.versions(path)
        before = self.content(former)
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            port = listener.getsockname()[1]
        served = os.path.join(one.home, "served")
        server = subprocess.Popen(["rclone", "serve", "restic", "--config", "/dev/null", "--addr", f"127.0.0.1:{port}",
                                   "--user", "keeper", "--pass", "secretword", served],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)

        def answers():
            with socket.socket() as client:
                return client.connect_ex(("127.0.0.1", port)) == 0

        one.eventually(answers, "a server")
        one.owner("moveRepository:", location=f"rest:http://keeper:secretword@127.0.0.1:{port}/")
        report = one.owner("moveReport:")
        self.assertEqual((report["status"], report["message"]), ("done", ""))
        self.assertNotIn("secretword", report["location"])
        self.assertGreaterEqual(report["done"], 2)
        self.assertEqual(one.versions(path), versions)
        one.stands("ready")
        self.assertTrue(os.path.exists(os.path.join(served, "config")))
        self.assertEqual(self.content(former), before)

    def test_one_that_was_cancelled_changes_nothing_and_can_be_begun_again(self):
        one, path = self.stored()
        former, target = one.repository, os.path.join(one.home, "elsewhere")
        restic = shutil.which("restic")
        one.tool("restic", f'#!/bin/sh\ncase "$*" in *" copy "*) touch "{one.home}/copying"; sleep 60;; esac\n'
                           f'exec "{restic}" "$@"\n')
        answers = []
        thread = threading.Thread(target=lambda: answers.append(one.owner("moveRepository:", location=target)))
        thread.start()
        one.eventually(lambda: os.path.exists(os.path.join(one.home, "copying")), "a copy")
        self.assertEqual(one.owner("moveReport:")["status"], "copying")
        self.assertIn("being moved", one.owner("changeKey:")["error"])
        one.owner("cancelMove:")
        thread.join(60)
        self.assertIn("error", answers[0])
        self.assertEqual(one.owner("moveReport:")["status"], "cancelled")
        self.assertEqual(one.repository, former)
        one.tool("restic", None)
        one.control("repository", "move", target)
        self.assertEqual(one.repository, target)
        self.assertEqual(len(one.versions(path)), 2)

    def test_another_backup_at_the_place_is_not_touched(self):
        one, _ = self.stored()
        other = self.computer("other").start()
        other.stands("ready")
        write_private(os.path.join(other.home, "theirs"), "another key")
        other.restic("key", "add", "--new-password-file", os.path.join(other.home, "theirs"))
        own = json.loads(other.restic("key", "list", "--json"))
        current = next(key["id"] for key in own if key["current"])
        other.restic("--password-file", os.path.join(other.home, "theirs"), "key", "remove", current)
        before = self.content(other.repository)
        former = one.repository
        self.assertIn("error", one.owner("moveRepository:", location=other.repository))
        self.assertEqual(one.repository, former)
        self.assertEqual(self.content(other.repository), before)

    def test_what_cannot_be_copied_is_refused_in_plain_words(self):
        one, _ = self.stored()
        former = one.repository
        write_private(os.path.join(one.data, "environment"), "AWS_ACCESS_KEY_ID=mine\nAWS_SECRET_ACCESS_KEY=secretword\n")
        answer = one.owner("moveRepository:", location=os.path.join(one.home, "elsewhere"),
                           environment={"AWS_ACCESS_KEY_ID": "theirs", "AWS_SECRET_ACCESS_KEY": "otherword"})
        self.assertIn("Both places need AWS_ACCESS_KEY_ID", answer["error"])
        self.assertNotIn("word", answer["error"].replace("words", ""))
        self.assertEqual(one.repository, former)
        self.assertEqual(one.owner("moveReport:")["status"], "failed")


if __name__ == "__main__":
    unittest.main()
