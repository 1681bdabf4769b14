#!/usr/bin/env python3
"""Fault injection end to end: runs the tool under strace, failing, killing
or interrupting it at each file-related system call it makes, one call per
run and each error the tool tells apart, also with links and files planted
where its working files go, with what cut-off runs leave, with an owner,
attributes and an access list to keep, with other names of the inputs, with
--each over two scenarios, and where the file system's type cannot be told
(so that the tool proves every step by reading files back by name). After
every run it checks that each user file is whole (its original or its
conversion, and a backup or a kept name the original), that the exit status
and the messages tell the truth, and that the same command run again ends
with exactly the files of an uninterrupted run:

- an injected error never ends in exit 0 where the promise depends on the
  call (a read, a write, a copy, a sync, a rename, a link, a removal, the
  owner, mode and attributes a working file is given, the open that makes
  or reads back a working file, the close of a written file), unless the
  run's own trace shows the one way the tool takes to make that failure
  good (see made_good()); an "Error! Unable to ..." line is followed by the
  system's reason for the injected error;
- after a kill, the same command again ends with exactly the files of an
  uninterrupted run, with exit 0 and the plain output or the lines that say
  what it finished, or, where the killed run had done all its work, with
  the answer of a run on a converted scenario; with -k, where the kill came
  between a backup's link and the folder's sync, that run syncs the folder
  before its first rename; beside another scenario, a run on that one in
  between refuses and names the scenario the working file holds;
- a Ctrl+C ends the run by the signal: before the first rename with the
  files as they were, after it with the files converted.

A trace check shows, for every clean run, the replace protocol: each
working file is made exclusively, given its input's owner, mode and
attributes while empty, synced after its last write and before it is
renamed over its input, and closed (its lock given up) only after that;
with -k the backups are hard links made from the inputs' handles and
synced with their folder before the first rename; the folder is synced
once, after both renames; where handles prove nothing, each working file is
read back by name before its rename and the original kept under a second
name until its input's name is read back; and no byte is ever written into
a user's file. Then several runs at once in one folder (with the folder's
lock, with every lock switched off, and in a folder whose lock cannot be
taken, as an unprivileged user), on FIFOs, with a closed output and under a
file-size limit, started with Ctrl+C ignored, and sent Ctrl+C while its
output waits for a reader.

    run_faults.py BRENNICK MKSCENARIO [BRENNICK_SWITCHES]

BRENNICK_SWITCHES is the test build of the tool that reads
BRENNICK_TEST_NO_LOCKS; without it the runs without locks are skipped. The
runs that keep another owner, and the runs in a folder whose lock cannot be
taken, need root. Exits 77 (skipped) when strace is missing or cannot trace
here. Under BRENNICK_REQUIRE_ALL_TESTS=1 every skip is a failure.
"""
import concurrent.futures
import errno
import fcntl
import itertools
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import namedtuple

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from folder_files import read, snapshot  # noqa: E402  pylint: disable=wrong-import-position

SKIPPED = 77
REQUIRE_ALL = os.environ.get("BRENNICK_REQUIRE_ALL_TESTS", "") not in ("", "0")

# The calls through which the tool reads, writes, copies, syncs, closes,
# creates, links, renames, removes and looks up files, gives a working file
# its owner, mode and attributes, and changes directory, each with the
# errors it is failed with: one run per error. Where the tool answers two
# errors of a call differently, both are here (a link that the file system
# does not have, EPERM, is not one that failed, EIO). Which of the calls a
# run makes, and how often, is taken from a trace of that run.
FILE_CALLS = {
    "openat": ("EIO",), "open": ("EIO",), "creat": ("ENOSPC",),
    "read": ("EIO",), "pread64": ("EIO",), "readv": ("EIO",), "preadv": ("EIO",),
    "write": ("ENOSPC",), "pwrite64": ("ENOSPC", "EIO"), "writev": ("ENOSPC",),
    "pwritev": ("ENOSPC",),
    "copy_file_range": ("ENOSPC", "EIO", "EXDEV"), "sendfile": ("ENOSPC", "EIO"),
    "splice": ("ENOSPC",), "ftruncate": ("ENOSPC",), "truncate": ("ENOSPC",),
    "fallocate": ("ENOSPC",),
    "lseek": ("EIO",), "fsync": ("EIO", "ENOSPC"), "fdatasync": ("EIO", "ENOSPC"),
    "sync_file_range": ("EIO",), "fadvise64": ("EINVAL",),
    "close": ("EIO",), "unlink": ("EIO", "EACCES"), "unlinkat": ("EIO", "EACCES"),
    "rename": ("EIO", "EACCES"), "renameat": ("EIO", "EACCES"), "renameat2": ("EIO", "EACCES"),
    "link": ("EIO", "EPERM", "EEXIST"), "linkat": ("EIO", "EPERM", "EEXIST"),
    "fchown": ("EPERM", "EIO"), "fchmod": ("EPERM", "EIO"),
    "fsetxattr": ("EPERM", "EIO"), "fremovexattr": ("EPERM",),
    "flistxattr": ("EIO", "EOPNOTSUPP", "ERANGE"), "fgetxattr": ("EIO", "ERANGE"),
    "fstat": ("EIO",), "newfstatat": ("EIO",), "stat": ("EIO",), "lstat": ("EIO",),
    "statx": ("EIO",), "fstatfs": ("EIO",),
    "chdir": ("EIO",), "fchdir": ("EIO",), "flock": ("EIO",), "getdents64": ("EIO",),
    "fcntl": ("EIO",), "inotify_add_watch": ("ENOSPC",),
}


def errors_of(call, folder, locked):
    """The errors a call is failed with: a folder's sync also with the
    answer of a file system that has none, the open that makes a working
    file also with the name taken meanwhile, and the open that proves an
    input writable also with the answer of a read-only one. The close of a
    locked handle is failed with none: strace fails a call by not making
    it, which would keep the lock that a failed close gives up on Linux
    (the next scenario of --each would wait for itself)."""
    if call.name == "close" and call.handles[:1] and call.handles[0] in locked:
        return ()
    if call.name in SYNC_CALLS and call.fds[:1] == [folder]:
        return ("EIO", "EINVAL")
    if call.name in OPEN_CALLS and "O_CREAT" in call.text:
        return ("ENOSPC", "EEXIST")
    if call.name in OPEN_CALLS and "O_RDWR" in call.text and "O_NOFOLLOW" not in call.text:
        return ("EIO", "EACCES")
    return FILE_CALLS[call.name]


# The calls whose failure the promise depends on: a run whose call of one of
# them failed must not end in exit 0, unless its trace shows the way that
# failure is made good. So do the open of a working file and the close of a
# written file (is_promise_call()).
PROMISE_CALLS = {
    "read", "pread64", "readv", "preadv", "write", "pwrite64", "writev", "pwritev",
    "copy_file_range", "sendfile", "splice", "ftruncate", "truncate", "fallocate",
    "fsync", "fdatasync", "sync_file_range", "rename", "renameat", "renameat2", "link",
    "linkat", "unlink", "unlinkat", "fchown", "fchmod", "fsetxattr", "fremovexattr",
    "flistxattr", "fgetxattr",
}
# Calls that change a file's bytes or size, and which of their descriptors
# is the file changed.
WRITE_TARGET = {
    "write": 0, "pwrite64": 0, "writev": 0, "pwritev": 0, "ftruncate": 0, "fallocate": 0,
    "copy_file_range": 1, "sendfile": 0, "splice": 1,
}
SYNC_CALLS = ("fsync", "fdatasync")
OPEN_CALLS = ("openat", "open", "creat")
RENAME_CALLS = ("rename", "renameat", "renameat2")
LINK_CALLS = ("link", "linkat")
UNLINK_CALLS = ("unlink", "unlinkat")
# What gives a working file its input's owner, mode and attributes.
METADATA_CALLS = ("fchown", "fchmod", "fsetxattr", "fremovexattr")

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
# Under a single run on a converted scenario whose list is not: what
# finishes it.
LIST_NOT_YET = "labels.txt is not converted yet; brennick --each %s rewrites it\n"


def list_not_yet(scenario, arguments):
    """The line that names the command finishing the list: the scenario in
    the folder the run was given it in (maps/), with the run's -k."""
    return LIST_NOT_YET % (("-k " if "-k" in arguments else "") + "maps/" + scenario)
ALREADY_DONE = "%s is already in format version 40\n"
LEFT_OF_OTHER = ("Error! out.scn holds the conversion of %s from another run that is still going "
                 "or was cut off; run the tool on %s to finish it\n")
INTERRUPTED = "Conversion interrupted; %s is left as it is\n"
INTERRUPTED_EACH = "Interrupted\n"
OTHER_NAMES = "%s had other names (hard links); they keep the version-44 original\n"
LIST_OTHER_NAMES = "labels.txt had other names (hard links); they keep the original list\n"
UNABLE_TO_REWRITE = "Error! Unable to rewrite labels.txt file\n"
# The reason under those lines where a working file's name holds what no
# run makes.
NOT_MADE_HERE = "  %s is no file this tool made; move it away, then run again\n"
UNABLE = "Error! Unable to "
SUMMARY = re.compile(r"Converted (\d+) of (\d+) scenarios?(?: \((\d+) (?:was|were) already in "
                     r"format version 40\))?\n")

LABELS = (b"Ixol labels\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nfirst\r\n"
          b"Rename Default Values\r\nbehind\r\n")
SCENARIO, WORKING, LIST, LIST_WORKING = "war1.scn", "out.scn", "labels.txt", "outlabels2.txt"
OTHER = "war2.scn"
BACKUP = ".v44"
# A user file's working file: every scenario's is out.scn.
WORKING_OF = {SCENARIO: WORKING, OTHER: WORKING, LIST: LIST_WORKING}
# The names under which a replace keeps an original where it must prove
# itself: the working file's name with the backup's extension behind it.
KEPT = (WORKING + BACKUP, LIST_WORKING + BACKUP)
OURS = {SCENARIO, OTHER, WORKING, LIST, LIST_WORKING, SCENARIO + BACKUP, OTHER + BACKUP,
        LIST + BACKUP} | set(KEPT)
ANY = object()  # a file that must be there, whatever it holds
WHOLE = object()  # a user file that must be its original or its conversion


class OneOf:
    """A file that must hold one of `allowed` (None: not there)."""

    def __init__(self, *allowed):
        self.allowed = allowed


ROLE_FOLDER = "<folder>"

Outcome = namedtuple("Outcome", "arguments status output files folder")


def differing(a, b):
    return sorted(name for name in set(a) | set(b) if a.get(name) != b.get(name))


def scenario_arguments(arguments):
    return [a for a in arguments if not a.startswith("-")]


def scenario_of(argument):
    return os.path.basename(argument) + ".scn"


def make_folder(maps, scenario, plants=(), beside=None):
    """The scenario maps/war1.scn and its label list, the files `beside`
    (name: bytes), and what `plants` adds: ("file", name, bytes), ("symlink",
    name, target), ("hardlink", name, existing), ("fifo", name, None) or
    ("gone", name, None), each replacing what was there."""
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
        elif kind == "fifo":
            os.mkfifo(path)


def metadata(path):
    """What a replace must keep of a file besides its bytes: owner, group,
    mode and extended attributes."""
    info = os.lstat(path)
    attributes = {name: os.getxattr(path, name) for name in os.listxattr(path)}
    return info.st_uid, info.st_gid, info.st_mode & 0o7777, attributes


# ---------------------------------------------------------------------------
# Traces: `strace -f -y` output, one call per line, with every descriptor
# shown with the path it stands for at the time of the call (so that a
# working file renamed over its input shows the input's name).

CALL_LINE = re.compile(r"^(?:\d+\s+)?([a-z_][a-z0-9_]*)\((.*)\)\s+=\s+(-?\d+|\?|0x[0-9a-f]+)"
                       r"(<[^>]*>)?(.*)$")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"(?:\.\.\.)?')
DESCRIPTOR = re.compile(r"(?<![\w<])(\d+)<([^<>]*(?:<[^<>]*>[^<>]*)*)>")
PROC_FD = re.compile(r"^/proc/self/fd/(\d+)$")


class Call:
    """One call of a trace: its name, which call of that name it is (k, from
    the start of the process), the paths of its descriptors in order and
    their handles, its string arguments, its result and whether strace
    injected it; for an open that succeeded, the handle it made and the
    path it opened; for a link from /proc/self/fd/N, the handle linked."""

    def __init__(self, name, k, text):
        self.name, self.k, self.text = name, k, text
        self.fds, self.numbers, self.handles, self.strings = [], [], [], []
        self.result = self.error = self.opened = self.made = self.linked = None
        self.injected = False
        self.line = None  # its line in the trace

    @property
    def string(self):
        return self.strings[0] if self.strings else None

    def target(self):
        """The handle and path of the file this call changes the bytes or
        size of, if it does."""
        at = WRITE_TARGET.get(self.name)
        if at is None or self.error or at >= len(self.fds):
            return None, None
        return self.handles[at], self.fds[at]

    def __repr__(self):
        return "%s #%d %s" % (self.name, self.k, self.text[:120])


def parse_trace(lines):
    """The calls of a trace (its lines), in order. Each descriptor argument
    is also given as a handle number: one per open, so that two opens of
    one path (the input read, and proven writable) stay apart."""
    calls = []
    counts = {}
    handle_of = {}
    next_handle = itertools.count(1)
    for number, line in enumerate(lines):
        match = CALL_LINE.match(line.rstrip("\n"))
        if not match:
            continue
        name, arguments, result, opened, rest = match.groups()
        counts[name] = counts.get(name, 0) + 1
        call = Call(name, counts[name], line.rstrip("\n"))
        call.line = number
        call.strings = STRING.findall(arguments)
        bare = STRING.sub('""', arguments)
        for fd, fd_path in DESCRIPTOR.findall(bare):
            call.fds.append(fd_path.replace(" (deleted)", ""))
            call.numbers.append(int(fd))
            call.handles.append(handle_of.get(int(fd)))
        call.result = int(result) if re.fullmatch(r"-?\d+", result) else None
        if call.result is not None and call.result < 0:
            found = re.match(r"\s+([A-Z][A-Z0-9]+)", rest)
            call.error = found.group(1) if found else "?"
        call.injected = "(INJECTED)" in rest
        if name in LINK_CALLS and call.strings:
            source = PROC_FD.match(call.strings[0])
            if source:
                call.linked = handle_of.get(int(source.group(1)))
        calls.append(call)
        # A close frees the descriptor even when it fails, unless strace
        # kept the call from being made at all.
        if name == "close" and call.numbers and not call.injected:
            handle_of.pop(call.numbers[0], None)
        if opened and call.result is not None and call.result >= 0:
            call.made = next(next_handle)
            call.opened = opened[1:-1].replace(" (deleted)", "")
            handle_of[call.result] = call.made
    return calls


def read_trace(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.readlines()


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
            if os.path.basename(path) in (SCENARIO, OTHER):
                return os.path.dirname(path)
    return None


def is_folder_sync(call, folder):
    return call.name in SYNC_CALLS and not call.error and call.fds[:1] == [folder]


def renamed(call):
    """(from, to) of a rename that was done, by their names."""
    if call.name not in RENAME_CALLS or call.error or len(call.strings) < 2:
        return None
    return os.path.basename(call.strings[0]), os.path.basename(call.strings[1])


def linked_name(call):
    if call.name not in LINK_CALLS or call.error or len(call.strings) < 2:
        return None
    return os.path.basename(call.strings[-1])


def opened_names(calls):
    """The name each handle was opened by."""
    return {call.made: os.path.basename(call.opened) for call in calls if call.made}


# ---------------------------------------------------------------------------
# The replace protocol, as the trace of a clean run shows it.

def writes_into(calls, folder, names):
    """Every call that changes the bytes or size of a file of `names`, told
    by the path its descriptor has at the time or by the name its handle was
    opened by, and every open that empties one of them."""
    problems = []
    opened_as = opened_names(calls)
    for call in calls:
        if call.error:
            continue
        handle, path = call.target()
        if path is not None:
            now = os.path.basename(path) if os.path.dirname(path) == folder else None
            name = now if now in names else opened_as.get(handle)
            if name in names:
                problems.append("%s is written into: %s" % (name, call.text[:100]))
        emptied = (call.name in OPEN_CALLS and "O_TRUNC" in call.text) or call.name == "truncate"
        if emptied and call.string and os.path.basename(call.string) in names:
            problems.append("%s is emptied: %s" % (os.path.basename(call.string), call.text[:100]))
    return problems


def scenario_spans(calls, count):
    """Where in the trace each scenario's run begins and ends: from the
    line that names it up to the next one. None where there are not
    `count` of them."""
    starts = [at for at, call in enumerate(calls) if call.name == "write" and call.string and
              call.string.startswith("Ixol Scenario File: ")]
    if len(starts) != count:
        return None
    return list(zip(starts, starts[1:] + [len(calls)]))


def working_handle(calls, span, working, before):
    """The handle of the working file renamed at `before`: the one the run
    made, or else the one it opened, adopting what an earlier run left;
    and whether it was made."""
    opens = [at for at in span if at < before and calls[at].made and
             calls[at].name in OPEN_CALLS and calls[at].string and
             os.path.basename(calls[at].string) == working]
    made = [at for at in opens if "O_CREAT" in calls[at].text]
    if made:
        return made[-1], True
    return (opens[0], False) if opens else (None, False)


def calls_on(calls, span, handle, names, lo=None, hi=None):
    """The calls among `names` on `handle` that were done, between lo and hi."""
    return [at for at in span if (lo is None or at > lo) and (hi is None or at < hi) and
            calls[at].name in names and calls[at].handles[:1] == [handle] and
            not calls[at].error]


def read_back_by_name(calls, span, name, lo, hi):
    """Whether `name` is opened by its name between lo and hi, and read
    through that handle before hi."""
    for at in span:
        call = calls[at]
        if lo < at < hi and call.made and call.name in OPEN_CALLS and call.string and \
                os.path.basename(call.string) == name and "O_CREAT" not in call.text and \
                calls_on(calls, span, call.made, ("pread64", "read"), at, hi):
            return True
    return False


def check_working_file(calls, span, user, working, careful):
    """The steps of one working file up to its rename over `user`. Returns
    the place of the rename (None where there is none) and the problems."""
    renames = [at for at in span if renamed(calls[at]) == (working, user)]
    if not renames:
        return None, ["%s is never renamed over %s" % (working, user)]
    rename = renames[0]
    at, made = working_handle(calls, span, working, rename)
    if at is None:
        return rename, ["%s is renamed, but never opened" % working]
    problems = []
    handle = calls[at].made
    # Writes after the rename are into the user's file (writes_into()).
    wrote = [w for w in span if w < rename and calls[w].target()[0] == handle]
    if made:
        if "O_EXCL" not in calls[at].text or "O_NOFOLLOW" not in calls[at].text:
            problems.append("%s is made without O_EXCL and O_NOFOLLOW" % working)
        if not wrote:
            problems.append("%s is never written" % working)
        given = calls_on(calls, span, handle, METADATA_CALLS)
        if not given:
            problems.append("%s is never given its input's mode" % working)
        elif wrote and given[-1] > wrote[0]:
            problems.append("%s is given its input's owner, mode or attributes after its first "
                            "write" % working)
    last = wrote[-1] if wrote else at
    synced = calls_on(calls, span, handle, SYNC_CALLS, last, rename)
    if not synced:
        problems.append("%s is not synced between its last write and its rename" % working)
    elif careful and not read_back_by_name(calls, span, working, synced[0], rename):
        problems.append("%s is not read back by name between its sync and its rename" % working)
    if not careful:
        # The lock it holds keeps a waiting run from taking the finished
        # working file for a leftover while the name is still there.
        closed = next((c for c in span if calls[c].name == "close" and not calls[c].injected and
                       calls[c].handles[:1] == [handle]), span[-1] + 1)
        if closed < rename:
            problems.append("%s is closed before its rename" % working)
    return rename, problems


def check_kept(calls, span, folder, users, kept_of, first, careful):
    """The second names of the originals (the -k backups, or the kept names
    where handles prove nothing): each a link of the handle its input was
    read by, all of them synced with their folder before the first rename;
    where handles prove nothing, each input's name read back after the
    renames and their folder's sync, and only then a kept name that is not
    a backup removed. No sync is owed to that removal: a kept name that a
    power cut brings back holds the original, which the next run proves by
    its bytes and removes."""
    problems = []
    opened_as = opened_names(calls)
    links = []
    for user in users:
        kept = kept_of(user)
        made = [at for at in span if linked_name(calls[at]) == kept]
        if not made:
            problems.append("%s is never linked" % kept)
            continue
        links.append(made[0])
        if opened_as.get(calls[made[0]].linked) != user:
            problems.append("%s is not linked from the handle %s was read by" % (kept, user))
        if made[0] > first:
            problems.append("%s is linked after the first rename" % kept)
    if links and not any(max(links) < at < first and is_folder_sync(calls[at], folder)
                         for at in span):
        problems.append("the folder is not synced between the second names' links and the "
                        "first rename")
    if not careful or not links:
        return problems
    synced = [at for at in span if at > first and is_folder_sync(calls[at], folder)]
    for user in users:
        kept = kept_of(user)
        if not synced or not read_back_by_name(calls, span, user, synced[0], span[-1] + 1):
            problems.append("%s is not read back by name after the renames' folder sync" % user)
        if kept.startswith(user):
            continue  # the backup, which stays
        removed = [at for at in span if calls[at].name in UNLINK_CALLS and not calls[at].error and
                   calls[at].string and os.path.basename(calls[at].string) == kept]
        if not removed:
            problems.append("%s is never removed" % kept)
        elif not read_back_by_name(calls, span, user, synced[0] if synced else first, removed[0]):
            problems.append("%s is removed before %s is read back by name" % (kept, user))
    return problems


def check_replace(calls, span, folder, users, keep, careful):
    """One scenario's transaction: its users (the scenario, and the list
    where the run rewrites it), each through its working file."""
    problems = []
    renames = {}
    for user in users:
        at, found = check_working_file(calls, span, user, WORKING_OF[user], careful)
        problems += found
        if at is not None:
            renames[user] = at
    if not renames:
        return problems
    first, last = min(renames.values()), max(renames.values())
    after = [at for at in span if at > first and is_folder_sync(calls[at], folder)]
    if not after:
        problems.append("the folder is not synced after the renames")
    elif after[0] < last:
        problems.append("the folder is synced between the renames, not once after both")
    elif not careful and len(after) > 1:
        problems.append("the folder is synced %d times after the renames, not once" % len(after))
    if keep or careful:
        def kept_of(user):
            return user + BACKUP if keep else WORKING_OF[user] + BACKUP
        problems += check_kept(calls, span, folder, users, kept_of, first, careful)
    return problems


def check_trace(lines, transactions, keep, careful):
    """The replace protocol in the trace of a clean run, whose scenarios'
    transactions each rewrite the user files given. Returns the problems."""
    calls = parse_trace(lines)
    folder = user_folder(calls)
    spans = scenario_spans(calls, len(transactions))
    if spans is None:
        return ["the trace does not show %d scenarios" % len(transactions)]
    problems = []
    names = set()
    for (lo, hi), users in zip(spans, transactions):
        problems += check_replace(calls, range(lo, hi), folder, users, keep, careful)
        for user in users:
            names |= {user, user + BACKUP, WORKING_OF[user] + BACKUP}
    return problems + writes_into(calls, folder, names)


def unsynced_backups(setup, at):
    """Whether a run of the setup killed at the call `at` of its clean
    trace has linked a backup and not yet synced the folder after it."""
    if not setup.keep:
        return False
    calls = setup.calls
    folder = user_folder(calls)
    links = [i for i, call in enumerate(calls) if linked_name(call)]
    for link in links:
        synced = next((i for i in range(link, len(calls)) if is_folder_sync(calls[i], folder)),
                      len(calls))
        if link < at <= synced:
            return True
    return False


def check_backups_durable(lines):
    """A run with -k that renames a working file over its input has made
    the backups' names durable first: the folder is synced after the last
    link, or where it links nothing (the backups were there already, left by
    a run cut off before it could sync them) after its scenario began, and
    before the first rename."""
    calls = parse_trace(lines)
    folder = user_folder(calls)
    first = next((at for at, call in enumerate(calls) if renamed(call) and
                  renamed(call)[0] in (WORKING, LIST_WORKING)), None)
    if first is None:
        return []
    begun = max(at for at, call in enumerate(calls[:first]) if linked_name(call) or (
        call.name == "write" and call.string and call.string.startswith("Ixol Scenario File: ")))
    if any(begun < at < first and is_folder_sync(calls[at], folder) for at in range(first)):
        return []
    return ["the folder is not synced between the backups' names and the first rename"]


def check_trace_check(lines, transactions, keep, careful):
    """The trace check must see each way a run could break the protocol:
    taken from a clean trace, each of these changes must be reported."""
    calls = parse_trace(lines)
    folder = user_folder(calls)

    def at_of(predicate, last=False):
        found = [call.line for call in calls if predicate(call)]
        if not found:
            raise ValueError("no call to change")
        return found[-1] if last else found[0]

    def without(predicate, last=False):
        gone = at_of(predicate, last)
        return lines[:gone] + lines[gone + 1:]

    def moved(predicate, before, behind=False):
        """The last call of `predicate` moved in front of (or behind) the
        first of `before`."""
        line = at_of(predicate, last=True)
        rest = lines[:line] + lines[line + 1:]
        target = at_of(before)
        target -= target > line
        target += behind
        return rest[:target] + [lines[line]] + rest[target:]

    def added(before, text):
        target = at_of(before)
        return lines[:target] + [text + "\n"] + lines[target:]

    def is_sync_of(name):
        return lambda call: (call.name in SYNC_CALLS and call.fds and
                             role(call.fds[0], folder) == name and not call.error)

    def renames(working):
        return lambda call: renamed(call) is not None and renamed(call)[0] == working

    def on_handle_of(name, calls_named):
        """Calls of `calls_named` on the handle the run made `name` with."""
        handle = next(c.made for c in calls if c.made and "O_CREAT" in c.text and c.string and
                      os.path.basename(c.string) == name)
        return lambda call: call.name in calls_named and call.handles[:1] == [handle]

    def writes_working(call):
        return call.target()[1] is not None and role(call.target()[1], folder) == WORKING

    read_input = next(c for c in calls if c.made and c.opened and
                      os.path.basename(c.opened) == SCENARIO)
    war1 = "%d<%s>" % (read_input.result, read_input.opened)
    labels = "99<%s>" % os.path.join(folder, LIST)
    changes = [
        ("no sync of out.scn", without(is_sync_of(WORKING))),
        ("out.scn renamed before its sync", moved(renames(WORKING), is_sync_of(WORKING))),
        ("no sync of the folder after the renames", without(is_sync_of(ROLE_FOLDER), True)),
        ("a write into war1.scn", added(renames(WORKING), 'pwrite64(%s, "x", 1, 0) = 1' % war1)),
    ]
    made = any(c.made and "O_CREAT" in c.text and c.string == WORKING for c in calls)
    if made:
        changes += [
            ("out.scn given its mode after its first write",
             moved(on_handle_of(WORKING, ("fchmod",)), writes_working, behind=True)),
            ("out.scn not made exclusively",
             [line.replace("O_CREAT|O_EXCL", "O_CREAT") for line in lines]),
        ]
    if LIST in transactions[0]:
        changes += [
            ("the folder synced between the renames",
             moved(is_sync_of(ROLE_FOLDER), renames(LIST_WORKING))),
            ("no sync of outlabels2.txt", without(is_sync_of(LIST_WORKING))),
            ("labels.txt opened to be emptied",
             added(renames(WORKING), 'openat(AT_FDCWD<%s>, "labels.txt", O_WRONLY|O_TRUNC) = %s' %
                   (folder, labels))),
            ("a kernel copy into labels.txt",
             added(renames(WORKING), "copy_file_range(%s, NULL, %s, NULL, 1, 0) = 1" %
                   (war1, labels))),
        ]
    if not careful and made:
        changes.append(("out.scn closed before its rename",
                        moved(on_handle_of(WORKING, ("close",)), renames(WORKING))))
    if keep or careful:
        kept = SCENARIO + BACKUP if keep else WORKING + BACKUP
        changes += [
            ("no link of " + kept, without(lambda call: linked_name(call) == kept)),
            ("no folder sync between the links and the renames", without(is_sync_of(ROLE_FOLDER))),
        ]
    if careful:
        changes.append(("out.scn not read back by name",
                        without(lambda call: call.made and call.string == WORKING and
                                "O_CREAT" not in call.text)))
    if careful and not keep:
        changes.append(("out.scn.v44 left",
                        without(lambda call: call.name in UNLINK_CALLS and
                                call.string == WORKING + BACKUP)))
    return ["the trace check misses a trace with " + what for what, changed in changes
            if not check_trace(changed, transactions, keep, careful)]


# ---------------------------------------------------------------------------
# What the messages promise.

def own_words(output):
    """The lines of `output` without the run's own reason where what has a
    working file's name is nothing a run makes: it stands beside the
    system's words, not for them."""
    return [line for line in output.splitlines(keepends=True)
            if line not in (NOT_MADE_HERE % WORKING, NOT_MADE_HERE % LIST_WORKING)]


def with_reasons(output, error, exempt=()):
    """The output without its reason lines, and what is wrong with them:
    each "Error! Unable to ..." line that a failed call `error` makes the
    run print is followed by the system's words for that error, and a
    reason line stands under nothing else. `exempt`: the lines a run
    without the fault prints without a reason (nothing failed there)."""
    lines = own_words(output)
    want = "  %s\n" % os.strerror(getattr(errno, error))
    kept, problems = [], []
    for at, line in enumerate(lines):
        if line.startswith("  "):
            if not kept or not kept[-1].startswith(UNABLE):
                problems.append("a reason %r under no \"Error! Unable to\" line" % line)
            elif line != want:
                problems.append("the reason %r under %r, not %r for the injected %s" %
                                (line, kept[-1], want, error))
            continue
        kept.append(line)
        said = at + 1 < len(lines) and lines[at + 1].startswith("  ")
        if line.startswith(UNABLE) and not said and line not in exempt:
            problems.append("no reason under %r after the injected %s" % (line, error))
    return "".join(kept), problems


def literal(text):
    return re.escape(text)


def scenario_endings(setup):
    """The messages that end a run before its scenario is converted, each
    as a pattern with what it changes of the files as they were (a function
    of the match)."""
    s, w = SCENARIO, WORKING
    nothing = [
        "Error! Unable to find %s file\n" % s,
        "Error! %s is in use by another program; nothing was changed\n" % s,
        "Error! %s is a device, not a scenario file\n" % s,
        "Error! %s cannot be converted: %s is the working file\n" % (s, w),
        "Error! Unable to create %s file\n" % w,
        "Error! %s belongs to another user; nothing was changed\n" % w,
        "Error! %s belongs to another user; nothing was changed\n" % s,
        "Error! The group or access list of %s cannot be kept; nothing was changed\n" % s,
        "Error! %s is still being written by another run; %s is left as it is\n" % (w, s),
        "Error! %s is already there; the original is not converted\n" % (s + BACKUP),
        "Error! %s is already there; the original is not converted\n" % (LIST + BACKUP),
        "Error! Unable to write %s; the original is not converted\n" % (s + BACKUP),
        "Error! %s is read-only; nothing was changed\n" % s,
        "Error! Unable to read %s file\n" % s,
        "Error! Unable to write %s file\n" % w,
        "Error! %s changed during the conversion and is left as it is\n" % s,
        "Error! Another run took %s; %s is left as it is\n" % (w, s),
        INTERRUPTED % s,
        "Error! Unable to replace %s; it is left as it was\n" % s,
    ]
    endings = [(literal(message), lambda match: {}) for message in nothing]
    endings += [
        # What an earlier run left and that must go first.
        (r"Error! Unable to delete (\S+) file\n", lambda match: {}),
        (literal("Error! %s is left from an earlier run and may hold a converted copy; nothing "
                 "was changed\n" % w) + r".*\n", lambda match: {}),
        (r"Error! (\S+) is left from an earlier run and is not the original of war1\.scn; "
         r"nothing was changed\n", lambda match: {}),
        (literal(LEFT_OF_OTHER.split("%s")[0]) + r"(\S+)" + literal(LEFT_OF_OTHER.split("%s")[1]) +
         r"\S+" + literal(LEFT_OF_OTHER.split("%s")[2]), lambda match: {}),
        (r"Error! war1\.scn is missing; out\.scn, left from an earlier run, .*\n",
         lambda match: {}),
        # A scenario the tool does not convert leaves its empty working file.
        (literal(NOT_A_SCENARIO % s), lambda match: {w: b""}),
        (literal(ALREADY_CONVERTED % (s, s)) + "(?:%s)?" % literal(list_not_yet(s, setup.arguments)),
         lambda match: {w: b""}),
        (r"Error! war1\.scn does not hold the converted scenario after its replace; the original "
         r"is in (\S+)\n", lambda match: {s: ANY, match.group(1): setup.original[s]}),
        (r"Error! Unable to replace war1\.scn, which is missing now: the original is in (\S+) "
         r"and the converted scenario in out\.scn\n",
         lambda match: {s: None, match.group(1): setup.original[s], w: setup.converted[s]}),
    ]
    return endings


def as_left(setup, name):
    """What `name` holds after a run that left the files as they were:
    what the folder held, or for a working file or a kept name that an
    earlier run left, also nothing, since a run may have taken it away
    before it failed."""
    was = setup.original.get(name)
    if was is not None and name in (WORKING, LIST_WORKING) + KEPT and name not in setup.traps:
        return OneOf(was, None)
    return was


def went_through(setup):
    """The lines of a run whose scenario is converted, each as a pattern
    with what it changes of the files of a complete run."""
    was = setup.original.get
    as_was = {name: as_left(setup, name) for name in (LIST_WORKING, LIST_WORKING + BACKUP)}
    as_was.update({LIST: was(LIST), LIST + BACKUP: was(LIST + BACKUP)})
    unchanged = [
        UNABLE_TO_REWRITE,
        "Error! labels.txt is in use by another program; the label list was not rewritten\n",
        "Error! outlabels2.txt belongs to another user; the label list was not rewritten\n",
        "Error! labels.txt belongs to another user; the label list was not rewritten\n",
        "Error! The group or access list of labels.txt cannot be kept; the label list was not "
        "rewritten\n",
        "Error! outlabels2.txt is still being written by another run; labels.txt is left as it "
        "is\n",
        "Error! labels.txt.v44 is already there; the original is not converted\n",
        "Error! Unable to write labels.txt.v44; the original is not converted\n",
        "Error! labels.txt is read-only; the label list was not rewritten\n",
        "Error! labels.txt changed during the rewrite and is left as it is\n",
        "Error! Another run took outlabels2.txt; labels.txt is left as it is\n",
        INTERRUPTED % LIST,
        "Error! Unable to replace labels.txt; it is left as it was\n",
        "labels.txt has no @STRINGHEAP line; it is left as it is, since every later run would "
        "drop another of its lines\n",
    ]
    lines = [(literal(line), lambda match: {}) for line in (
        FINISHED_CONVERSION % SCENARIO, "war1.scn was converted by another run at the same time\n",
        OTHER_NAMES % SCENARIO, FINISHED_REWRITE, LIST_OTHER_NAMES,
        "labels.txt was rewritten by another run at the same time\n")]
    lines += [(literal(line), lambda match: as_was) for line in unchanged]
    lines += [
        # The list as found already converted: no backup is made of it.
        (literal(LIST_LEFT), lambda match: {LIST: setup.converted[LIST],
                                            LIST + BACKUP: was(LIST + BACKUP)}),
        # A file left beside a converted scenario (the list's, which may have
        # failed, or the scenario's).
        (r"Error! Unable to delete (\S+) file\n", lambda match: {match.group(1): ANY, LIST: WHOLE}),
        (literal("Error! outlabels2.txt is left from an earlier run and may hold a converted "
                 "copy; nothing was changed\n") + r".*\n", lambda match: as_was),
        (r"Error! (\S+) is left from an earlier run and is not the original of labels\.txt; "
         r"nothing was changed\n", lambda match: as_was),
        (r"Error! labels\.txt is missing; outlabels2\.txt, left from an earlier run, is left as "
         r"it is\n", lambda match: as_was),
        (r"Error! labels\.txt does not hold the rewritten list after its replace; the original "
         r"is in (\S+)\n", lambda match: {LIST: ANY, match.group(1): was(LIST)}),
        # Renamed, but the name could not be read back: the original stays.
        (r"Error! Unable to read (war1\.scn|labels\.txt) back after its replace; the original "
         r"is in (\S+)\n", lambda match: {match.group(1): WHOLE, match.group(2): was(match.group(1))}),
        (r"Error! Unable to replace labels\.txt, which is missing now: the original is in (\S+) "
         r"and the rewritten list in outlabels2\.txt\n",
         lambda match: {LIST: None, match.group(1): was(LIST),
                        LIST_WORKING: setup.converted[LIST]}),
    ]
    return lines


def expected_by_messages(setup, rest):
    """What the lines of a run in a fresh folder (after its head, without
    the reason lines) promise: the exit status and the files (bytes, None:
    not there, ANY: there, WHOLE: original or converted), or a problem."""
    was = setup.original.get
    expected = {name: as_left(setup, name) for name in OURS}
    left_working = r"(?:Error! Unable to delete out\.scn file\n)?"
    if rest.startswith(WAITING):
        rest = rest[len(WAITING):]
    for pattern, changes in scenario_endings(setup):
        match = re.fullmatch(pattern + left_working, rest)
        if match:
            expected.update(changes(match))
            if rest.endswith("Error! Unable to delete out.scn file\n") and \
                    not pattern.startswith(r"Error! Unable to delete"):
                expected[WORKING] = ANY  # what the failed run could not remove
            return 255, expected, None
    # A scenario that went through: what is not said otherwise is done.
    converted = setup.converted
    expected.update({SCENARIO: converted[SCENARIO], LIST: converted[LIST]})
    if setup.keep:
        expected[SCENARIO + BACKUP] = was(SCENARIO)
        expected[LIST + BACKUP] = was(LIST)
    if LIST not in setup.original:
        expected[LIST] = None
    status = 0
    lines = went_through(setup)
    while rest != TERMINATED:
        found = next(((re.match(pattern, rest), changes) for pattern, changes in lines
                      if re.match(pattern, rest)), None)
        if found is None:
            return None, None, "an unknown message in %r" % rest
        match, changes = found
        expected.update(changes(match))
        if match.group(0).startswith("Error!"):
            status = 255
        rest = rest[match.end():]
    return status, expected, None


def matches(have, want, setup, name):
    if isinstance(want, OneOf):
        return have in want.allowed
    if want is ANY:
        return have is not None
    if want is WHOLE:
        return have in (setup.original.get(name), setup.converted.get(name))
    return have == want


def check_outcome(setup, status, output, after, error):
    """The promises of the exit status and the messages of a run in a fresh
    folder that was not killed, whose call failed with `error`."""
    if setup.each:
        return check_each_outcome(setup, setup.original, status, output, after, error)
    if not output.startswith(HEAD):
        return ["exit %d with output %r" % (status, output)]
    rest, problems = with_reasons(output[len(HEAD):], error, setup.unreasoned)
    want_status, expected, problem = expected_by_messages(setup, rest)
    if problem:
        return problems + ["exit %d with %s" % (status, problem)]
    if status != want_status:
        problems.append("exit status %d after the messages of exit %d" % (status, want_status))
    for name, want in sorted(expected.items(), key=lambda item: item[0]):
        if not matches(after.get(name), want, setup, name):
            problems.append("the files are not what the messages say (%s)" % name)
    if status == 0 and (output, after) != (setup.clean_output, setup.clean_files):
        problems.append("exit 0, but not the output and files of a complete run")
    return problems


def each_sections(output):
    """The lines of --each: per scenario (its name, its lines) and the
    summary's lines; None where they cannot be told apart."""
    if not output.startswith(BANNER):
        return None, None
    sections, summary = [], []
    for line in output[len(BANNER):].splitlines(keepends=True):
        if line.startswith("Ixol Scenario File: ") and not summary:
            sections.append((line[len("Ixol Scenario File: "):-1], []))
        elif SUMMARY.fullmatch(line) or summary:
            summary.append(line)
        elif sections:
            sections[-1][1].append(line)
        else:
            return None, None
    return sections, summary


def check_each_outcome(setup, before, status, output, after, error=None, interrupted=False):
    """What the output of --each over the setup's scenarios, run in a
    folder holding `before`, says, against the files it left: each
    scenario's lines end with "Conversion Terminated" where it is converted
    now, or with the line that it was converted already, or else with a
    failure, and the scenario is as it was; the summary counts them and
    names the ones not converted; the exit status is 0 only where nothing
    failed."""
    sections, summary = each_sections(output)
    if sections is None or not summary:
        return ["an --each output that cannot be read: %r" % output]
    problems = []
    if error is not None:
        for _, lines in sections:
            _, found = with_reasons("".join(lines), error, setup.unreasoned)
            problems += found
    converted, done, failed = 0, 0, []
    for name, lines in sections:
        text = "".join(line for line in lines if not line.startswith("  "))
        argument = "maps/" + name[:-len(".scn")]
        if text.endswith(TERMINATED):
            converted += 1
            if after.get(name) != setup.converted[name]:
                problems.append("%s said converted, and is not" % name)
        elif text.startswith(ALREADY_DONE % name):
            done += 1
            if before.get(name) != setup.converted[name]:
                problems.append("%s said converted already, and was not" % name)
        else:
            failed.append(argument)
            if after.get(name) != before.get(name):
                problems.append("%s said not converted, and changed" % name)
    listed = SUMMARY.fullmatch(summary[0])
    named = len(scenario_arguments(setup.arguments))
    counts = (int(listed.group(1)), int(listed.group(2)), int(listed.group(3) or 0))
    if counts != (converted, named, done):
        problems.append("the summary %r for %d converted, %d done" % (summary[0], converted, done))
    rest = summary[1:]
    if failed:
        if not rest or rest[0] != "Not converted: %s\n" % ", ".join(failed):
            problems.append("the summary does not name %s as not converted" % failed)
        rest = rest[1:]
    if rest and rest[0].startswith("Label lists not rewritten: "):
        failed.append(rest[0])
        rest = rest[1:]
    if rest != ([INTERRUPTED_EACH] if interrupted else []):
        problems.append("the summary ends with %r" % rest)
    if not interrupted and status != (255 if failed else 0):
        problems.append("exit status %d after %s" % (status, "failures" if failed else
                                                     "no failure"))
    if status == 0 and error is not None and (output, after) != (setup.clean_output,
                                                                 setup.clean_files):
        problems.append("exit 0, but not the output and files of a complete run")
    return problems


def check_files(setup, after):
    """The invariant after any run, also one killed midway: every user file
    is its original or its conversion; where a replace that must keep the
    original under a second name was cut off between its two renames, the
    name may be empty while the second name holds the original and the
    working file the conversion. A backup or a kept name holds the
    original. Whatever was planted beside them, also in a working file's
    place, is left alone. What the working files hold is for the messages
    (check_outcome()) and the run after (check_again()) to tell."""
    problems = []
    original, converted = setup.original, setup.converted
    for name in sorted(after):
        if name not in OURS and name not in original:
            problems.append("unexpected file " + name)
    for name, was in sorted(original.items()):
        if name not in OURS and after.get(name) != was:
            problems.append(name + " changed")
    for user in setup.users:
        working = WORKING_OF[user]
        # out.scn.v44 keeps war1.scn's original: no setup that keeps names
        # has two scenarios.
        seconds = (user + BACKUP,) if user == OTHER else (user + BACKUP, working + BACKUP)
        for second in seconds:
            if second in after and second not in original and after[second] != original[user]:
                problems.append("%s holds no original of %s" % (second, user))
        if setup.keep and after.get(user) == converted[user] != original[user] and \
                after.get(user + BACKUP) != original[user]:
            problems.append(user + " converted without its backup")
        if working in setup.traps and after.get(working) != original[working]:
            problems.append(working + " is no longer what was planted there")
        if after.get(user) in (original[user], converted[user]):
            continue
        if user not in after and after.get(working) == converted[user] and any(
                after.get(second) == original[user] for second in seconds):
            continue
        problems.append("%s is neither its original nor its conversion" % user)
    return problems


# ---------------------------------------------------------------------------
# The runs after a fault: what each must find and do, told by the files the
# run before it left.

def has_data(setup, files, working):
    """Whether `working` holds data that a run of the tool left (or that
    the setup planted as such)."""
    return working not in setup.traps and bool(files.get(working))


def finished_list(setup, files):
    """The lines and files of a run that finishes, or makes, the list's
    rewrite in a folder holding `files`."""
    converted, original = setup.converted, setup.original
    after = dict(files)
    lines = ""
    if has_data(setup, files, LIST_WORKING) and files.get(LIST_WORKING) == converted[LIST]:
        lines += FINISHED_REWRITE
    elif files.get(LIST) == converted[LIST]:
        lines += LIST_LEFT
    if setup.keep and files.get(LIST) != converted[LIST]:
        after[LIST + BACKUP] = original[LIST]
    if files.get(LIST) != converted[LIST] and setup.list_other_names:
        lines += LIST_OTHER_NAMES
    after[LIST] = converted[LIST]
    after.pop(LIST_WORKING, None)
    after.pop(LIST_WORKING + BACKUP, None)
    return lines, after


def predict(setup, files, arguments):
    """The exit status, output and files of a run of `arguments` (a plain
    run on one scenario, or with -k) in a folder holding `files`, where only
    runs on war1.scn were cut off or failed."""
    converted, original = setup.converted, setup.original
    scenario = scenario_of(scenario_arguments(arguments)[0])
    said = head(scenario)
    if setup.refused:
        # A folder where war1.scn is refused: so it is again.
        return setup.clean_exit, setup.clean_output, setup.clean_files
    working = has_data(setup, files, WORKING)
    listed = has_data(setup, files, LIST_WORKING)
    after = dict(files)
    if working and scenario != SCENARIO:
        return 255, said + LEFT_OF_OTHER % (SCENARIO, SCENARIO), after
    if scenario == SCENARIO:
        # A kept name that holds an original of the run's goes first.
        for kept in KEPT:
            after.pop(kept, None)
    if files.get(scenario) == converted[scenario] and not working:
        if listed and files.get(LIST) == original[LIST]:
            # The list's rename was cut off: only that is finished.
            lines, after = finished_list(setup, after)
            after.pop(WORKING, None)
            return 0, said + lines + TERMINATED, after
        after[WORKING] = b""
        text = ALREADY_CONVERTED % (scenario, scenario)
        if setup.rewrites_list and files.get(LIST) == original.get(LIST):
            text += list_not_yet(scenario, arguments)
        return 255, said + text, after
    lines = ""
    if (working and files.get(WORKING) == converted[scenario]) or scenario not in files:
        lines += FINISHED_CONVERSION % scenario
    after[scenario] = converted[scenario]
    after.pop(WORKING, None)
    if setup.keep:
        after[scenario + BACKUP] = original[scenario]
    if setup.other_names:
        lines += OTHER_NAMES % scenario
    if not setup.rewrites_list:
        return setup.clean_exit, said + lines + setup.clean_output[len(HEAD):], after
    more, after = finished_list(setup, after)
    return 0, said + lines + more + TERMINATED, after


def advised(outcome):
    """The command that the lines of a run name for what it left undone:
    --each on a converted scenario whose list is not, with the run's -k."""
    if "is not converted yet; brennick --each" not in outcome.output:
        return None
    keep = ["-k"] if "-k" in outcome.arguments else []
    return ["--each"] + keep + scenario_arguments(outcome.arguments)


def final_files(setup, runs):
    """The files that the runs after a fault must end with: those of a
    complete run, with another scenario converted where a run on it said
    so, and the empty out.scn of a run on a converted scenario."""
    final = dict(setup.clean_files)
    for run in runs:
        for argument in scenario_arguments(run.arguments):
            name = scenario_of(argument)
            if name != SCENARIO and run.status == 0:
                final[name] = setup.converted[name]
    already = any(ALREADY_CONVERTED % (SCENARIO, SCENARIO) in run.output for run in runs)
    if already and not setup.each:
        final[WORKING] = b""
    return final


def check_again(setup, left, runs):
    """The runs after a fault, each an Outcome: each does what the folder it
    found calls for (for --each: converts or finishes every scenario, with
    exit 0 and no failure), and the last leaves the files of an
    uninterrupted run (final_files())."""
    problems = []
    files = left
    for run in runs:
        label = "the run of %s after it" % " ".join(run.arguments)
        if "--each" in run.arguments:
            if run.status != 0 or "Error" in run.output:
                problems.append("%s: exit status %d, output %r" % (label, run.status, run.output))
            if run.arguments == setup.arguments:
                problems += ["%s: %s" % (label, p) for p in
                             check_each_outcome(setup, files, run.status, run.output, run.files)]
        else:
            want_status, want_output, want_files = predict(setup, files, run.arguments)
            if run.status != want_status:
                problems.append("%s: exit status %d, not %d" % (label, run.status, want_status))
            if run.output != want_output:
                problems.append("%s: output %r, not %r" % (label, run.output, want_output))
            if run.files != want_files:
                problems.append("%s: files %s differ from what it had to leave" %
                                (label, differing(run.files, want_files)))
        files = run.files
    final = final_files(setup, runs)
    if files != final:
        problems.append("the files in the end are not those of a complete run: %s" %
                        differing(files, final))
    return problems


# ---------------------------------------------------------------------------
# Which calls of a run may fail without failing the run: each needs the
# run's own trace to show how the tool made the failure good.

def made_good(calls, failed, folder):
    """Why the failure of `failed` (an index in `calls`, the injected run's
    trace) may leave exit 0 with the files and output of a complete run, or
    None. These are the only ones:

    - a kernel copy (copy_file_range, sendfile) that fails: the copy goes
      on by reads and writes into the same handle, which see the failure
      again if it lasts, and the handle is synced after them;
    - the folder's sync after the renames: each name is as before or after
      its rename, both whole, and nothing is left that a run (or a user)
      could do about it; likewise after a kept name is removed, which, if
      it came back, the next run removes as the original it holds. Not the
      folder's sync before the renames, which makes the backups' names
      durable;
    - the open, for reading, of a working file's name before a scenario's
      line (the look of --each for what an earlier run left, which orders
      the scenarios), whose scenario's job opens the name again itself;
    - a read, before the scenario's first write, whose bytes are read
      again through the same handle (the look of --each whether a scenario
      is converted already: a failure only means the conversion goes on,
      and reads everything itself), and a read of the change watch once the
      input it watched is replaced;
    - the close of a working file once it was synced and renamed, or
      where handles prove nothing once it was synced, before it is read
      back by name: the sync answered for every write (and the read back
      for what the name holds), and the lock the close gives up was held
      until the name was gone;
    - a hard link the file system refuses (EPERM): the original is renamed
      to the backup's name right before the working file's rename instead,
      as on a file system without hard links;
    - the name of a working file taken between the look and its make
      (EEXIST): it is made again, exclusively;
    - the attributes of a file system that has none (EOPNOTSUPP), or an
      attribute list or value that grew between asking its size and reading
      it (ERANGE), read again;
    - an attribute that guards no access (not system.* or security.*) that
      the user may not set: it does not come over, as the tool says it does
      only where the user may set it.
    """
    call = calls[failed]
    later = calls[failed + 1:]
    if call.name in ("copy_file_range", "sendfile", "splice"):
        handle = call.handles[WRITE_TARGET[call.name]] if call.handles else None
        wrote = [at for at, c in enumerate(later) if c.target()[0] == handle and handle]
        if wrote and any(c.name in SYNC_CALLS and c.handles[:1] == [handle] and not c.error
                         for c in later[wrote[-1]:]):
            return "the kernel copy was done again by other calls"
        return None
    if call.name in SYNC_CALLS and call.fds[:1] == [folder]:
        changes = [c for c in calls[:failed] if not c.error and (
            renamed(c) or linked_name(c) or c.name in UNLINK_CALLS)]
        if changes and not linked_name(changes[-1]):
            return "the folder sync after the renames (or the removal of a kept name)"
        return None
    if call.name in ("pread64", "read") and call.fds[:1] == ["anon_inode:inotify"]:
        if not any(renamed(c) for c in later):
            return "the change watch read once its input was replaced"
        return None
    if call.name == "pread64":
        begun = max(at for at, c in enumerate(calls[:failed]) if c.name == "write" and
                    c.string and c.string.startswith("Ixol Scenario File: "))
        if any((c.target()[1] or "").startswith(folder + "/") for c in calls[begun:failed]):
            return None
        return read_again(call, later)
    if call.name == "close" and call.handles[:1] != [None]:
        handle = call.handles[0]
        made = next((c for c in calls[:failed] if c.made == handle), None)
        if made is None or "O_CREAT" not in made.text:
            return None
        wrote = [at for at, c in enumerate(calls[:failed]) if c.target()[0] == handle]
        synced = [at for at, c in enumerate(calls[:failed]) if c.name in SYNC_CALLS and
                  c.handles[:1] == [handle] and not c.error and (not wrote or at > wrote[-1])]
        name = os.path.basename(made.string or "")
        moved = [at for at, c in enumerate(calls[:failed]) if renamed(c) and
                 renamed(c)[0] == name]
        rename = next((at for at, c in enumerate(later) if renamed(c) and renamed(c)[0] == name),
                      None)
        proven = rename is not None and read_back_by_name(later, range(len(later)), name, -1,
                                                          rename)
        if synced and (moved or proven):
            return "the close of %s once it was synced and renamed, or read back" % name
        return None
    if call.name in OPEN_CALLS and os.path.basename(call.string or "") in (WORKING, LIST_WORKING) \
            and "O_RDONLY" in call.text and "O_CREAT" not in call.text:
        said = [c.string for c in calls[:failed] if c.name == "write" and c.numbers[:1] == [1]]
        line = next((at for at, c in enumerate(later) if c.name == "write" and c.string and
                     c.string.startswith("Ixol Scenario File: ")), None)
        # Between scenarios: the last line said is no scenario's own.
        between = not (said and (said[-1] or "").startswith("Ixol Scenario File: "))
        if line is not None and between and any(
                c.name in OPEN_CALLS and c.string == call.string for c in later[line:]):
            return "the look for what an earlier run left, opened again by the scenario's job"
        return None
    if call.name in LINK_CALLS and call.error == "EPERM":
        kept = os.path.basename(call.strings[-1])
        if any(renamed(c) and renamed(c)[1] == kept for c in later):
            return "the original renamed to %s instead of a link" % kept
        return None
    if call.name in OPEN_CALLS and call.error == "EEXIST" and "O_CREAT" in call.text:
        if any(c.name in OPEN_CALLS and c.made and c.string == call.string and "O_EXCL" in c.text
               for c in later):
            return "the working file made again"
        return None
    if call.name == "flistxattr" and call.error == "EOPNOTSUPP":
        return "a file system without attributes"
    if call.name in ("flistxattr", "fgetxattr") and call.error == "ERANGE":
        again = [c for c in later if c.name == call.name and c.handles[:1] == call.handles[:1]]
        if "NULL" not in call.text and again and not again[0].error:
            return "the attributes read again once they grew"
        return None
    if call.name == "fsetxattr" and call.error in ("EPERM", "EOPNOTSUPP", "EACCES") and \
            call.string and not call.string.startswith(("system.", "security.")):
        return "an attribute that guards no access and that the user may not set"
    return None


READ_RANGE = re.compile(r", (\d+), (\d+)\)\s+=")


def read_again(call, later):
    """Whether a failed read's bytes are read again later through the same
    handle, as where a look whether the scenario is converted already
    fails, the run goes on, and the conversion reads it all again."""
    failed = READ_RANGE.search(call.text)
    if failed is None:
        return None
    start = int(failed.group(2))
    for c in later:
        again = READ_RANGE.search(c.text)
        if c.name == "pread64" and c.handles[:1] == call.handles[:1] and not c.error and \
                again and int(again.group(2)) <= start < int(again.group(2)) + c.result:
            return "the bytes read again"
    return None


def is_promise_call(calls, failed):
    """Whether the promise depends on the call: a read, write, copy, sync,
    rename, link, removal or the metadata of a working file; the open that
    makes or reads back a working file; or the close of a handle that was
    written."""
    call = calls[failed]
    if call.name in PROMISE_CALLS:
        return True
    if call.name in OPEN_CALLS and call.string and \
            os.path.basename(call.string) in (WORKING, LIST_WORKING):
        return True
    if call.name == "close" and call.handles and call.handles[0] is not None:
        return any(c.target()[0] == call.handles[0] for c in calls[:failed])
    return False


def check_judgements(lines):
    """The judgement of a failed call must tell the failures that are made
    good from those that are not: taken from a clean trace of a run with a
    list (and -k, where the trace has it), each row marks one call failed
    and says what must be found."""
    calls = parse_trace(lines)
    folder = user_folder(calls)

    def first(name, file, after=None):
        """The first `name` call on `file` (ROLE_FOLDER: the folder), after
        the first call that `after` picks."""
        start = 0 if after is None else next(at for at, c in enumerate(calls) if after(c)) + 1
        return next(at for at, c in enumerate(calls) if at >= start and c.name == name and
                    c.fds and role(c.fds[0], folder) == file)

    def last_rename(call):
        return renamed(call) == (LIST_WORKING, LIST)

    def close_of_made(name):
        made = next(c.made for c in calls if c.made and "O_CREAT" in c.text and
                    c.string == name)
        return next(at for at, c in enumerate(calls) if c.name == "close" and
                    c.handles[:1] == [made])

    def last_read(name):
        return max(at for at, c in enumerate(calls) if c.name == "pread64" and c.fds and
                   role(c.fds[0], folder) == name)

    def rename_of(name):
        return next(at for at, c in enumerate(calls) if renamed(c) and renamed(c)[0] == name)

    rows = [
        # what fails, where, whether the promise depends on it, made good
        ("the sync of out.scn", first("fsync", WORKING), True, False),
        ("the folder sync after the renames", first("fsync", ROLE_FOLDER, last_rename), True,
         True),
        ("the rename of out.scn", rename_of(WORKING), True, False),
        ("the close of out.scn once synced and renamed", close_of_made(WORKING), True, True),
        ("the close of war1.scn read", first("close", SCENARIO), False, False),
        ("the last read of labels.txt", last_read(LIST), True, False),
    ]
    if any(linked_name(c) for c in calls):
        rows.append(("the folder sync between the links and the renames",
                     first("fsync", ROLE_FOLDER), True, False))
    problems = []
    for what, at, promised, good in rows:
        failed = list(calls)
        call = Call(calls[at].name, calls[at].k, calls[at].text)
        call.__dict__.update({key: value for key, value in calls[at].__dict__.items()
                              if key not in ("result", "error", "injected")})
        call.result, call.error, call.injected = -1, "EIO", True
        failed[at] = call
        if is_promise_call(failed, at) != promised:
            problems.append("the judgement takes %s for %s call the promise depends on" % (
                what, "no" if promised else "a"))
        if (made_good(failed, at, folder) is not None) != good:
            problems.append("the judgement takes a failure of %s for %s" % (
                what, "one not made good" if good else "one made good"))
    return problems


# ---------------------------------------------------------------------------
# The setups and their runs.

class Context:
    def __init__(self, root, brennick, scenario, other, converted):
        self.root, self.brennick, self.converted = root, brennick, converted
        self.scenario, self.other = scenario, other
        self.folders = itertools.count(1)


class Setup:
    """A directory to run in: the scenario maps/war1.scn, its label list,
    the files `beside` them and what is planted, then what `prepare` does
    to the folder; the command's `arguments`; calls that fail in every
    run of the setup (`unavailable`: call name to error), so that the tool
    takes its other ways (`careful`: where the file system's type cannot be
    told, so that it proves every step by reading back); and after a fault,
    `again`: the commands run in turn (the same command, by default)."""

    def __init__(self, name, context, plants=(), arguments=("maps/war1",), beside=None,
                 unavailable=None, prepare=None, again=None, actions=("error", "kill", "interrupt"),
                 careful=False):
        self.name, self.context = name, context
        self.plants, self.beside, self.prepare = plants, beside or {}, prepare
        self.arguments = list(arguments)
        self.keep, self.each = "-k" in arguments, "--each" in arguments
        self.again = again or [self.arguments]
        self.actions, self.careful = actions, careful
        self.unavailable = unavailable or {}
        self.converted = context.converted
        # What is planted to catch a run that follows a link or writes what
        # has a working file's name.
        self.traps = {what for kind, what, _ in plants if kind in ("symlink", "hardlink") and
                      what in (WORKING, LIST_WORKING)}
        self.original = self.prepare_and(snapshot)
        self.users = [user for user in (SCENARIO, OTHER, LIST)
                      if isinstance(self.original.get(user), bytes)]
        self.trace_path = os.path.join(context.root, name + ".trace")
        clean = self.run([])[0]
        self.clean_exit, self.clean_output, self.clean_files = clean[1:4]
        traced = self.run(["-y", "-o", self.trace_path, "-e", "trace=all"])[0]
        if traced[1:4] != clean[1:4]:
            raise SystemExit(name + ": a traced run differs from the run without strace")
        self.lines = read_trace(self.trace_path)
        self.calls = parse_trace(self.lines)
        self.refused = self.clean_files.get(SCENARIO) == self.original[SCENARIO]
        self.rewrites_list = LIST in self.original and \
            self.clean_files.get(LIST) == self.converted[LIST] != self.original[LIST]
        self.other_names = OTHER_NAMES % SCENARIO in self.clean_output
        self.list_other_names = LIST_OTHER_NAMES in self.clean_output
        lines = own_words(self.clean_output) + [""]
        self.unreasoned = {line for line, below in zip(lines, lines[1:])
                           if line.startswith(UNABLE) and not below.startswith("  ")}

    def transactions(self):
        """The user files each scenario's transaction rewrites."""
        first = [SCENARIO] + ([LIST] if self.rewrites_list else [])
        return [first, [OTHER]] if self.each else [first]

    def prepare_and(self, then):
        directory = os.path.join(self.context.root, "%s-%d" % (
            self.name, next(self.context.folders)))
        maps = os.path.join(directory, "maps")
        make_folder(maps, self.context.scenario, self.plants, self.beside)
        if self.prepare:
            self.prepare(maps)
        try:
            return then(maps)
        finally:
            shutil.rmtree(directory)

    def command(self, strace_options, arguments):
        command = [self.context.brennick] + arguments
        always = []
        for call, error in sorted(self.unavailable.items()):
            always += ["-e", "inject=%s:error=%s" % (call, error)]
        if strace_options or always:
            if "-o" not in strace_options:
                strace_options = ["-o", os.devnull] + strace_options
            command = ["strace", "-f", "-qq"] + always + strace_options + command
        return command

    def run(self, strace_options, again=(), trace=None, follow=False, trace_again=None):
        """The Outcome of one run, and of each command of `again` after it
        in the same folder, then of the command the last one advises
        (`follow`); with `trace`, the first run's trace is written there,
        with `trace_again` the trace of the first run after it. The calls
        the setup makes unavailable stay so in every run."""
        def one(maps, arguments, options):
            run = subprocess.run(self.command(options, arguments), cwd=os.path.dirname(maps),
                                 capture_output=True, text=True, timeout=60)
            return Outcome(arguments, run.returncode, run.stdout, snapshot(maps),
                           os.path.realpath(maps))

        def go(maps):
            options = list(strace_options)
            if trace:
                options = ["-y", "-o", trace, "-e", "trace=all"] + options
            runs = [one(maps, self.arguments, options)]
            for at, arguments in enumerate(again):
                traced = trace_again and not at
                runs.append(one(maps, arguments, ["-y", "-o", trace_again, "-e", "trace=all"]
                                if traced else []))
            if follow and advised(runs[-1]):
                runs.append(one(maps, advised(runs[-1]), []))
            return runs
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
        """Where in the clean trace the run holds termination requests; per
        scenario: where its part of the run begins and ends, ends its work
        (the last sync before its first rename) and renames first, the last
        two None where it renames nothing; and where --each writes its
        summary."""
        hold = next(at for at, call in enumerate(self.calls)
                    if call.name == "rt_sigaction" and "(SIGINT, {sa_handler=0x" in call.text)
        spans = scenario_spans(self.calls, len(scenario_arguments(self.arguments)))
        parts = []
        for lo, hi in spans:
            first = next((at for at in range(lo, hi) if renamed(self.calls[at])), None)
            end = None
            if first is not None:
                end = max(at for at in range(lo, first) if self.calls[at].name in SYNC_CALLS)
            parts.append((lo, hi, end, first))
        summary = next((at for at, call in enumerate(self.calls) if call.name == "write" and
                        call.string and call.string.startswith("Converted ")), None)
        return hold, parts, summary

    def position(self, name, k):
        return next(at for at, call in enumerate(self.calls) if call.name == name and call.k == k)


def fault_run(setup, name, k, action, error, phases):
    """One run failed with `error`, killed or interrupted at the k-th call
    of `name`, and the runs after it. Returns the problems found, with the
    run's output, and the number of runs."""
    problems, runs = fault_run_problems(setup, name, k, action, error, phases)
    return (problems + ["output %r" % runs[0].output] if problems else []), len(runs)


def error_run(setup, name, k, error):
    at = setup.position(name, k)
    trace = os.path.join(setup.context.root, "%s-%s-%d-%s.trace" % (setup.name, name, k, error))
    option = "inject=%s:error=%s:when=%d" % (name, error, k)
    runs = setup.run(["-e", option], again=setup.again, trace=trace, follow=True)
    status, output, after, folder = runs[0][1:]
    calls = parse_trace(read_trace(trace))
    os.unlink(trace)
    problems = check_files(setup, after)
    failed = next((i for i, call in enumerate(calls) if call.name == name and call.k == k), None)
    if failed is None or not calls[failed].injected:
        return problems + ["the injected call is not in the run's trace"], runs
    call = calls[failed]
    if shape(call, folder) != shape(setup.calls[at], user_folder(setup.calls)):
        # The phases are told by the clean run's trace: every run must
        # make the same calls up to the one that fails.
        problems.append("the failed call is not the clean run's: %s" % call.text)
    if name in ("write", "writev") and call.numbers[:1] == [1]:
        # A line of output lost changes nothing else.
        if (status, after) != (setup.clean_exit, setup.clean_files):
            problems.append("a failed output line changed the run")
        return problems, runs
    problems += check_outcome(setup, status, output, after, error)
    if status == 0 and is_promise_call(calls, failed) and made_good(calls, failed, folder) is None:
        files = [role(path, folder).replace(ROLE_FOLDER, "the folder") for path in call.fds]
        problems.append("exit 0 although %s on %s failed with %s: the error was swallowed" % (
            name, ", ".join(files) or call.string, error))
    return problems + check_again(setup, after, runs[1:]), runs


def interrupt_problems(setup, at, phases, status, output, after):
    """An interrupt ends the run by the signal: before it holds requests
    with nothing done; in a scenario's work with that scenario as it was,
    once its first rename began with it converted, and in between either
    way; --each then ends after the scenario at hand and says so."""
    hold, parts, summary = phases
    problems = []
    if status != -2:
        problems.append("exit status %d after an interrupt" % status)
    if summary is not None and at >= summary:
        # Once the invocation has said all, there is nothing left to end.
        if (output, after) != (setup.clean_output, setup.clean_files):
            problems.append("not the run's whole output and files after its summary")
        return problems
    if at < hold:
        if not HEAD.startswith(output) or after != setup.original:
            problems.append("not ended before holding requests: files %s" %
                            differing(after, setup.original))
        return problems
    if setup.refused:
        if (output, after) != (setup.clean_output, setup.clean_files):
            problems.append("not the run of a folder it refuses: files %s" %
                            differing(after, setup.clean_files))
        return problems
    names = [scenario_of(a) for a in scenario_arguments(setup.arguments)]
    for (lo, hi, end, first), name in zip(parts, names):
        was, done = setup.original[name], setup.converted[name]
        if first is None:
            allowed = (was,)  # a scenario the run refuses
        elif at >= hi:
            allowed = (done,)  # a scenario the invocation has finished
        elif at < lo or at <= end:
            allowed = (was,)  # one it has not begun, or is still at work on
        elif at < first:
            allowed = (was, done)
        else:
            allowed = (done,)
        if after.get(name) not in allowed:
            problems.append("%s is %s after an interrupt at call %d" % (
                name, "converted" if after.get(name) == done else "not converted", at))
    if setup.each:
        if not output.endswith(INTERRUPTED_EACH):
            problems.append("--each does not say it was interrupted")
        problems += check_each_outcome(setup, setup.original, status, output, after,
                                       interrupted=True)
        return problems
    stopped = output == HEAD + INTERRUPTED % SCENARIO and after == setup.original
    finished = (output, after) == (setup.clean_output, setup.clean_files)
    if not stopped and not finished:
        problems.append("neither stopped nor finished: files %s" %
                        differing(after, setup.original))
    return problems


def fault_run_problems(setup, name, k, action, error, phases):
    if action == "error":
        return error_run(setup, name, k, error)
    at = setup.position(name, k)
    if action == "kill":
        option = "inject=%s:signal=SIGKILL:when=%d" % (name, k)
        # A run killed between linking a backup and syncing the folder
        # leaves a backup whose name is not durable: the run after it must
        # sync it before its first rename.
        unsynced = unsynced_backups(setup, at)
        trace = os.path.join(setup.context.root, "%s-%s-%d-again.trace" % (setup.name, name, k))
        runs = setup.run(["-e", option], again=setup.again, follow=True,
                         trace_again=trace if unsynced else None)
        status, output, after = runs[0][1:4]
        problems = check_files(setup, after)
        if status != -9:
            problems.append("exit status %d of the killed run" % status)
        if unsynced:
            problems += ["the run after it: " + problem
                         for problem in check_backups_durable(read_trace(trace))]
            os.unlink(trace)
        return problems + check_again(setup, after, runs[1:]), runs
    option = "inject=%s:signal=SIGINT:when=%d" % (name, k)
    runs = setup.run(["-e", option], again=setup.again, follow=True)
    status, output, after = runs[0][1:4]
    problems = check_files(setup, after) + interrupt_problems(setup, at, phases, status, output,
                                                              after)
    return problems + check_again(setup, after, runs[1:]), runs


def inject_everywhere(setup, pool):
    """Fails (with each of its errors), kills and interrupts the run at
    each file call it makes after its banner. Returns the number of runs
    and of failed checks."""
    calls = setup.file_calls()
    phases = setup.phases()
    folder = user_folder(setup.calls)
    locked = {call.handles[0] for call in setup.calls if call.name == "flock" and call.handles}
    print("%s: file calls after the banner: %s" % (setup.name, ", ".join(
        "%s %d" % (name, total - before) for name, (before, total) in sorted(calls.items())
        if total > before)))
    sys.stdout.flush()
    jobs = []
    for name, (before, total) in sorted(calls.items()):
        if name in setup.unavailable:
            continue
        for k in range(before + 1, total + 1):
            call = setup.calls[setup.position(name, k)]
            for action in setup.actions:
                for error in errors_of(call, folder, locked) if action == "error" else (None,):
                    jobs.append(((name, k, action, error),
                                 pool.submit(fault_run, setup, name, k, action, error, phases)))
    failures = 0
    runs = 0
    for (name, k, action, error), job in jobs:
        try:
            problems, count = job.result()
        except Exception as failure:  # a check that cannot run fails
            problems, count = ["the check failed: %r" % failure], 1
        runs += count
        if problems:
            failures += 1
            print("FAIL %s, %s #%d %s%s: %s" % (setup.name, name, k, action,
                                                " " + error if error else "", "; ".join(problems)))
    return runs, failures


def trace_checks(setups):
    """The replace protocol in the trace of each clean run that converts,
    and the trace check itself against changed traces. Returns the number
    of failures."""
    failures = 0
    checked = [setup for setup in setups if setup.clean_exit == 0 and not setup.refused]
    for setup in checked:
        transactions = setup.transactions()
        problems = check_trace(setup.lines, transactions, setup.keep, setup.careful)
        if not problems:
            problems = check_trace_check(setup.lines, transactions, setup.keep, setup.careful)
        if not problems and setup.rewrites_list and not (setup.careful or setup.plants or
                                                         setup.each):
            problems = check_judgements(setup.lines)
        print("%s: the replace protocol checked in a trace of %d calls" % (
            setup.name, len(setup.calls)))
        if problems:
            failures += 1
            print("FAIL %s, the protocol: %s" % (setup.name, "; ".join(problems)))
    return failures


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
        ("fifo-out", [("fifo", WORKING, None)],
         "Error! Unable to create out.scn file\n" + NOT_MADE_HERE % WORKING, 255, None),
        ("fifo-outlabels", [("fifo", LIST_WORKING, None)],
         UNABLE_TO_REWRITE + NOT_MADE_HERE % LIST_WORKING + TERMINATED, 255, None),
        # The list is named as given, or as the file its link leads to (zero).
        ("zero-labels", [("symlink", LIST, "/dev/zero")],
         (UNABLE_TO_REWRITE + TERMINATED, "Error! Unable to rewrite zero file\n" + TERMINATED),
         255, None),
        ("closed-output", [], None, 0, "closed"),
        ("size-limit", [], "Error! Unable to write out.scn file\n  File too large\n", 255,
         "limit"),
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
        said = (said,) if isinstance(said, str) else said
        if said is not None and output is not None and output not in [HEAD + s for s in said]:
            problems.append("output %r" % output)
        want = dict(before)
        if exit_status == 0 or said[0].endswith(TERMINATED):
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


# An access list with a named user, as the kernel stores it
# (system.posix_acl_access): a version, then tag, permissions and id per
# entry, in the order of their tags.
ACL_ENTRIES = ((0x01, 6, 0xFFFFFFFF), (0x02, 4, 1236), (0x04, 4, 0xFFFFFFFF),
               (0x10, 4, 0xFFFFFFFF), (0x20, 0, 0xFFFFFFFF))
ACCESS_LIST = b"\x02\x00\x00\x00" + b"".join(
    tag.to_bytes(2, "little") + permissions.to_bytes(2, "little") + who.to_bytes(4, "little")
    for tag, permissions, who in ACL_ENTRIES)


def attribute_for(folder):
    """An extended attribute that files in `folder` can carry: a user
    attribute, or where the file system has none (tmpfs before Linux 6.6)
    a trusted one; None where neither."""
    probe = os.path.join(folder, "probe")
    with open(probe, "wb"):
        pass
    try:
        for name in ("user.brennick.note", "trusted.brennick.note"):
            try:
                os.setxattr(probe, name, b"kept")
                return name
            except OSError:
                continue
        return None
    finally:
        os.unlink(probe)


def access_list_supported(folder):
    probe = os.path.join(folder, "probe")
    with open(probe, "wb"):
        pass
    try:
        os.setxattr(probe, "system.posix_acl_access", ACCESS_LIST)
        return True
    except OSError:
        return False
    finally:
        os.unlink(probe)


def owned_by_another(attribute, access_list):
    """What `prepare` does for the runs that keep an owner: the scenario
    and the list belong to another user and group, with a mode of their
    own, an attribute and an access list."""
    def prepare(maps):
        for name in (SCENARIO, LIST):
            path = os.path.join(maps, name)
            os.chown(path, 1234, 1235)
            os.chmod(path, 0o640)
            os.setxattr(path, attribute, b"kept")
            if access_list:
                os.setxattr(path, "system.posix_acl_access", ACCESS_LIST)
    return prepare


def metadata_kept(setup):
    """The conversion keeps the owner, group, mode and attributes of the
    scenario and the list; the problems, where it does not."""
    def both(maps):
        before = {name: metadata(os.path.join(maps, name)) for name in (SCENARIO, LIST)}
        subprocess.run([setup.context.brennick] + setup.arguments, cwd=os.path.dirname(maps),
                       capture_output=True, timeout=60, check=False)
        return [name + " lost its owner, group, mode or attributes" for name in before
                if metadata(os.path.join(maps, name)) != before[name]]
    return setup.prepare_and(both)


def clean_problems(setup):
    """What is wrong with a setup's run without faults: where nothing is
    planted to refuse, it converts every scenario and the list, keeps the
    backups with -k, finishes or removes what earlier runs left, and keeps
    the owner, group, mode and attributes."""
    problems = check_files(setup, setup.clean_files)
    if setup.traps:
        return problems
    want = {name: data for name, data in setup.original.items()
            if name not in (WORKING, LIST_WORKING) + KEPT}
    users = [user for user in setup.users if user == LIST or
             user in map(scenario_of, scenario_arguments(setup.arguments))]
    want.update({user: setup.converted[user] for user in users})
    if setup.keep:
        want.update({user + BACKUP: setup.original[user] for user in users})
    said = setup.clean_output.count(TERMINATED) == len(setup.transactions())
    if (setup.clean_exit, said) != (0, True):
        problems.append("exit status %d" % setup.clean_exit)
    if setup.clean_files != want:
        problems.append("files %s" % differing(setup.clean_files, want))
    if setup.prepare and not problems:
        problems += metadata_kept(setup)
    return problems


def make_setups(context, war2):
    """The setups whose every file call is failed, killed and interrupted,
    with the number of parts that could not run here."""
    converted = context.converted
    notes = ("file", "notes.txt", b"someone's notes")
    both = ("error", "kill")
    setups = [
        Setup("plain", context),
        Setup("no-list", context, [("gone", LIST, None)]),
        Setup("keep-original", context, arguments=["-k", "maps/war1"]),
        Setup("each", context, arguments=["--each", "maps/war1", "maps/war2"],
              beside={OTHER: war2}),
        Setup("each-keep", context, arguments=["--each", "-k", "maps/war1", "maps/war2"],
              beside={OTHER: war2}, actions=both),
        # Where the file system's type cannot be told, the tool takes the
        # way of FUSE and network file systems: every step proven by
        # reading it back by name.
        Setup("careful", context, unavailable={"fstatfs": "EIO"}, careful=True),
        Setup("careful-keep", context, arguments=["-k", "maps/war1"],
              unavailable={"fstatfs": "EIO"}, careful=True, actions=both),
        # The copy into the working file without the kernel's copy calls:
        # by sendfile, and by reads and writes.
        Setup("sendfile", context, unavailable={"copy_file_range": "ENOSYS"}, actions=both),
        Setup("read-write-copy", context,
              unavailable={"copy_file_range": "ENOSYS", "sendfile": "EINVAL"}, actions=both),
        # Another scenario beside it: after a kill, a run on that one
        # comes first, then the same command again.
        Setup("another-scenario", context, beside={OTHER: war2},
              again=[["maps/war2"], ["maps/war1"]], actions=("kill",)),
        # Other names of the inputs, which keep the originals.
        Setup("other-names", context, [("hardlink", "copy.scn", SCENARIO),
                                       ("hardlink", "copy.txt", LIST)], actions=both),
        # What cut-off runs leave: empty working files, a beginning of the
        # conversion, the whole conversion, the original under the kept
        # name.
        Setup("empty-working-files", context, [("file", WORKING, b""),
                                               ("file", LIST_WORKING, b"")], actions=both),
        Setup("beginning-left", context, [("file", WORKING, converted[SCENARIO][:500000])],
              actions=both),
        Setup("conversion-left", context, [("file", WORKING, converted[SCENARIO])],
              actions=both),
        Setup("kept-name-left", context, [("hardlink", WORKING + BACKUP, SCENARIO)],
              actions=both),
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
            Setup(working + "-hard-link", context, [notes, ("hardlink", working, "notes.txt")]),
        ]
    skips = 0
    attribute = attribute_for(context.root)
    if os.geteuid() != 0 or attribute is None:
        print("SKIP the runs that keep another owner and attributes: %s" % (
            "not run as root" if os.geteuid() != 0 else "no extended attributes here"))
        skips += 1
    else:
        if not access_list_supported(context.root):
            print("NOTE no access lists here: the owner runs keep an attribute alone")
        prepare = owned_by_another(attribute, access_list_supported(context.root))
        setups.append(Setup("owner-and-attributes", context, prepare=prepare))
    return setups, skips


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
    workers = min(16, 2 * len(os.sched_getaffinity(0)))
    with tempfile.TemporaryDirectory(prefix="brennick-faults-") as root, \
            concurrent.futures.ThreadPoolExecutor(workers) as pool:
        # Large enough that the conversion takes several reads and writes.
        source = os.path.join(root, "source.scn")
        subprocess.run([mkscenario, "2", "1", "4", "2", "1200000", "9", source], check=True)
        scenario = read(source)
        # Another scenario, made with another seed, for --each and for the
        # folder where a run on it comes between a kill and the run that
        # finishes.
        other = os.path.join(root, "other.scn")
        subprocess.run([mkscenario, "3", "2", "4", "2", "20000", "5", other], check=True)
        war2 = read(other)

        converted = {OTHER: converted_alone(root, brennick, OTHER, war2),
                     SCENARIO: converted_alone(root, brennick, SCENARIO, scenario)}
        maps = os.path.join(root, "list-alone", "maps")
        make_folder(maps, scenario)
        subprocess.run([brennick, "maps/war1"], cwd=os.path.dirname(maps), capture_output=True,
                       check=True, timeout=60)
        converted[LIST] = read(os.path.join(maps, LIST))
        shutil.rmtree(os.path.dirname(maps))
        context = Context(root, brennick, scenario, war2, converted)
        setups, skips = make_setups(context, war2)
        # A run and a traced run of each, and one more that keeps metadata.
        runs = sum(3 if setup.prepare else 2 for setup in setups)
        failures = 0
        for setup in list(setups):
            problems = clean_problems(setup)
            if problems:
                failures += 1
                print("FAIL %s, a run without faults: %s; output %r" % (
                    setup.name, "; ".join(problems), setup.clean_output))
                setups.remove(setup)
        failures += trace_checks(setups)
        for setup in setups:
            more_runs, more_failures = inject_everywhere(setup, pool)
            runs, failures = runs + more_runs, failures + more_failures
        more_runs, more_failures, more_skips = concurrent_runs(root, brennick, switches,
                                                               scenario, converted)
        runs, failures, skips = runs + more_runs, failures + more_failures, skips + more_skips
        more_runs, more_failures = unusual_places(root, brennick, scenario, converted)
        runs, failures = runs + more_runs, failures + more_failures
    print("%d fault runs, %d failed, %d skipped parts, %.0f s" % (
        runs, failures, skips, time.monotonic() - started))
    if failures:
        return 1
    return 1 if skips and REQUIRE_ALL else 0


if __name__ == "__main__":
    sys.exit(main())
