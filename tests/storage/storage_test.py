"""A file is stored when restic alone can restore it: versions, numbers, lost catalogues, several computers, secrets."""

import json
import os
import stat
import subprocess
import threading
import time
import unittest

from storage_harness import (BACKED_UP, CHANGED, DELETED, NEW, RESTIC, STORING, UNSEEN, WAITING, StorageCase,
                             command_line, read, write_private)


class Versions(StorageCase):
    def test_two_versions_of_a_deleted_file_come_back(self):
        one = self.computer().start()
        path, other = one.write("d/a.txt", "first"), one.write("d/b.txt", "other")
        one.select()
        one.becomes(path, BACKED_UP)
        one.write("d/a.txt", b"second\0\xff")
        self.assertEqual(one.status(path), CHANGED)
        one.settle()
        one.becomes(path, BACKED_UP)
        os.unlink(path)
        one.settle()
        one.becomes(path, DELETED)
        second, first = one.versions(path)
        self.assertGreater(second, first)
        self.assertEqual(one.node(path)["version"], second)
        self.assertEqual(one.stored(path, first), b"first")
        self.assertEqual(one.stored(path, second), b"second\0\xff")
        self.assertEqual([len(one.versions(other)), one.status(other)], [1, BACKED_UP])
        node = one.node(path)
        self.assertEqual([version["size"] for version in node["versions"]], [8, 5])
        self.assertEqual(node["backupDate"], node["versions"][0]["backupDate"])

    def test_a_restore_brings_each_version_back(self):
        one = self.computer().start()
        path = one.write("a.txt", "first")
        one.select()
        one.becomes(path, BACKED_UP)
        one.write("a.txt", "second")
        one.settle()
        os.unlink(path)
        second, first = one.versions(path)
        answer = one.owner("restore:", items=[{"path": path, "version": first}])
        if answer.get("error") == "It did not work.":
            self.skipTest("this daemon cannot restore")
        target = os.path.join(one.home, "target")
        os.mkdir(target)
        one.control("restore", path, "--version", str(first), "--to", target)
        one.control("restore", path, "--version", str(second), "--replace")
        self.assertEqual(read(os.path.join(target, "a.txt")), b"first")
        self.assertEqual(read(path), b"second")

    def test_links_odd_names_and_empty_files(self):
        one = self.computer().start()
        names = ["*?[x]\\", " leading", "new\nline", "日本語", "empty", "-dash", "#comment", "$HOME"]
        paths = [one.write("odd/" + name, "" if name == "empty" else name) for name in names]
        link = os.path.join(one.files, "odd", "link")
        os.symlink("nowhere", link)
        os.link(paths[0], os.path.join(one.files, "odd", "hard"))
        one.select()
        one.quiet()
        for path, name in zip(paths, names):
            self.assertEqual(one.status(path), BACKED_UP, path)
            self.assertEqual(one.stored(path, one.versions(path)[0]), b"" if name == "empty" else name.encode())
        self.assertEqual(one.status(link), BACKED_UP)

    def test_backed_up_is_said_of_what_a_snapshot_has(self):
        one = self.computer()
        path = os.path.join(one.files, "a")
        # This restic takes some time before and after its work.
        one.tool("restic", f'#!/bin/sh\ncase "$*" in *backup*) sleep 0.3; {RESTIC} "$@"; end=$?; sleep 0.3; exit $end;;\n'
                           f'*) exec {RESTIC} "$@";; esac\n')
        one.write("a", "0")
        one.start()
        one.select()
        for round_ in range(4):
            content = f"content {round_}"
            if round_ > 0:
                one.write("a", content)
                self.assertNotEqual(one.status(path), BACKED_UP, "it was changed just now")
                one.tell("setPriorityBackup:", path)
            seen = set()
            end = time.monotonic() + 60
            while True:
                count = one.state()["backedUpFileCount"]  # asked first, because the file may be stored in between
                if (status := one.status(path)) == BACKED_UP:
                    break
                seen.add(STORING if status.startswith(STORING) else status)
                self.assertLess(time.monotonic(), end, f"round {round_}: {seen} {one.state()}\n{one.log()}")
                self.assertLessEqual(count, min(round_, 1))
                time.sleep(0.005)  # without a pause, the questions would leave the storage program no processor time
            version = one.node(path)["version"]
            self.assertEqual(one.stored(path, version), read(path))
            self.assertLessEqual(seen, {NEW, CHANGED, UNSEEN, WAITING, STORING})
            self.assertTrue(seen & {WAITING, STORING}, seen)


class Lives(StorageCase):
    def everything(self, computer):
        """Everything that clients can see of the stored files."""
        nodes = {node["path"]: computer.node(node["path"]) for node in computer.walk()}
        totals = computer.state()
        return nodes, computer.ask("excludedFiles:", computer.files), \
            [computer.ask("getFileTypeToggle:", kind, returns="I") for kind in (".o", ".txt")], \
            totals["backedUpFileCount"], totals["backedupFileSize"], totals["quotaMB"]

    def history(self):
        one = self.computer().start()
        for name in ("a", "b", "d/c", "d/e/f", "gone", "left/out", "x.o"):
            one.write(name, "first " + name)
        one.tell("setFileTypeToggle:toggle:", ".o", ("I", 7))
        one.ask("excludeFileFromBackup:", os.path.join(one.files, "left"), returns="I")
        one.owner("settings:", quotaMB=5000, keepDeletedDays=17)
        one.settle()
        one.replace("a", "second")
        one.replace("d/c", "second of c")
        os.unlink(os.path.join(one.files, "gone"))
        one.settle()
        one.replace("a", "third")
        one.tell("setPriorityBackup:", os.path.join(one.files, "a"))
        one.becomes(os.path.join(one.files, "a"), BACKED_UP)
        one.settle()
        return one

    def test_a_second_life_knows_all(self):
        one = self.history()
        before = self.everything(one)
        self.assertEqual(len(one.versions(os.path.join(one.files, "a"))), 3)
        self.assertEqual(one.terminate(), 0)
        one.start()
        self.assertEqual(self.everything(one), before)
        one.settle()
        one.kill()
        one.start()
        one.settle()
        self.assertEqual(self.everything(one), before)

    def test_a_lost_catalogue_costs_only_time(self):
        one = self.history()
        before = self.everything(one)
        highest = max(one.snapshots())
        one.terminate()
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(one.store + suffix):
                os.unlink(one.store + suffix)
        one.start()
        one.eventually(lambda: one.has_catalogue(highest) and one.is_quiet(), "a catalogue")
        self.assertEqual(self.everything(one), before)
        self.assertEqual(one.owner("settings:")["keepDeletedDays"], 17)
        path = one.write("new", "new")
        one.settle()
        self.assertEqual(one.versions(path), [highest + 1], "numbers go on and are never used again")

    def test_a_snapshot_that_nobody_was_told_of_is_found(self):
        one = self.history()
        path = os.path.join(one.files, "b")
        one.terminate()
        store = {suffix: read(one.store + suffix) for suffix in ("", "-wal") if os.path.exists(one.store + suffix)}
        one.start()
        one.write("b", "stored, and then forgotten")
        one.settle()
        versions = one.versions(path)
        one.kill()
        for suffix in ("", "-wal", "-shm"):  # yesterday's state of the disk is put back
            if os.path.exists(one.store + suffix):
                os.unlink(one.store + suffix)
        for suffix, content in store.items():
            with open(one.store + suffix, "wb") as stream:
                stream.write(content)
        one.start()
        one.settle()
        self.assertEqual(one.versions(path), versions)
        self.assertEqual(one.status(path), BACKED_UP)
        fresh = one.write("fresh", "fresh")
        one.settle()
        self.assertGreater(one.versions(fresh)[0], versions[0])


class Computers(StorageCase):
    def test_two_computers_share_a_repository(self):
        one = self.computer("one", host="alpha", number=11).start()
        two = self.computer("two", repository=one.repository, host="beta", number=22).start()
        paths = [each.write("same/name", f"of {each.name}") for each in (one, two)]
        for each in (one, two):
            each.select()
        for each, path in zip((one, two), paths):
            each.becomes(path, BACKED_UP)
            each.write("same/name", f"second of {each.name}")
            each.settle()
            each.becomes(path, BACKED_UP)
        for each, path, other in ((one, paths[0], paths[1]), (two, paths[1], paths[0])):
            self.assertNotIn("version", each.node(other))
            self.assertEqual({snapshot["hostname"] for snapshot in each.snapshots().values()},
                             {"alpha" if each is one else "beta"})
            second, first = each.versions(path)
            self.assertEqual(each.stored(path, first), f"of {each.name}".encode())
            self.assertEqual(each.stored(path, second), f"second of {each.name}".encode())
        # A new catalogue holds the computer's own snapshots only. Snapshots that one computer has forgotten stay for the
        # other.
        before = two.snapshots()
        two.terminate()
        os.unlink(two.store)
        two.start()
        two.eventually(lambda: two.has_catalogue(len(before)), "a catalogue")
        self.assertEqual(len(two.versions(paths[1])), 2)
        self.assertEqual([node["path"] for node in two.walk()], [paths[1]])
        self.assertEqual(two.snapshots(), before)
        self.assertEqual(len(one.versions(paths[0])), 2)

    def test_each_forgets_its_own_alone(self):
        one = self.computer("one", host="alpha", number=11)
        two = self.computer("two", repository=one.repository, host="beta", number=22)
        one.set_clock(0)
        for each in (one, two):
            each.start()
            for content in ("first", "second", "third", "fourth"):
                path = each.write("a", content)
                each.settle()
        self.assertEqual(len(one.versions(os.path.join(one.files, "a"))), 4)
        before = two.snapshots()
        began = time.monotonic()

        def has_forgotten():
            # The upkeep first notes what is due and does it a day later.
            one.set_clock(int(40 + (time.monotonic() - began) // 5 * 2) * 86400)
            time.sleep(0.2)
            return len(one.snapshots()) < 4
        one.eventually(has_forgotten, "the forgetting of what is old")
        path = os.path.join(one.files, "a")
        one.eventually(lambda: len(one.versions(path)) < 4, "the news of it")
        self.assertEqual(one.status(path), BACKED_UP)
        newest = one.snapshots()[max(one.snapshots())]["id"]
        self.assertEqual(one.restic("dump", newest, path, binary=True), b"fourth")
        self.assertEqual(two.snapshots(), before)
        self.assertEqual(len(two.versions(os.path.join(two.files, "a"))), 4)


class Secrets(StorageCase):
    def watch(self):
        """Samples all command lines of the machine until it is told to end."""
        seen, stopping = set(), threading.Event()

        def sample():
            while not stopping.is_set():
                for name in os.listdir("/proc"):
                    if name.isdigit() and int(name) != os.getpid():
                        seen.add("\0".join(command_line(int(name))))

        thread = threading.Thread(target=sample)
        thread.start()

        def end():
            stopping.set()
            thread.join()
            return seen
        self.addCleanup(stopping.set)
        return end

    def private_files(self, computer):
        for name in ("key", "repository.json", "environment"):
            path = os.path.join(computer.data, name)
            if os.path.exists(path):
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600, path)
        self.assertEqual(stat.S_IMODE(os.stat(computer.store).st_mode), 0o600)

    def test_a_first_start_makes_key_and_repository_and_tells_nobody(self):
        one = self.computer(repository=None)
        # When the repository is made, the key is there and only its owner can read it.
        one.tool("restic", f'#!/bin/sh\ncase "$*" in *" init"*) stat -c %a-%s {one.data}/key >{one.home}/seen;;\n'
                           f'*" backup "*) sleep 0.5;; esac\nexec {RESTIC} "$@"\n')
        end = self.watch()
        one.start()
        listener = one.listen("setAlertHandler", "setStateHandler")
        path = one.write("a", "content")
        one.select()
        one.becomes(path, BACKED_UP)
        command_lines = end()
        self.assertEqual(read(os.path.join(one.home, "seen")), b"600-52\n")
        key = read(one.key_file).decode()
        self.assertRegex(key, "^[A-Z2-7]{52}$")
        self.private_files(one)
        self.assertEqual(one.stored(path, one.versions(path)[0]), b"content")
        self.assertTrue(any("backup" in line and "--password-file" in line for line in command_lines))
        shown = [one.log(), json.dumps(one.state(), default=str), json.dumps(one.repository_page(probe=True), default=str),
                 json.dumps(listener.calls, default=str), one.control("repository", "--json"), *command_lines]
        self.assertFalse([text for text in shown if key in text])
        self.assertEqual(one.owner("exportKey:")["key"], key)

    def test_the_password_of_a_server_is_told_nobody(self):
        one = self.computer().start()
        listener = one.listen("setAlertHandler", "setStateHandler")
        path = one.write("a", "content")
        one.settle()
        password = "p4ssw0rd-that-nobody-sees"
        location = os.path.join(one.home, "location")
        write_private(location, f"rest:http://user:{password}@127.0.0.1:1/store/\n")
        end = self.watch()
        answer = one.control("setup", "--location-file", location, "--adopt", "--key", one.key_file, status=1)
        # The server disappears while it is in use.
        one.terminate()
        one.configure(location=f"rest:http://user:{password}@127.0.0.1:1/store/")
        write_private(os.path.join(one.data, "environment"), f"RESTIC_REST_PASSWORD={password}\n")
        one.start()
        listener = one.listen("setAlertHandler", "setStateHandler")
        one.write("a", "changed")
        one.select()
        one.eventually(lambda: one.engines(), "a run of restic")
        page = one.owner("repository:")
        shown = [answer, one.log(), json.dumps(one.state(), default=str), json.dumps(page, default=str),
                 json.dumps(listener.calls, default=str), one.control("repository"), one.control("status"), *end()]
        self.assertFalse([text for text in shown if password in text])
        self.assertIn("127.0.0.1", page["location"])
        self.assertEqual(one.status(path), WAITING)
        self.private_files(one)
        self.assertEqual(one.terminate(), 0)


if __name__ == "__main__":
    unittest.main()
