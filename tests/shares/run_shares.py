#!/usr/bin/env python3
"""The built tool on shared folders, with another client changing the
folder during the run. Everything runs on 127.0.0.1 and is started and
stopped here: an sshd of its own (a host key and a client key made in a
scratch folder), an smbd of its own (its own port, state and password
database), and the FUSE mounts over them.

Part 1, sshfs: one folder mounted twice (A and B) through the sshd, every
cache that would hide one mount's changes from the other turned off. The
run on A is held by a delay that strace injects just before or after each
of its steps on the working file (its write, its sync, its read-back and
its replace, found in a trace of a clean run), and while it is held the
working file is swapped through B: removed and made anew empty, shorter,
longer or holding another scenario's conversion; or war1.scn itself is
rewritten. Then runs at once on one folder, one through each mount.

Part 2, smbnetfs: a Samba share of a scratch folder, mounted with
smbnetfs: a run converts the scenario and its list there.

After every run: whatever the exit status, the original or the complete
conversion of war1.scn and of labels.txt stands under its own name or one
the output gives; with exit 0 the files are converted and no working file
is left; after a failure, the same command again (the interference over)
ends with exit 0, the files converted and no working file. Except after a
run that said war1.scn "does not hold the converted scenario after its
replace; the original is in X": a swap that lands between the run's last
look and its rename, or a rewrite right after the rename, leaves war1.scn
holding what another client put there and X an original that no name ties
to it, so that nothing proves what the same command again should convert.
It must leave X as it is and change no file it cannot prove: war1.scn and
labels.txt hold what they held or their conversion of it (with exit 0,
war1.scn that conversion), and the only new file is the empty out.scn the
tool leaves where war1.scn is no scenario it converts. The table of sshfs
windows marks the cases that end so "kept".

    run_shares.py BRENNICK MKSCENARIO

Needs root, strace, sshd, sshfs, smbd and smbnetfs (Debian: strace
openssh-server sshfs samba smbnetfs fuse3). Exits 77 (skipped) when a part
cannot run here, unless BRENNICK_REQUIRE_ALL_TESTS is set: then it fails.
"""
import ctypes
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from folder_files import read, snapshot, write  # noqa: E402  pylint: disable=wrong-import-position
import system_cases  # noqa: E402  pylint: disable=wrong-import-position
from system_cases import (  # noqa: E402  pylint: disable=wrong-import-position
    Cleanup, Unprepared, is_mounted, must, note, unmount)

SKIPPED = 77
PR_SET_CHILD_SUBREAPER = 36

SCENARIO, WORKING = "war1.scn", "out.scn"
LIST, LIST_WORKING = "labels.txt", "outlabels2.txt"
BACKUP = ".v44"

LABELS = (b"Ixol labels\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nfirst\r\n"
          b"Rename Default Values\r\nbehind\r\n")
ALREADY_CONVERTED = "is already in format version 40"
LIST_ADVICE = "is not converted yet; brennick --each "

# Every cache of sshfs 3.7 and of FUSE that could show one mount an old view
# of what the other changed: attributes, names and missing names in the
# kernel, sshfs's own directory cache, and file data in the page cache.
SSHFS_OPTIONS = "attr_timeout=0,entry_timeout=0,negative_timeout=0,dir_cache=no,direct_io"
SHARE = "maps"

# How long a window stays open: the swap through B must be over well before.
HOLD = 1.0
HOLD_MARGIN = 0.3
# The known fault: the 4th fsync (with a list: the folder's, after both
# working files are read back) held 3 s while out.scn is emptied.
KNOWN_HOLD = ("fsync", 4, 3.0)
ROUNDS = 40

WRITES = {"write": 0, "pwrite64": 0, "writev": 0, "pwritev": 0, "pwritev2": 0,
          "copy_file_range": 1, "sendfile": 0, "splice": 1}
CUTS = {"ftruncate": 0, "fallocate": 0}
READS = ("read", "pread64", "readv", "preadv", "preadv2")
SYNCS = ("fsync", "fdatasync")
RENAMES = ("rename", "renameat", "renameat2")


# The names under which a case's run kept an original that its replace
# could not prove (the case is then judged as the module docstring says).
KEPT = []

# What a run prints when the scenario under its name after the rename is
# not the conversion, and where it left the original.
REPLACED_WRONG = re.compile(r"does not hold the converted scenario after its replace; "
                            r"the original is in (\S+)$", re.MULTILINE)
# The tool's answer to a war1.scn that is no version-44 scenario, which
# leaves an empty out.scn.
CANNOT_CONVERT = "Error converting %s SCN file" % SCENARIO


# --- Processes, mounts and servers -------------------------------------------


def wait_until(what, ready, seconds=15, process=None, log=None):
    deadline = time.monotonic() + seconds
    while not ready():
        if process is not None and process.poll() is not None:
            raise Unprepared("%s: the process ended with %d: %s" % (
                what, process.returncode, read_log(log)))
        if time.monotonic() > deadline:
            raise Unprepared("%s: not ready after %d s: %s" % (what, seconds, read_log(log)))
        time.sleep(0.05)


def read_log(path):
    if path is None or not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()[-2000:].strip()


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start(ctx, label, command, env=None):
    """A server or a FUSE process in a session of its own, its output kept
    in the scratch folder; stopped at the cleanup by its own pid."""
    log = os.path.join(ctx.root, label + ".log")
    with open(log, "wb") as out:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT, env=env, start_new_session=True)
    ctx.cleanup.push("stop " + label, lambda: stop(process))
    return process, log


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Suite(system_cases.Suite):
    """The cases, each one's result kept for the summary: "kept" for a case
    whose run kept an original that its replace could not prove."""

    def __init__(self, require_all):
        super().__init__(require_all)
        self.results = {}

    def judged(self, name, problems):
        self.results[name] = "FAIL" if problems else "kept" if KEPT else "ok"
        del KEPT[:]


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def mount_fuse(ctx, label, mountpoint, command, env=None):
    """A FUSE process run in the foreground, so that its pid is known;
    unmounted, then stopped, at the cleanup."""
    process, log = start(ctx, label, command, env)
    ctx.cleanup.push("unmount " + mountpoint, lambda: unmount(mountpoint))
    wait_until(label, lambda: is_mounted(mountpoint), process=process, log=log)
    return process


def children():
    """The living children of this process. Once every server is stopped,
    they are what the servers' processes left when they ended, handed to
    this process, their subreaper."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry, encoding="utf-8") as f:
                    state, parent = f.read().rsplit(")", 1)[1].split()[:2]
            except OSError:
                continue
            if int(parent) == os.getpid() and state != "Z":
                found.append(int(entry))
    return found


def reap():
    while True:
        try:
            if os.waitpid(-1, os.WNOHANG)[0] == 0:
                return
        except ChildProcessError:
            return


def end_children():
    """Ends what the servers left behind, each by its pid, and reaps every
    child; returns the pids that had to be ended."""
    ended = []
    for signal_number in (signal.SIGTERM, signal.SIGKILL):
        deadline = time.monotonic() + 5
        while children() and time.monotonic() < deadline:
            reap()
            time.sleep(0.05)
        for pid in children():
            ended.append(pid)
            os.kill(pid, signal_number)
    reap()
    return sorted(set(ended))


SSHD_CONFIG = """ListenAddress 127.0.0.1
Port {port}
HostKey {folder}/host_key
PidFile none
AuthorizedKeysFile {folder}/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
UseDNS no
PrintMotd no
X11Forwarding no
Subsystem sftp internal-sftp
"""

SSH_CONFIG = """Host 127.0.0.1
  Port {port}
  User root
  IdentityFile {folder}/client_key
  IdentitiesOnly yes
  UserKnownHostsFile {folder}/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
"""


def start_sshd(ctx):
    """An sshd on a free port of 127.0.0.1 with a host key of its own, which
    lets in root with the client key made beside it and serves SFTP.
    Returns the client's configuration file."""
    folder = os.path.join(ctx.root, "ssh")
    os.makedirs(folder, mode=0o700)
    for key in ("host_key", "client_key"):
        must(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "brennick-shares", "-f",
              os.path.join(folder, key)])
    shutil.copy(os.path.join(folder, "client_key.pub"), os.path.join(folder, "authorized_keys"))
    port = free_port()
    kind, key = read(os.path.join(folder, "host_key.pub")).decode("ascii").split()[:2]
    with open(os.path.join(folder, "known_hosts"), "w", encoding="ascii") as f:
        f.write("[127.0.0.1]:%d %s %s\n" % (port, kind, key))
    server, client = (os.path.join(folder, name) for name in ("sshd_config", "ssh_config"))
    for path, template in ((server, SSHD_CONFIG), (client, SSH_CONFIG)):
        with open(path, "w", encoding="ascii") as f:
            f.write(template.format(port=port, folder=folder))
    # sshd's privilege separation folder, which only its service would make.
    if not os.path.isdir("/run/sshd"):
        os.mkdir("/run/sshd", 0o755)
        ctx.cleanup.push("remove /run/sshd", lambda: os.rmdir("/run/sshd"))
    sshd = shutil.which("sshd")
    must([sshd, "-t", "-f", server])
    process, log = start(ctx, "sshd", [sshd, "-D", "-e", "-f", server])
    wait_until("sshd", lambda: listening(port), process=process, log=log)
    return client


def mount_sshfs(ctx, client, label):
    mountpoint = os.path.join(ctx.root, label)
    os.makedirs(mountpoint)
    mount_fuse(ctx, label, mountpoint, ["sshfs", "-f", "-F", client, "127.0.0.1:" + ctx.shared,
                                       mountpoint, "-o", SSHFS_OPTIONS])
    return mountpoint


SMB_CONF = """[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = {port}
  disable netbios = yes
  passdb backend = tdbsam:{state}/private/passdb.tdb
  private dir = {state}/private
  lock directory = {state}/lock
  state directory = {state}/state
  cache directory = {state}/cache
  pid directory = {state}/pid
  ncalrpc dir = {state}/ncalrpc
  binddns dir = {state}/binddns
  log file = {state}/log/%m.log
  usershare path =
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  # The RPC helpers that smbd would start log to /var/log/samba; a file
  # share needs none of them.
  rpc start on demand helpers = no
[{share}]
  path = {shared}
  read only = no
"""


def start_smbd(ctx, shared):
    """An smbd on a free port of 127.0.0.1 whose state is all in the scratch
    folder, with the share SHARE of `shared` and root's password in its own
    database."""
    state = os.path.join(ctx.root, "samba")
    for name in ("private", "lock", "state", "cache", "pid", "ncalrpc", "binddns", "log"):
        os.makedirs(os.path.join(state, name))
    port = free_port()
    config = os.path.join(state, "smb.conf")
    with open(config, "w", encoding="ascii") as f:
        f.write(SMB_CONF.format(port=port, state=state, share=SHARE, shared=shared))
    password = "brennick-%d" % port
    must(["smbpasswd", "-c", config, "-a", "-s", "root"], input="%s\n%s\n" % (password, password))
    # In the foreground, and in the session start() gives it.
    process, log = start(ctx, "smbd", [shutil.which("smbd"), "-F", "--no-process-group",
                                       "--debug-stdout", "-d", "1", "-s", config])
    wait_until("smbd", lambda: listening(port), process=process, log=log)
    return port, password


def mount_smbnetfs(ctx, port, password):
    """smbnetfs with a home of its own (its configuration and the client's
    smb.conf); the share is at <mount>/127.0.0.1:PORT/SHARE, the port named
    in the host's folder name."""
    home = os.path.join(ctx.root, "smbnetfs-home")
    os.makedirs(os.path.join(home, ".smb"))
    with open(os.path.join(home, ".smb", "smb.conf"), "w", encoding="ascii") as f:
        f.write("[global]\n  client min protocol = SMB2\n")
    config = os.path.join(home, ".smb", "smbnetfs.conf")
    with open(config, "w", encoding="ascii") as f:
        f.write('auth "root" "%s"\nsmb_query_browsers "false"\nuse_libsecret "false"\n' %
                password)
    # smbnetfs ignores credentials in a file that others may read.
    os.chmod(config, 0o600)
    mountpoint = os.path.join(ctx.root, "smbnetfs")
    os.makedirs(mountpoint)
    process = mount_fuse(ctx, "smbnetfs", mountpoint,
                         ["smbnetfs", mountpoint, "-f", "-o", "config=" + config],
                         env=dict(os.environ, HOME=home))
    share = os.path.join(mountpoint, "127.0.0.1:%d" % port, SHARE)
    wait_until("the share through smbnetfs", lambda: os.path.isdir(share), process=process,
               log=os.path.join(ctx.root, "smbnetfs.log"))
    return share


# What the servers and mounts could leave on the machine if they did not
# keep to the scratch folder.
WATCHED = ("/run/sshd", "/etc/ssh", "/etc/samba", "/var/lib/samba", "/var/cache/samba",
           "/var/log/samba", "/run/samba", "~/.ssh", "~/.smb")


def machine_state():
    state = {}
    for top in WATCHED:
        top = os.path.expanduser(top)
        for folder, folders, files in os.walk(top):
            for name in folders + files:
                path = os.path.join(folder, name)
                info = os.lstat(path)
                state[path] = (info.st_mode, info.st_size, info.st_mtime_ns)
        if os.path.lexists(top):
            state[top] = "exists"
    return state


# --- Traces and holds ----------------------------------------------------------

CALL_LINE = re.compile(r"^\d+\s+([a-z_][a-z0-9_]*)\((.*)\)\s+=\s+(.*)$")
DESCRIPTOR = re.compile(r"(?<![\w<])\d+<([^<>]*)>")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


class Call:
    """One call of a clean trace: its name, which call of that name it is
    from the start of the process (strace's when=), the names of the files
    its descriptors stand for, its string arguments."""

    def __init__(self, name, k, arguments):
        self.name, self.k, self.text = name, k, arguments
        self.files = [os.path.basename(path) for path in DESCRIPTOR.findall(arguments)]
        self.strings = STRING.findall(arguments)

    def written(self):
        at = WRITES.get(self.name, CUTS.get(self.name))
        return self.files[at] if at is not None and at < len(self.files) else None

    def __str__(self):
        return "%s #%d" % (self.name, self.k)


def parse_trace(text):
    calls, counts = [], {}
    for line in text.splitlines():
        match = CALL_LINE.match(line)
        if match:
            name = match.group(1)
            counts[name] = counts.get(name, 0) + 1
            calls.append(Call(name, counts[name], match.group(2)))
    return calls


def windows(calls):
    """The points of a clean run at which it is held, as (call, labels):
    just before and just after the write of the working file, its sync,
    its read-back and its replace (the rename into war1.scn, or the copy
    over it and that file's sync); points that coincide are one window.
    Also a line that says which calls make each step."""
    def after(start, test):
        return [i for i in range(start, len(calls)) if test(calls[i])]

    writes = after(0, lambda c: c.name in WRITES and c.written() == WORKING)
    if not writes:
        raise Unprepared("the clean run writes no out.scn")
    syncs = after(writes[-1], lambda c: c.name in SYNCS and c.files[:1] == [WORKING])
    if not syncs:
        raise Unprepared("the clean run never syncs out.scn after writing it")
    renames = after(syncs[0], lambda c: c.name in RENAMES and c.strings[:1] == [WORKING])
    copies = after(syncs[0], lambda c: c.written() == SCENARIO)
    if renames:
        replace, how = (renames[0], renames[0]), "rename"
    elif copies:
        synced = after(copies[-1], lambda c: c.name in SYNCS and c.files[:1] == [SCENARIO])
        replace, how = (copies[0], synced[0] if synced else copies[-1]), "copy over war1.scn"
    else:
        raise Unprepared("the clean run neither renames out.scn nor writes war1.scn")
    reads = [i for i in after(syncs[0], lambda c: c.name in READS and c.files[:1] == [WORKING])
             if i < replace[0]]
    if not reads:
        raise Unprepared("the clean run does not read out.scn back between its sync and its "
                         "replace")
    steps = (("the write", writes[0], writes[-1]), ("the sync", syncs[0], syncs[0]),
             ("the read-back", reads[0], reads[-1]),
             ("the replace (%s)" % how, replace[0], replace[1]))
    points = {}
    for label, first, last in steps:
        points.setdefault(first - 1, []).append("before " + label)
        points.setdefault(last, []).append("after " + label)
    described = "; ".join("%s: %s" % (label, ", ".join(
        str(calls[i]) for i in sorted({first, last}))) for label, first, last in steps)
    return [(calls[i], labels) for i, labels in sorted(points.items())], described


class Run:
    def __init__(self, status, stdout, stderr):
        self.status, self.stdout, self.stderr = status, stdout, stderr


def run_tool(ctx, arguments, cwd, timeout=60):
    try:
        done = subprocess.run([ctx.brennick] + arguments, cwd=cwd, capture_output=True,
                              text=True, timeout=timeout, check=False)
    except OSError as error:
        return Run(-1, "", "could not start the run in %s: %s" % (cwd, error))
    return Run(done.returncode, done.stdout, done.stderr)


def reachable(folder, seconds=15):
    """Waits until `folder` can be listed again (smbnetfs answers EIO for a
    while after some failed calls); returns how long that took."""
    started = time.monotonic()
    while True:
        try:
            os.listdir(folder)
            return time.monotonic() - started
        except OSError:
            if time.monotonic() - started > seconds:
                return None
            time.sleep(0.2)


def run_traced(ctx, arguments, cwd):
    """A clean run under strace, every call with the paths of its
    descriptors."""
    with tempfile.NamedTemporaryFile("w+", dir=ctx.root, suffix=".trace") as trace:
        done = subprocess.run(["strace", "-f", "-qq", "-y", "-o", trace.name, ctx.brennick] +
                              arguments, cwd=cwd, capture_output=True, text=True, timeout=60,
                              check=False)
        trace.seek(0)
        return Run(done.returncode, done.stdout, done.stderr), parse_trace(trace.read())


def run_held(ctx, arguments, cwd, call, k, seconds, in_window, timeout=60):
    """One run held for `seconds` just after its k-th `call` (strace's
    delay_exit); `in_window()` is called as soon as strace reports the held
    call. Returns the run and how long `in_window` took (None when the run
    was never held)."""
    reader, writer = os.pipe()
    command = ["strace", "-f", "-qq", "-o", "/proc/self/fd/%d" % writer, "-e", "trace=" + call,
               "-e", "inject=%s:delay_exit=%d:when=%d" % (call, int(seconds * 1e6), k),
               ctx.brennick] + arguments
    spent = None
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        process = subprocess.Popen(command, cwd=cwd, stdout=out, stderr=err, text=True,
                                   pass_fds=(writer,))
        os.close(writer)
        pending = b""
        deadline = time.monotonic() + timeout
        try:
            while True:
                ready, _, _ = select.select([reader], [], [], max(0, deadline - time.monotonic()))
                if not ready:
                    raise subprocess.TimeoutExpired(command, timeout)
                chunk = os.read(reader, 65536)
                if not chunk:
                    break
                pending += chunk
                lines = pending.split(b"\n")
                pending = lines.pop()
                if spent is None and any(line.endswith(b"(DELAYED)") for line in lines):
                    started = time.monotonic()
                    in_window()
                    spent = time.monotonic() - started
            process.wait(timeout=max(1, deadline - time.monotonic()))
        except BaseException:
            process.kill()
            process.wait()
            raise
        finally:
            os.close(reader)
        out.seek(0)
        err.seek(0)
        return Run(process.returncode, out.read(), err.read()), spent


# --- The files and what may be found ------------------------------------------

class Context:
    """The executables, the scratch folder, the servers' folders and the
    files every case uses."""

    def __init__(self, brennick, mkscenario, root, cleanup):
        self.brennick, self.mkscenario = brennick, mkscenario
        self.root, self.cleanup = root, cleanup
        self.shared = os.path.join(root, "shared")
        os.makedirs(self.shared)
        self.folders = 0
        self.names = {}
        self.original = self.scenario("the original scenario", "40", "30", "200", "60",
                                      "100000", "7")
        self.converted, self.rewritten = self.convert(self.original, "its conversion")
        self.names[self.rewritten] = "the rewritten list"
        self.names[LABELS] = "the original list"
        # Another scenario of the original's size, and one of another size.
        self.same_size = self.scenario("another scenario of the same size", "40", "30", "200",
                                       "60", "100000", "11")
        if len(self.same_size) != len(self.original):
            raise SystemExit("mkscenario made scenarios of one layout in two sizes")
        self.same_size_converted = self.convert(self.same_size, "that scenario's conversion")[0]
        self.other = self.scenario("another scenario", "12", "9", "64", "20", "50000", "3")
        self.other_converted = self.convert(self.other, "the other scenario's conversion")[0]
        self.conversion_of = {self.original: self.converted,
                              self.same_size: self.same_size_converted,
                              self.other: self.other_converted}
        self.shorter = self.converted[:len(self.converted) // 2]
        self.longer = self.converted + bytes(range(256)) * 16
        self.names[self.shorter] = "the first half of the conversion"
        self.names[self.longer] = "the conversion and 4096 bytes more"

    def scenario(self, label, *words):
        path = os.path.join(self.root, "scenario.tmp")
        subprocess.run([self.mkscenario] + list(words) + [path], check=True)
        data = read(path)
        os.unlink(path)
        self.names[data] = label
        return data

    def convert(self, data, label):
        """The conversion of `data` and the rewritten list, by a plain run in
        a local folder."""
        folder = self.folder("reference", self.root)
        write(os.path.join(folder, SCENARIO), data)
        write(os.path.join(folder, LIST), LABELS)
        done = run_tool(self, ["war1"], folder)
        converted = read(os.path.join(folder, SCENARIO))
        if done.status != 0 or converted[10] != 40 or data[10] != 44:
            raise SystemExit("a plain local conversion failed: exit %d\n%s" % (done.status,
                                                                                done.stdout))
        rewritten = read(os.path.join(folder, LIST))
        shutil.rmtree(folder)
        self.names[converted] = label
        return converted, rewritten

    def folder(self, label, parent=None):
        """A new folder in the shared one (or in `parent`)."""
        self.folders += 1
        path = os.path.join(parent or self.shared, "%02d-%s" % (self.folders, label))
        os.makedirs(path)
        return path

    def prepare(self, label, parent=None):
        """A folder with the scenario and its list, dated in the past, so that
        any later write shows in their times."""
        folder = self.folder(label, parent)
        for name, data in ((SCENARIO, self.original), (LIST, LABELS)):
            path = os.path.join(folder, name)
            write(path, data)
            os.utime(path, (1600000000, 1600000000))
        return folder

    def describe(self, data):
        if data is None:
            return "missing"
        if isinstance(data, str):
            return data
        if data in self.names:
            return self.names[data]
        if not data:
            return "0 bytes (empty)"
        for whole, label in ((self.converted, "the conversion"), (self.original, "the original")):
            if whole.startswith(data):
                return "the first %d of the %d bytes of %s" % (len(data), len(whole), label)
            if data.startswith(whole):
                return "%s and %d bytes more" % (label, len(data) - len(whole))
        return "%d other bytes" % len(data)


def mentioned(name, output):
    return re.search(r"(?<![\w.])%s(?![\w.])" % re.escape(name), output) is not None


class Expected:
    """What the files of a case may hold: the scenario that stands (the
    original, or what another program put in its place), and a file another
    program made under a working file's name that was free (which the run
    must leave as it is)."""

    def __init__(self, ctx, scenario, planted=None, backups=False):
        self.ctx, self.scenario, self.planted, self.backups = ctx, scenario, planted, backups
        self.converted = ctx.conversion_of[scenario]

    def unreachable(self, files, outputs):
        """A file of which neither the whole original nor the whole
        conversion stands under its own name, its backup's with -k, or one
        the output gives."""
        problems = []
        for name, wanted in ((SCENARIO, (self.scenario, self.converted)),
                             (LIST, (LABELS, self.ctx.rewritten))):
            given = [name] + ([name + BACKUP] if self.backups else []) + sorted(
                other for other in files if other not in (name, name + BACKUP) and any(
                    mentioned(other, output) for output in outputs))
            if not any(files.get(other) in wanted for other in given):
                problems.append("neither %s nor %s stands under %s" % (
                    self.ctx.describe(wanted[0]), self.ctx.describe(wanted[1]),
                    " or ".join(given)))
        return problems

    def final(self, files, tolerated=()):
        """What keeps `files` from being the end of a complete run (the
        conversion, the rewritten list, nothing else but the file another
        program made, as it made it, and the names in `tolerated`): name to
        what it holds and what it should."""
        want = {SCENARIO: self.converted, LIST: self.ctx.rewritten}
        if self.backups:
            want.update({SCENARIO + BACKUP: self.scenario, LIST + BACKUP: LABELS})
        if self.planted and files.get(self.planted[0]) == self.planted[1]:
            want[self.planted[0]] = self.planted[1]
        for name in tolerated:
            if name in files:
                want[name] = files[name]
        return {name: (files.get(name), want.get(name)) for name in set(files) | set(want)
                if files.get(name) != want.get(name)}


def differences(ctx, left):
    return "; ".join("%s: %s, expected %s" % (name, ctx.describe(left[name][0]),
                                              ctx.describe(left[name][1]))
                     for name in sorted(left))


def shown(ctx, files):
    return "found: " + "; ".join("%s: %s" % (name, ctx.describe(files[name]))
                                 for name in sorted(files))


def output_lines(label, run):
    text = "%s: exit %d, output:\n  %s" % (label, run.status,
                                            run.stdout.rstrip("\n").replace("\n", "\n  "))
    if run.stderr:
        text += "\n  standard error: " + run.stderr.rstrip("\n").replace("\n", "\n  ")
    return text


def judge(ctx, folder, runs, expected, arguments, again_in, tolerated=()):
    """The checks after a case's runs (`runs`: label to Run), and, after a
    failure that left more to do, those of the same command again in
    `again_in`. A run that exits 0 leaves the files converted; when every
    run does, nothing else is left either."""
    files = snapshot(folder)
    problems = expected.unreachable(files, [run.stdout for run in runs.values()])
    left = expected.final(files, tolerated)
    failed = [label for label, run in runs.items() if run.status != 0]
    for label, run in runs.items():
        wrong = {name: found for name, found in left.items()
                 if name in (SCENARIO, LIST) or not failed}
        if run.status == 0 and wrong:
            problems.append("exit 0 from %s, but %s" % (label, differences(ctx, wrong)))
        if run.stderr:
            problems.append("%s wrote to standard error" % label)
    kept = sorted({name for run in runs.values() if run.status != 0
                   for name in REPLACED_WRONG.findall(run.stdout)})
    if failed and left:
        waited = reachable(again_in)
        if waited is None or waited > 0.5:
            note("the folder could not be listed through the mount %s after the run" % (
                "for %.1f s" % waited if waited is not None else "within 15 s"))
        again = run_tool(ctx, arguments, again_in)
        if kept:
            KEPT.extend(kept)
            wrong = unproven(ctx, files, snapshot(folder), kept, again)
            note("the original kept in %s; the same command again: exit %d, %s" % (
                " and ".join(kept), again.status, again.stdout.rstrip("\n").rsplit("\n", 1)[-1]))
        else:
            # A single run on a scenario converted already answers as it
            # always did (exit 255, an empty out.scn) and names the command
            # that rewrites the list: that one finishes the job.
            followed = again
            if LIST_ADVICE in again.stdout:
                followed = run_tool(ctx, ["--each"] + arguments, again_in)
            tolerated_again = [WORKING] if ALREADY_CONVERTED in again.stdout else []
            still = expected.final(snapshot(folder), tolerated_again)
            wrong = [] if followed.status == 0 and not still else [
                differences(ctx, still) or "the files are right"]
        if wrong:
            problems.append("the same command again: exit %d; %s" % (again.status,
                                                                     "; ".join(wrong)))
            problems.append(output_lines("the same command again", again))
    if problems:
        problems.insert(0, shown(ctx, files))
        problems += [output_lines(label, run) for label, run in runs.items()]
    return problems


def unproven(ctx, before, after, kept, again):
    """What the same command again changed that it cannot prove, after a
    run that kept the original under the names `kept` (the module
    docstring): `before` and `after` are the folder around it."""
    conversions = {SCENARIO: ctx.conversion_of, LIST: {LABELS: ctx.rewritten}}
    problems = []
    for name in sorted(set(before) | set(after)):
        was, now = before.get(name), after.get(name)
        if now == was:
            continue
        if name in kept:
            problems.append("%s, which the first run gave for the original, holds %s, not %s" % (
                name, ctx.describe(now), ctx.describe(was)))
        elif was is not None and now == conversions.get(name, {}).get(was):
            continue
        elif not (name == WORKING and was is None and now == b"" and
                  CANNOT_CONVERT in again.stdout):
            problems.append("%s: %s, before it %s" % (name, ctx.describe(now),
                                                      ctx.describe(was)))
    scenario = after.get(SCENARIO)
    if again.status == 0 and scenario != ctx.conversion_of.get(before.get(SCENARIO)):
        problems.append("exit 0, but %s holds %s" % (SCENARIO, ctx.describe(scenario)))
    return problems


# --- Part 1: sshfs ------------------------------------------------------------

def replaced(path, data):
    """Removes what is at `path` and makes a new file there; returns the
    file made when nothing was there to remove (another program's file,
    not the run's)."""
    try:
        os.unlink(path)
        existed = True
    except FileNotFoundError:
        existed = False
    write(path, data)
    return None if existed else (os.path.basename(path), data)


def rewritten_in_place(path, data):
    """What an editor that saves in place does: the same file, truncated
    and written anew."""
    with open(path, "r+b") as f:
        f.truncate(0)
        f.write(data)
        f.flush()
        os.fsync(f.fileno())


def swaps(ctx):
    """(label, the scenario that stands afterwards, what to do through B in
    the folder): returns what it planted, if anything."""
    def working(data):
        return lambda folder: replaced(os.path.join(folder, WORKING), data)

    def scenario(data):
        return lambda folder: rewritten_in_place(os.path.join(folder, SCENARIO), data)

    return (("out.scn removed and made anew empty", ctx.original, working(b"")),
            ("out.scn replaced by a shorter file", ctx.original, working(ctx.shorter)),
            ("out.scn replaced by a longer file", ctx.original, working(ctx.longer)),
            ("out.scn replaced by another scenario's conversion", ctx.original,
             working(ctx.other_converted)),
            ("war1.scn rewritten with another scenario of its size", ctx.same_size,
             scenario(ctx.same_size)),
            ("war1.scn rewritten with another scenario", ctx.other, scenario(ctx.other)))


def held_case(ctx, mounts, call, k, seconds, stands, swap):
    """The run on mount A held after the k-th `call` while `swap` changes the
    folder through mount B."""
    folder = ctx.prepare("held-%s-%d" % (call, k))
    name = os.path.basename(folder)
    planted = []

    def in_window():
        planted.append(swap(os.path.join(mounts[1], name)))

    done, spent = run_held(ctx, ["war1"], os.path.join(mounts[0], name), call, k, seconds,
                           in_window)
    if spent is None:
        raise Unprepared("the run was never held after %s #%d:\n%s" % (call, k, done.stdout))
    if spent > seconds - HOLD_MARGIN:
        raise Unprepared("the swap through B took %.2f s of the %.1f s hold" % (spent, seconds))
    expected = Expected(ctx, stands, planted[0])
    return judge(ctx, folder, {"the run": done}, expected, ["war1"],
                 os.path.join(mounts[0], name))


def clean_case(ctx, mounts, found):
    """A run through A alone: the files of a complete run; its trace gives
    the windows."""
    folder = ctx.prepare("clean")
    name = os.path.basename(folder)
    done, calls = run_traced(ctx, ["war1"], os.path.join(mounts[0], name))
    problems = judge(ctx, folder, {"the run": done}, Expected(ctx, ctx.original), ["war1"],
                     os.path.join(mounts[0], name))
    try:
        points, described = windows(calls)
    except Unprepared as error:
        return problems + ["its steps: %s" % error]
    note("its steps: " + described)
    found.extend(points)
    return problems


def rounds_case(ctx, mounts, rounds):
    """Two runs at once on one folder, one through each mount: neither lock
    nor watch of one mount is seen through the other."""
    problems, outcomes = [], {}
    for number in range(1, rounds + 1):
        folder = ctx.prepare("at-once-%d" % number)
        name = os.path.basename(folder)
        processes = [subprocess.Popen([ctx.brennick, "war1"], cwd=os.path.join(mount, name),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                     for mount in mounts]
        runs = {}
        for label, process in zip(("the run through A", "the run through B"), processes):
            stdout, stderr = process.communicate(timeout=60)
            runs[label] = Run(process.returncode, stdout, stderr)
        outcome = " / ".join("exit %d %s" % (run.status, run.stdout.splitlines()[-1] if
                                             run.stdout else "(no output)")
                             for run in runs.values())
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        # A run that finds the scenario converted leaves an empty out.scn:
        # the tool's answer to a second run.
        tolerated = [WORKING] if any(ALREADY_CONVERTED in run.stdout for run in runs.values()) \
            and snapshot(folder).get(WORKING) == b"" else []
        found = judge(ctx, folder, runs, Expected(ctx, ctx.original), ["war1"],
                      os.path.join(mounts[0], name), tolerated)
        if found:
            problems.append("round %d:\n%s" % (number, "\n".join(found)))
        shutil.rmtree(folder)
    note("outcomes of the %d rounds: %s" % (rounds, "; ".join(
        "%d× %s" % (count, outcome) for outcome, count in sorted(outcomes.items()))))
    return problems


def part_sshfs(ctx, suite):
    client = start_sshd(ctx)
    mounts = [mount_sshfs(ctx, client, label) for label in ("sshfs-a", "sshfs-b")]
    print("sshfs mounts A and B of %s with -o %s" % (ctx.shared, SSHFS_OPTIONS))
    call, k, seconds = KNOWN_HOLD
    suite.case("sshfs: %s #%d held %.0f s, then through B: rm out.scn; : > out.scn" % (
        call, k, seconds), held_case, ctx, mounts, call, k, seconds, ctx.original,
        lambda folder: replaced(os.path.join(folder, WORKING), b""))
    found = []
    suite.case("sshfs: a run through A alone", clean_case, ctx, mounts, found)
    grid = []
    for held, labels in found:
        row = []
        for label, stands, swap in swaps(ctx):
            name = "sshfs: held %s (%s): %s" % (", ".join(labels), held, label)
            suite.case(name, held_case, ctx, mounts, held.name, held.k, HOLD, stands, swap)
            row.append(suite.results[name])
        grid.append((held, labels, row))
    suite.case("sshfs: %d rounds of two runs at once, one through A, one through B" % ROUNDS,
               rounds_case, ctx, mounts, ROUNDS)
    if grid:
        print_grid(ctx, grid)


def print_grid(ctx, grid):
    labels = [label for label, _, _ in swaps(ctx)]
    print("\nsshfs windows (rows) and swaps through B (columns):")
    for number, label in enumerate(labels, 1):
        print("  %d  %s" % (number, label))
    print("  kept: the run could not prove its replace and kept the original under the name\n"
          "        it gave, which the same command again left as it was")
    print("  %-64s %s" % ("window", "  ".join("%-4d" % n for n in range(1, len(labels) + 1))))
    for held, window, row in grid:
        print("  %-64s %s" % (("%s (%s)" % (", ".join(window), held))[:64],
                              "  ".join("%-4s" % result for result in row)))
    print()


# --- Part 2: smbnetfs ---------------------------------------------------------

def smbnetfs_case(ctx, served, share, keep):
    """A run through smbnetfs in a folder made on the server's side: with
    -k the backups hold the originals."""
    folder = ctx.prepare("smbnetfs" + ("-k" if keep else ""), served)
    name = os.path.basename(folder)
    arguments = (["-k"] if keep else []) + ["war1"]
    done = run_tool(ctx, arguments, os.path.join(share, name))
    expected = Expected(ctx, ctx.original, backups=keep)
    return judge(ctx, folder, {"the run": done}, expected, arguments, os.path.join(share, name))


def part_smbnetfs(ctx, suite):
    served = os.path.join(ctx.root, "samba-share")
    os.makedirs(served)
    port, password = start_smbd(ctx, served)
    share = mount_smbnetfs(ctx, port, password)
    print("smbnetfs: the share %s of smbd on 127.0.0.1:%d at %s" % (SHARE, port, share))
    for keep in (False, True):
        suite.case("smbnetfs: a run%s on the scenario and its list" % (" with -k" if keep else ""),
                   smbnetfs_case, ctx, served, share, keep)


# ---------------------------------------------------------------------------

def part(suite, name, needs, run, *arguments):
    """A part, or its skip with the reason; a part whose servers cannot be
    set up fails."""
    if needs:
        suite.skip(name, "; ".join(needs))
        return
    try:
        run(*arguments)
    except Unprepared as error:
        suite.case(name + ": set-up", lambda: ["could not set up: %s" % error])


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    brennick, mkscenario = (os.path.abspath(path) for path in sys.argv[1:])
    require_all = bool(os.environ.get("BRENNICK_REQUIRE_ALL_TESTS"))
    suite = Suite(require_all)
    started = time.monotonic()
    os.umask(0o022)
    path = os.environ.get("PATH", "").split(os.pathsep)
    os.environ["PATH"] = os.pathsep.join(path + [d for d in ("/usr/sbin", "/sbin")
                                                 if d not in path])
    # A stop from outside (a test timeout) still stops every server and
    # unmounts every mount.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    # The servers' children whose parents end come to this process, which
    # ends and reaps them, rather than to init.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    root_needed = [] if os.geteuid() == 0 else ["the process is not root"]
    if not os.path.exists("/dev/fuse"):
        root_needed.append("/dev/fuse is missing")
    ssh_needs = root_needed + ["%s is not installed (apt-get install %s)" % (tool, package)
                               for tool, package in (("strace", "strace"),
                                                     ("sshd", "openssh-server"),
                                                     ("ssh-keygen", "openssh-client"),
                                                     ("sshfs", "sshfs"), ("umount", "mount"))
                               if shutil.which(tool) is None]
    smb_needs = root_needed + ["%s is not installed (apt-get install %s)" % (tool, package)
                               for tool, package in (("smbd", "samba"), ("smbpasswd", "samba"),
                                                     ("smbnetfs", "smbnetfs"))
                               if shutil.which(tool) is None]
    before = machine_state()
    cleanup = Cleanup()
    failed_cleanup = []
    try:
        scratch = tempfile.mkdtemp(prefix="brennick-shares-")
        cleanup.push("remove " + scratch, lambda: shutil.rmtree(scratch))
        ctx = Context(brennick, mkscenario, scratch, cleanup)
        part(suite, "sshfs", ssh_needs, part_sshfs, ctx, suite)
        part(suite, "smbnetfs", smb_needs, part_smbnetfs, ctx, suite)
    finally:
        failed_cleanup = cleanup.undo()
        ended = end_children()
        if ended:
            failed_cleanup.append("processes the servers left were ended: %s" % ended)
    after = machine_state()
    changed = sorted(path for path in set(before) | set(after)
                     if before.get(path) != after.get(path))
    if changed:
        failed_cleanup.append("the machine differs from before: " + ", ".join(changed))
    for failure in failed_cleanup:
        suite.cases += 1
        suite.failed += 1
        print("FAIL cleanup: " + failure)
    print("%d skipped" % suite.skipped if suite.skipped else "nothing skipped")
    print("%d cases, %d failed (%.0fs)" % (suite.cases, suite.failed, time.monotonic() - started))
    if suite.failed:
        return 1
    if suite.cases == 0:
        return 1 if require_all else SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
