#!/usr/bin/env python3
"""Block-level crash states of real runs. Each run of the tool is recorded
on a loop device whose backing file block_recorder serves through FUSE
with direct I/O: the loop device (with direct I/O too) sends it every write,
flush and discard as it submits them, and block_recorder logs each one
before it answers. From the image as it was when the recording began and
that log, the test builds the states a power cut could leave:

- every prefix of the log, and every 4 KiB prefix inside each larger write;
- between two flushes, every subset of the writes when there are at most
  12, else each write left out alone plus seeded samples (the seed is
  fixed: one recording always gives the same states).

Each state is mounted read-write, as the user's machine would mount it
(ext4, XFS and btrfs replay their journals), and checked against the files
before the run (the originals) and after the uninterrupted run (the
conversions): every scenario and the list is its complete original or its
complete conversion under its own name; on vfat and exFAT, whose renames
over a name are not atomic, a missing name may instead have its complete
copy in its working file (the conversion) or its claimed name (the
original: out.scn.v44, outlabels2.txt.v44, with -k the backup). With -k,
every file that no longer holds its original has the original in its
backup. vfat and exFAT states go through fsck -n before and after the
rerun: a finding about a user's file fails the state, one about a working
file alone or the file system's own bookkeeping (FATs that differ, clusters
of no file: what a power cut leaves there whatever a program does) is
counted and shown. Then the same command runs again on the state, and the files must be the
uninterrupted run's; a single run whose work had ended answers as
documented (exit 255, "... is already in format version 40", an empty
out.scn, which the comparison allows); --each exits 0.

The file systems: ext4 (data=ordered), XFS and btrfs on a loop device;
exFAT through exfat-fuse on a loop device; vfat in user-mode Linux, whose
kernel has the vfat that this machine's kernel lacks: there the loop device
is UML's own, over the served file reached through hostfs, and UML's fsync
of it comes to block_recorder as the flush. fusefat, the FUSE vfat, cannot
stand in: it writes its device with plain write() calls and never syncs
(its fsync is "not implemented", which the kernel takes for success), so a
power cut may leave any of its writes in any order; and once a file it
serves is opened a second time, reads of either handle return zeros, so the
tool's read-back refuses the list's and the backup's replace and no run on
it ends as an uninterrupted one does.

Workloads: "brennick war1.scn" with labels.txt beside it, "brennick -k
war1.scn", and "brennick --each war1.scn war2.scn" with one labels.txt.

    run_crash.py BRENNICK MKSCENARIO BLOCK_RECORDER [--keep DIR] [--only FS[/WORKLOAD]]...
    run_crash.py BRENNICK MKSCENARIO BLOCK_RECORDER --replay DIR STATE

A failing state is printed as, say, "ext4/plain P37+39..41+43:8192": the
first 37 records of the log, then records 39 to 41 whole and the first 8192
bytes of record 43. The recording of each file system and workload with a failing
state is kept in DIR/FS-WORKLOAD (the base image and the log); --replay
builds a state of it again, checks it, and leaves the image as the crash
left it beside the recording.

Runs as root and under CI=true only (it mounts file systems); exits 77
(skipped) with the reason otherwise, or when a tool is missing, unless
BRENNICK_REQUIRE_ALL_TESTS is set: then it fails.
"""
import concurrent.futures
import hashlib
import json
import os
import queue
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from folder_files import read, snapshot, write  # noqa: E402  pylint: disable=wrong-import-position
from system_cases import (  # noqa: E402  pylint: disable=wrong-import-position
    Unprepared, detach, is_mounted, must, unmount)

SKIPPED = 77
SEED = 1
BLOCK = 4096
# Between two flushes, every subset of at most this many writes is tried;
# beyond that each write left out alone and this many random subsets.
ALL_SUBSETS = 12
SAMPLES = 64
# vfat states checked in one boot of user-mode Linux.
UML_BATCH = 48
# Failing states of one file system and run shown a line for each finding;
# the rest one line each.
DETAILED = 10

SCENARIO, SECOND, WORKING = "war1.scn", "war2.scn", "out.scn"
LIST, LIST_WORKING = "labels.txt", "outlabels2.txt"
BACKUP = ".v44"
FOLDER = "maps"

LABELS = (b"Ixol labels\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nfirst\r\n"
          b"Rename Default Values\r\nbehind\r\n")
ALREADY_CONVERTED = "is already in format version 40"
EXIT_FAILURE = 255


# --- Mounts ----------------------------------------------------------------


class Live:
    """What is mounted, attached or running now, by any thread: undone at
    the end whatever happens, the latest first."""

    def __init__(self):
        self.lock = threading.Lock()
        self.things = {}

    def add(self, thing):
        with self.lock:
            self.things[thing] = True

    def discard(self, thing):
        with self.lock:
            self.things.pop(thing, None)

    def undo(self):
        failed = []
        while self.things:
            with self.lock:
                thing = next(reversed(self.things))
            try:
                thing.close()
            except Exception as error:  # pylint: disable=broad-except
                failed.append("%s: %s" % (thing, error))
            self.discard(thing)
        return failed


LIVE = Live()
# Set once the test stops: the checks still queued end at once.
STOPPING = threading.Event()


class Mounted:
    """An image mounted through a loop device of this machine (the kernel's
    file systems; exFAT by exfat-fuse, whose unmount of a block device waits
    for it to write everything). Gone again by close()."""

    def __init__(self, fs, image, mountpoint, direct=False):
        self.mountpoint, self.loop = mountpoint, None
        LIVE.add(self)
        try:
            self.loop = must(["losetup", "--find", "--show"] +
                             (["--direct-io=on"] if direct else []) + [image]).strip()
            must(fs.mount + [self.loop, mountpoint])
        except BaseException:
            self.close()
            raise

    def close(self):
        try:
            unmount(self.mountpoint)
        finally:
            if self.loop is not None:
                detach(self.loop)
                self.loop = None
            LIVE.discard(self)

    def __str__(self):
        return self.mountpoint


class Served:
    """block_recorder serving IMAGE as SERVED/disk, logging to LOG, in the
    foreground as a process of this test."""

    def __init__(self, recorder, image, log, served):
        self.mountpoint = served
        self.disk = os.path.join(served, "disk")
        self.process = subprocess.Popen([recorder, image, log, served],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE)
        LIVE.add(self)
        deadline = time.monotonic() + 10
        while not is_mounted(served):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise Unprepared("block_recorder did not serve %s: %s" % (
                    image, self.process.stderr.read().decode(errors="replace").strip()))
            time.sleep(0.01)

    def close(self):
        try:
            unmount(self.mountpoint)
        finally:
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise RuntimeError("block_recorder did not end after its unmount; killed")
            finally:
                self.process.stderr.close()
                LIVE.discard(self)

    def __str__(self):
        return self.mountpoint


class Scratch:
    """A tmpfs of the test's own on its scratch folder."""

    def __init__(self, root):
        self.mountpoint = root
        must(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", root])

    def close(self):
        unmount(self.mountpoint)

    def __str__(self):
        return self.mountpoint


# --- File systems and workloads ----------------------------------------------

class FileSystem:
    def __init__(self, name, megabytes, make, mount=None, fsck=None, fuse=False, uml=False):
        self.name, self.megabytes, self.make, self.mount = name, megabytes, make, mount
        self.fsck, self.fuse, self.uml = fsck, fuse, uml
        self.tools = [make[0]] + ([mount[0]] if mount else []) + ([fsck[0]] if fsck else [])
        if uml:
            self.tools += ["linux.uml", "insmod", "mmd", "mcopy"]

    def kernel_has_it(self):
        if self.fuse:
            return True
        with open("/proc/filesystems", encoding="utf-8") as f:
            return self.name in {line.split()[-1] for line in f if line.strip()}


FILE_SYSTEMS = (
    FileSystem("ext4", 32, ["mkfs.ext4", "-q", "-F", "-b", "4096"],
               ["mount", "-t", "ext4", "-o", "data=ordered"]),
    # XFS refuses file systems under 300 MiB; nouuid lets two states of one
    # recording be mounted at once.
    FileSystem("xfs", 300, ["mkfs.xfs", "-q", "-f"], ["mount", "-t", "xfs", "-o", "nouuid"]),
    FileSystem("btrfs", 128, ["mkfs.btrfs", "-q", "-f"], ["mount", "-t", "btrfs"]),
    FileSystem("exfat", 32, ["mkfs.exfat"], ["mount.exfat-fuse"], ["fsck.exfat", "-n"],
               fuse=True),
    # FUSE only in the sense that matters here: its renames over a name are
    # not atomic either.
    FileSystem("vfat", 32, ["mkfs.fat", "-F", "16", "-s", "8"], fsck=["fsck.fat", "-n"],
               fuse=True, uml=True),
)


class Workload:
    def __init__(self, name, arguments, scenarios, keep=False):
        self.name, self.arguments, self.scenarios, self.keep = name, arguments, scenarios, keep
        self.each = arguments[0] == "--each"


WORKLOADS = (
    Workload("plain", [SCENARIO], (SCENARIO,)),
    Workload("keep", ["-k", SCENARIO], (SCENARIO,), keep=True),
    Workload("each", ["--each", SCENARIO, SECOND], (SCENARIO, SECOND)),
)


# --- The log and its crash states ------------------------------------------

class Record:
    def __init__(self, kind, offset, length, data_at):
        self.kind, self.offset, self.length, self.data_at = kind, offset, length, data_at

    def changes(self):
        return self.kind != "F"


def read_log(path):
    """block_recorder's log: its bytes and its records, in order."""
    blob = read(path)
    records, at = [], 0
    while at < len(blob):
        if at + 17 > len(blob):
            raise Unprepared("the log ends inside a record")
        kind = chr(blob[at])
        offset, length = struct.unpack_from("<QQ", blob, at + 1)
        at += 17
        if kind not in "WFDZ":
            raise Unprepared("the log has a record of unknown kind %r" % kind)
        records.append(Record(kind, offset, length, at))
        if kind == "W":
            at += length
    if at != len(blob):
        raise Unprepared("the log ends inside a write")
    return blob, records


class State:
    """The first `prefix` records of the log, then `extra`: (index, bytes)
    pairs, each a record applied whole (bytes None) or its first bytes."""

    def __init__(self, prefix, extra=()):
        self.prefix, self.extra = prefix, tuple(extra)

    def __str__(self):
        text, at = "P%d" % self.prefix, 0
        while at < len(self.extra):
            index, length = self.extra[at]
            if length is not None:
                text += "+%d:%d" % (index, length)
                at += 1
                continue
            # A run of whole records in a row: "+4..9".
            end = at
            while (end + 1 < len(self.extra) and self.extra[end + 1][1] is None and
                   self.extra[end + 1][0] == self.extra[end][0] + 1):
                end += 1
            last = self.extra[end][0]
            text += "+%d" % index if last == index else "+%d..%d" % (index, last)
            at = end + 1
        return text

    @staticmethod
    def parse(text):
        parts = text.split("+")
        if not parts[0].startswith("P") or not parts[0][1:].isdigit():
            raise SystemExit("a state is P<records>[+<record>[..<record>|:<bytes>]]...: %r" %
                             text)
        extra = []
        for part in parts[1:]:
            if ".." in part:
                first, last = part.split("..")
                extra += [(index, None) for index in range(int(first), int(last) + 1)]
            else:
                index, _, length = part.partition(":")
                extra.append((int(index), int(length) if length else None))
        return State(int(parts[0][1:]), extra)

    def changes(self, records):
        """The changes it is made of, in order: (record, bytes)."""
        for record in records[:self.prefix]:
            if record.changes():
                yield record, record.length
        for index, length in self.extra:
            yield records[index], records[index].length if length is None else length


class Overlay:
    """The bytes of the ranges that the log changes, as a state has them,
    in memory: what tells two states apart, so that a state equal to one
    tried already is not mounted again."""

    def __init__(self, base, blob, records):
        self.blob = blob
        spans = sorted((r.offset, r.offset + r.length) for r in records if r.changes())
        self.ranges = []
        for start, end in spans:
            if self.ranges and start <= self.ranges[-1][1]:
                self.ranges[-1][1] = max(self.ranges[-1][1], end)
            else:
                self.ranges.append([start, end])
        self.bytes, self.where = bytearray(), []
        with open(base, "rb") as f:
            for start, end in self.ranges:
                self.where.append(len(self.bytes))
                f.seek(start)
                data = f.read(end - start)
                self.bytes += data + bytes(end - start - len(data))

    def apply(self, into, record, length):
        low, high = 0, len(self.ranges)
        while high - low > 1:
            middle = (low + high) // 2
            if self.ranges[middle][0] <= record.offset:
                low = middle
            else:
                high = middle
        at = self.where[low] + record.offset - self.ranges[low][0]
        if record.kind == "W":
            into[at:at + length] = self.blob[record.data_at:record.data_at + length]
        else:
            into[at:at + length] = bytes(length)


def crash_states(records, overlay):
    """The crash states of a log, each once by its bytes: (State, kind)
    pairs, kind "prefix", "torn" or "reordered"."""
    seen, chosen = set(), []

    def offer(state, kind, data):
        digest = hashlib.blake2b(data, digest_size=16).digest()
        if digest not in seen:
            seen.add(digest)
            chosen.append((state, kind))

    current = bytearray(overlay.bytes)
    offer(State(0), "prefix", current)
    epoch, at_epoch = 0, bytes(current)
    for index, record in enumerate(records):
        if record.kind == "F":
            reordered(records, overlay, epoch, index, at_epoch, offer)
            epoch, at_epoch = index + 1, bytes(current)
            continue
        for length in range(BLOCK, record.length, BLOCK):
            torn = bytearray(current)
            overlay.apply(torn, record, length)
            offer(State(index, [(index, length)]), "torn", torn)
        overlay.apply(current, record, record.length)
        offer(State(index + 1), "prefix", current)
    reordered(records, overlay, epoch, len(records), at_epoch, offer)
    return chosen


def reordered(records, overlay, start, end, at_start, offer):
    """The states between two flushes that are no prefix: subsets of the
    changes of records[start:end], applied in order over the state at
    `start`."""
    changes = [i for i in range(start, end) if records[i].changes()]
    if len(changes) <= ALL_SUBSETS:
        # Every mask but those of a prefix (0b0111: mask & mask + 1 == 0).
        subsets = ([changes[j] for j in range(len(changes)) if mask >> j & 1]
                   for mask in range(1, 1 << len(changes)) if mask & (mask + 1))
    else:
        chooser = random.Random("%d %d %d" % (SEED, start, end))
        subsets = [[i for i in changes if i != left_out] for left_out in changes[:-1]]
        subsets += [[i for i in changes if chooser.random() < 0.5] for _ in range(SAMPLES)]
    for subset in subsets:
        data = bytearray(at_start)
        for index in subset:
            overlay.apply(data, records[index], records[index].length)
        offer(State(start, [(index, None) for index in subset]), "reordered", data)


def copy_range(source, target, start, end):
    while start < end:
        try:
            copied = os.copy_file_range(source, target, end - start, start, start)
        except OSError:
            # Across file systems: by reads and writes.
            copied = os.pwrite(target, os.pread(source, min(end - start, 1 << 20), start), start)
        if copied <= 0:
            raise Unprepared("could not copy an image")
        start += copied


def sparse_copy(source, target):
    """A copy of the data of `source`: its holes stay holes."""
    with open(source, "rb") as src, open(target, "wb") as dst:
        size = os.fstat(src.fileno()).st_size
        at = 0
        while at < size:
            try:
                data = os.lseek(src.fileno(), at, os.SEEK_DATA)
            except OSError:
                break
            hole = os.lseek(src.fileno(), data, os.SEEK_HOLE)
            copy_range(src.fileno(), dst.fileno(), data, hole)
            at = hole
        dst.truncate(size)


def build(base, blob, records, state, target):
    """The image of `state`: the base with the state's changes applied."""
    sparse_copy(base, target)
    with open(target, "r+b") as f:
        for record, length in state.changes(records):
            if record.kind == "W":
                os.pwrite(f.fileno(), blob[record.data_at:record.data_at + length],
                          record.offset)
            else:
                os.pwrite(f.fileno(), bytes(length), record.offset)


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x, y = fa.read(1 << 20), fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


# --- What the files must be ------------------------------------------------

def fingerprint(data):
    """A file's bytes as its length and digest; "-> target", "<dir>" and
    the like as they are."""
    if isinstance(data, str):
        return data
    return "%d:%s" % (len(data), hashlib.blake2b(data, digest_size=16).hexdigest())


EMPTY = fingerprint(b"")


def fingerprints(folder):
    return {name: fingerprint(data) for name, data in snapshot(folder, unreadable=True).items()}


def run_in(brennick, arguments, folder):
    """The folder's files, one run of the tool in it, and its files after,
    as fingerprints."""
    before = fingerprints(folder)
    done = subprocess.run([brennick] + arguments, cwd=folder, capture_output=True, text=True,
                          timeout=120, check=False)
    return {"before": before, "status": done.returncode, "stdout": done.stdout,
            "stderr": done.stderr, "after": fingerprints(folder)}


def shown(run):
    lines = run["stdout"].strip().splitlines()
    # Past the banner's two lines.
    return "exit %d: %s" % (run["status"], " | ".join(lines[2:] if len(lines) > 2 else lines))


class Expected:
    """The originals and the files the uninterrupted run leaves."""

    def __init__(self, workload, originals, final):
        self.workload, self.final = workload, final
        # The originals' bytes, to put them on a file system; elsewhere, as
        # the files, fingerprints.
        self.bytes = originals
        self.originals = {name: fingerprint(data) for name, data in originals.items()}
        self.names = {EMPTY: "empty"}
        for name, data in final.items():
            if not name.endswith(BACKUP):
                self.names[data] = "the conversion of " + name
        for name, data in self.originals.items():
            self.names[data] = "the original " + name

    def describe(self, data):
        if data is None:
            return "missing"
        if data in self.names:
            return self.names[data]
        length = data.split(":", 1)[0]
        return "%s other bytes" % length if length.isdigit() else data

    def items(self):
        """Each user file: its name, working file, claimed name, original
        and conversion."""
        for name in self.workload.scenarios + (LIST,):
            working = LIST_WORKING if name == LIST else WORKING
            claimed = name + BACKUP if self.workload.keep else working + BACKUP
            yield name, working, claimed, self.originals[name], self.final[name]

    def allowed(self):
        return set(self.originals) | {name + BACKUP for name in self.originals} | {
            WORKING, LIST_WORKING, WORKING + BACKUP, LIST_WORKING + BACKUP}


def fat_alias(name):
    """The short name FAT gives `name` beside its long one, the first of
    its kind: what the folder shows where a power cut lost the long name's
    entries and kept the short one."""
    stem, _, extension = name.rpartition(".")
    letters = re.sub(r"[^A-Za-z0-9]", "", stem).upper()
    return "%s~1.%s" % (letters[:6], extension.upper()[:3])


def with_long_names(expected, files):
    """`files` with each short name of a file the run makes read as its
    long name, where that is not there itself."""
    aliases = {fat_alias(name): name for name in expected.allowed()}
    named = dict(files)
    for name in files:
        long_name = aliases.get(name)
        if long_name and long_name not in files:
            named[long_name] = named.pop(name)
    return named


def check_crash_state(expected, fuse, files):
    """What is wrong with the files a crash left, before any rerun."""
    files = with_long_names(expected, files)
    problems = []
    keep = expected.workload.keep
    for name, working, claimed, original, converted in expected.items():
        have = files.get(name)
        if have == original:
            continue
        kept_elsewhere = have is None and fuse and (files.get(working) == converted or
                                                    files.get(claimed) == original)
        if have == converted or kept_elsewhere:
            if keep and files.get(name + BACKUP) != original:
                problems.append("%s is %s, and its backup %s is %s" % (
                    name, expected.describe(have), name + BACKUP,
                    expected.describe(files.get(name + BACKUP))))
            continue
        found = "%s is %s" % (name, expected.describe(have))
        if fuse and have is None:
            found += "; %s is %s, %s is %s" % (working, expected.describe(files.get(working)),
                                               claimed, expected.describe(files.get(claimed)))
        problems.append(found)
    for name in sorted(set(files) - expected.allowed()):
        problems.append("%s is there (%s)" % (name, expected.describe(files[name])))
    return problems


def check_rerun(expected, run, damaged=()):
    """What is wrong after the same command ran again on a crash state.
    `damaged`: working files and kept names whose entries fsck found at odds
    with their clusters before the rerun, which the rerun may leave as they
    are for fsck (an entry whose long name a power cut lost is no name a
    run can find)."""
    problems = []
    want = dict(expected.final)
    already = run["status"] == EXIT_FAILURE and ALREADY_CONVERTED in run["stdout"]
    if run["status"] != 0 and (expected.workload.each or not already):
        problems.append("the rerun exited %d" % run["status"])
    # Where the work had ended, the documented answer leaves an empty
    # working file.
    if ALREADY_CONVERTED in run["stdout"] and run["after"].get(WORKING) == EMPTY:
        want[WORKING] = EMPTY
    if run["stderr"]:
        problems.append("the rerun wrote to standard error: %r" % run["stderr"])
    files = with_long_names(expected, run["after"])
    for name in damaged:
        if name in files and name not in want:
            want[name] = files[name]
    for name in sorted(set(files) | set(want)):
        if files.get(name) != want.get(name):
            problems.append("after the rerun %s is %s, expected %s" % (
                name, expected.describe(files.get(name)), expected.describe(want.get(name))))
    return problems


class Verdict:
    """What one crash state showed. Problems fail it; repairs are what fsck
    would mend that a power cut leaves on FAT and exFAT whatever a program
    does, as neither orders its own writes: they are counted and shown."""

    def __init__(self):
        self.problems, self.repairs, self.rerun = [], [], ""
        # The working files and kept names fsck found damaged before the rerun.
        self.damaged = set()


# What fsck.fat says of every volume that was mounted when the power went:
# the kernel sets the dirty bit at each mount, and leaves it set on a
# volume that had it.
DIRTY_BIT = re.compile(r"Dirty bit is set\. .*|Automatically removing dirty bit\.|"
                       r"Leaving filesystem unchanged\.")
# fsck's findings about the file system's own bookkeeping: a second FAT
# behind the first, clusters allocated to no file yet or any more, a free
# count behind.
BOOKKEEPING = re.compile(r"FATs differ but appear to be intact\.|Using first FAT\.|"
                         r"Reclaimed \d+ unused clusters? \(\d+ bytes\)\.|"
                         r"Free cluster summary wrong.*|Perform changes\? \(y/n\) n")
WORKING_NAMES = {WORKING, LIST_WORKING, WORKING + BACKUP, LIST_WORKING + BACKUP}


def fsck(fs, image, when, verdict):
    """fsck -n: a finding about a user's file (a scenario, the list, a
    backup) or one it does not know fails the state; a finding about a
    working file only, or the file system's bookkeeping, is a repair."""
    if fs.fsck is None:
        return
    done = subprocess.run(fs.fsck + [image], capture_output=True, text=True, check=False)
    lines = [line for line in (done.stdout + done.stderr).splitlines() if line.strip() and
             not line.startswith(("fsck.fat ", "exfatprogs version", image + ":"))]
    if done.returncode == 0 or all(DIRTY_BIT.fullmatch(line.strip()) for line in lines):
        return
    named, unknown = set(), []
    aliases = {fat_alias(name).lower(): name for name in WORKING_NAMES}
    # Of two files that share clusters, fsck.fat truncates the second: the
    # first keeps its bytes, and the finding is about the second alone.
    keeps_first = any(line.strip().startswith("Truncating second") for line in lines)
    for line in lines:
        exfat_file = re.match(r"ERROR: (/[^:]*): ", line)
        if line.strip().endswith(" and") and keeps_first:
            continue
        if exfat_file or line.startswith("/"):
            name = os.path.basename(exfat_file.group(1) if exfat_file else line.strip())
            named.add(aliases.get(name.split(" ")[0].lower(), name))
        elif not line.startswith(" ") and not (BOOKKEEPING.fullmatch(line.strip()) or
                                               DIRTY_BIT.fullmatch(line.strip())):
            unknown.append(line.strip())
    said = "%s %s: exit %d: %s" % (" ".join(fs.fsck), when, done.returncode,
                                   " | ".join(line.strip() for line in lines))
    if unknown or {name.lower() for name in named} - WORKING_NAMES:
        verdict.problems.append(said)
    else:
        verdict.repairs.append(said)
        if when == "before the rerun":
            verdict.damaged |= named


def judge(recording, run, verdict):
    """The files a crash state left and the rerun's."""
    if "error" in run:
        verdict.problems.append("the state could not be checked: " + run["error"])
        return verdict
    expected, unordered = recording.expected, recording.fs.fuse
    verdict.problems += check_crash_state(expected, unordered, run["before"])
    rerun = check_rerun(expected, run, verdict.damaged if unordered else ())
    # FAT and exFAT order none of their own writes: a power cut may leave a
    # file whose entry and clusters disagree, or a working file whose blocks
    # came in any order, which only fsck or the user can judge. There a
    # rerun may refuse, so long as every file is still whole after it.
    if rerun and unordered and run["status"] == EXIT_FAILURE and not run["stderr"] and \
            not check_crash_state(expected, unordered, run["after"]):
        said = [line for line in run["stdout"].splitlines() if line.startswith("Error!")]
        verdict.repairs.append("the rerun refused, every file still whole: " +
                               (said[0] if said else "exit %d" % run["status"]))
        rerun = []
    verdict.problems += rerun
    verdict.rerun = shown(run)
    return verdict


# --- User-mode Linux, for vfat ---------------------------------------------

class UserModeLinux:
    """Boots of user-mode Linux with this machine's files as its root
    (hostfs), each running this script in its --uml-worker role over a list
    of images: each is mounted as vfat through UML's loop device, the tool
    runs in FOLDER, and what the run found and left is written back."""

    # The one in use, whose boots a stop ends.
    current = None

    def __init__(self, root):
        UserModeLinux.current = self
        self.root = root
        versions = sorted(os.listdir("/usr/lib/uml/modules"))
        modules = os.path.join("/usr/lib/uml/modules", versions[-1], "kernel")
        self.modules = [os.path.join(modules, m) for m in (
            "fs/fat/fat.ko", "fs/fat/vfat.ko", "fs/nls/nls_cp437.ko", "fs/nls/nls_iso8859-1.ko",
            "drivers/block/loop.ko")]
        self.boots = 0
        self.lock = threading.Lock()
        self.running = set()

    def run(self, brennick, arguments, images):
        """One boot over `images`: a result for each, in order."""
        with self.lock:
            self.boots += 1
            number = self.boots
        folder = os.path.join(self.root, "uml-%d" % number)
        os.makedirs(folder)
        jobs, results = os.path.join(folder, "jobs.json"), os.path.join(folder, "results")
        with open(jobs, "w", encoding="utf-8") as f:
            json.dump({"brennick": brennick, "arguments": arguments, "images": images,
                       "mountpoint": os.path.join(folder, "mnt")}, f)
        init = os.path.join(folder, "init")
        with open(init, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nexport PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"
                    "mount -t proc proc /proc\nmount -t sysfs sysfs /sys\n" +
                    "".join("insmod %s\n" % m for m in self.modules) +
                    "%s %s --uml-worker %s %s\nsync\nhalt -f\n" % (
                        sys.executable, os.path.abspath(__file__), jobs, results))
        os.chmod(init, 0o755)
        command = ["linux.uml", "mem=384M", "rootfstype=hostfs", "rootflags=/", "rw",
                   "init=" + init, "con0=null,fd:1", "con=null", "quiet"]
        boot = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, start_new_session=True)
        with self.lock:
            self.running.add(boot.pid)
        try:
            console = boot.communicate(timeout=60 + 10 * len(images))[0]
        except subprocess.TimeoutExpired:
            console = b"(timed out)"
        finally:
            self.end(boot.pid)
            boot.wait()
            with self.lock:
                self.running.discard(boot.pid)
        found = []
        if os.path.exists(results):
            with open(results, encoding="utf-8") as f:
                found = [json.loads(line) for line in f]
        ending = console.decode(errors="replace").strip().splitlines()[-3:]
        shutil.rmtree(folder, ignore_errors=True)
        return found + [{"error": "user-mode Linux ended first: " + " | ".join(ending)}
                        ] * (len(images) - len(found))

    @staticmethod
    def end(pid):
        """Ends a boot: UML's processes are processes of this machine, in the
        session the boot began."""
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def end_all(self):
        with self.lock:
            for pid in self.running:
                self.end(pid)


def uml_worker(jobs_path, results_path):
    """Inside user-mode Linux: each image mounted, the tool run, the
    findings written as they come."""
    with open(jobs_path, encoding="utf-8") as f:
        jobs = json.load(f)
    mountpoint = jobs["mountpoint"]
    os.makedirs(mountpoint, exist_ok=True)
    with open(results_path, "w", encoding="utf-8") as results:
        for image in jobs["images"]:
            try:
                loop = must(["losetup", "--find", "--show", image]).strip()
                try:
                    must(["mount", "-t", "vfat", loop, mountpoint])
                    try:
                        found = run_in(jobs["brennick"], jobs["arguments"],
                                       os.path.join(mountpoint, FOLDER))
                    finally:
                        must(["umount", mountpoint])
                finally:
                    must(["losetup", "--detach", loop])
            except Unprepared as error:
                found = {"error": str(error)}
            except Exception:  # pylint: disable=broad-except
                found = {"error": traceback.format_exc()}
            os.sync()
            results.write(json.dumps(found) + "\n")
            results.flush()
            os.fsync(results.fileno())


# --- Recording -------------------------------------------------------------

class Recording:
    """A workload's run on a file system, recorded: the image when the
    recording began, the log, and what the files must be."""

    def __init__(self, fs, workload, base, log, expected):
        self.fs, self.workload, self.expected = fs, workload, expected
        self.base, self.log_path = base, log
        self.blob, self.records = read_log(log)

    def check_here(self, ctx, slot, state):
        """One state mounted on this machine."""
        build(self.base, self.blob, self.records, state, slot.image)
        verdict = Verdict()
        fsck(self.fs, slot.image, "before the rerun", verdict)
        try:
            mounted = Mounted(self.fs, slot.image, slot.mountpoint)
        except Unprepared as error:
            return judge(self, {"error": "it does not mount: %s" % error}, verdict)
        try:
            run = run_in(ctx.brennick, self.workload.arguments,
                         os.path.join(slot.mountpoint, FOLDER))
        finally:
            mounted.close()
        fsck(self.fs, slot.image, "after the rerun", verdict)
        return judge(self, run, verdict)

    def check_in_uml(self, ctx, folder, states):
        """States checked in one boot of user-mode Linux."""
        os.makedirs(folder)
        images, verdicts = [], []
        for number, state in enumerate(states):
            image = os.path.join(folder, "%d.img" % number)
            build(self.base, self.blob, self.records, state, image)
            images.append(image)
            verdicts.append(Verdict())
            fsck(self.fs, image, "before the rerun", verdicts[-1])
        runs = ctx.uml.run(ctx.brennick, self.workload.arguments, images)
        for image, run, verdict in zip(images, runs, verdicts):
            if "error" not in run:
                fsck(self.fs, image, "after the rerun", verdict)
            judge(self, run, verdict)
        shutil.rmtree(folder)
        return verdicts


class Slot:
    """A worker's own image and mount point."""

    def __init__(self, root, number):
        self.image = os.path.join(root, "state-%d.img" % number)
        self.mountpoint = os.path.join(root, "state-%d" % number)
        os.makedirs(self.mountpoint)


def prepare_image(fs, folder, expected):
    """The file system with the originals in FOLDER: the image as the
    recording begins."""
    image = os.path.join(folder, "disk.img")
    with open(image, "wb") as f:
        f.truncate(fs.megabytes << 20)
    must(fs.make + [image])
    if fs.uml:
        put_with_mtools(image, folder, expected.bytes)
    else:
        mountpoint = os.path.join(folder, "prepare")
        os.makedirs(mountpoint)
        mounted = Mounted(fs, image, mountpoint)
        try:
            os.makedirs(os.path.join(mountpoint, FOLDER))
            for name, data in expected.bytes.items():
                write(os.path.join(mountpoint, FOLDER, name), data)
        finally:
            mounted.close()
        os.rmdir(mountpoint)
    # mkfs writes zeros over whole regions (XFS its log): as holes they
    # cost no copy.
    must(["fallocate", "--dig-holes", image])
    return image


def put_with_mtools(image, folder, files):
    environment = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    must(["mmd", "-i", image, "::" + FOLDER], env=environment)
    for name, data in files.items():
        source = os.path.join(folder, name)
        write(source, data)
        must(["mcopy", "-i", image, source, "::%s/%s" % (FOLDER, name)], env=environment)
        os.unlink(source)


def record(ctx, fs, workload, folder, expected):
    """The workload run on a recorded device; the Recording."""
    image = prepare_image(fs, folder, expected)
    base = os.path.join(folder, "base.img")
    sparse_copy(image, base)
    served = os.path.join(folder, "served")
    os.makedirs(served)
    log = os.path.join(folder, "disk.log")
    recorder = Served(ctx.recorder, image, log, served)
    try:
        if fs.uml:
            run = ctx.uml.run(ctx.brennick, workload.arguments, [recorder.disk])[0]
            if "error" in run:
                raise Unprepared("the recorded run did not run: " + run["error"])
        else:
            mountpoint = os.path.join(folder, "recorded")
            os.makedirs(mountpoint)
            mounted = Mounted(fs, recorder.disk, mountpoint, direct=True)
            try:
                run = run_in(ctx.brennick, workload.arguments, os.path.join(mountpoint, FOLDER))
            finally:
                mounted.close()
    finally:
        recorder.close()
    if run["status"] != 0 or run["after"] != expected.final:
        files = run["after"]
        raise Unprepared("the recorded run did not end as the uninterrupted one: %s; %s" % (
            shown(run), "; ".join("%s is %s" % (n, expected.describe(files.get(n)))
                                  for n in sorted(set(files) | set(expected.final))
                                  if files.get(n) != expected.final.get(n))))
    recording = Recording(fs, workload, base, log, expected)
    # The log is the whole story: applied to the image as it began, it
    # gives the image as the run left it.
    replayed = os.path.join(folder, "replayed.img")
    build(base, recording.blob, recording.records, State(len(recording.records)), replayed)
    if not same_file(replayed, image):
        raise Unprepared("the log applied to the first image does not give the last one")
    os.unlink(replayed)
    os.unlink(image)
    return recording


# --- The runs --------------------------------------------------------------

class Context:
    def __init__(self, brennick, mkscenario, recorder, root, keep):
        self.brennick, self.mkscenario, self.recorder = brennick, mkscenario, recorder
        self.root, self.keep = root, keep
        self.scenarios = {SCENARIO: self.make_scenario("war1", 7),
                          SECOND: self.make_scenario("war2", 8)}
        self.expected = {}
        self.uml = None

    def make_scenario(self, name, seed):
        path = os.path.join(self.root, name + ".source")
        subprocess.run([self.mkscenario, "40", "30", "200", "60", "100000", str(seed), path],
                       check=True)
        data = read(path)
        os.unlink(path)
        return data

    def expect(self, workload):
        """The originals and the files the workload leaves in a plain folder."""
        if workload.name not in self.expected:
            folder = tempfile.mkdtemp(prefix="uninterrupted-", dir=self.root)
            originals = {name: self.scenarios[name] for name in workload.scenarios}
            originals[LIST] = LABELS
            for name, data in originals.items():
                write(os.path.join(folder, name), data)
            run = run_in(self.brennick, workload.arguments, folder)
            shutil.rmtree(folder)
            if run["status"] != 0:
                raise SystemExit("the uninterrupted run of %s failed: %s" % (workload.name,
                                                                             shown(run)))
            self.expected[workload.name] = Expected(workload, originals, run["after"])
        return self.expected[workload.name]


class Outcome:
    def __init__(self, label):
        self.label = label
        self.tried = self.passed = self.records = self.flushes = 0
        self.failures = []  # (state, kind, verdict)
        self.repaired = []  # (state, repairs) of states that passed
        self.kinds = {}
        self.error = self.kept = None
        self.seconds = 0.0


def run_combination(ctx, fs, workload, slots, pool):
    outcome = Outcome("%s/%s" % (fs.name, workload.name))
    started = time.monotonic()
    folder = os.path.join(ctx.root, "%s-%s" % (fs.name, workload.name))
    os.makedirs(folder)
    try:
        recording = record(ctx, fs, workload, folder, ctx.expect(workload))
        states = crash_states(recording.records,
                              Overlay(recording.base, recording.blob, recording.records))
        outcome.records = len(recording.records)
        outcome.flushes = sum(1 for r in recording.records if r.kind == "F")
        for (state, kind), verdict in check_all(ctx, recording, states, folder, slots, pool):
            outcome.tried += 1
            outcome.kinds[kind] = outcome.kinds.get(kind, 0) + 1
            if verdict.problems:
                outcome.failures.append((state, kind, verdict))
            else:
                outcome.passed += 1
                if verdict.repairs:
                    outcome.repaired.append((state, verdict.repairs))
        if outcome.failures and ctx.keep:
            outcome.kept = os.path.join(ctx.keep, "%s-%s" % (fs.name, workload.name))
            keep_recording(recording, outcome.kept)
    except Unprepared as error:
        outcome.error = str(error)
    finally:
        outcome.seconds = time.monotonic() - started
        shutil.rmtree(folder, ignore_errors=True)
    return outcome


def guarded(check, count=None):
    """A check that reports its own failure as the state's problem (as the
    problem of each of `count` states, for a check of several)."""
    def failed(problem):
        verdict = Verdict()
        verdict.problems.append(problem)
        return verdict if count is None else [verdict] * count

    def run(*arguments):
        if STOPPING.is_set():
            return failed("not checked: the test was stopped")
        try:
            return check(*arguments)
        except Unprepared as error:
            return failed("could not check the state: %s" % error)
        except Exception:  # pylint: disable=broad-except
            return failed("the check itself failed:\n" + traceback.format_exc())
    return run


def check_all(ctx, recording, states, folder, slots, pool):
    """(state and kind, verdict) for every state, in order."""
    if recording.fs.uml:
        batches = [states[at:at + UML_BATCH] for at in range(0, len(states), UML_BATCH)]

        def batch(number, items):
            return guarded(recording.check_in_uml, len(items))(
                ctx, os.path.join(folder, "batch-%d" % number), [s for s, _ in items])

        futures = [pool.submit(batch, n, items) for n, items in enumerate(batches)]
        for items, future in zip(batches, futures):
            for item, verdict in zip(items, future.result()):
                yield item, verdict
        return

    def one(item):
        slot = slots.get()
        try:
            return guarded(recording.check_here)(ctx, slot, item[0])
        finally:
            slots.put(slot)

    yield from zip(states, pool.map(one, states))


def keep_recording(recording, kept):
    shutil.rmtree(kept, ignore_errors=True)
    os.makedirs(kept)
    sparse_copy(recording.base, os.path.join(kept, "base.img"))
    shutil.copyfile(recording.log_path, os.path.join(kept, "disk.log"))
    with open(os.path.join(kept, "recording.json"), "w", encoding="utf-8") as f:
        json.dump({"fs": recording.fs.name, "workload": recording.workload.name}, f)


def report(outcome):
    if outcome.error:
        print("== %s: could not run: %s" % (outcome.label, outcome.error))
    else:
        print("== %s: %d states tried (%s), %d passed, %d failed (%d log records, %d flushes; "
              "%.0fs)" % (outcome.label, outcome.tried,
                          ", ".join("%d %s" % (n, k) for k, n in sorted(outcome.kinds.items())),
                          outcome.passed, len(outcome.failures), outcome.records,
                          outcome.flushes, outcome.seconds))
    for number, (state, kind, verdict) in enumerate(outcome.failures):
        said = verdict.problems + verdict.repairs + (
            ["the rerun: " + verdict.rerun] if verdict.rerun else [])
        if number < DETAILED:
            print("FAIL %s %s (%s)\n     %s" % (outcome.label, state, kind, "\n     ".join(
                line.replace("\n", "\n     ") for line in said)))
        else:
            print("FAIL %s %s (%s): %s" % (outcome.label, state, kind, "; ".join(said)))
    if outcome.repaired:
        state, repairs = outcome.repaired[0]
        print("     %d passing states need fsck's repair of the file system's bookkeeping or "
              "of a working file, which a power cut leaves whatever a program does, or were "
              "refused by the rerun with every file still whole; the first, %s: %s" % (
                  len(outcome.repaired), state, " / ".join(repairs)))
    if outcome.kept:
        print("     recording kept; to check a state again: %s BRENNICK MKSCENARIO "
              "BLOCK_RECORDER --replay %s STATE" % (sys.argv[0], outcome.kept))
    sys.stdout.flush()


def each_combination(ctx, only, require_all, slots, pool):
    outcomes, unrun = [], 0
    for fs in FILE_SYSTEMS:
        missing = [tool for tool in fs.tools if shutil.which(tool) is None]
        if fs.uml and not os.path.isdir("/usr/lib/uml/modules"):
            missing.append("/usr/lib/uml/modules")
        for workload in WORKLOADS:
            label = "%s/%s" % (fs.name, workload.name)
            if only and label not in only and fs.name not in only:
                continue
            if missing or not fs.kernel_has_it():
                reason = ("not installed: " + ", ".join(missing) if missing else
                          "the kernel has no %s" % fs.name)
                print("%s %s: %s" % ("FAIL" if require_all else "skip", label, reason))
                unrun += require_all
                continue
            if fs.uml and ctx.uml is None:
                ctx.uml = UserModeLinux(ctx.root)
            outcome = run_combination(ctx, fs, workload, slots, pool)
            report(outcome)
            outcomes.append(outcome)
    return outcomes, unrun


def run_all(ctx, only, require_all):
    started = time.monotonic()
    if ctx.keep:
        shutil.rmtree(ctx.keep, ignore_errors=True)
    workers = max(2, min(4, len(os.sched_getaffinity(0))))
    slots = queue.Queue()
    slot_list = [Slot(ctx.root, n) for n in range(workers)]
    for slot in slot_list:
        slots.put(slot)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        try:
            outcomes, unrun = each_combination(ctx, only, require_all, slots, pool)
        except BaseException:
            STOPPING.set()
            raise
    print("== summary (%d workers)" % workers)
    for outcome in outcomes:
        print("%-14s %s" % (outcome.label, "could not run" if outcome.error else
                            "%5d tried, %5d passed, %4d failed (%.0fs)" % (
                                outcome.tried, outcome.passed, len(outcome.failures),
                                outcome.seconds)))
    failing = [o for o in outcomes if o.error or o.failures]
    print("crash test: %d of %d file systems and runs without a failing state%s (%.0fs)" % (
        len(outcomes) - len(failing), len(outcomes),
        "; %d could not run here" % unrun if unrun else "", time.monotonic() - started))
    if failing or unrun:
        return 1
    return 0 if outcomes else SKIPPED


def replay_state(ctx, kept, state):
    with open(os.path.join(kept, "recording.json"), encoding="utf-8") as f:
        meta = json.load(f)
    fs = next(f for f in FILE_SYSTEMS if f.name == meta["fs"])
    workload = next(w for w in WORKLOADS if w.name == meta["workload"])
    recording = Recording(fs, workload, os.path.join(kept, "base.img"),
                          os.path.join(kept, "disk.log"), ctx.expect(workload))
    if fs.uml:
        ctx.uml = UserModeLinux(ctx.root)
        verdict = recording.check_in_uml(ctx, os.path.join(ctx.root, "replay"), [state])[0]
    else:
        verdict = recording.check_here(ctx, Slot(ctx.root, 0), state)
    image = os.path.join(kept, "%s.img" % state)
    build(recording.base, recording.blob, recording.records, state, image)
    print("%s/%s %s: %s" % (fs.name, workload.name, state,
                            "failed" if verdict.problems else "passed"))
    for problem in verdict.problems + verdict.repairs:
        print("     " + problem)
    print("     the rerun: " + verdict.rerun)
    print("the state's image, as the crash left it: " + image)
    return 1 if verdict.problems else 0


def stop(*_):
    STOPPING.set()
    if UserModeLinux.current is not None:
        UserModeLinux.current.end_all()
    sys.exit("stopped by SIGTERM")


def main():
    arguments = sys.argv[1:]
    if arguments[:1] == ["--uml-worker"] and len(arguments) == 3:
        uml_worker(arguments[1], arguments[2])
        return 0
    if len(arguments) < 3:
        raise SystemExit(__doc__)
    brennick, mkscenario, recorder = (os.path.abspath(p) for p in arguments[:3])
    options = arguments[3:]
    keep, only, replay = None, [], None
    while options:
        option = options.pop(0)
        if option == "--keep" and options:
            keep = os.path.abspath(options.pop(0))
        elif option == "--only" and options:
            only.append(options.pop(0))
        elif option == "--replay" and len(options) >= 2:
            replay = (os.path.abspath(options.pop(0)), State.parse(options.pop(0)))
        else:
            raise SystemExit(__doc__)
    require_all = bool(os.environ.get("BRENNICK_REQUIRE_ALL_TESTS"))
    path = os.environ.get("PATH", "").split(os.pathsep)
    os.environ["PATH"] = os.pathsep.join(path + [d for d in ("/usr/sbin", "/sbin")
                                                 if d not in path])
    signal.signal(signal.SIGTERM, stop)
    reasons = []
    if os.geteuid() != 0:
        reasons.append("the process is not root")
    if os.environ.get("CI") != "true" and replay is None:
        reasons.append("it mounts file systems, so it runs only under CI=true")
    if not os.access(recorder, os.X_OK):
        reasons.append("block_recorder is not built (it needs libfuse3-dev)")
    reasons += ["%s is not installed" % tool for tool in ("losetup", "mount", "fallocate")
                if shutil.which(tool) is None]
    if reasons:
        print("crash test skipped: " + "; ".join(reasons))
        return 1 if require_all else SKIPPED
    os.umask(0o022)
    root = tempfile.mkdtemp(prefix="brennick-crash-")
    try:
        # Images in memory, in a folder that user-mode Linux reaches by the
        # same path (its own /dev hides /dev/shm).
        LIVE.add(Scratch(root))
        ctx = Context(brennick, mkscenario, recorder, root, keep)
        if replay:
            return replay_state(ctx, *replay)
        return run_all(ctx, only, require_all)
    finally:
        STOPPING.set()
        failed_cleanup = LIVE.undo()
        for failure in failed_cleanup:
            print("FAIL cleanup: " + failure)
        shutil.rmtree(root, ignore_errors=True)
        if failed_cleanup:
            sys.exit(1)


if __name__ == "__main__":
    sys.exit(main())
