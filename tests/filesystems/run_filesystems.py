#!/usr/bin/env python3
"""The built tool in real folders and on real file systems, run as a user
runs it. After every run it checks the exit status, the output, and the
bytes of every file (and where they matter their owner, group, mode and
extended attributes).

Group A, as root: read-only files run as an unprivileged user, immutable
and append-only files, hard links, the owner, group, mode and attributes of
backups (also in a setgid folder), and another program that writes or
renames the scenario while a run is paused between its conversion and its
replace. Group B, only under CI=true (it mounts file systems): ext4 with
whole-second timestamps, btrfs and XFS (clones, nearly full, full) and
exFAT through FUSE, each in a loop device that is unmounted and detached
again whatever happens.

    run_filesystems.py BRENNICK BRENNICK_SWITCHES MKSCENARIO

Exits 77 (skipped) when nothing could run here (not root), unless
BRENNICK_REQUIRE_ALL_TESTS is set: then every case that cannot run fails.
"""
import errno
import grp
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
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from folder_files import read, snapshot, write  # noqa: E402  pylint: disable=wrong-import-position

SKIPPED = 77
# The unprivileged user of the runs that must not be root: nobody.
USER = 65534

SCENARIO, WORKING = "war1.scn", "out.scn"
LIST, LIST_WORKING = "labels.txt", "outlabels2.txt"
BACKUP = ".v44"

LABELS = (b"Ixol labels\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nfirst\r\n"
          b"Rename Default Values\r\nbehind\r\n")
# The list as the rewrite leaves it: no first line, the two counts, one
# empty line behind the last marker.
REWRITTEN = (b"@STRINGHEAP\r\n16368\r\n@LABELS\r\n606\r\nfirst\r\n"
             b"Rename Default Values\r\n\r\n")

TERMINATED = "Conversion Terminated\n"
READ_ONLY = "Error! war1.scn is read-only; nothing was changed\n"
LIST_READ_ONLY = "Error! labels.txt is read-only; the label list was not rewritten\n"
OTHER_NAMES = ("Error! war1.scn has other names (hard links), which the conversion would "
               "change too; nothing was changed\n")
LIST_OTHER_NAMES = ("Error! labels.txt has other names (hard links), which the rewrite would "
                    "change too; the label list was not rewritten\n")
CHANGED = "Error! war1.scn changed during the conversion and is left as it is\n"
LIST_CHANGED = "Error! labels.txt changed during the rewrite and is left as it is\n"
UNABLE_TO_REPLACE = "Error! Unable to replace war1.scn; it is left as it was\n"
UNABLE_TO_WRITE = "Error! Unable to write out.scn file\n"
OUT_SCN_IS_WORKING = "Error! OUT.SCN cannot be converted: out.scn is the working file\n"

EXIT_FAILURE = 255


# What a case tells beside its result, printed under its line.
NOTES = []


def note(text):
    NOTES.append(text)


class Unprepared(Exception):
    """The folder or file system a case needs could not be made: the case
    fails with this, for the test, not the tool, is at fault."""


class Cleanup:
    """What must be undone whatever happens (mounts, loop devices, file
    attributes), undone in reverse order."""

    def __init__(self):
        self.steps = []

    def push(self, what, undo):
        self.steps.append((what, undo))

    def undo(self):
        failed = []
        while self.steps:
            what, undo = self.steps.pop()
            try:
                undo()
            except Exception as error:  # pylint: disable=broad-except
                failed.append("%s: %s" % (what, error))
        return failed


def free_space(path):
    """The bytes an unprivileged write may still take on the file system of
    `path`, once everything written is on the disk."""
    os.sync()
    info = os.statvfs(path)
    return info.f_bavail * info.f_frsize


def command_ok(command):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          check=False).returncode == 0


def must(command):
    run = subprocess.run(command, capture_output=True, text=True, check=False)
    if run.returncode != 0:
        raise Unprepared("%s failed: %s" % (" ".join(command), (run.stderr or run.stdout).strip()))
    return run.stdout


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


class Run:
    def __init__(self, status, stdout, stderr, trace, pauses):
        self.status, self.stdout, self.stderr = status, stdout, stderr
        self.trace, self.pauses = trace, pauses


def run_tool(executable, arguments, cwd, env=None, user=None, pause_at=None, at_pause=None,
             traced=(), timeout=60):
    """One run of the tool in `cwd`, as `user` (a user id) or as this
    process's user. With `pause_at` (strace's when= of fsync: "1", "1+4")
    the run is stopped by SIGSTOP just after each of those fsync calls,
    `at_pause(k)` is called for the k-th stop while it stands still, and the
    run goes on with SIGCONT. The calls named in `traced` come back in the
    trace."""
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
    calls = ",".join(("fsync",) + tuple(traced))
    strace = ["strace", "-f", "-qq", "-o", "/proc/self/fd/%d" % writer, "-e", "trace=" + calls]
    if pause_at is not None:
        strace += ["-e", "inject=fsync:signal=SIGSTOP:when=%s" % pause_at]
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


class Suite:
    """The cases: a line each, and the summary."""

    def __init__(self, require_all):
        self.require_all = require_all
        self.cases = self.failed = self.skipped = 0
        # Why strace cannot pause a run here, if it cannot.
        self.no_tracing = None

    def case(self, name, function, *arguments):
        self.cases += 1
        started = time.monotonic()
        try:
            problems = function(*arguments)
        except Unprepared as error:
            problems = ["could not prepare the case: %s" % error]
        except Exception:  # pylint: disable=broad-except
            problems = ["the check itself failed:\n" + traceback.format_exc()]
        seconds = time.monotonic() - started
        if problems:
            self.failed += 1
            print("FAIL %s (%.1fs)" % (name, seconds))
            for problem in problems:
                print("     " + problem.replace("\n", "\n     "))
        else:
            print("ok   %s (%.1fs)" % (name, seconds))
        for text in NOTES:
            print("     note: " + text)
        del NOTES[:]
        sys.stdout.flush()

    def paused(self, name, function, *arguments):
        """A case that pauses the run under strace."""
        if self.no_tracing:
            self.skip(name, self.no_tracing)
        else:
            self.case(name, function, *arguments)

    def skip(self, name, reason):
        """A case that cannot run here: under BRENNICK_REQUIRE_ALL_TESTS it
        fails."""
        if self.require_all:
            self.cases += 1
            self.failed += 1
            print("FAIL %s: cannot run: %s (every case must run here)" % (name, reason))
        else:
            self.skipped += 1
            print("skip %s: %s" % (name, reason))
        sys.stdout.flush()


class Context:
    """The executables, the scratch folder and the files every case uses."""

    def __init__(self, brennick, switches, mkscenario, root, cleanup):
        self.brennick, self.switches, self.mkscenario = brennick, switches, mkscenario
        self.root, self.cleanup = root, cleanup
        self.folders = 0
        self.ext4 = None  # a loop-mounted ext4 for group A where the scratch lacks what it needs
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
                      LABELS: "the original list", REWRITTEN: "the rewritten list"}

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
        return self.banner + "Ixol Scenario File: %s\n" % name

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
                                    ["mount"])
        return self.ext4

    def describe(self, data):
        if data is None:
            return "missing"
        if isinstance(data, str):
            return data
        return self.names.get(data, "%d other bytes" % len(data))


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


def check_access(path, owner, group, mode, label=None):
    info = os.stat(path)
    have = (info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode))
    if have == (owner, group, mode):
        return []
    return ["%s: owner %d, group %d, mode %04o; expected %d, %d, %04o" % (
        label or os.path.basename(path), have[0], have[1], have[2], owner, group, mode)]


def outsider():
    """A user id that no user of this machine has."""
    taken = {entry.pw_uid for entry in pwd.getpwall()}
    return next(uid for uid in range(61500, 62000) if uid not in taken)


def readable_by(path, uid, groups):
    """Whether user `uid` with the groups `groups` alone can read `path`."""
    group_option = ["--groups=" + ",".join(str(g) for g in groups)] if groups else [
        "--clear-groups"]
    return command_ok(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid] + group_option +
                      ["--", "head", "-c", "1", path])


def no_wider_access(path, original_path, label):
    """A copy of a file's bytes is readable by nobody who cannot read the
    file: a user of neither owner, in the copy's group, and one in no group
    of either, try to read both."""
    uid = outsider()
    if not command_ok(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", "--",
                       "test", "-x", os.path.dirname(os.path.abspath(path))]):
        raise Unprepared("user %d cannot enter the folder of %s" % (uid, path))
    copy_group = os.stat(path).st_gid
    problems = []
    for groups in ([copy_group], []):
        if readable_by(path, uid, groups) and not readable_by(original_path, uid, groups):
            info = os.stat(path)
            original = os.stat(original_path)
            problems.append(
                "%s holds the original's bytes with group %d, mode %04o, and user %d in %s can "
                "read it, who cannot read %s (group %d, mode %04o)" % (
                    label, info.st_gid, stat.S_IMODE(info.st_mode), uid,
                    "group %d" % groups[0] if groups else "no group",
                    os.path.basename(original_path), original.st_gid,
                    stat.S_IMODE(original.st_mode)))
    return problems


def user_attributes(path):
    return {name: os.getxattr(path, name) for name in os.listxattr(path)
            if name.startswith("user.")}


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


# --- Group A ---------------------------------------------------------------

def read_only_case(ctx, scenario_mode, list_mode):
    """As an unprivileged user in a folder of its own: a file it may not
    write is refused, whatever else it may do there."""
    folder = ctx.folder("read-only")
    prepare(folder, ctx.scenario, scenario_mode, LABELS, list_mode, owner=(USER, USER))
    done = run_tool(ctx.brennick, ["war1"], folder, user=USER)
    problems = []
    if scenario_mode & 0o200 == 0:
        problems += check_run(done, EXIT_FAILURE, ctx.head() + READ_ONLY)
        problems += check_files(ctx, folder, {SCENARIO: ctx.scenario, LIST: LABELS})
    else:
        problems += check_run(done, EXIT_FAILURE, ctx.head() + LIST_READ_ONLY + TERMINATED)
        problems += check_files(ctx, folder, {SCENARIO: ctx.converted, LIST: LABELS})
    problems += check_access(os.path.join(folder, SCENARIO), USER, USER, scenario_mode)
    problems += check_access(os.path.join(folder, LIST), USER, USER, list_mode)
    return problems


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


def user_attributes_supported(folder):
    probe = os.path.join(folder, "xattr-probe")
    write(probe, b"x")
    try:
        os.setxattr(probe, "user.probe", b"1")
        return True
    except OSError as error:
        if error.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
            return False
        raise
    finally:
        os.unlink(probe)


def attribute_case(ctx, parent, flag, file_name):
    """chattr +i or +a on the scenario or the list: refused as read-only."""
    folder = ctx.folder("chattr-%s-%s" % (flag, file_name), parent)
    prepare(folder, ctx.scenario)
    path = os.path.join(folder, file_name)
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
        listed = subprocess.run(["lsattr", path], capture_output=True, text=True,
                                check=False).stdout.split(" ", 1)[0]
        if flag not in listed:
            problems.append("%s lost its +%s attribute" % (file_name, flag))
        return problems
    finally:
        ctx.cleanup.steps.pop()[1]()


def hard_link_case(ctx, linked, keep, copy_whole_folder):
    """Second names of the scenario or the list, in a snapshot folder: the
    run refuses without -k; with -k every name shows the converted bytes
    and the backup the original."""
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
    done = run_tool(ctx.brennick, (["-k"] if keep else []) + ["war1"], folder)
    problems = []
    scenario_linked = SCENARIO in linked
    list_linked = LIST in linked
    if keep:
        problems += check_run(done, 0, ctx.head() + TERMINATED)
        problems += check_files(ctx, folder, {SCENARIO: ctx.converted, LIST: REWRITTEN,
                                              SCENARIO + BACKUP: ctx.scenario,
                                              LIST + BACKUP: LABELS})
        want_snapshot = {}
        if scenario_linked:
            want_snapshot[SCENARIO] = ctx.converted
        if list_linked:
            want_snapshot[LIST] = REWRITTEN
    elif scenario_linked:
        problems += check_run(done, EXIT_FAILURE, ctx.head() + OTHER_NAMES)
        problems += check_files(ctx, folder, {SCENARIO: ctx.scenario, LIST: LABELS})
        want_snapshot = {name: {SCENARIO: ctx.scenario, LIST: LABELS}[name] for name in linked}
    else:
        problems += check_run(done, EXIT_FAILURE, ctx.head() + LIST_OTHER_NAMES + TERMINATED)
        problems += check_files(ctx, folder, {SCENARIO: ctx.converted, LIST: LABELS})
        want_snapshot = {LIST: LABELS}
    problems += check_files(ctx, snapshot_folder, want_snapshot)
    # The names still name one file each.
    for name in linked:
        if os.stat(os.path.join(folder, name)).st_ino != os.stat(
                os.path.join(snapshot_folder, name)).st_ino:
            problems.append("%s and its second name are no longer one file" % name)
    return problems


def backup_access_case(ctx, parent, mode, owner, group, folder_group, with_attribute):
    """As root, -k on another user's files: the backups take the originals'
    owner, group, mode and user attributes; while the run is paused at each
    copy (working file, backups) nobody who may not read the original can
    read the copy; no working file is left."""
    folder = ctx.folder("backup-access", parent)
    if folder_group is not None:
        os.chown(folder, 0, folder_group)
        os.chmod(folder, 0o2775)
    prepare(folder, ctx.scenario, mode, LABELS, mode)
    for name in (SCENARIO, LIST):
        path = os.path.join(folder, name)
        os.chown(path, owner, group)
        if with_attribute:
            os.setxattr(path, "user.test", b"brennick " + name.encode())
    scenario_path = os.path.join(folder, SCENARIO)
    list_path = os.path.join(folder, LIST)
    originals = {SCENARIO: os.stat(scenario_path), LIST: os.stat(list_path)}
    paths = {SCENARIO: scenario_path, LIST: list_path}
    attributes = {name: user_attributes(os.path.join(folder, name)) for name in (SCENARIO, LIST)}
    problems = []
    # With -k and a list the fsync calls are: 1 the working file, 5 the
    # scenario's backup, 9 the list's backup, each just after its copy.
    seen = {}

    def at_pause(k):
        copies = {1: (WORKING, SCENARIO, ctx.converted), 2: (SCENARIO + BACKUP, SCENARIO,
                                                            ctx.scenario),
                  3: (LIST + BACKUP, LIST, LABELS)}
        if k not in copies:
            return
        name, original, data = copies[k]
        path = os.path.join(folder, name)
        if not os.path.exists(path) or read(path) != data:
            problems.append("paused at fsync %d, %s does not hold %s" % (
                4 * k - 3, name, ctx.describe(data)))
            return
        seen[k] = True
        problems.extend(no_wider_access(path, paths[original], name + " during the run"))

    done = run_tool(ctx.brennick, ["-k", "war1"], folder, pause_at="1+4", at_pause=at_pause)
    if len(seen) != 3:
        problems.append("the run was not seen at each of its copies (pauses: %d)" % done.pauses)
    problems += check_run(done, 0, ctx.head() + TERMINATED)
    problems += check_files(ctx, folder, {SCENARIO: ctx.converted, LIST: REWRITTEN,
                                          SCENARIO + BACKUP: ctx.scenario, LIST + BACKUP: LABELS})
    for name in (SCENARIO, LIST):
        path = os.path.join(folder, name)
        problems += check_access(path + BACKUP, owner, group, mode, name + BACKUP)
        # The converted file is the one that was read, as it was.
        problems += check_access(path, owner, group, mode, name)
        if os.stat(path).st_ino != originals[name].st_ino:
            problems.append("%s is another file than before the run" % name)
        if user_attributes(path + BACKUP) != attributes[name]:
            problems.append("%s has the attributes %r, expected %r" % (
                name + BACKUP, user_attributes(path + BACKUP), attributes[name]))
        if user_attributes(path) != attributes[name]:
            problems.append("%s lost its attributes" % name)
    return problems


def changed_during_run(ctx, folder_parent, executable, env, what, expect_seen=True):
    """Another program writes one byte of the scenario (what="scenario"),
    or of the list ("list"), in place and within the second of the file's
    own timestamps, while the run is paused after the work and before the
    replace. Returns the problems, and whether the tool saw the change."""
    # The work's fsync calls without -k: 1 the working file, 3 the list's.
    pause, name, working, original, new = {
        "scenario": (1, SCENARIO, WORKING, ctx.scenario, ctx.converted),
        "list": (3, LIST, LIST_WORKING, LABELS, REWRITTEN)}[what]
    offset = len(original) // 2
    changed = bytearray(original)
    changed[offset] ^= 0xFF
    changed = bytes(changed)
    for _ in range(5):
        folder = ctx.folder("changed-" + what, folder_parent)
        at_start_of_a_second()
        prepare(folder, ctx.scenario)
        path = os.path.join(folder, name)
        before = os.stat(path)
        state = {}

        def at_pause(k, path=path, folder=folder, before=before, state=state):
            if k != 1:
                return
            working_path = os.path.join(folder, working)
            state["paused"] = os.path.exists(working_path) and read(working_path) == new and \
                read(path) == original
            descriptor = os.open(path, os.O_WRONLY)
            try:
                os.pwrite(descriptor, changed[offset:offset + 1], offset)
            finally:
                os.close(descriptor)
            state["same second"] = whole_seconds(os.stat(path)) == whole_seconds(before)

        done = run_tool(executable, ["war1"], folder, env=env, pause_at=str(pause),
                        at_pause=at_pause)
        if not state.get("paused"):
            return ["the run was not paused between its work and its replace (pauses: %d)" %
                    done.pauses], None
        if not state["same second"]:
            note("the other program's write fell in another second than the file's timestamps; "
                 "once more")
            shutil.rmtree(folder)
            continue
        seen = done.stdout.endswith(CHANGED if what == "scenario" else LIST_CHANGED + TERMINATED)
        if not expect_seen:
            return [], seen
        problems = []
        if what == "scenario":
            problems += check_run(done, EXIT_FAILURE, ctx.head() + CHANGED)
            problems += check_files(ctx, folder, {SCENARIO: changed, LIST: LABELS})
        else:
            problems += check_run(done, EXIT_FAILURE, ctx.head() + LIST_CHANGED + TERMINATED)
            problems += check_files(ctx, folder, {SCENARIO: ctx.converted, LIST: changed})
        return problems, seen
    return ["the other program's write never fell in the second of the file's own timestamps "
            "(5 tries)"], None


def same_size_write_case(ctx, folder_parent, executable, env, what):
    return changed_during_run(ctx, folder_parent, executable, env, what)[0]


def renamed_over_case(ctx, executable, env):
    """Another program renames a new file over the scenario while the run
    is paused after the conversion: the run says so and leaves the new file
    as it is."""
    folder = ctx.folder("renamed-over")
    prepare(folder, ctx.scenario)
    newer = bytes(reversed(ctx.scenario))
    state = {}

    def at_pause(k):
        if k != 1:
            return
        state["paused"] = read(os.path.join(folder, WORKING)) == ctx.converted
        write(os.path.join(folder, "war1.new"), newer)
        os.rename(os.path.join(folder, "war1.new"), os.path.join(folder, SCENARIO))

    done = run_tool(executable, ["war1"], folder, env=env, pause_at="1", at_pause=at_pause)
    problems = []
    if not state.get("paused"):
        problems.append("the run was not paused after its conversion")
    problems += check_run(done, EXIT_FAILURE, ctx.head() + CHANGED)
    problems += check_files(ctx, folder, {SCENARIO: newer, LIST: LABELS})
    return problems


def read_only_bind_case(ctx):
    """The scenario reached through a symbolic link into a read-only bind
    mount: refused as read-only, nothing made beside the link."""
    top = ctx.folder("read-only-bind")
    source, mounted, folder = (os.path.join(top, name) for name in ("source", "mounted", "maps"))
    for path in (source, mounted, folder):
        os.makedirs(path)
    write(os.path.join(source, SCENARIO), ctx.scenario)
    must(["mount", "--bind", source, mounted])
    ctx.cleanup.push("umount " + mounted, lambda: unmount(mounted))
    try:
        must(["mount", "-o", "remount,bind,ro", mounted])
        os.symlink(os.path.join(mounted, SCENARIO), os.path.join(folder, SCENARIO))
        write(os.path.join(folder, LIST), LABELS)
        done = run_tool(ctx.brennick, ["war1"], folder)
        problems = check_run(done, EXIT_FAILURE, ctx.head() + READ_ONLY)
        problems += check_files(ctx, folder, {SCENARIO: "-> " + os.path.join(mounted, SCENARIO),
                                              LIST: LABELS})
        problems += check_files(ctx, source, {SCENARIO: ctx.scenario})
        return problems
    finally:
        ctx.cleanup.steps.pop()[1]()


def group_a(ctx, suite, ci):
    root = ctx.root
    for label, scenario_mode, list_mode in (
            ("read-only scenario (0444), as an unprivileged user", 0o444, 0o644),
            ("read-only list (0444), as an unprivileged user", 0o644, 0o444),
            ("read-only scenario and list, as an unprivileged user", 0o444, 0o444)):
        suite.case(label, read_only_case, ctx, scenario_mode, list_mode)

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

    for label, linked, keep, whole in (
            ("hard link: the scenario has a second name", [SCENARIO], False, False),
            ("hard link: cp -al snapshot of the folder", [SCENARIO, LIST], False, True),
            ("hard link: the list has a second name", [LIST], False, False),
            ("hard link: the scenario has a second name, -k", [SCENARIO], True, False),
            ("hard link: cp -al snapshot of the folder, -k", [SCENARIO, LIST], True, True)):
        suite.case(label, hard_link_case, ctx, linked, keep, whole)

    group, other_group = unused_groups(2)
    attribute_parent = root if user_attributes_supported(root) else None
    if attribute_parent is None and ci:
        attribute_parent = ctx.ext4_folder()
    for label, mode, owner, folder_group, attribute in (
            ("backups: another user's 0600 scenario and list", 0o600, USER, None, False),
            ("backups: 0640 files of group %d" % group, 0o640, USER, None, False),
            ("backups: 0640 files of group %d in a setgid folder of group %d" % (
                group, other_group), 0o640, USER, other_group, False),
            ("backups: the attribute user.test", 0o644, USER, None, True)):
        if attribute and attribute_parent is None:
            suite.skip(label, "the file system of %s keeps no user attributes (under CI=true a "
                       "loop-mounted ext4 is used)" % root)
            continue
        suite.paused(label, backup_access_case, ctx, attribute_parent if attribute else root,
                     mode, owner, group, folder_group, attribute)

    coarse = {"BRENNICK_TEST_COARSE_TIME": "1"}
    suite.paused("a same-size write by another program, whole-second times, watch on",
                 same_size_write_case, ctx, None, ctx.switches, coarse, "scenario")
    problems, seen = ([suite.no_tracing], None) if suite.no_tracing else changed_during_run(
        ctx, None, ctx.switches, dict(coarse, BRENNICK_TEST_NO_WATCH="1"), "scenario",
        expect_seen=False)
    if problems:
        print("info the same write without the watch could not be arranged: " + problems[0])
    else:
        print("info the same write without the watch (whole-second times): %s" % (
            "seen all the same" if seen else "not seen; the watch is what catches it"))
    suite.paused("a same-size write to the list by another program, whole-second times",
                 same_size_write_case, ctx, None, ctx.switches, coarse, "list")
    suite.paused("a file renamed over the scenario during the run", renamed_over_case, ctx,
                 ctx.brennick, {})
    suite.paused("a file renamed over the scenario, whole-second times and no watch",
                 renamed_over_case, ctx, ctx.switches,
                 dict(coarse, BRENNICK_TEST_NO_WATCH="1"))
    label = "a scenario linked into a read-only bind mount"
    if ci:
        suite.case(label, read_only_bind_case, ctx)
    else:
        print("left out: %s (it mounts; runs only under CI=true)" % label)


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


# --- Group B ---------------------------------------------------------------

def is_mounted(path):
    """Whether something is mounted at `path`, a bind mount too."""
    real = os.path.realpath(path)
    with open("/proc/self/mountinfo", encoding="utf-8") as mounts:
        for line in mounts:
            point = line.split()[4]
            # Spaces and the like are written as octal escapes.
            point = point.encode().decode("unicode_escape").encode("latin-1").decode()
            if point == real:
                return True
    return False


def unmount(path):
    for _ in range(20):
        if not is_mounted(path):
            return
        if command_ok(["umount", path]):
            return
        time.sleep(0.25)
    must(["umount", "--lazy", path])
    raise RuntimeError("%s was busy; unmounted lazily" % path)


def detach(loop):
    for _ in range(20):
        if command_ok(["losetup", "--detach", loop]):
            return
        time.sleep(0.25)
    raise RuntimeError("could not detach " + loop)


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


def clone_seen(trace):
    return any("CLONE_RANGE" in line and line.rstrip().endswith("= 0") for line in trace)


def plain_conversion_case(ctx, mount, keep):
    folder = ctx.folder("plain", mount)
    prepare(folder, ctx.big)
    done = run_tool(ctx.brennick, (["-k"] if keep else []) + ["war1"], folder)
    want = {SCENARIO: ctx.big_converted, LIST: REWRITTEN}
    if keep:
        want.update({SCENARIO + BACKUP: ctx.big, LIST + BACKUP: LABELS})
    problems = check_run(done, 0, ctx.head() + TERMINATED) + check_files(ctx, folder, want)
    empty_again(mount)
    return problems


def nearly_full_case(ctx, mount):
    """Less room than the converted size, with the scenario's own blocks
    allocated: the working file shares the blocks it copies unchanged, and
    the tool clones it into the scenario, which needs no room of its own."""
    folder = ctx.folder("nearly-full", mount)
    prepare(folder, ctx.big, list_data=None)
    size = len(ctx.big_converted)
    leave_free(mount, size // 4, size // 2)
    state = {}

    def at_pause(k):
        if k == 1:
            state["free"] = free_space(mount)
            state["working"] = read(os.path.join(folder, WORKING)) == ctx.big_converted

    done = run_tool(ctx.brennick, ["war1"], folder, pause_at="1", at_pause=at_pause,
                    traced=("ioctl",))
    problems = []
    if not state.get("working"):
        problems.append("the run was not paused with the complete working file")
    elif state["free"] >= size:
        problems.append("could not prepare the case: %d bytes were free at the replace, not less "
                        "than the converted size %d" % (state["free"], size))
    problems += check_run(done, 0, ctx.head() + TERMINATED)
    problems += check_files(ctx, folder, {SCENARIO: ctx.big_converted})
    if not clone_seen(done.trace):
        problems.append("no clone (FICLONERANGE) of the working file into the scenario succeeded")
    empty_again(mount)
    return problems


def linked_from_elsewhere_case(ctx, mount):
    """The scenario on the nearly full copy-on-write file system, reached
    through a symbolic link from a folder of another file system: no clone
    is possible and an overwrite would need the room that is not there, so
    the run refuses before it writes a byte."""
    place = ctx.folder("linked-scenario", mount)
    target = os.path.join(place, SCENARIO)
    write(target, ctx.big)
    folder = ctx.folder("link-to-" + os.path.basename(mount))
    os.symlink(target, os.path.join(folder, SCENARIO))
    size = len(ctx.big_converted)
    leave_free(mount, size // 4, size // 2)
    state = {}

    def at_pause(k):
        if k == 1:
            state["free"] = free_space(mount)

    done = run_tool(ctx.brennick, ["war1"], folder, pause_at="1", at_pause=at_pause)
    problems = []
    if "free" not in state:
        problems.append("the run was not paused after its conversion")
    elif state["free"] >= size:
        problems.append("could not prepare the case: %d bytes free at the replace, not less than "
                        "%d" % (state["free"], size))
    problems += check_run(done, EXIT_FAILURE, ctx.head() + UNABLE_TO_REPLACE)
    problems += check_files(ctx, folder, {SCENARIO: "-> " + target})
    problems += check_files(ctx, place, {SCENARIO: ctx.big})
    empty_again(mount)
    shutil.rmtree(folder)
    return problems


def full_case(ctx, mount):
    """Too little room for the working file, whose blocks cannot be shared
    with a scenario on another file system (reached through a symbolic
    link): the run says it cannot write it and leaves the scenario as it
    was."""
    place = ctx.folder("scenario-for-" + os.path.basename(mount))
    target = os.path.join(place, SCENARIO)
    write(target, ctx.big)
    folder = ctx.folder("full", mount)
    os.symlink(target, os.path.join(folder, SCENARIO))
    size = len(ctx.big_converted)
    leave_free(mount, size // 16, size // 4)
    done = run_tool(ctx.brennick, ["war1"], folder)
    problems = check_run(done, EXIT_FAILURE, ctx.head() + UNABLE_TO_WRITE)
    problems += check_files(ctx, folder, {SCENARIO: "-> " + target})
    problems += check_files(ctx, place, {SCENARIO: ctx.big})
    empty_again(mount)
    shutil.rmtree(place)
    return problems


def full_in_folder_case(ctx, mount):
    """Full but for a few blocks, the scenario in the folder: whether the
    file system refuses the working file's creation or its first write, the
    run says which and leaves the scenario as it was, and nothing beside
    it."""
    folder = ctx.folder("full-to-the-end", mount)
    prepare(folder, ctx.big, list_data=None)
    leave_free(mount, 0, 64 << 10)
    done = run_tool(ctx.brennick, ["war1"], folder)
    said = done.stdout[len(ctx.head()):] if done.stdout.startswith(ctx.head()) else None
    unable_to_create = "Error! Unable to create out.scn file\n"
    expected = said if said in (UNABLE_TO_WRITE, unable_to_create) else UNABLE_TO_WRITE
    problems = check_run(done, EXIT_FAILURE, ctx.head() + expected)
    problems += check_files(ctx, folder, {SCENARIO: ctx.big})
    if not problems:
        note("the file system refused: " + said.strip())
    empty_again(mount)
    return problems


def whole_second_case(ctx, mount):
    """ext4 with 128-byte inodes keeps whole seconds only: a same-size write
    in the file's own second shows in no timestamp, and the watch catches
    it."""
    probe = os.path.join(mount, "probe")
    write(probe, b"x")
    nanoseconds = os.stat(probe).st_mtime_ns % 10**9
    os.unlink(probe)
    if nanoseconds != 0:
        raise Unprepared("the file system keeps sub-second timestamps")
    return same_size_write_case(ctx, mount, ctx.brennick, {}, "scenario")


def exfat_case(ctx, mount, files, arguments, status, output, want):
    folder = ctx.folder("exfat", mount)
    for name, data in files.items():
        write(os.path.join(folder, name), data)
    done = run_tool(ctx.brennick, arguments, folder)
    problems = check_run(done, status, output) + check_files(ctx, folder, want)
    shutil.rmtree(folder)
    return problems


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

    ext4 = mounted("ext4-whole-seconds", 32, ["mkfs.ext4", "-q", "-F", "-I", "128"], ["mount"])
    if ext4:
        suite.paused("ext4 -I 128 (whole seconds): a same-size write, watch on",
                     whole_second_case, ctx, ext4)
    for kind, megabytes, make in (("btrfs", 128, ["mkfs.btrfs", "-q", "-f"]),
                                  ("xfs", 320, ["mkfs.xfs", "-q", "-f", "-m", "reflink=1"])):
        mount = mounted(kind, megabytes, make, ["mount"])
        if mount is None:
            continue
        suite.case(kind + ": a conversion with its list", plain_conversion_case, ctx, mount,
                   False)
        suite.case(kind + ": -k, a conversion with its list", plain_conversion_case, ctx, mount,
                   True)
        suite.paused(kind + ": less room than the converted size: cloned and converted",
                     nearly_full_case, ctx, mount)
        suite.paused(kind + ": nearly full, the scenario linked from another file system: "
                     "refused undamaged", linked_from_elsewhere_case, ctx, mount)
        suite.case(kind + ": full, the scenario linked from another file system: the working "
                   "file cannot be written", full_case, ctx, mount)
        suite.case(kind + ": full to its last blocks, the scenario in the folder: refused "
                   "undamaged", full_in_folder_case, ctx, mount)
    exfat = mounted("exfat", 64, ["mkfs.exfat"], ["mount.exfat-fuse"])
    if exfat:
        head, big, converted, small = ctx.head(), ctx.big, ctx.big_converted, ctx.scenario
        for label, files, arguments, status, output, want in (
                ("a scenario", {SCENARIO: big}, ["war1"], 0, head + TERMINATED,
                 {SCENARIO: converted}),
                ("a scenario with its list", {SCENARIO: big, LIST: LABELS}, ["war1"], 0,
                 head + TERMINATED, {SCENARIO: converted, LIST: REWRITTEN}),
                ("-k, a scenario with its list", {SCENARIO: big, LIST: LABELS}, ["-k", "war1"], 0,
                 head + TERMINATED, {SCENARIO: converted, LIST: REWRITTEN,
                                     SCENARIO + BACKUP: big, LIST + BACKUP: LABELS}),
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
    for tool in ("setpriv", "chattr", "lsattr", "cp"):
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
