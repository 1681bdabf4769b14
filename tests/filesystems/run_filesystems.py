#!/usr/bin/env python3
"""The built tool in real folders and on real file systems, run as a user
runs it. After every run it checks the exit status, the output, and the
bytes of every file (and where they matter their owner, group, mode,
extended attributes, access list and inode).

The tool writes each new file into a working file beside the original
(out.scn, outlabels2.txt), gives it the original's owner, group, mode,
access list and attributes while it is empty, syncs it and renames it over
the original; with -k the backup is a hard link to the original. Where a
rename over a name is not atomic or handles prove nothing (FUSE), the
original stays under a claimed name (out.scn.v44) until the new contents
are read back by name.

Group A, as root: read-only, immutable and append-only files and a
read-only mount, refused before a byte is written; unprivileged runs on
files whose owner or group the working file cannot be given, and beside
another user's working file; hard links, whose other names keep the
original; the owner, group, mode (setuid and setgid bits too), attributes
and access list of the converted file and of the -k backup, also in a
setgid folder and in one whose default access list a new file inherits;
another program that writes the scenario or the list (same size, its
modification time put back) or renames a file over the scenario while the
run is paused between its write and its rename; a scenario reached through
a symbolic link from another folder. Group B, only under CI=true (it mounts
file systems): ext4 with whole-second times (-I 128), btrfs, XFS and exFAT
through FUSE, each in a loop device that is unmounted and detached again
whatever happens: plain runs, -k, --each, runs on a folder converted
already, and nearly full and full file systems.

A run is paused by strace, which stops it with SIGSTOP just after a chosen
call (the n-th fsync or fchmod) while the test looks or changes files.

    run_filesystems.py BRENNICK BRENNICK_SWITCHES MKSCENARIO

Exits 77 (skipped) when nothing could run here (not root), unless
BRENNICK_REQUIRE_ALL_TESTS is set: then every case that cannot run fails.
"""
import errno
import grp
import mmap
import os
import pwd
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from folder_files import read, snapshot, write  # noqa: E402  pylint: disable=wrong-import-position
import system_cases  # noqa: E402  pylint: disable=wrong-import-position
from system_cases import (  # noqa: E402  pylint: disable=wrong-import-position
    Cleanup, Unprepared, command_ok, detach, must, note, unmount)

SKIPPED = 77
# The unprivileged user of the runs that must not be root: nobody.
USER = 65534

SCENARIO, WORKING = "war1.scn", "out.scn"
LIST, LIST_WORKING = "labels.txt", "outlabels2.txt"
BACKUP = ".v44"
# The names under which the careful replace keeps the originals for a
# moment.
CLAIMED, LIST_CLAIMED = WORKING + BACKUP, LIST_WORKING + BACKUP

LABELS = (b"Ixol labels\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nfirst\r\n"
          b"Rename Default Values\r\nbehind\r\n")
# The list as the rewrite leaves it: no first line, the two counts, one
# empty line behind the last marker.
REWRITTEN = (b"@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nfirst\r\n"
             b"Rename Default Values\r\n\r\n")
# Another folder's list, which a run on a link into that folder leaves.
OTHER_LABELS = b"Ixol labels\r\n@STRINGHEAP\r\n99\r\n@LABELS\r\n321\r\nother\r\n"

TERMINATED = "Conversion Terminated\n"
READ_ONLY = "Error! war1.scn is read-only; nothing was changed\n"
LIST_READ_ONLY = "Error! labels.txt is read-only; the label list was not rewritten\n"
OTHER_NAMES = "war1.scn had other names (hard links); they keep the version-44 original\n"
LIST_OTHER_NAMES = "labels.txt had other names (hard links); they keep the original list\n"
NOT_OWNED = "Error! war1.scn belongs to another user; nothing was changed\n"
WORKING_NOT_OWNED = "Error! out.scn belongs to another user; nothing was changed\n"
ACCESS_NOT_KEPT = ("Error! The group or access list of war1.scn cannot be kept; nothing was "
                   "changed\n")
LIST_ACCESS_NOT_KEPT = ("Error! The group or access list of labels.txt cannot be kept; the label "
                        "list was not rewritten\n")
CHANGED = "Error! war1.scn changed during the conversion and is left as it is\n"
LIST_CHANGED = "Error! labels.txt changed during the rewrite and is left as it is\n"
UNABLE_TO_WRITE = "Error! Unable to write out.scn file\n"
NO_SPACE = "  No space left on device\n"
ALREADY_CONVERTED = ("Error converting war1.scn SCN file\nprobably file is not an Ixol scenario\n"
                     "war1.scn is already in format version 40\n")
OUT_SCN_IS_WORKING = "Error! OUT.SCN cannot be converted: out.scn is the working file\n"

EXIT_FAILURE = 255


class Suite(system_cases.Suite):
    """The cases, and those that pause a run under strace."""

    def __init__(self, require_all):
        super().__init__(require_all)
        # Why strace cannot pause a run here, if it cannot.
        self.no_tracing = None

    def paused(self, name, function, *arguments):
        """A case that pauses the run under strace."""
        if self.no_tracing:
            self.skip(name, self.no_tracing)
        else:
            self.case(name, function, *arguments)


def free_space(path):
    """The bytes an unprivileged write may still take on the file system of
    `path`, once everything written is on the disk."""
    os.sync()
    info = os.statvfs(path)
    return info.f_bavail * info.f_frsize


def whole_seconds(info):
    """What a file's facts say in whole seconds."""
    return info.st_size, info.st_mtime_ns // 10**9, info.st_ctime_ns // 10**9


def at_start_of_a_second():
    """Waits for the start of the next second, so that what follows shares
    its timestamps' second. The file systems' clock ticks behind this one by
    up to a few milliseconds."""
    fraction = time.time() % 1
    if not 0.03 <= fraction <= 0.1:
        time.sleep((1.03 - fraction) % 1)


def after_the_second_of(nanoseconds):
    """Waits until the file systems' clock has passed the second of a
    timestamp, so that what changes now shows in whole seconds too."""
    left = (nanoseconds // 10**9 + 1) - time.time() + 0.05
    if left > 0:
        time.sleep(left)


class Run:
    def __init__(self, status, stdout, stderr, trace, pauses):
        self.status, self.stdout, self.stderr = status, stdout, stderr
        self.trace, self.pauses = trace, pauses


def run_tool(executable, arguments, cwd, env=None, user=None, pause_at=None, at_pause=None,
             traced=(), timeout=60):
    """One run of the tool in `cwd`, as `user` (a user id) or as this
    process's user. With `pause_at` (a call and strace's when= of it:
    ("fsync", "2"), ("fchmod", "1..2")) the run is stopped by SIGSTOP just
    after each of those calls, `at_pause(k)` is called for the k-th stop
    while it stands still, and the run goes on with SIGCONT. The calls named
    in `traced` come back in the trace."""
    command = [executable] + list(arguments)
    if user is not None:
        command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups",
                   "--"] + command
    environment = dict(os.environ, **(env or {}))
    if pause_at is None and not traced:
        done = subprocess.run(command, cwd=cwd, env=environment, capture_output=True, text=True,
                              timeout=timeout, check=False)
        return Run(done.returncode, done.stdout, done.stderr, [], 0)
    reader, writer = os.pipe()
    calls = tuple(traced) + ((pause_at[0],) if pause_at else ())
    strace = ["strace", "-f", "-qq", "-o", "/proc/self/fd/%d" % writer, "-e",
              "trace=" + ",".join(sorted(set(calls)))]
    if pause_at is not None:
        strace += ["-e", "inject=%s:signal=SIGSTOP:when=%s" % pause_at]
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        process = subprocess.Popen(strace + command, cwd=cwd, env=environment, stdout=out,
                                   stderr=err, text=True, pass_fds=(writer,))
        os.close(writer)
        traced_pid = None
        lines, pauses, pending = [], 0, b""
        deadline = time.monotonic() + timeout
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise subprocess.TimeoutExpired(command, timeout)
                ready, _, _ = select.select([reader], [], [], left)
                if not ready:
                    continue
                chunk = os.read(reader, 65536)
                if not chunk:
                    break
                pending += chunk
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    text = line.decode("utf-8", "replace")
                    lines.append(text)
                    if traced_pid is None and text.split(" ", 1)[0].isdigit():
                        traced_pid = int(text.split(" ", 1)[0])
                    if text.endswith("--- stopped by SIGSTOP ---"):
                        pauses += 1
                        pid = int(text.split(" ", 1)[0])
                        try:
                            if at_pause is not None:
                                at_pause(pauses)
                        finally:
                            os.kill(pid, signal.SIGCONT)
            process.wait(timeout=max(1, deadline - time.monotonic()))
        except BaseException:
            # The run and its tracer end with the case; a run stopped by the
            # injection does not outlive its tracer.
            for pid in (traced_pid, process.pid):
                if pid is not None:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
            process.wait()
            raise
        finally:
            os.close(reader)
        out.seek(0)
        err.seek(0)
        return Run(process.returncode, out.read(), err.read(), lines, pauses)


class Context:
    """The executables, the scratch folder and the files every case uses."""

    def __init__(self, brennick, switches, mkscenario, root, cleanup):
        self.brennick, self.switches, self.mkscenario = brennick, switches, mkscenario
        self.root, self.cleanup = root, cleanup
        self.folders = 0
        self.ext4 = None  # a loop-mounted ext4 for group A where the scratch lacks what it needs
        self.acl_parent = None  # where the metadata cases make their folders
        version = subprocess.run([brennick, "--version"], capture_output=True, text=True,
                                 check=False)
        if version.returncode != 0 or not version.stdout.startswith("Brennick V"):
            raise SystemExit("brennick --version failed: %r" % version.stdout)
        # The banner is --version's first two lines; the copyright follows.
        self.banner = "".join(version.stdout.splitlines(True)[:2])
        # A small scenario for the folders of group A, a larger one for the
        # file systems that are filled around it.
        self.scenario, self.converted = self.make_scenario("small", 300000)
        self.big, self.big_converted = self.make_scenario("big", 6000000)
        self.names = {self.scenario: "the original scenario", self.converted: "the converted one",
                      self.big: "the original scenario", self.big_converted: "the converted one",
                      LABELS: "the original list", REWRITTEN: "the rewritten list",
                      OTHER_LABELS: "the other folder's list", b"": "empty"}

    def make_scenario(self, label, variable_length):
        """A synthetic version-44 scenario, and its conversion by a plain run
        in a folder of the scratch file system."""
        folder = self.folder("reference-" + label)
        path = os.path.join(folder, SCENARIO)
        subprocess.run([self.mkscenario, "2", "1", "4", "2", str(variable_length), "9", path],
                       check=True)
        original = read(path)
        write(os.path.join(folder, LIST), LABELS)
        done = run_tool(self.brennick, ["war1"], folder)
        if (done.status, done.stdout) != (0, self.head() + TERMINATED):
            raise SystemExit("a plain conversion failed: exit %d\n%s" % (done.status, done.stdout))
        converted = read(path)
        # A version-40 copy: the version word, 6 bytes less for each of the 2
        # records of the first table and 4 for the 1 of the second, 2 more at
        # the end.
        if (converted[10] != 40 or original[10] != 44 or converted[:10] != original[:10]
                or len(converted) != len(original) - 2 * 6 - 1 * 4 + 2):
            raise SystemExit("the plain conversion does not look like version 40")
        if read(os.path.join(folder, LIST)) != REWRITTEN:
            raise SystemExit("the plain conversion did not rewrite the list as expected")
        shutil.rmtree(folder)
        return original, converted

    def head(self, name=SCENARIO):
        return self.banner + scenario_line(name)

    def folder(self, label, parent=None):
        self.folders += 1
        path = os.path.join(parent or self.root, "%02d-%s" % (self.folders, label))
        os.makedirs(path)
        return path

    def ext4_folder(self):
        """A loop-mounted ext4, made once, for what the scratch file system
        does not keep."""
        if self.ext4 is None:
            self.ext4 = mount_image(self, "ext4-attributes", 64, ["mkfs.ext4", "-q", "-F"],
                                    ["mount", "-o", "acl,user_xattr"])
        return self.ext4

    def describe(self, data):
        if data is None:
            return "missing"
        if isinstance(data, str):
            return data
        return self.names.get(data, "%d other bytes" % len(data))


def scenario_line(name):
    return "Ixol Scenario File: %s\n" % name


def check_run(done, status, output):
    problems = []
    if done.status != status:
        problems.append("exit status %d, expected %d" % (done.status, status))
    if done.stdout != output:
        problems.append("output:\n%s\nexpected:\n%s" % (done.stdout, output))
    if done.stderr:
        problems.append("standard error: %r" % done.stderr)
    return problems


def check_files(ctx, folder, want):
    """The names and bytes of `folder` are exactly `want`."""
    have = snapshot(folder)
    return ["%s: %s, expected %s" % (os.path.join(os.path.basename(folder), name),
                                     ctx.describe(have.get(name)), ctx.describe(want.get(name)))
            for name in sorted(set(have) | set(want)) if have.get(name) != want.get(name)]


def attributes(path):
    """Every extended attribute of `path`: user ones, and the access list
    (system.posix_acl_access) where it has one."""
    return {name: os.getxattr(path, name) for name in os.listxattr(path)}


def metadata(path):
    """What a file carries beside its bytes that a replace must keep."""
    info = os.stat(path)
    return {"owner": info.st_uid, "group": info.st_gid, "mode": "%04o" % stat.S_IMODE(info.st_mode),
            "attributes": attributes(path)}


def check_metadata(path, want, label=None):
    have = metadata(path)
    return ["%s: %s %r, expected %r" % (label or os.path.basename(path), key, have[key], want[key])
            for key in sorted(want) if have[key] != want[key]]


def check_kept(path, before, label=None):
    """`path` is still the file of `before` (an os.stat result), with its
    owner, group and mode."""
    info = os.stat(path)
    have = (info.st_ino, info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode))
    want = (before.st_ino, before.st_uid, before.st_gid, stat.S_IMODE(before.st_mode))
    if have == want:
        return []
    return ["%s: inode %d, owner %d, group %d, mode %04o; expected %d, %d, %d, %04o" % (
        (label or os.path.basename(path),) + have + want)]


def outsider():
    """A user id that no user of this machine has."""
    taken = {entry.pw_uid for entry in pwd.getpwall()}
    return next(uid for uid in range(61500, 62000) if uid not in taken)


def unused_groups(count):
    """Group ids that no group of this machine has: a file may have them
    without a group being made."""
    taken = {entry.gr_gid for entry in grp.getgrall()}
    found = []
    gid = 61000
    while len(found) < count:
        if gid not in taken:
            found.append(gid)
        gid += 1
    return found


def prepare(folder, scenario, scenario_mode=0o644, list_data=LABELS, list_mode=0o644,
            owner=None):
    """The scenario and (unless `list_data` is None) its list in `folder`,
    all of them owned by `owner` (user and group) where it is given."""
    write(os.path.join(folder, SCENARIO), scenario, scenario_mode)
    if list_data is not None:
        write(os.path.join(folder, LIST), list_data, list_mode)
    if owner is not None:
        for name in os.listdir(folder):
            os.chown(os.path.join(folder, name), *owner)
        os.chown(folder, *owner)


def place(folder, files):
    """Writes `files` (name: (bytes, mode, owner, group)) into `folder`, in
    that order of setting, so that chown does not clear a setuid bit."""
    for name, (data, mode, owner, group) in files.items():
        path = os.path.join(folder, name)
        write(path, data)
        os.chown(path, owner, group)
        os.chmod(path, mode)


# --- Group A ---------------------------------------------------------------

def refusal_case(ctx, user, files, status, output, want):
    """A run as `user` (None: root) in a folder of that user's own holding
    `files` (name: (bytes, mode, owner, group)): the exit status, the
    output after the scenario's line, and `want`, the bytes of every file
    afterwards. Each file whose bytes stay is still the same file with its
    owner, group and mode; a converted one keeps the owner, group and
    mode."""
    folder = ctx.folder("refused")
    place(folder, files)
    os.chown(folder, USER if user is not None else 0, USER if user is not None else 0)
    before = {name: os.stat(os.path.join(folder, name)) for name in files}
    done = run_tool(ctx.brennick, ["war1"], folder, user=user)
    problems = check_run(done, status, ctx.head() + output) + check_files(ctx, folder, want)
    for name, (data, _, _, _) in files.items():
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            continue
        if want.get(name) == data:
            problems += check_kept(path, before[name])
        else:
            info = before[name]
            problems += check_metadata(path, {"owner": info.st_uid, "group": info.st_gid,
                                              "mode": "%04o" % stat.S_IMODE(info.st_mode)})
    return problems


def refusal_rows(ctx, group):
    """The cases of refusal_case: (label, user, files, status, output,
    want)."""
    scenario, converted, other = ctx.scenario, ctx.converted, outsider()

    def files(scenario_spec=(0o644, USER, USER), list_spec=(0o644, USER, USER), extra=None):
        found = {SCENARIO: (scenario,) + scenario_spec, LIST: (LABELS,) + list_spec}
        found.update(extra or {})
        return found

    untouched = {SCENARIO: scenario, LIST: LABELS}
    empty_working = {WORKING: (b"", 0o644, other, other)}
    return (
        ("read-only scenario (0444), as nobody", USER, files((0o444, USER, USER)),
         EXIT_FAILURE, READ_ONLY, untouched),
        ("read-only list (0444), as nobody", USER, files(list_spec=(0o444, USER, USER)),
         EXIT_FAILURE, LIST_READ_ONLY + TERMINATED, {SCENARIO: converted, LIST: LABELS}),
        ("read-only scenario and list, as nobody", USER,
         files((0o444, USER, USER), (0o444, USER, USER)), EXIT_FAILURE, READ_ONLY, untouched),
        ("nobody's scenario shared with group %d, which nobody is not in" % group, USER,
         files((0o660, USER, group)), EXIT_FAILURE, ACCESS_NOT_KEPT, untouched),
        ("nobody's list shared with group %d, which nobody is not in" % group, USER,
         files(list_spec=(0o660, USER, group)), EXIT_FAILURE,
         LIST_ACCESS_NOT_KEPT + TERMINATED, {SCENARIO: converted, LIST: LABELS}),
        ("user %d's scenario (0666), as nobody" % other, USER, files((0o666, other, USER)),
         EXIT_FAILURE, NOT_OWNED, untouched),
        ("an empty out.scn of user %d, as nobody" % other, USER, files(extra=empty_working),
         EXIT_FAILURE, WORKING_NOT_OWNED, dict(untouched, **{WORKING: b""})),
        ("an empty out.scn of user %d beside root's scenario, as root" % other, None,
         files((0o644, 0, 0), (0o644, 0, 0), empty_working), EXIT_FAILURE, WORKING_NOT_OWNED,
         dict(untouched, **{WORKING: b""})),
    )


def attributes_supported(folder):
    """Whether the file system of `folder` keeps the immutable and
    append-only attributes."""
    probe = os.path.join(folder, "attribute-probe")
    write(probe, b"x")
    try:
        flags = set()
        for flag in ("a", "i"):
            if command_ok(["chattr", "+" + flag, probe]):
                listed = subprocess.run(["lsattr", "-d", probe], capture_output=True, text=True,
                                        check=False).stdout.split(" ", 1)[0]
                if flag in listed:
                    flags.add(flag)
                command_ok(["chattr", "-" + flag, probe])
        return flags == {"a", "i"}
    finally:
        command_ok(["chattr", "-i", "-a", probe])
        os.unlink(probe)


def access_lists_supported(folder):
    """Whether the file system of `folder` keeps user attributes and access
    lists, a folder's default one included."""
    probe = os.path.join(folder, "acl-probe")
    os.makedirs(probe)
    try:
        os.setxattr(probe, "user.probe", b"1")
        return command_ok(["setfacl", "-d", "-m", "u:%d:r" % outsider(), probe])
    except OSError as error:
        if error.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
            return False
        raise
    finally:
        os.rmdir(probe)


def attribute_case(ctx, parent, flag, file_name):
    """chattr +i or +a on the scenario or the list: refused as read-only."""
    folder = ctx.folder("chattr-%s-%s" % (flag, file_name), parent)
    prepare(folder, ctx.scenario)
    path = os.path.join(folder, file_name)
    before = os.stat(path)
    must(["chattr", "+" + flag, path])
    ctx.cleanup.push("chattr -%s %s" % (flag, path), lambda: must(["chattr", "-" + flag, path]))
    try:
        done = run_tool(ctx.brennick, ["war1"], folder)
        problems = []
        if file_name == SCENARIO:
            problems += check_run(done, EXIT_FAILURE, ctx.head() + READ_ONLY)
            problems += check_files(ctx, folder, {SCENARIO: ctx.scenario, LIST: LABELS})
        else:
            problems += check_run(done, EXIT_FAILURE, ctx.head() + LIST_READ_ONLY + TERMINATED)
            problems += check_files(ctx, folder, {SCENARIO: ctx.converted, LIST: LABELS})
        problems += check_kept(path, before)
        listed = subprocess.run(["lsattr", path], capture_output=True, text=True,
                                check=False).stdout.split(" ", 1)[0]
        if flag not in listed:
            problems.append("%s lost its +%s attribute" % (file_name, flag))
        return problems
    finally:
        ctx.cleanup.steps.pop()[1]()


def read_only_mount_case(ctx, through_link):
    """A scenario and its list on a read-only bind mount, run in the
    mounted folder or through a symbolic link to the scenario from a
    writable folder: refused as read-only before anything is made."""
    top = ctx.folder("read-only-mount")
    source, mounted, folder = (os.path.join(top, name) for name in ("source", "mounted", "maps"))
    for path in (source, mounted, folder):
        os.makedirs(path)
    prepare(source, ctx.scenario)
    must(["mount", "--bind", source, mounted])
    ctx.cleanup.push("umount " + mounted, lambda: unmount(mounted))
    try:
        must(["mount", "-o", "remount,bind,ro", mounted])
        if through_link:
            os.symlink(os.path.join(mounted, SCENARIO), os.path.join(folder, SCENARIO))
            write(os.path.join(folder, LIST), LABELS)
        done = run_tool(ctx.brennick, ["war1"], folder if through_link else mounted)
        problems = check_run(done, EXIT_FAILURE, ctx.head() + READ_ONLY)
        if through_link:
            problems += check_files(ctx, folder, {
                SCENARIO: "-> " + os.path.join(mounted, SCENARIO), LIST: LABELS})
        problems += check_files(ctx, source, {SCENARIO: ctx.scenario, LIST: LABELS})
        return problems
    finally:
        ctx.cleanup.steps.pop()[1]()


def hard_link_case(ctx, linked, keep, copy_whole_folder):
    """Second names of the scenario or the list, in a snapshot folder: the
    run converts, the other names keep the originals (the same files as
    before), and the run says so; with -k the backups are the originals
    too."""
    top = ctx.folder("hard-links")
    folder = os.path.join(top, "maps")
    snapshot_folder = os.path.join(top, "snapshot")
    os.makedirs(folder)
    prepare(folder, ctx.scenario)
    if copy_whole_folder:
        must(["cp", "-al", folder, snapshot_folder])
    else:
        os.makedirs(snapshot_folder)
        for name in linked:
            os.link(os.path.join(folder, name), os.path.join(snapshot_folder, name))
    originals = {name: os.stat(os.path.join(folder, name)) for name in (SCENARIO, LIST)}
    done = run_tool(ctx.brennick, (["-k"] if keep else []) + ["war1"], folder)
    notices = (OTHER_NAMES if SCENARIO in linked else "") + (
        LIST_OTHER_NAMES if LIST in linked else "")
    problems = check_run(done, 0, ctx.head() + notices + TERMINATED)
    want = {SCENARIO: ctx.converted, LIST: REWRITTEN}
    if keep:
        want.update({SCENARIO + BACKUP: ctx.scenario, LIST + BACKUP: LABELS})
    problems += check_files(ctx, folder, want)
    original_bytes = {SCENARIO: ctx.scenario, LIST: LABELS}
    problems += check_files(ctx, snapshot_folder, {name: original_bytes[name] for name in linked})
    for name in linked:
        problems += check_kept(os.path.join(snapshot_folder, name), originals[name],
                               "snapshot/" + name)
    for name in (SCENARIO, LIST):
        if os.stat(os.path.join(folder, name)).st_ino == originals[name].st_ino:
            problems.append("%s is still the original file" % name)
        if keep:
            problems += check_kept(os.path.join(folder, name + BACKUP), originals[name])
    return problems


def metadata_case(ctx, mode, owner, group, folder_kind, attribute, acl, keep):
    """As root, another user's scenario and list with `mode`, `group`, a
    user attribute and an access list of their own where given, in a plain
    folder, a setgid one of another group, or one with a default access
    list: while each working file is still empty just after its mode is
    given, and after the run, the new file carries exactly the original's
    owner, group, mode and attributes (access list included, and none
    inherited from the folder). With -k the backup is the original itself,
    as it was."""
    folder = ctx.folder("metadata", ctx.acl_parent)
    other_group, other_user = unused_groups(2)[1], outsider()
    if folder_kind == "setgid":
        os.chown(folder, 0, other_group)
        os.chmod(folder, 0o2775)
    elif folder_kind == "default acl":
        must(["setfacl", "-d", "-m", "u:%d:rwx,g:%d:rwx" % (other_user, other_group), folder])
    place(folder, {SCENARIO: (ctx.scenario, mode, owner, group),
                   LIST: (LABELS, mode, owner, group)})
    for name in (SCENARIO, LIST):
        path = os.path.join(folder, name)
        # A file made in a folder with a default list inherits it: the
        # original is to have none unless the case gives one.
        must(["setfacl", "-b", path])
        if acl:
            must(["setfacl", "-m", acl % {"user": other_user, "group": other_group}, path])
        if attribute:
            os.setxattr(path, "user.test", b"brennick " + name.encode())
        os.chmod(path, mode)
    originals = {name: os.stat(os.path.join(folder, name)) for name in (SCENARIO, LIST)}
    wanted = {name: metadata(os.path.join(folder, name)) for name in (SCENARIO, LIST)}
    if bool(acl) != ("system.posix_acl_access" in wanted[SCENARIO]["attributes"]):
        raise Unprepared("the originals' access lists are not as the case sets them")
    problems, seen = [], []

    # The first fchmod is the scenario's working file's, the second the
    # list's: each the last step of the metadata given while it is empty.
    def at_pause(k):
        working, original = ((WORKING, SCENARIO), (LIST_WORKING, LIST))[k - 1]
        path = os.path.join(folder, working)
        if not os.path.exists(path) or os.path.getsize(path) != 0:
            problems.append("at fchmod %d, %s is not there empty" % (k, working))
            return
        seen.append(k)
        problems.extend(check_metadata(path, wanted[original], working + " while empty"))

    done = run_tool(ctx.brennick, (["-k"] if keep else []) + ["war1"], folder,
                    pause_at=("fchmod", "1..2"), at_pause=at_pause)
    if seen != [1, 2]:
        problems.append("the run was not seen at both working files' fchmod (pauses: %d)" %
                        done.pauses)
    problems += check_run(done, 0, ctx.head() + TERMINATED)
    want = {SCENARIO: ctx.converted, LIST: REWRITTEN}
    if keep:
        want.update({SCENARIO + BACKUP: ctx.scenario, LIST + BACKUP: LABELS})
    problems += check_files(ctx, folder, want)
    for name in (SCENARIO, LIST):
        path = os.path.join(folder, name)
        problems += check_metadata(path, wanted[name])
        if os.stat(path).st_ino == originals[name].st_ino:
            problems.append("%s is still the original file" % name)
        if keep:
            # A second name changes a file's change time, a read its access
            # time; the modification time stays.
            problems += check_kept(path + BACKUP, originals[name])
            problems += check_metadata(path + BACKUP, wanted[name])
            if os.stat(path + BACKUP).st_mtime_ns != originals[name].st_mtime_ns:
                problems.append("%s has another modification time than its original" % (
                    name + BACKUP))
    return problems


def metadata_rows():
    """The cases of metadata_case: (label, mode, owner, group, folder,
    attribute, access list, -k)."""
    group = unused_groups(1)[0]
    own_acl = "u:%(user)d:r--,g:%(group)d:rw-"
    return (
        ("nobody's 0600 scenario and list", 0o600, USER, USER, None, False, None, False),
        ("0640 files of group %d, -k" % group, 0o640, USER, group, None, False, None, True),
        ("0640 files of group %d in a setgid folder of another group" % group, 0o640, USER,
         group, "setgid", False, None, False),
        ("setuid and setgid files (6755), -k", 0o6755, USER, group, None, False, None, True),
        ("the attribute user.test, -k", 0o644, USER, USER, None, True, None, True),
        ("no access list, in a folder whose default one a new file inherits", 0o640, USER,
         group, "default acl", False, None, False),
        ("their own access list, in a folder with a default one", 0o640, USER, group,
         "default acl", False, own_acl, False),
        ("their own access list and user.test, -k", 0o660, USER, group, None, True, own_acl,
         True),
    )


def changed_during_run(ctx, parent, executable, env, what, timing, how="write"):
    """Another program writes one byte of the scenario (what="scenario"),
    of a scenario too large for the run to digest ("big") or of the list
    ("list") in place and puts its modification time back, as `touch -r`
    does, while the run is paused between its write and its rename: after
    the second working file's sync. `timing` says when: "same second" as
    the file's own timestamps (only a watch or the input's digest can see it
    where times are whole seconds), "later second" (the change time shows it
    in whole seconds too), or None. `how`: by a write ("write") or through
    a memory map ("map"), which no watch sees."""
    scenario, converted = (ctx.big, ctx.big_converted) if what == "big" else (ctx.scenario,
                                                                              ctx.converted)
    name, original = (LIST, LABELS) if what == "list" else (SCENARIO, scenario)
    offset = len(original) // 2
    changed = bytearray(original)
    changed[offset] ^= 0xFF
    changed = bytes(changed)
    for _ in range(5):
        folder = ctx.folder("changed-" + what, parent)
        if timing == "same second":
            at_start_of_a_second()
        prepare(folder, scenario)
        path = os.path.join(folder, name)
        before = os.stat(path)
        state = {}

        def at_pause(k, path=path, folder=folder, before=before, state=state):
            if k != 1:
                return
            state["paused"] = (read(os.path.join(folder, WORKING)) == converted
                               and read(os.path.join(folder, LIST_WORKING)) == REWRITTEN
                               and read(path) == original)
            if timing == "later second":
                after_the_second_of(before.st_ctime_ns)
            if how == "map":
                with open(path, "r+b") as f, mmap.mmap(f.fileno(), 0) as mapped:
                    mapped[offset] = changed[offset]
            else:
                descriptor = os.open(path, os.O_WRONLY)
                try:
                    os.pwrite(descriptor, changed[offset:offset + 1], offset)
                finally:
                    os.close(descriptor)
            os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
            state["after"] = os.stat(path)

        done = run_tool(executable, ["war1"], folder, env=env, pause_at=("fsync", "2"),
                        at_pause=at_pause)
        if not state.get("paused"):
            return ["the run was not paused between its work and its rename (pauses: %d)" %
                    done.pauses]
        after = state["after"]
        if (after.st_size, after.st_mtime_ns) != (before.st_size, before.st_mtime_ns):
            raise Unprepared("the write changed the size or the modification time")
        same_second = whole_seconds(after) == whole_seconds(before)
        if timing == "same second" and not same_second:
            note("the other program's write fell in another second than the file's timestamps; "
                 "once more")
            shutil.rmtree(folder)
            continue
        if timing == "later second" and same_second:
            raise Unprepared("the write fell in the second of the file's own change time")
        if what != "list":
            problems = check_run(done, EXIT_FAILURE, ctx.head() + CHANGED)
            problems += check_files(ctx, folder, {SCENARIO: changed, LIST: LABELS})
        else:
            problems = check_run(done, EXIT_FAILURE, ctx.head() + LIST_CHANGED + TERMINATED)
            problems += check_files(ctx, folder, {SCENARIO: converted, LIST: changed})
        return problems
    return ["the other program's write never fell in the second of the file's own timestamps "
            "(5 tries)"]


def changed_rows(ctx):
    """The cases of changed_during_run in the scratch folder: (label,
    executable, environment, what, timing, how)."""
    coarse = {"BRENNICK_TEST_COARSE_TIME": "1"}
    no_watch = {"BRENNICK_TEST_NO_WATCH": "1"}
    both = dict(coarse, **no_watch)
    # A scenario too large to digest, where the switches leave the times
    # alone to show a write.
    return (
        ("whole-second times, within the file's own second: the digest sees it", ctx.switches,
         coarse, "scenario", "same second", "write"),
        ("through a memory map, whole-second times, within the file's own second: the digest "
         "sees it", ctx.switches, coarse, "scenario", "same second", "map"),
        ("too large to digest, whole-second times, within the file's own second: the watch sees "
         "it", ctx.switches, coarse, "big", "same second", "write"),
        ("too large to digest, no watch: the change time shows it", ctx.switches, no_watch, "big",
         None, "write"),
        ("too large to digest, no watch, whole-second times: the change time shows it a second "
         "later", ctx.switches, both, "big", "later second", "write"),
        ("the list, no watch", ctx.switches, no_watch, "list", None, "write"),
        ("the list, no watch, whole-second times, a second later", ctx.switches, both, "list",
         "later second", "write"),
    )


def renamed_over_case(ctx, executable, env):
    """Another program renames a new file over the scenario while the run
    is paused between its write and its rename: the run says the scenario
    changed and leaves the new file as it is; nothing is lost."""
    folder = ctx.folder("renamed-over")
    prepare(folder, ctx.scenario)
    newer = bytes(reversed(ctx.scenario))
    state = {}

    def at_pause(k):
        if k != 1:
            return
        state["paused"] = read(os.path.join(folder, LIST_WORKING)) == REWRITTEN
        write(os.path.join(folder, "war1.new"), newer)
        os.rename(os.path.join(folder, "war1.new"), os.path.join(folder, SCENARIO))

    done = run_tool(executable, ["war1"], folder, env=env, pause_at=("fsync", "2"),
                    at_pause=at_pause)
    problems = []
    if not state.get("paused"):
        problems.append("the run was not paused between its work and its rename")
    problems += check_run(done, EXIT_FAILURE, ctx.head() + CHANGED)
    problems += check_files(ctx, folder, {SCENARIO: newer, LIST: LABELS})
    return problems


def linked_scenario_case(ctx, keep):
    """The scenario is a symbolic link to one in another folder: the file
    it leads to is converted, with its working file (and with -k its
    backup) beside it; the link stays a link; the list rewritten is the one
    beside the link, not the other folder's."""
    top = ctx.folder("linked")
    folder, target_folder = os.path.join(top, "maps"), os.path.join(top, "elsewhere")
    os.makedirs(folder)
    os.makedirs(target_folder)
    write(os.path.join(target_folder, SCENARIO), ctx.scenario)
    write(os.path.join(target_folder, LIST), OTHER_LABELS)
    link = "../elsewhere/" + SCENARIO
    os.symlink(link, os.path.join(folder, SCENARIO))
    write(os.path.join(folder, LIST), LABELS)
    original = os.stat(os.path.join(target_folder, SCENARIO))
    state = {}

    def at_pause(k):
        if k == 1:
            state["beside the target"] = snapshot(target_folder).get(WORKING) == ctx.converted
            state["beside the link"] = WORKING in snapshot(folder)

    done = run_tool(ctx.brennick, (["-k"] if keep else []) + ["war1"], folder,
                    pause_at=("fsync", "1"), at_pause=at_pause)
    problems = check_run(done, 0, ctx.head() + TERMINATED)
    if not state.get("beside the target"):
        problems.append("at the working file's sync, out.scn was not beside the link's target "
                        "holding the conversion")
    if state.get("beside the link"):
        problems.append("an out.scn was made beside the link")
    want = {SCENARIO: "-> " + link, LIST: REWRITTEN}
    want_target = {SCENARIO: ctx.converted, LIST: OTHER_LABELS}
    if keep:
        want[LIST + BACKUP] = LABELS
        want_target[SCENARIO + BACKUP] = ctx.scenario
    problems += check_files(ctx, folder, want)
    problems += check_files(ctx, target_folder, want_target)
    if keep:
        problems += check_kept(os.path.join(target_folder, SCENARIO + BACKUP), original)
    return problems


def group_a(ctx, suite, ci):
    root = ctx.root
    group = unused_groups(1)[0]
    for label, user, files, status, output, want in refusal_rows(ctx, group):
        suite.case(label, refusal_case, ctx, user, files, status, output, want)

    attribute_folder = root if attributes_supported(root) else None
    if attribute_folder is None and ci:
        attribute_folder = ctx.ext4_folder()
    for flag, name in (("i", SCENARIO), ("a", SCENARIO), ("i", LIST), ("a", LIST)):
        label = "chattr +%s %s: refused as read-only" % (flag, name)
        if attribute_folder is None:
            suite.skip(label, "the file system of %s keeps no immutable or append-only "
                       "attributes (under CI=true a loop-mounted ext4 is used)" % root)
        else:
            suite.case(label, attribute_case, ctx, attribute_folder, flag, name)
    for label, through_link in (("a folder on a read-only mount", False),
                                ("a scenario linked into a read-only mount", True)):
        if ci:
            suite.case(label + ": refused as read-only", read_only_mount_case, ctx, through_link)
        else:
            print("left out: %s (it mounts; runs only under CI=true)" % label)

    for label, linked, keep, whole in (
            ("hard link: the scenario has a second name", [SCENARIO], False, False),
            ("hard link: the list has a second name", [LIST], False, False),
            ("hard link: cp -al snapshot of the folder", [SCENARIO, LIST], False, True),
            ("hard link: the scenario has a second name, -k", [SCENARIO], True, False),
            ("hard link: cp -al snapshot of the folder, -k", [SCENARIO, LIST], True, True)):
        suite.case(label, hard_link_case, ctx, linked, keep, whole)

    ctx.acl_parent = root if access_lists_supported(root) else None
    if ctx.acl_parent is None and ci:
        ctx.acl_parent = ctx.ext4_folder()
    for label, *arguments in metadata_rows():
        label = "metadata: " + label
        if ctx.acl_parent is None:
            suite.skip(label, "the file system of %s keeps no user attributes or access lists "
                       "(under CI=true a loop-mounted ext4 is used)" % root)
        else:
            suite.paused(label, metadata_case, ctx, *arguments)

    for label, executable, env, what, timing, how in changed_rows(ctx):
        suite.paused("a same-size write during the run: " + label, changed_during_run, ctx,
                     None, executable, env, what, timing, how)
    suite.paused("a file renamed over the scenario during the run", renamed_over_case, ctx,
                 ctx.brennick, {})
    suite.paused("a file renamed over the scenario, whole-second times and no watch",
                 renamed_over_case, ctx, ctx.switches,
                 {"BRENNICK_TEST_COARSE_TIME": "1", "BRENNICK_TEST_NO_WATCH": "1"})
    for keep in (False, True):
        suite.paused("a symbolic link to a scenario in another folder" + (", -k" if keep else ""),
                     linked_scenario_case, ctx, keep)


# --- Group B ---------------------------------------------------------------


def mount_image(ctx, kind, megabytes, make, mount):
    """A file system of its own in a loop device: `make` is the mkfs
    command (the image is added), `mount` the command that mounts the
    device (device and folder are added). Unmounted and detached at the
    end, whatever happens."""
    image = os.path.join(ctx.root, kind + ".img")
    with open(image, "wb") as f:
        f.truncate(megabytes << 20)
    must(make + [image])
    loop = must(["losetup", "--find", "--show", image]).strip()
    ctx.cleanup.push("detach " + loop, lambda: detach(loop))
    folder = os.path.join(ctx.root, kind)
    os.makedirs(folder)
    must(mount + [loop, folder])
    ctx.cleanup.push("unmount " + folder, lambda: unmount(folder))
    return folder


def leave_free(mount, low, high):
    """Fills the file system at `mount` with one filler file until between
    `low` and `high` bytes are free."""
    filler = os.path.join(mount, "filler")
    descriptor = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        for _ in range(24):
            free = free_space(mount)
            if low <= free <= high:
                return free
            size = os.fstat(descriptor).st_size
            want = max(0, size + free - (low + high) // 2)
            if want < size:
                os.ftruncate(descriptor, want)
            else:
                # Near the end a file system may refuse what it reports
                # free: smaller steps then.
                step = want - size
                while step > 0:
                    try:
                        os.posix_fallocate(descriptor, size, step)
                        break
                    except OSError as error:
                        if error.errno != errno.ENOSPC:
                            raise
                        step //= 2
            os.fsync(descriptor)
        raise Unprepared("could not leave between %d and %d bytes free on %s (%d free)" % (
            low, high, mount, free_space(mount)))
    finally:
        os.close(descriptor)


def empty_again(mount):
    for name in os.listdir(mount):
        path = os.path.join(mount, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif name != "lost+found":
            os.unlink(path)
    os.sync()


class FileSystem:
    """A mounted file system of group B: its folder, and what the tool is
    to do on it."""

    def __init__(self, kind, mount, careful=False, hard_links=True, shares_blocks=False):
        self.kind, self.mount = kind, mount
        # Whether the replace keeps the original under its claimed name
        # until the new contents are read back (FUSE).
        self.careful = careful
        self.hard_links = hard_links
        # Whether a kernel copy within the file system shares the blocks
        # it copies (reflinks).
        self.shares_blocks = shares_blocks


def plain_conversion_case(ctx, fs, keep):
    """A run with its list. Paused at the folder's sync after the renames
    (without -k): where the replace is careful the originals are under
    their claimed names then, and elsewhere no claimed name is made at all.
    Afterwards no working file or claimed name is left; with -k the
    backups hold the originals, on a file system with hard links as the
    original files themselves."""
    folder = ctx.folder("plain", fs.mount)
    prepare(folder, ctx.big)
    originals = {name: os.stat(os.path.join(folder, name)) for name in (SCENARIO, LIST)}
    problems, state = [], {}

    def at_pause(k):
        if k != 1:
            return
        want = {SCENARIO: ctx.big_converted, LIST: REWRITTEN}
        if fs.careful:
            want.update({CLAIMED: ctx.big, LIST_CLAIMED: LABELS})
        state["seen"] = True
        problems.extend("at the folder's sync after the renames: " + problem
                        for problem in check_files(ctx, folder, want))

    # The syncs of a run with a list: the two working files, then the
    # folder; with -k on a file system with hard links the folder once
    # more before the renames. Where the originals are renamed away (no
    # hard links), each renamed file is synced under its new name first:
    # two for each of the two files.
    pause = None if keep else ("fsync", "3" if fs.hard_links else "7")
    done = run_tool(ctx.brennick, (["-k"] if keep else []) + ["war1"], folder, pause_at=pause,
                    at_pause=at_pause)
    if pause and not state.get("seen"):
        problems.append("the run was not paused at the folder's sync (pauses: %d)" % done.pauses)
    problems += check_run(done, 0, ctx.head() + TERMINATED)
    want = {SCENARIO: ctx.big_converted, LIST: REWRITTEN}
    if keep:
        want.update({SCENARIO + BACKUP: ctx.big, LIST + BACKUP: LABELS})
    problems += check_files(ctx, folder, want)
    if keep and fs.hard_links:
        for name in (SCENARIO, LIST):
            problems += check_kept(os.path.join(folder, name + BACKUP), originals[name])
    empty_again(fs.mount)
    return problems


def each_case(ctx, fs):
    """--each over two scenarios with a list: both converted, the list once;
    then on the converted folder a single run says the scenario is version
    40 already and leaves an empty out.scn (exit 255), and --each counts
    both as done (exit 0), making and removing nothing."""
    folder = ctx.folder("each", fs.mount)
    prepare(folder, ctx.big)
    write(os.path.join(folder, "war2.scn"), ctx.scenario)
    done = run_tool(ctx.brennick, ["--each", "war1", "war2"], folder)
    problems = check_run(done, 0, ctx.head() + TERMINATED + scenario_line("war2.scn") + TERMINATED +
                         "Converted 2 of 2 scenarios\n")
    converted = {SCENARIO: ctx.big_converted, "war2.scn": ctx.converted, LIST: REWRITTEN}
    problems += check_files(ctx, folder, converted)
    done = run_tool(ctx.brennick, ["war1"], folder)
    problems += ["again, a single run: " + problem
                 for problem in check_run(done, EXIT_FAILURE, ctx.head() + ALREADY_CONVERTED) +
                 check_files(ctx, folder, dict(converted, **{WORKING: b""}))]
    done = run_tool(ctx.brennick, ["--each", "war1", "war2"], folder)
    problems += ["again, --each: " + problem for problem in check_run(
        done, 0, ctx.head() + "war1.scn is already in format version 40\n" +
        "labels.txt is already converted and is left as it is\n" + scenario_line("war2.scn") +
        "war2.scn is already in format version 40\n" +
        "Converted 0 of 2 scenarios (2 were already in format version 40)\n") +
        check_files(ctx, folder, dict(converted, **{WORKING: b""}))]
    empty_again(fs.mount)
    return problems


def nearly_full_case(ctx, fs):
    """Less room than the converted scenario. Where files share blocks
    (btrfs, XFS) the working file shares those it copies unchanged, and the
    run converts; elsewhere it cannot write its working file, says so with
    the system's reason, and leaves every file as it was."""
    folder = ctx.folder("nearly-full", fs.mount)
    prepare(folder, ctx.big)
    before = {name: os.stat(os.path.join(folder, name)) for name in (SCENARIO, LIST)}
    size = len(ctx.big_converted)
    free = leave_free(fs.mount, size // 4, size // 2)
    done = run_tool(ctx.brennick, ["war1"], folder)
    if fs.shares_blocks:
        problems = check_run(done, 0, ctx.head() + TERMINATED)
        problems += check_files(ctx, folder, {SCENARIO: ctx.big_converted, LIST: REWRITTEN})
        if not problems:
            note("converted with %d bytes free, %d converted" % (free, size))
    else:
        problems = check_run(done, EXIT_FAILURE, ctx.head() + UNABLE_TO_WRITE + NO_SPACE)
        problems += check_files(ctx, folder, {SCENARIO: ctx.big, LIST: LABELS})
        for name in (SCENARIO, LIST):
            problems += check_kept(os.path.join(folder, name), before[name])
    empty_again(fs.mount)
    return problems


def full_case(ctx, fs):
    """Full but for a few blocks: whether the file system refuses the
    working file's creation or its first write, the run says which, with
    the system's reason, and leaves every file as it was and nothing beside
    them."""
    folder = ctx.folder("full", fs.mount)
    prepare(folder, ctx.big)
    before = {name: os.stat(os.path.join(folder, name)) for name in (SCENARIO, LIST)}
    leave_free(fs.mount, 0, 64 << 10)
    done = run_tool(ctx.brennick, ["war1"], folder)
    said = done.stdout[len(ctx.head()):] if done.stdout.startswith(ctx.head()) else None
    unable_to_create = "Error! Unable to create out.scn file\n"
    refusal = said if said in (UNABLE_TO_WRITE + NO_SPACE, unable_to_create + NO_SPACE) else (
        UNABLE_TO_WRITE + NO_SPACE)
    problems = check_run(done, EXIT_FAILURE, ctx.head() + refusal)
    problems += check_files(ctx, folder, {SCENARIO: ctx.big, LIST: LABELS})
    for name in (SCENARIO, LIST):
        problems += check_kept(os.path.join(folder, name), before[name])
    if not problems:
        note("the file system refused: " + said.splitlines()[0])
    empty_again(fs.mount)
    return problems


def whole_second_case(ctx, mount, executable, env, what, timing):
    """ext4 with 128-byte inodes keeps whole seconds only: a same-size write
    with the modification time put back shows in the change time only a
    second later, and in the same second only to the input's digest or, for
    a scenario too large to digest (what="big"), to the watch."""
    probe = os.path.join(mount, "probe")
    write(probe, b"x")
    nanoseconds = os.stat(probe).st_mtime_ns % 10**9
    os.unlink(probe)
    if nanoseconds != 0:
        raise Unprepared("the file system keeps sub-second timestamps")
    return changed_during_run(ctx, mount, executable, env, what, timing)


def exfat_case(ctx, mount, files, arguments, status, output, want):
    folder = ctx.folder("exfat", mount)
    for name, data in files.items():
        write(os.path.join(folder, name), data)
    done = run_tool(ctx.brennick, arguments, folder)
    problems = check_run(done, status, output) + check_files(ctx, folder, want)
    shutil.rmtree(folder)
    return problems


def file_system_cases(ctx, suite, fs):
    suite.paused(fs.kind + ": a conversion with its list", plain_conversion_case, ctx, fs, False)
    suite.case(fs.kind + ": -k, a conversion with its list", plain_conversion_case, ctx, fs, True)
    suite.case(fs.kind + ": --each over two scenarios, then again on the converted folder",
               each_case, ctx, fs)
    suite.case(fs.kind + ": nearly full, less room than the converted size: " + (
        "converted in shared blocks" if fs.shares_blocks else "refused undamaged"),
               nearly_full_case, ctx, fs)
    suite.case(fs.kind + ": full to its last blocks: refused undamaged", full_case, ctx, fs)


def group_b(ctx, suite):
    missing = [tool for tool in ("losetup", "mount", "umount", "mkfs.ext4", "mkfs.btrfs",
                                 "mkfs.xfs", "mkfs.exfat", "mount.exfat-fuse")
               if shutil.which(tool) is None]
    if missing:
        suite.skip("file systems in loop devices", "not installed: " + ", ".join(missing))
        return

    def mounted(kind, megabytes, make, mount):
        try:
            return mount_image(ctx, kind, megabytes, make, mount)
        except Unprepared as error:
            suite.case("mount " + kind, lambda: ["could not mount: %s" % error])
            return None

    ext4 = mounted("ext4-whole-seconds", 64, ["mkfs.ext4", "-q", "-F", "-I", "128"], ["mount"])
    if ext4:
        file_system_cases(ctx, suite, FileSystem("ext4 -I 128", ext4))
        suite.paused("ext4 -I 128: a same-size write in the file's own second: the digest "
                     "sees it", whole_second_case, ctx, ext4, ctx.brennick, {}, "scenario",
                     "same second")
        suite.paused("ext4 -I 128: a same-size write in the file's own second, too large to "
                     "digest: the watch sees it", whole_second_case, ctx, ext4, ctx.brennick, {},
                     "big", "same second")
        suite.paused("ext4 -I 128: a same-size write a second later, too large to digest, no "
                     "watch", whole_second_case, ctx, ext4, ctx.switches,
                     {"BRENNICK_TEST_NO_WATCH": "1"}, "big", "later second")
    for kind, megabytes, make in (("btrfs", 128, ["mkfs.btrfs", "-q", "-f"]),
                                  ("xfs", 320, ["mkfs.xfs", "-q", "-f", "-m", "reflink=1"])):
        mount = mounted(kind, megabytes, make, ["mount"])
        if mount:
            file_system_cases(ctx, suite, FileSystem(kind, mount, shares_blocks=True))
    exfat = mounted("exfat", 64, ["mkfs.exfat"], ["mount.exfat-fuse"])
    if exfat:
        file_system_cases(ctx, suite, FileSystem("exFAT (FUSE)", exfat, careful=True,
                                                     hard_links=False))
        small = ctx.scenario
        for label, files, arguments, status, output, want in (
                ("a scenario named Labels.txt, not taken for its list", {"Labels.txt": small},
                 ["Labels.txt"], 0, ctx.head("Labels.txt") + TERMINATED,
                 {"Labels.txt": ctx.converted}),
                ("a scenario named OUT.SCN", {"OUT.SCN": small}, ["OUT.SCN"], EXIT_FAILURE,
                 ctx.head("OUT.SCN") + OUT_SCN_IS_WORKING, {"OUT.SCN": small})):
            suite.case("exFAT (FUSE): " + label, exfat_case, ctx, exfat, files, arguments, status,
                       output, want)


# ---------------------------------------------------------------------------

def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    brennick, switches, mkscenario = (os.path.abspath(path) for path in sys.argv[1:])
    require_all = bool(os.environ.get("BRENNICK_REQUIRE_ALL_TESTS"))
    ci = os.environ.get("CI") == "true"
    suite = Suite(require_all)
    started = time.monotonic()
    os.umask(0o022)
    # The system's tools (mkfs, losetup, mount) where a PATH leaves them out.
    path = os.environ.get("PATH", "").split(os.pathsep)
    os.environ["PATH"] = os.pathsep.join(path + [d for d in ("/usr/sbin", "/sbin")
                                                 if d not in path])
    # A stop from outside (a test timeout) still undoes every mount.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))

    root_needed = []
    if os.geteuid() != 0:
        root_needed.append("the process is not root")
    for tool in ("setpriv", "chattr", "lsattr", "cp", "setfacl"):
        if shutil.which(tool) is None:
            root_needed.append("%s is not installed" % tool)
    if shutil.which("strace") is None:
        suite.no_tracing = "strace is not installed (apt-get install strace)"
    elif not command_ok(["strace", "-qq", "-o", os.devnull, "true"]):
        suite.no_tracing = "strace cannot trace processes here"
    cleanup = Cleanup()
    failed_cleanup = []
    try:
        scratch = tempfile.mkdtemp(prefix="brennick-filesystems-")
        cleanup.push("remove " + scratch, lambda: shutil.rmtree(scratch))
        # The unprivileged user reaches its own folders below.
        os.chmod(scratch, 0o755)
        ctx = Context(brennick, switches, mkscenario, scratch, cleanup)
        if root_needed:
            suite.skip("group A (real folders, as root)", "; ".join(root_needed))
        else:
            group_a(ctx, suite, ci)
        if not ci:
            print("left out: group B (ext4 with whole-second times, btrfs, XFS, exFAT through "
                  "FUSE in loop devices): it mounts file systems, so it runs only under CI=true")
        elif root_needed:
            suite.skip("group B (file systems in loop devices)", "; ".join(root_needed))
        else:
            group_b(ctx, suite)
    finally:
        failed_cleanup = cleanup.undo()
    for failure in failed_cleanup:
        # Each is a case of its own: something was left mounted or changed.
        suite.cases += 1
        suite.failed += 1
        print("FAIL cleanup: " + failure)
    print("%d skipped" % suite.skipped if suite.skipped else "nothing skipped")
    print("%d cases, %d failed (%.0fs)" % (suite.cases, suite.failed,
                                          time.monotonic() - started))
    if suite.failed:
        return 1
    if suite.cases == 0:
        return 1 if require_all else SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
