#!/usr/bin/env python3
"""Fault injection end to end: runs the tool under strace, failing, killing
or interrupting it at each file-related system call it makes, one call per
run, also with links and files planted where its working files go. After
every run it checks that no user is left without either their original files
or the complete converted ones, and that the exit status and the messages
tell the truth:

- an injected error in a call the promise depends on (a read, a write, a
  sync, a reservation, a cut, the close of a written file) never ends in
  exit 0, unless the run's own trace shows the one way that failure is made
  good (a kernel copy done again by reads and writes, a refused reservation
  with room shown, the folder sync after a working file's removal, the
  close of a working file whose input is synced);
- after a kill, the same command again ends with exactly the files of an
  uninterrupted run, with exit 0 and the plain output or the lines that say
  what it finished; beside another scenario, a run on that one in between
  refuses and names the scenario the working file holds, or converts;
- a Ctrl+C ends the run by the signal, before the first replace with the
  files as they were, after it with the files converted.

A trace check shows, for clean runs, the order of the calls: every working
file and backup is synced with its folder before a user file is written,
each user file's room is reserved (or the working file cloned into it)
before it is written, a user file is synced before its working file is
removed, and a working file is closed (its lock given up) only once its
name is gone. Then several runs at once in one folder (with the folder's
lock, with every lock switched off, and in a folder whose lock cannot be
taken, as an unprivileged user), on FIFOs, with a closed output and under a
file-size limit, started with Ctrl+C ignored, and sent Ctrl+C while its
output waits for a reader.

    run_faults.py BRENNICK MKSCENARIO [BRENNICK_SWITCHES]

BRENNICK_SWITCHES is the test build of the tool that reads
BRENNICK_TEST_NO_LOCKS; without it the runs without locks are skipped.
Exits 77 (skipped) when strace is missing or cannot trace here. Under
BRENNICK_REQUIRE_ALL_TESTS=1 every skip is a failure.
"""
import concurrent.futures
import fcntl
import itertools
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from folder_files import read, snapshot  # noqa: E402  pylint: disable=wrong-import-position

SKIPPED = 77
REQUIRE_ALL = os.environ.get("BRENNICK_REQUIRE_ALL_TESTS", "") not in ("", "0")

# The calls through which the tool reads, writes, copies, truncates, syncs,
# closes, creates, removes and looks up files, and changes directory, with
# the error each is failed with. Which of them a run makes, and how often, is
# taken from a trace of that run.
FILE_CALLS = {
    "openat": "ENOSPC", "open": "ENOSPC", "creat": "ENOSPC",
    "read": "EIO", "pread64": "EIO", "readv": "EIO", "preadv": "EIO",
    "write": "ENOSPC", "pwrite64": "ENOSPC", "writev": "ENOSPC", "pwritev": "ENOSPC",
    "copy_file_range": "ENOSPC", "sendfile": "ENOSPC", "splice": "ENOSPC",
    "ftruncate": "ENOSPC", "truncate": "ENOSPC", "fallocate": "ENOSPC",
    "lseek": "EIO", "fsync": "EIO", "fdatasync": "EIO", "sync_file_range": "EIO",
    "close": "EIO", "unlink": "EIO", "unlinkat": "EIO",
    "rename": "EIO", "renameat": "EIO", "renameat2": "EIO",
    "fstat": "EIO", "newfstatat": "EIO", "stat": "EIO", "lstat": "EIO", "statx": "EIO",
    "chdir": "EIO", "flock": "EIO", "getdents64": "EIO", "fchmod": "EPERM", "fcntl": "EIO",
}

# The calls whose failure the promise depends on: a run whose call of one of
# them failed must not end in exit 0, unless its trace shows the way that
# failure is made good. The close of a written file counts too.
PROMISE_CALLS = {
    "read", "pread64", "readv", "preadv", "write", "pwrite64", "writev", "pwritev",
    "copy_file_range", "sendfile", "splice", "ftruncate", "truncate", "fallocate",
    "fsync", "fdatasync", "sync_file_range",
}
# Calls that change a file's bytes or size, and which of their descriptors
# is the file changed.
WRITE_TARGET = {
    "write": 0, "pwrite64": 0, "writev": 0, "pwritev": 0, "ftruncate": 0, "fallocate": 0,
    "copy_file_range": 1, "sendfile": 0, "splice": 1,
}
SYNC_CALLS = ("fsync", "fdatasync")

BANNER = ("Brennick V1.0\n"
          "Converts Ixol scenarios from format version 44 to version 40\n")


def head(scenario):
    return BANNER + "Ixol Scenario File: %s\n" % scenario


HEAD = head("war1.scn")
WAITING = "Waiting for another run in this folder to finish\n"
TERMINATED = "Conversion Terminated\n"
FINISHED_CONVERSION = "Finished the conversion of %s that an earlier run began\n"
FINISHED_REWRITE = "Finished the rewrite of labels.txt that an earlier run began\n"
LIST_LEFT = "labels.txt is already converted and is left as it is\n"
NOT_A_SCENARIO = "Error converting %s SCN file\nprobably file is not an Ixol scenario\n"
ALREADY_CONVERTED = NOT_A_SCENARIO + "%s is already in format version 40\n"
LEFT_OF_OTHER = ("Error! out.scn holds the conversion of %s from a run that was cut off; run "
                 "the tool on %s to finish it\n")
INTERRUPTED = "Conversion interrupted; %s is left as it is\n"
UNABLE_TO_REWRITE = "Error! Unable to rewrite labels.txt file\n"

LABELS = (b"Ixol labels\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nfirst\r\n"
          b"Rename Default Values\r\nbehind\r\n")
SCENARIO, WORKING, LIST, LIST_WORKING = "war1.scn", "out.scn", "labels.txt", "outlabels2.txt"
BACKUP = ".v44"
# User file and its working file.
PAIRS = ((SCENARIO, WORKING), (LIST, LIST_WORKING))
OURS = {SCENARIO, WORKING, LIST, LIST_WORKING, SCENARIO + BACKUP, LIST + BACKUP}
ANY = object()  # a file that must be there, whatever it holds

ROLE_FOLDER = "<folder>"


def differing(a, b):
    return sorted(name for name in set(a) | set(b) if a.get(name) != b.get(name))


def make_folder(maps, scenario, plants=(), beside=None):
    """The scenario maps/war1.scn and its label list, the files `beside`
    (name: bytes), and what `plants` adds: ("file", name, bytes), ("symlink",
    name, target), ("hardlink", name, existing) or ("fifo", name, None), each
    replacing what was there."""
    os.makedirs(maps)
    with open(os.path.join(maps, SCENARIO), "wb") as f:
        f.write(scenario)
    with open(os.path.join(maps, LIST), "wb") as f:
        f.write(LABELS)
    for name, data in (beside or {}).items():
        with open(os.path.join(maps, name), "wb") as f:
            f.write(data)
    for kind, name, what in plants:
        path = os.path.join(maps, name)
        if os.path.lexists(path):
            os.unlink(path)
        if kind == "file":
            with open(path, "wb") as f:
                f.write(what)
        elif kind == "symlink":
            os.symlink(what, path)
        elif kind == "hardlink":
            os.link(os.path.join(maps, what), path)
        else:
            os.mkfifo(path)


# ---------------------------------------------------------------------------
# Traces: `strace -f -y` output, one call per line, with every descriptor
# shown with the path it stands for.

CALL_LINE = re.compile(r"^(?:\d+\s+)?([a-z_][a-z0-9_]*)\((.*)\)\s+=\s+(-?\d+|\?|0x[0-9a-f]+)"
                       r"(<[^>]*>)?(.*)$")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"(?:\.\.\.)?')
DESCRIPTOR = re.compile(r"(?<![\w<])(\d+)<([^<>]*(?:<[^<>]*>[^<>]*)*)>")


class Call:
    """One call of a trace: its name, which call of that name it is (k, from
    the start of the process), the paths of its descriptors in order, its
    first string argument, its result and whether strace injected it."""

    def __init__(self, name, k, fds, numbers, handles, string, result, error, injected, text):
        self.name, self.k, self.fds, self.handles = name, k, fds, handles
        self.numbers = numbers
        self.string, self.result, self.error, self.injected = string, result, error, injected
        self.text = text

    def written(self):
        """The path this call changes the bytes or size of, if it does."""
        at = WRITE_TARGET.get(self.name)
        if at is None or self.error or at >= len(self.fds):
            return None
        return self.fds[at]

    def __repr__(self):
        return "%s #%d %s" % (self.name, self.k, self.text[:120])


def parse_trace(path):
    """The calls of a trace, in order. Each descriptor argument is also
    given as a handle number: one per open, so that two opens of one path
    (the input read, and written) stay apart."""
    calls = []
    counts = {}
    handle_of = {}
    next_handle = itertools.count(1)
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            match = CALL_LINE.match(line.rstrip("\n"))
            if not match:
                continue
            name, arguments, result, opened, rest = match.groups()
            counts[name] = counts.get(name, 0) + 1
            strings = STRING.findall(arguments)
            string = strings[0] if strings else None
            bare = STRING.sub('""', arguments)
            fds, numbers, handles = [], [], []
            for number, fd_path in DESCRIPTOR.findall(bare):
                fds.append(fd_path.replace(" (deleted)", ""))
                numbers.append(int(number))
                handles.append(handle_of.get(int(number)))
            value = int(result) if re.fullmatch(r"-?\d+", result) else None
            error = None
            if value is not None and value < 0:
                found = re.match(r"\s+([A-Z][A-Z0-9]+)", rest)
                error = found.group(1) if found else "?"
            injected = "(INJECTED)" in rest
            calls.append(Call(name, counts[name], fds, numbers, handles, string, value, error,
                              injected, line.rstrip("\n")))
            # A close frees the descriptor even when it fails, unless strace
            # kept the call from being made at all.
            if name == "close" and numbers and not injected:
                handle_of.pop(numbers[0], None)
            if opened and value is not None and value >= 0:
                handle_of[value] = next(next_handle)
    return calls


def role(path, folder):
    """What a descriptor's path is to the run: the folder, or a file of it
    by its name."""
    if path == folder:
        return ROLE_FOLDER
    return os.path.basename(path)


def shape(call, folder):
    """A call as any run in a folder like this one makes it: its name and
    what its descriptors are, without the numbers of pipes and folders."""
    kinds = []
    for path in call.fds:
        if path == folder:
            kinds.append(ROLE_FOLDER)
        elif folder and path == os.path.dirname(folder):
            kinds.append("<start>")
        elif not path.startswith("/"):
            kinds.append(path.split(":")[0])
        else:
            kinds.append(os.path.basename(path))
    return call.name, kinds


def user_folder(calls):
    """The scenario's folder, as the trace names it."""
    for call in calls:
        for path in call.fds:
            if os.path.basename(path) == SCENARIO:
                return os.path.dirname(path)
    return None


def is_reservation(call):
    """Whether the call sets room aside in the file of its first descriptor,
    or makes it share the blocks of another file (a clone, which needs no
    room)."""
    return bool(call.fds) and (call.name == "fallocate" or
                               (call.name == "ioctl" and "CLONE_RANGE" in call.text))


def check_trace(calls, users):
    """The order of a clean run's calls: `users` maps each user file the
    run rewrites to its working file and its backup (or None). Every
    working file and backup is written before any user file, and synced,
    with its folder, between its last write and the first write to a user
    file; every user file has its room reserved (fallocate, whatever it
    answers) or the working file cloned into it before its first write, and
    is synced between its last write and the removal of its working file,
    whose handle is closed only after that removal. Returns the problems
    found."""
    problems = []
    folder = user_folder(calls)
    writes, syncs, created, removed, folder_syncs = {}, {}, {}, {}, []
    reserved, writers, closes = {}, {}, {}
    for at, call in enumerate(calls):
        if is_reservation(call):
            reserved.setdefault(role(call.fds[0], folder), at)
        if call.name == "close" and call.handles and not call.injected:
            closes.setdefault(call.handles[0], at)
        if call.error:
            continue
        target = call.written()
        if target is not None:
            writes.setdefault(role(target, folder), []).append(at)
            writers.setdefault(role(target, folder), call.handles[WRITE_TARGET[call.name]])
        if call.name in SYNC_CALLS and call.fds:
            synced = role(call.fds[0], folder)
            if synced == ROLE_FOLDER:
                folder_syncs.append(at)
            else:
                syncs.setdefault(synced, []).append(at)
        if call.name in ("openat", "open", "creat") and "O_CREAT" in call.text and call.string:
            created.setdefault(os.path.basename(call.string), at)
        if call.name in ("unlink", "unlinkat") and call.string:
            removed.setdefault(os.path.basename(call.string), []).append(at)
    unwritten = [user for user in users if user not in writes]
    if unwritten:
        return ["%s is never written" % ", ".join(unwritten)]
    first_user_write = min(writes[user][0] for user in users)
    for user, (working, backup) in sorted(users.items()):
        for copy in (working, backup):
            if copy is None:
                continue
            if copy not in created or copy not in writes:
                problems.append("%s is never made and written" % copy)
                continue
            last = writes[copy][-1]
            if last > first_user_write:
                problems.append("%s is written after the first write to a user file" % copy)
            synced = [at for at in syncs.get(copy, ()) if last < at < first_user_write]
            if not synced:
                problems.append("%s is not synced between its last write and the first write "
                                "to a user file" % copy)
            elif not any(synced[0] < at < first_user_write and at > created[copy]
                         for at in folder_syncs):
                problems.append("the folder is not synced between the sync of %s and the first "
                                "write to a user file" % copy)
        if reserved.get(user, len(calls)) > writes[user][0]:
            problems.append("%s is written before its room is reserved" % user)
        last = writes[user][-1]
        if working not in removed:
            problems.append("%s is never removed" % working)
            continue
        removal = removed[working][0]
        writer = writers.get(working)
        if writer is not None and closes.get(writer, len(calls)) < removal:
            problems.append("%s is closed before it is removed" % working)
        if last > removal:
            problems.append("%s is written after %s is removed" % (user, working))
        if not any(last < at < removal for at in syncs.get(user, ())):
            problems.append("%s is not synced between its last write and the removal of %s" %
                            (user, working))
    return problems


def check_trace_check(calls, users):
    """The trace check must see each way a run could break the order:
    taken from a clean trace, each of these changes must be reported."""
    def without(predicate):
        return [call for call in calls if not predicate(call)]

    def moved(predicate, before):
        """The last call of `predicate` moved in front of the first of `before`."""
        index = max(at for at, call in enumerate(calls) if predicate(call))
        rest = calls[:index] + calls[index + 1:]
        target = min(at for at, call in enumerate(rest) if before(call))
        return rest[:target] + [calls[index]] + rest[target:]

    folder = user_folder(calls)

    def is_sync(name):
        return lambda call: (call.name in SYNC_CALLS and call.fds and
                             role(call.fds[0], folder) == name)

    def writes(name):
        return lambda call: call.written() is not None and role(call.written(), folder) == name

    def removes(name):
        return lambda call: call.name in ("unlink", "unlinkat") and call.string == name

    def reserves(name):
        return lambda call: is_reservation(call) and role(call.fds[0], folder) == name

    def closes(name):
        return lambda call: call.name == "close" and call.fds and role(call.fds[0], folder) == name

    changes = [
        ("no sync of out.scn", without(is_sync(WORKING))),
        ("no sync of the folder", without(is_sync(ROLE_FOLDER))),
        ("no sync of war1.scn", without(is_sync(SCENARIO))),
        ("out.scn removed before war1.scn is synced", moved(removes(WORKING), is_sync(SCENARIO))),
        ("no reservation of war1.scn", without(reserves(SCENARIO))),
        ("out.scn closed before it is removed", moved(closes(WORKING), removes(WORKING))),
        ("war1.scn written before outlabels2.txt is complete",
         moved(writes(SCENARIO), writes(LIST_WORKING))),
    ]
    if any(backup for _, backup in users.values()):
        changes.append(("war1.scn written before its backup is synced",
                        moved(writes(SCENARIO), is_sync(SCENARIO + BACKUP))))
    return ["the trace check misses a trace with " + what
            for what, changed in changes if not check_trace(changed, users)]


# ---------------------------------------------------------------------------
# What the messages promise.

def scenario_endings(setup):
    """The messages that end a run before its scenario is converted, each
    with what it changes of the files as they were."""
    converted, was = setup.converted, setup.original.get
    s, backup = SCENARIO, SCENARIO + BACKUP
    damaged = {s: ANY, WORKING: converted[s]}
    if setup.keep:
        damaged[backup] = was(s)
    nothing = {}
    endings = [
        ("Error! Unable to find %s file\n" % s, nothing),
        ("Error! %s cannot be converted: %s is the working file\n" % (s, WORKING), nothing),
        ("Error! Unable to create %s file\n" % WORKING, nothing),
        ("Error! %s belongs to another user; nothing was changed\n" % WORKING, nothing),
        ("Error! out.scn is left from an earlier run and may hold a converted copy; nothing was "
         "changed\nout.scn is a complete version-40 scenario that matches no file here\n",
         nothing),
        ("Error! out.scn is left from an earlier run and may hold a converted copy; nothing was "
         "changed\nout.scn is incomplete\n", nothing),
        ("Error! %s is already there; the original is not converted\n" % backup, nothing),
        ("Error! %s is already there; the original is not converted\n" % (LIST + BACKUP),
         nothing),
        ("Error! Unable to write %s; the original is not converted\n" % backup, nothing),
        (NOT_A_SCENARIO % s, {WORKING: b""}),
        (ALREADY_CONVERTED % (s, s), {WORKING: b""}),
        ("Error! %s is read-only; nothing was changed\n" % s, nothing),
        ("Error! %s has other names (hard links), which the conversion would change too; "
         "nothing was changed\n" % s, nothing),
        ("Error! Unable to read %s file\n" % s, nothing),
        ("Error! Unable to write %s file\n" % WORKING, nothing),
        ("Error! %s changed during the conversion and is left as it is\n" % s, nothing),
        ("Error! Another run took %s; %s is left as it is\n" % (WORKING, s), nothing),
        (INTERRUPTED % s, nothing),
        ("Error! Unable to replace %s; it is left as it was\n" % s, nothing),
        ("Error! Unable to replace %s, which is now damaged; the converted scenario is in %s\n" %
         (s, WORKING), damaged),
    ]
    endings += [(LEFT_OF_OTHER % (name, name), nothing) for name in setup.original
                if name not in OURS]
    return endings


def list_messages(setup):
    """The messages of a run whose scenario is converted, each with what it
    changes of the files of a complete run; and whether it fails the run."""
    converted, was = setup.converted, setup.original.get
    as_was = {LIST: was(LIST), LIST_WORKING: was(LIST_WORKING), LIST + BACKUP: was(LIST + BACKUP)}
    messages = [
        (FINISHED_CONVERSION % SCENARIO, {}),
        ("Error! Unable to delete %s file\n" % WORKING, {WORKING: converted[SCENARIO]}),
        (FINISHED_REWRITE, {}),
        # Already converted: then it is the converted list, and no backup
        # of it is made.
        (LIST_LEFT, {LIST: converted[LIST], LIST + BACKUP: was(LIST + BACKUP)}),
        (UNABLE_TO_REWRITE, as_was),
        ("Error! %s belongs to another user; the label list was not rewritten\n" % LIST_WORKING,
         as_was),
        ("Error! outlabels2.txt is left from an earlier run and may hold a converted copy; "
         "nothing was changed\noutlabels2.txt does not hold the rewrite of labels.txt\n", as_was),
        ("Error! %s is already there; the original is not converted\n" % (LIST + BACKUP), as_was),
        ("Error! Unable to write %s; the original is not converted\n" % (LIST + BACKUP), as_was),
        ("Error! %s is read-only; the label list was not rewritten\n" % LIST, as_was),
        ("Error! %s has other names (hard links), which the rewrite would change too; the label "
         "list was not rewritten\n" % LIST, as_was),
        ("Error! %s changed during the rewrite and is left as it is\n" % LIST, as_was),
        ("Error! Another run took %s; %s is left as it is\n" % (LIST_WORKING, LIST), as_was),
        (INTERRUPTED % LIST, as_was),
        ("Error! Unable to replace %s; it is left as it was\n" % LIST, as_was),
        ("Error! Unable to replace %s, which is now damaged; the rewritten list is in %s\n" %
         (LIST, LIST_WORKING), {LIST: ANY, LIST_WORKING: converted[LIST]}),
        ("Error! Unable to delete %s file\n" % LIST_WORKING, {LIST_WORKING: converted[LIST]}),
    ]
    return messages


def expected_by_messages(setup, output):
    """What the output of a run in a fresh folder promises: the exit status
    and the files (bytes, None: not there, ANY: there), or a problem."""
    if not output.startswith(HEAD):
        return None, None, "output %r" % output
    rest = output[len(HEAD):]
    was = setup.original.get
    expected = {name: was(name) for name in OURS}
    delete_working = "Error! Unable to delete %s file\n" % WORKING
    for message, changes in scenario_endings(setup):
        if rest in (message, message + delete_working):
            expected.update(changes)
            if rest != message:
                expected[WORKING] = ANY  # the failure's working file stays
            return 255, expected, None
    # A scenario phase that went through: what is not said otherwise is done.
    converted = setup.converted
    expected.update({SCENARIO: converted[SCENARIO], WORKING: was(WORKING),
                     LIST: converted[LIST], LIST_WORKING: was(LIST_WORKING)})
    if setup.keep:
        expected[SCENARIO + BACKUP] = was(SCENARIO)
        expected[LIST + BACKUP] = was(LIST)
    status = 0
    list_failed = False
    messages = list_messages(setup)
    while rest != TERMINATED:
        message, changes = next(((m, c) for m, c in messages if rest.startswith(m)), (None, None))
        if message is None:
            return None, None, "an unknown message in %r" % rest
        expected.update(changes)
        if message == "Error! Unable to delete %s file\n" % LIST_WORKING and list_failed:
            expected[LIST_WORKING] = ANY
        list_failed = list_failed or changes.get(LIST) == was(LIST)
        if message.startswith("Error!"):
            status = 255
        rest = rest[len(message):]
    return status, expected, None


def check_outcome(setup, status, output, after):
    """The promises of the exit status and the messages of a run in a fresh
    folder that was not killed."""
    want_status, expected, problem = expected_by_messages(setup, output)
    if problem:
        return ["exit %d with %s" % (status, problem)]
    problems = []
    if status != want_status:
        problems.append("exit status %d after the messages of exit %d" % (status, want_status))
    for name, want in sorted(expected.items()):
        have = after.get(name)
        if (have is None) if want is ANY else have != want:
            problems.append("the files are not what the messages say (%s)" % name)
    if status == 0 and (output, after) != (setup.clean_output, setup.clean_files):
        problems.append("exit 0, but not the output and files of a complete run")
    return problems


def check_files(setup, after, copies_allowed=True):
    """The invariant after any run, also one killed midway: every user file
    is the original or the converted one, or else (where `copies_allowed`)
    its working file holds the complete converted one; whatever was planted
    beside them, also in a working file's place, is left alone.
    copies_allowed=None: a run that was killed, which may leave a working
    file or a backup partly written."""
    problems = []
    converted = setup.converted
    for user, _ in PAIRS:
        # A backup is never partial once its original may have changed, and
        # never partial at all after a run that ended by itself.
        backup = after.get(user + BACKUP)
        if backup is not None and backup != setup.original[user] and (
                copies_allowed is not None or after.get(user) != setup.original[user]):
            problems.append(user + BACKUP + " is not the original")
        if setup.keep and after.get(user) != setup.original[user] and backup is None:
            problems.append(user + " changed without its backup")
    for name in after:
        if name not in OURS and name not in setup.original:
            problems.append("unexpected file " + name)
    for name, was in setup.original.items():
        if name not in OURS and after.get(name) != was:
            problems.append(name + " changed")
    for user, working in PAIRS:
        planted = setup.original.get(working)
        if planted is not None:
            if after.get(working) != planted:
                problems.append(working + " is no longer what was planted there")
            if after.get(user) not in (setup.original[user], converted[user]):
                problems.append(user + " changed through its working file")
            continue
        if after.get(user) in (setup.original[user], converted[user]):
            if copies_allowed is False and after.get(working):
                problems.append(working + " left with data")
            continue
        if copies_allowed is not False and after.get(working) == converted[user]:
            continue
        problems.append(user + " is neither original nor converted, and " + working +
                        " does not hold the complete converted file")
    return problems


# ---------------------------------------------------------------------------
# The run after a kill: what it must find and do, told by the files the
# killed run left.

def has_data(setup, files, working):
    """Whether `working` holds data that a run of the tool left."""
    return working not in setup.original and bool(files.get(working))


def predict(setup, files, scenario):
    """The exit status, output and files of a plain run on `scenario` in a
    folder that holds `files`, where only runs on war1.scn were cut off."""
    converted, original = setup.converted, setup.original
    said = head(scenario)
    if setup.clean_files[SCENARIO] == original[SCENARIO]:
        # A folder where war1.scn is refused: so it is again.
        return setup.clean_exit, setup.clean_output, setup.clean_files
    working_data = has_data(setup, files, WORKING)
    list_data = has_data(setup, files, LIST_WORKING)
    after = dict(files)
    if working_data and scenario != SCENARIO:
        return 255, said + LEFT_OF_OTHER % (SCENARIO, SCENARIO), after
    rewritable = setup.clean_files[LIST] == converted[LIST]
    backup = scenario + BACKUP
    if files[scenario] == converted[scenario] and not working_data:
        # Converted already: the run only finishes a list an earlier run
        # began, or else tells what it found.
        if rewritable and list_data:
            after[LIST] = converted[LIST]
            after.pop(LIST_WORKING, None)
            after.pop(WORKING, None)
            if setup.keep:
                after[LIST + BACKUP] = original[LIST]
            return 0, said + FINISHED_REWRITE + TERMINATED, after
        after[WORKING] = b""
        return 255, said + ALREADY_CONVERTED % (scenario, scenario), after
    lines = ""
    if working_data and files[scenario] != original[scenario]:
        lines += FINISHED_CONVERSION % scenario
    after[scenario] = converted[scenario]
    after.pop(WORKING, None)
    if setup.keep:
        after[backup] = original[scenario]
    if not rewritable:
        return setup.clean_exit, said + lines + setup.clean_output[len(HEAD):], after
    if list_data:
        if files[LIST] != original[LIST]:
            lines += FINISHED_REWRITE
    elif files[LIST] == converted[LIST]:
        lines += LIST_LEFT
    if setup.keep and files[LIST] != converted[LIST]:
        after[LIST + BACKUP] = original[LIST]
    after[LIST] = converted[LIST]
    after.pop(LIST_WORKING, None)
    return 0, said + lines + TERMINATED, after


def work_complete(setup, files):
    """Whether a killed run had done all its work: the files of a clean run."""
    return files == setup.clean_files


def check_again(setup, killed_files, runs):
    """The runs after a kill, each (scenario, exit status, output, files):
    each does what the folder it found calls for, and the last leaves the
    files of an uninterrupted run (plus war2.scn converted where it was run
    on), or, where the killed run had done all its work, those and the
    empty out.scn of a run on a converted scenario."""
    problems = []
    files = killed_files
    for scenario, status, output, after in runs:
        want_status, want_output, want_files = predict(setup, files, scenario)
        label = "the run on %s after the kill" % scenario
        if status != want_status:
            problems.append("%s: exit status %d, not %d" % (label, status, want_status))
        if output != want_output:
            problems.append("%s: output %r, not %r" % (label, output, want_output))
        if after != want_files:
            problems.append("%s: files %s differ from what it had to leave" %
                            (label, differing(after, want_files)))
        files = after
    # The other scenario is converted by its run, unless that refused.
    final = dict(setup.clean_files)
    final.update({name: setup.converted[name] if status == 0 else setup.original[name]
                  for name, status, _, _ in runs if name != SCENARIO})
    already = runs[-1][2] == head(SCENARIO) + ALREADY_CONVERTED % (SCENARIO, SCENARIO)
    if already:
        # Only a run that had converted the scenario, with nothing of it
        # left in out.scn, makes the next one find it converted; what it
        # left of the list is finished by the run in between, if any.
        if killed_files[SCENARIO] != setup.converted[SCENARIO] or \
                has_data(setup, killed_files, WORKING) or \
                (len(runs) == 1 and not work_complete(setup, killed_files)):
            problems.append("a run on a converted scenario although the killed run had not "
                            "done all its work")
        final[WORKING] = b""
    if files != final:
        problems.append("the files in the end are not those of a complete run: %s" %
                        differing(files, final))
    if setup.clean_exit == 0 and not already and runs[-1][1] != 0:
        problems.append("the run on war1.scn after the kill did not end with exit 0")
    return problems


# ---------------------------------------------------------------------------
# Which calls of a run may fail without failing the run: each needs the
# run's own trace to show how the failure was made good.

def absorbed(calls, failed, folder):
    """Why the failure of `failed` (an index in `calls`, the injected run's
    trace) may leave exit 0, or None."""
    call = calls[failed]
    later = calls[failed + 1:]
    if call.name in ("copy_file_range", "sendfile", "splice"):
        # The copy goes on by reads and writes (or sendfile), into the same
        # handle, which is then synced.
        target_at = WRITE_TARGET[call.name]
        if target_at >= len(call.handles):
            return None
        target = call.handles[target_at]
        wrote = [at for at, c in enumerate(later) if c.written() is not None and
                 c.handles[WRITE_TARGET[c.name]] == target]
        if wrote and any(c.name in SYNC_CALLS and c.handles[:1] == [target] and not c.error
                         for c in later[wrote[-1]:]):
            return "the kernel copy was done again by other calls"
        return None
    if call.name == "fallocate":
        # A refused reservation only fails where the free space is short.
        nxt = next((c for c in later if c.handles[:1] == call.handles[:1]), None)
        if nxt is not None and nxt.name in ("fstatfs", "fstatfs64") and not nxt.error:
            return "the free space was looked at"
        return None
    if call.name in SYNC_CALLS and call.fds and role(call.fds[0], folder) == ROLE_FOLDER:
        # The folder sync after a working file's removal only spares the
        # next run the look at a working file equal to its input.
        changed = [c for c in calls[:failed] if not c.error and (
            c.name in ("unlink", "unlinkat", "rename", "renameat", "renameat2") or
            (c.name in ("openat", "open", "creat") and "O_CREAT" in c.text))]
        if changed and changed[-1].name in ("unlink", "unlinkat") and \
                changed[-1].string in (WORKING, LIST_WORKING):
            return "the folder sync after the removal of " + changed[-1].string
        return None
    if call.name == "close" and call.fds and role(call.fds[0], folder) in (WORKING, LIST_WORKING):
        # A working file closed once its input holds the new contents,
        # synced; it is removed next.
        working = role(call.fds[0], folder)
        user = SCENARIO if working == WORKING else LIST
        user_writes = [at for at, c in enumerate(calls[:failed]) if c.written() is not None and
                       role(c.written(), folder) == user]
        if user_writes and any(c.name in SYNC_CALLS and c.fds and role(c.fds[0], folder) == user
                               and not c.error for c in calls[user_writes[-1]:failed]):
            return "the close of %s after %s was synced" % (working, user)
        return None
    return None


def is_promise_call(calls, failed):
    """Whether the promise depends on the call: a read, write, copy, cut,
    reservation or sync, or the close of a handle that was written."""
    call = calls[failed]
    if call.name in PROMISE_CALLS:
        return True
    if call.name == "close" and call.handles and call.handles[0] is not None:
        return any(c.written() is not None and c.handles[WRITE_TARGET[c.name]] == call.handles[0]
                   for c in calls[:failed])
    return False


def check_judgements(calls):
    """The judgement of a failed call must tell the failures that are made
    good from those that are not: taken from a clean trace of a run with a
    list, each row marks one call failed and says what must be found."""
    folder = user_folder(calls)

    def first(name, file, after=None):
        """The first `name` call on `file` (ROLE_FOLDER: the folder), after
        the first call that `after` picks."""
        start = 0 if after is None else next(at for at, c in enumerate(calls) if after(c)) + 1
        return next(at for at, c in enumerate(calls) if at >= start and c.name == name and
                    c.fds and role(c.fds[0], folder) == file)

    def removal_of(name):
        return lambda c: c.name in ("unlink", "unlinkat") and c.string == name

    def close_of_written(file):
        writing = next(c for c in calls if c.written() is not None and
                       role(c.written(), folder) == file)
        handle = writing.handles[WRITE_TARGET[writing.name]]
        return next(at for at, c in enumerate(calls) if c.name == "close" and
                    c.handles[:1] == [handle])

    rows = [
        # what fails, where, whether the promise depends on it, made good
        ("the sync of out.scn", first("fsync", WORKING), True, False),
        ("the sync of war1.scn", first("fsync", SCENARIO), True, False),
        ("the folder sync after out.scn is made", first("fsync", ROLE_FOLDER), True, False),
        ("the folder sync after out.scn is removed",
         first("fsync", ROLE_FOLDER, removal_of(WORKING)), True, True),
        ("the cut of war1.scn", first("ftruncate", SCENARIO), True, False),
        ("the close of war1.scn written", close_of_written(SCENARIO), True, False),
        ("the close of out.scn once war1.scn is synced", close_of_written(WORKING), True, True),
        ("the close of war1.scn read", first("close", SCENARIO), False, False),
        ("a read of labels.txt", first("pread64", LIST), True, False),
    ]
    problems = []
    for what, at, promised, made_good in rows:
        failed = list(calls)
        failed[at] = Call(calls[at].name, calls[at].k, calls[at].fds, calls[at].numbers,
                          calls[at].handles, calls[at].string, -1, "EIO", True, calls[at].text)
        if is_promise_call(failed, at) != promised:
            problems.append("the judgement takes %s for %s call the promise depends on" % (
                what, "no" if promised else "a"))
        if (absorbed(failed, at, folder) is not None) != made_good:
            problems.append("the judgement takes a failure of %s for %s" % (
                what, "one not made good" if made_good else "one made good"))
    return problems


# ---------------------------------------------------------------------------
# The setups and their runs.

class Context:
    def __init__(self, root, brennick, scenario, converted):
        self.root, self.brennick, self.scenario, self.converted = root, brennick, scenario, converted
        self.folders = itertools.count(1)


class Setup:
    """A directory to run in: the scenario maps/war1.scn, its label list,
    the files `beside` them and what is planted; calls that fail in every
    run of the setup (`unavailable`: call name to error), so that the tool
    takes its other ways; and after a kill, `again`: the scenarios to run on
    in turn."""

    def __init__(self, name, context, plants=(), unavailable=None, keep=False, beside=None,
                 again=(SCENARIO,), actions=("error", "kill", "interrupt")):
        self.name, self.context = name, context
        self.plants, self.beside = plants, beside or {}
        self.keep, self.again, self.actions = keep, again, actions
        self.arguments = ["-k", "maps/war1"] if keep else ["maps/war1"]
        self.unavailable = unavailable or {}
        self.converted = context.converted
        self.original = self.prepare_and(snapshot)
        self.clean_exit, self.clean_output, self.clean_files = self.run([])
        self.trace_path = os.path.join(context.root, name + ".trace")
        traced = self.run(["-y", "-o", self.trace_path, "-e", "trace=all"])
        if traced != (self.clean_exit, self.clean_output, self.clean_files):
            raise SystemExit(name + ": a traced run differs from the run without strace")
        self.calls = parse_trace(self.trace_path)

    def prepare_and(self, then):
        directory = os.path.join(self.context.root, "%s-%d" % (
            self.name, next(self.context.folders)))
        maps = os.path.join(directory, "maps")
        make_folder(maps, self.context.scenario, self.plants, self.beside)
        try:
            return then(maps)
        finally:
            shutil.rmtree(directory)

    def command(self, strace_options, arguments=None):
        command = [self.context.brennick] + (arguments or self.arguments)
        always = []
        for call, error in sorted(self.unavailable.items()):
            always += ["-e", "inject=%s:error=%s" % (call, error)]
        if strace_options or always:
            if "-o" not in strace_options:
                strace_options = ["-o", os.devnull] + strace_options
            command = ["strace", "-f", "-qq"] + always + strace_options + command
        return command

    def run(self, strace_options, again=(), trace=None):
        """Exit status, output and files afterwards of one run; with `again`,
        also those of a plain run on each of those scenarios after it in the
        same folder; with `trace`, the run's trace is written there and
        parsed."""
        def go(maps):
            options = list(strace_options)
            if trace:
                options = ["-y", "-o", trace, "-e", "trace=all"] + options
            run = subprocess.run(self.command(options), cwd=os.path.dirname(maps),
                                 capture_output=True, text=True, timeout=60)
            result = (run.returncode, run.stdout, snapshot(maps))
            for scenario in again:
                arguments = self.arguments[:-1] + ["maps/" + scenario[:-len(".scn")]]
                second = subprocess.run([self.context.brennick] + arguments,
                                        cwd=os.path.dirname(maps), capture_output=True,
                                        text=True, timeout=60)
                result += ((scenario, second.returncode, second.stdout, snapshot(maps)),)
            return result
        return self.prepare_and(go)

    def file_calls(self):
        """Per file call: how often the run makes it before its banner (the
        loader's and the runtime's own calls) and in all."""
        before, total = {}, {}
        started = False
        for call in self.calls:
            if call.name not in FILE_CALLS:
                continue
            if not started and call.name == "write" and call.string and \
                    call.string.startswith("Brennick"):
                started = True
            total[call.name] = total.get(call.name, 0) + 1
            if not started:
                before[call.name] = before.get(call.name, 0) + 1
        if not started:
            raise SystemExit("the trace shows no banner: " + self.trace_path)
        return {name: (before.get(name, 0), count) for name, count in total.items()}

    def phases(self):
        """Where in the clean trace the run holds termination requests, ends
        its work (the last sync before a user file is written) and writes a
        user file first; the last two None where it writes none."""
        folder = user_folder(self.calls) or ""
        hold = next(at for at, call in enumerate(self.calls)
                    if call.name == "rt_sigaction" and "(SIGINT, {sa_handler=0x" in call.text)
        first = next((at for at, call in enumerate(self.calls) if call.written() is not None and
                      role(call.written(), folder) in (SCENARIO, LIST)), None)
        work_end = None
        if first is not None:
            work_end = max(at for at, call in enumerate(self.calls[:first])
                           if call.name in SYNC_CALLS)
        return hold, work_end, first

    def position(self, name, k):
        return next(at for at, call in enumerate(self.calls) if call.name == name and call.k == k)


def fault_run(setup, name, k, action, phases):
    """One run failed, killed or interrupted at the k-th call of `name`.
    Returns the problems found, and the run's output with them."""
    problems, output = fault_run_problems(setup, name, k, action, phases)
    return problems + ["output %r" % output] if problems else []


def fault_run_problems(setup, name, k, action, phases):
    hold, work_end, first_write = phases
    at = setup.position(name, k)
    if action == "error":
        trace = os.path.join(setup.context.root, "%s-%s-%d.trace" % (setup.name, name, k))
        option = "inject=%s:error=%s:when=%d" % (name, FILE_CALLS[name], k)
        status, output, after = setup.run(["-e", option], trace=trace)
        calls = parse_trace(trace)
        os.unlink(trace)
        problems = check_files(setup, after)
        failed = next((i for i, call in enumerate(calls) if call.name == name and call.k == k),
                      None)
        if failed is None or not calls[failed].injected:
            return problems + ["the injected call is not in the run's trace"], output
        call = calls[failed]
        folder = user_folder(calls)
        if shape(call, folder) != shape(setup.calls[at], user_folder(setup.calls)):
            # The phases are told by the clean run's trace: every run must
            # make the same calls up to the one that fails.
            problems.append("the failed call is not the clean run's: %s" % call.text)
        if name in ("write", "writev") and call.numbers[:1] == [1]:
            # A line of output lost changes nothing else.
            if (status, after) != (setup.clean_exit, setup.clean_files):
                problems.append("a failed output line changed the run")
            return problems, output
        problems += check_outcome(setup, status, output, after)
        if status == 0 and is_promise_call(calls, failed):
            if absorbed(calls, failed, folder) is None:
                files = [role(path, folder).replace(ROLE_FOLDER, "the folder")
                         for path in call.fds]
                problems.append("exit 0 although %s on %s failed: the error was swallowed" % (
                    name, ", ".join(files) or call.string))
        return problems, output
    if action == "kill":
        option = "inject=%s:signal=SIGKILL:when=%d" % (name, k)
        result = setup.run(["-e", option], again=setup.again)
        status, output, after = result[:3]
        problems = check_files(setup, after, None)
        if status != -9:
            problems.append("exit status %d of the killed run" % status)
        return problems + check_again(setup, after, result[3:]), output
    # An interrupt: the run ends by the signal, before holding requests
    # with nothing done, during its work with nothing changed, once a user
    # file is written with the work complete, and in between either way.
    option = "inject=%s:signal=SIGINT:when=%d" % (name, k)
    status, output, after = setup.run(["-e", option])
    problems = []
    if status != -2:
        problems.append("exit status %d after an interrupt" % status)
    untouched = after == setup.original
    stopped = output == HEAD + INTERRUPTED % SCENARIO and untouched
    finished = (output, after) == (setup.clean_output, setup.clean_files)
    if at < hold:
        what, ok = "ended before holding requests", HEAD.startswith(output) and untouched
    elif first_write is None:
        what, ok = "the run of a folder it refuses", finished
    elif at <= work_end:
        what, ok = "stopped before the first replace", stopped
    elif at < first_write:
        what, ok = "stopped or finished", stopped or finished
    else:
        what, ok = "finished once the first replace began", finished
    if not ok:
        problems.append("not %s: files %s" % (what, differing(after, setup.original)))
    return problems, output


def inject_everywhere(setup, pool):
    """Fails, kills and interrupts the run at each file call it makes after
    its banner. Returns the number of runs and of failed checks."""
    calls = setup.file_calls()
    phases = setup.phases()
    print("%s: file calls after the banner: %s" % (setup.name, ", ".join(
        "%s %d" % (name, total - before) for name, (before, total) in sorted(calls.items())
        if total > before)))
    sys.stdout.flush()
    jobs = []
    for name, (before, total) in sorted(calls.items()):
        if name in setup.unavailable:
            continue
        for k in range(before + 1, total + 1):
            for action in setup.actions:
                jobs.append(((name, k, action),
                             pool.submit(fault_run, setup, name, k, action, phases)))
    failures = 0
    for (name, k, action), job in jobs:
        try:
            problems = job.result()
        except Exception as error:  # a check that cannot run fails
            problems = ["the check failed: %r" % error]
        if problems:
            failures += 1
            print("FAIL %s, %s #%d %s: %s" % (setup.name, name, k, action, "; ".join(problems)))
    return len(jobs), failures


def trace_checks(setups):
    """The order of the syncs in clean runs that rewrite both files, traced
    as `strace -f -y -e trace=%file,%desc`. Returns runs and failures."""
    runs = failures = 0
    for setup in setups:
        if setup.clean_files.get(LIST) != setup.converted[LIST] or setup.clean_exit != 0:
            continue
        trace = os.path.join(setup.context.root, setup.name + ".order")
        setup.run(["-y", "-o", trace, "-e", "trace=%file,%desc"])
        calls = parse_trace(trace)
        users = {SCENARIO: (WORKING, SCENARIO + BACKUP if setup.keep else None),
                 LIST: (LIST_WORKING, LIST + BACKUP if setup.keep else None)}
        problems = check_trace(calls, users)
        if not problems:
            problems = check_trace_check(calls, users) + check_judgements(setup.calls)
        print("%s: order of the syncs checked in a trace of %d calls" % (setup.name, len(calls)))
        runs += 1
        if problems:
            failures += 1
            print("FAIL %s, order of the calls: %s" % (setup.name, "; ".join(problems)))
    return runs, failures


# ---------------------------------------------------------------------------
# Several runs at once.

def start_runs(brennick, directory, scenarios, environment=None, user=None):
    prefix = []
    if user is not None:
        prefix = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"]
    return [subprocess.Popen(prefix + [brennick, "maps/" + name], cwd=directory,
                             stdout=subprocess.PIPE, text=True, env=environment)
            for name in scenarios]


def finish_runs(processes):
    results, problems = [], []
    for process in processes:
        try:
            output, _ = process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            output, _ = process.communicate()
            problems.append("a run did not end")
        results.append((process.returncode, output))
    return results, problems


def at_once_folder(root, label, scenario, scenarios, owner=None):
    maps = os.path.join(root, label, "maps")
    make_folder(maps, scenario, beside={name + ".scn": scenario for name in set(scenarios)
                                        if name != "war1"})
    if owner is not None:
        for path in (os.path.dirname(maps), maps):
            os.chown(path, owner, owner)
        for name in os.listdir(maps):
            os.chown(os.path.join(maps, name), owner, owner)
        os.chmod(os.path.dirname(maps), 0o700)
        os.chmod(maps, 0o300)
    return maps


def check_serial(results, scenarios, after, converted):
    """What runs at once must leave: what the same runs one after the other
    would. Each scenario converted once; the shared list rewritten once,
    the other runs leaving it as converted; a run on a scenario converted
    already reports it, and leaves an empty out.scn."""
    problems = []
    want = {name + ".scn": converted[SCENARIO] for name in scenarios}
    want[LIST] = converted[LIST]
    converting, rewrites, already = {}, 0, 0
    for (status, output), name in zip(results, scenarios):
        said = head(name + ".scn")
        rest = output[len(said):] if output.startswith(said) else None
        if rest is not None and rest.startswith(WAITING):
            rest = rest[len(WAITING):]
        if status == 0 and rest in (TERMINATED, LIST_LEFT + TERMINATED):
            converting[name] = converting.get(name, 0) + 1
            rewrites += rest == TERMINATED
        elif status == 255 and rest == ALREADY_CONVERTED % ((name + ".scn",) * 2):
            already += 1
        else:
            problems.append("exit status %d with output %r" % (status, output))
    if already:
        want[WORKING] = b""  # left by a run that came after the conversion
    if after != want:
        problems.append("files %s" % differing(after, want))
    if sorted(converting.items()) != [(name, 1) for name in sorted(set(scenarios))]:
        problems.append("conversions per scenario: %s" % sorted(converting.items()))
    if rewrites != 1:
        problems.append("the list rewritten by %d runs" % rewrites)
    return problems


def run_at_once(root, brennick, scenario, converted, scenarios, label, owner=None):
    """Starts one run per name in `scenarios` at the same time in one folder
    (as the user `owner` in a folder of mode 0300, where no run can lock
    the folder) and checks the promise afterwards. Returns the problems."""
    maps = at_once_folder(root, label, scenario, scenarios, owner)
    results, problems = finish_runs(start_runs(brennick, os.path.dirname(maps), scenarios,
                                               user=owner))
    after = snapshot(maps)
    if owner is not None:
        # What the runs made is the user's: they ran as that user.
        strangers = [name for name in after if os.lstat(os.path.join(maps, name)).st_uid != owner]
        if strangers:
            problems.append("files not owned by the user who ran: %s" % sorted(strangers))
    shutil.rmtree(os.path.dirname(maps))
    return problems + check_serial(results, scenarios, after, converted)


def run_without_locks(root, switches, scenario, converted, scenarios, label):
    """Two runs at once with every lock switched off: the name checks alone
    keep them apart. Every scenario ends converted or as it was, a run exits
    0 only when its scenario is converted, and the list is rewritten once or
    not at all. Returns the problems."""
    maps = at_once_folder(root, label, scenario, scenarios)
    environment = dict(os.environ, BRENNICK_TEST_NO_LOCKS="1")
    results, problems = finish_runs(start_runs(switches, os.path.dirname(maps), scenarios,
                                               environment))
    after = snapshot(maps)
    shutil.rmtree(os.path.dirname(maps))
    for name in set(scenarios):
        if after.get(name + ".scn") not in (scenario, converted[SCENARIO]):
            problems.append("%s.scn is neither original nor converted" % name)
    if after.get(LIST) not in (LABELS, converted[LIST]):
        problems.append("labels.txt is neither original nor rewritten once")
    for (status, output), name in zip(results, scenarios):
        if status == 0 and after.get(name + ".scn") != converted[SCENARIO]:
            problems.append("exit 0 of a run on %s.scn, which is not converted" % name)
        if status == 0 and after.get(LIST) != converted[LIST]:
            problems.append("exit 0 of a run on %s.scn, and labels.txt is not converted" % name)
        if status not in (0, 255) or not output.startswith(head(name + ".scn")):
            problems.append("exit status %d with output %r" % (status, output))
        elif (status == 0) != (output.count("Error") == 0):
            problems.append("exit status %d with output %r" % (status, output))
    # Every run ended by itself: none leaves a copy that only it could use.
    for working in (WORKING, LIST_WORKING):
        if after.get(working):
            problems.append("%s left with data" % working)
    extra = set(after) - {name + ".scn" for name in scenarios} - {LIST, WORKING, LIST_WORKING}
    if extra:
        problems.append("unexpected files %s" % sorted(extra))
    return problems


def concurrent_runs(root, brennick, switches, scenario, converted, rounds=6):
    """Two and four runs at once in one folder, on different scenarios and
    on the same one: each scenario is converted once and the shared list
    rewritten once. Then the same with every lock switched off, and in a
    folder whose lock no run can take, as an unprivileged user. Returns the
    number of runs, of failed checks and of skips."""
    runs = failures = skips = 0

    def report(label, problems):
        nonlocal failures
        if problems:
            failures += 1
            print("FAIL %s: %s" % (label, "; ".join(problems)))

    for count in (2, 4):
        for same in (False, True):
            names = ["war1"] * count if same else ["war%d" % (i + 1) for i in range(count)]
            for r in range(rounds):
                label = "at-once-%d-%s-%d" % (count, "same" if same else "different", r)
                report(label, run_at_once(root, brennick, scenario, converted, names, label))
                runs += count
    if switches is None:
        print("SKIP runs without locks: the path of brennick_switches was not given")
        skips += 1
    else:
        for same in (False, True):
            names = ["war1"] * 2 if same else ["war1", "war2"]
            for r in range(20):
                label = "no-locks-%s-%d" % ("same" if same else "different", r)
                report(label, run_without_locks(root, switches, scenario, converted, names,
                                                label))
                runs += 2
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        print("SKIP runs in a folder of mode 0300 as another user: %s" % (
            "not run as root" if os.geteuid() != 0 else "setpriv is not installed"))
        skips += 1
    else:
        nobody = 65534
        os.chmod(root, 0o711)  # the unprivileged runs pass through
        for same in (False, True):
            names = ["war1"] * 4 if same else ["war%d" % (i + 1) for i in range(4)]
            for r in range(20):
                label = "mode-0300-%s-%d" % ("same" if same else "different", r)
                report(label, run_at_once(root, brennick, scenario, converted, names, label,
                                          owner=nobody))
                runs += 4
    return runs, failures, skips


def wait_blocked_in_output(process, timeout=20):
    """Waits until `process` sleeps in a write to a full pipe; False when
    it ends or the time runs out first."""
    deadline = time.monotonic() + timeout
    while process.poll() is None and time.monotonic() < deadline:
        try:
            with open("/proc/%d/wchan" % process.pid, encoding="ascii") as f:
                if "pipe_write" in f.read():
                    return True
        except OSError:
            pass
        time.sleep(0.01)
    return False


def run_with_blocked_output(command, cwd, problems):
    """Runs `command` with its standard output a pipe of one page that has
    room for the banner and the scenario's line alone, as a pager that
    waits for its user leaves it; once the run waits to write its next
    line, sends it Ctrl+C and reads on. Returns its exit status and the
    output after the filler."""
    reader, writer = os.pipe()
    # The system rounds the size up to a whole page.
    size = fcntl.fcntl(writer, getattr(fcntl, "F_SETPIPE_SZ", 1031), 4096)
    filler = b"-" * (size - len(HEAD))
    os.write(writer, filler)
    process = subprocess.Popen(command, cwd=cwd, stdout=writer)
    os.close(writer)
    try:
        if wait_blocked_in_output(process):
            process.send_signal(signal.SIGINT)
        else:
            problems.append("could not prepare the case: the run never waited for its output")
        with os.fdopen(reader, "rb") as output:
            said = output.read()
        status = process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        problems.append("the run did not end")
        return None, None
    if not said.startswith(filler):
        problems.append("the filler of the pipe is not what was read first")
    return status, said[len(filler):].decode("utf-8", "replace")


def unusual_places(root, brennick, scenario, converted):
    """FIFOs and a device in the places of the tool's files, a closed
    standard output, a file-size limit, Ctrl+C ignored from the start, and
    Ctrl+C while the output waits for its reader: each run ends, says what
    it did and keeps the promise. Returns runs and failed checks."""
    cases = [
        # name, plants, output after the head, exit status, extra preparation
        ("fifo-scenario", [("fifo", SCENARIO, None)],
         "Error! Unable to find war1.scn file\n", 255, None),
        ("fifo-labels", [("fifo", LIST, None)], UNABLE_TO_REWRITE + TERMINATED, 255, None),
        ("fifo-out", [("fifo", WORKING, None)], "Error! Unable to create out.scn file\n", 255,
         None),
        ("fifo-outlabels", [("fifo", LIST_WORKING, None)], UNABLE_TO_REWRITE + TERMINATED, 255,
         None),
        ("zero-labels", [("symlink", LIST, "/dev/zero")], UNABLE_TO_REWRITE + TERMINATED, 255,
         None),
        ("closed-output", [], None, 0, "closed"),
        ("size-limit", [], "Error! Unable to write out.scn file\n", 255, "limit"),
        # Started with Ctrl+C ignored (as a shell starts a job in the
        # background): the Ctrl+C that comes with the working file's sync
        # changes nothing.
        ("interrupt-ignored", [], TERMINATED, 0, "ignored"),
        # Once the list is replaced, the run waits to write its last line
        # into a full pipe: the Ctrl+C that comes then ends the run by the
        # signal once the line is written.
        ("interrupt-while-output-waits", [], TERMINATED, -signal.SIGINT, "blocked"),
    ]
    runs = failures = 0
    for name, plants, said, exit_status, special in cases:
        runs += 1
        maps = os.path.join(root, name, "maps")
        make_folder(maps, scenario, plants)
        before = snapshot(maps)
        command = [brennick, "maps/war1"]
        stdout = subprocess.PIPE
        preexec = None
        if special == "ignored":
            command = ["strace", "-f", "-qq", "-o", os.devnull, "-e",
                       "inject=fsync:signal=SIGINT:when=1"] + command

            def preexec():
                signal.signal(signal.SIGINT, signal.SIG_IGN)
        if special == "closed":
            reader, stdout = os.pipe()
            os.close(reader)
        if special == "limit":
            def preexec():
                resource.setrlimit(resource.RLIMIT_FSIZE, (100000, resource.RLIM_INFINITY))
        problems = []
        try:
            if special == "blocked":
                status, output = run_with_blocked_output(command, os.path.dirname(maps),
                                                         problems)
            else:
                run = subprocess.run(command, cwd=os.path.dirname(maps), stdout=stdout,
                                     text=True, timeout=20, preexec_fn=preexec)
                status, output = run.returncode, run.stdout
        except subprocess.TimeoutExpired:
            status, output = None, None
            problems.append("the run did not end")
        finally:
            if special == "closed":
                os.close(stdout)
        after = snapshot(maps)
        shutil.rmtree(os.path.dirname(maps))
        if status is not None and status != exit_status:
            problems.append("exit status %d" % status)
        if said is not None and output is not None and output != HEAD + said:
            problems.append("output %r" % output)
        want = dict(before)
        if exit_status == 0 or said.endswith(TERMINATED):
            want[SCENARIO] = converted[SCENARIO]
        if exit_status == 0 or special == "blocked":
            want[LIST] = converted[LIST]
        if after != want:
            problems.append("files %s" % differing(after, want))
        if problems:
            failures += 1
            print("FAIL %s: %s" % (name, "; ".join(problems)))
    return runs, failures


def converted_alone(root, brennick, name, data):
    """The bytes of `name` holding `data` after a run on it alone."""
    maps = os.path.join(root, "alone-" + name, "maps")
    os.makedirs(maps)
    with open(os.path.join(maps, name), "wb") as f:
        f.write(data)
    run = subprocess.run([brennick, "maps/" + name[:-len(".scn")]], cwd=os.path.dirname(maps),
                         capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise SystemExit("a run on %s alone failed:\n%s" % (name, run.stdout))
    result = read(os.path.join(maps, name))
    shutil.rmtree(os.path.dirname(maps))
    return result


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    brennick, mkscenario = (os.path.abspath(p) for p in sys.argv[1:3])
    switches = os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 else None
    if shutil.which("strace") is None:
        print("strace is not installed: fault injection skipped (apt-get install strace)")
        return 1 if REQUIRE_ALL else SKIPPED
    if subprocess.run(["strace", "-qq", "-o", os.devnull, "true"],
                      capture_output=True).returncode != 0:
        print("strace cannot trace processes here: fault injection skipped")
        return 1 if REQUIRE_ALL else SKIPPED
    started = time.monotonic()
    # The runs wait on the tracer and on the disk more than they compute.
    workers = min(8, 2 * len(os.sched_getaffinity(0)))
    with tempfile.TemporaryDirectory(prefix="brennick-faults-") as root, \
            concurrent.futures.ThreadPoolExecutor(workers) as pool:
        # Large enough that both the conversion and the copy over the
        # scenario take several reads and writes.
        source = os.path.join(root, "source.scn")
        subprocess.run([mkscenario, "2", "1", "4", "2", "1200000", "9", source], check=True)
        scenario = read(source)
        # Another scenario, made with another seed, for the folder where a
        # run on it comes between a kill and the run that finishes.
        other = os.path.join(root, "other.scn")
        subprocess.run([mkscenario, "3", "2", "4", "2", "20000", "5", other], check=True)
        war2 = read(other)

        converted = {"war2.scn": converted_alone(root, brennick, "war2.scn", war2)}
        context = Context(root, brennick, scenario, converted)
        plain = Setup("plain", context)
        if plain.clean_exit != 0 or plain.clean_output != HEAD + TERMINATED:
            raise SystemExit("a run without faults failed:\n" + plain.clean_output)
        # What the others are held against: the files of this run.
        converted.update({SCENARIO: plain.clean_files[SCENARIO], LIST: plain.clean_files[LIST]})
        notes = ("file", "notes.txt", b"someone's notes")
        setups = [
            plain,
            # The copy over the input without the kernel's copy calls: by
            # sendfile, and by reads and writes.
            Setup("sendfile", context, unavailable={"copy_file_range": "ENOSYS"}),
            Setup("read-write-copy", context,
                  unavailable={"copy_file_range": "ENOSYS", "sendfile": "EINVAL"}),
            Setup("keep-original", context, keep=True),
            # Another scenario beside it: after a kill, a run on that one
            # comes first, then the same command again.
            Setup("another-scenario", context, beside={"war2.scn": war2},
                  again=("war2.scn", SCENARIO), actions=("kill",)),
            # Files planted where the working files go: links to the inputs,
            # to other files and to nothing, and hard links.
            Setup("scenario-link", context, [("symlink", WORKING, SCENARIO)]),
            Setup("labels-link", context, [("symlink", LIST_WORKING, LIST)]),
            Setup("scenario-hard-link", context, [("hardlink", WORKING, SCENARIO)]),
        ]
        for working in (WORKING, LIST_WORKING):
            setups += [
                Setup(working + "-link-elsewhere", context, [notes, ("symlink", working,
                                                                     "notes.txt")]),
                Setup(working + "-dangling-link", context, [("symlink", working, "nowhere")]),
                Setup(working + "-hard-link", context, [notes, ("hardlink", working,
                                                                "notes.txt")]),
            ]
        for setup in setups[:5]:
            want = dict(setup.original, **{SCENARIO: converted[SCENARIO], LIST: converted[LIST]})
            if setup.keep:
                want.update({user + BACKUP: setup.original[user] for user, _ in PAIRS})
            if (setup.clean_exit, setup.clean_output, setup.clean_files) != (
                    0, HEAD + TERMINATED, want):
                raise SystemExit(setup.name + ": a run without faults failed:\n" +
                                 setup.clean_output)
        runs, failures = trace_checks(setups)
        for setup in setups:
            more_runs, more_failures = inject_everywhere(setup, pool)
            runs, failures = runs + more_runs, failures + more_failures
        more_runs, more_failures, skips = concurrent_runs(root, brennick, switches, scenario,
                                                          converted)
        runs, failures = runs + more_runs, failures + more_failures
        more_runs, more_failures = unusual_places(root, brennick, scenario, converted)
        runs, failures = runs + more_runs, failures + more_failures
    print("%d fault runs, %d failed, %d skipped parts, %.0f s" % (
        runs, failures, skips, time.monotonic() - started))
    if failures:
        return 1
    return 1 if skips and REQUIRE_ALL else 0


if __name__ == "__main__":
    sys.exit(main())
