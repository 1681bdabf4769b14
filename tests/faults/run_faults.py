#!/usr/bin/env python3
"""Fault injection end to end: runs the tool under strace, failing, killing
or interrupting it at each file-related system call it makes, one call per
run, also with links and files planted where its working files go, and runs
it again after each kill; runs several at once in one folder, on FIFOs, with
a closed output and under a file-size limit. After every run it checks that
no user is left without either their original files or the complete
converted ones.

    run_faults.py BRENNICK MKSCENARIO

Exits 77 (skipped) when strace is missing or cannot trace here.
"""
import os
import re
import resource
import shutil
import stat
import subprocess
import sys
import tempfile

SKIPPED = 77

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

BANNER = ("Brennick V1.0\n"
          "Converts Ixol scenarios from format version 44 to version 40\n")
HEAD = BANNER + "Ixol Scenario File: war1.scn\n"
WAITING = "Waiting for another run in this folder to finish\n"
TERMINATED = "Conversion Terminated\n"
LABELS = (b"Ixol labels\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nfirst\r\n"
          b"Rename Default Values\r\nbehind\r\n")
# User file and its working file.
PAIRS = (("war1.scn", "out.scn"), ("labels.txt", "outlabels2.txt"))
ANY = object()  # a file that must be there, whatever it holds
BACKUP = ".v44"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(directory):
    files = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        mode = os.lstat(path).st_mode
        if stat.S_ISLNK(mode):
            files[name] = "-> " + os.readlink(path)
        elif stat.S_ISDIR(mode):
            files[name] = "<dir>"
        elif stat.S_ISFIFO(mode):
            files[name] = "<fifo>"
        else:
            files[name] = read(path)
    return files


def make_folder(maps, scenario, plants=()):
    """The scenario maps/war1.scn and its label list, and what `plants`
    adds: ("file", name, bytes), ("symlink", name, target), ("hardlink",
    name, existing) or ("fifo", name, None), each replacing what was there."""
    os.makedirs(maps)
    with open(os.path.join(maps, "war1.scn"), "wb") as f:
        f.write(scenario)
    with open(os.path.join(maps, "labels.txt"), "wb") as f:
        f.write(LABELS)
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


class Setup:
    """A directory to run in: the scenario maps/war1.scn, its label list, and
    what is planted beside them; and calls that fail in every run of the
    setup (`unavailable`: call name to error), so that the tool takes its
    other ways."""

    def __init__(self, name, root, brennick, scenario, plants=(), unavailable=None, keep=False):
        self.name, self.root, self.brennick = name, root, brennick
        self.scenario, self.plants = scenario, plants
        # With the option that keeps the originals beside them.
        self.keep = keep
        self.arguments = ["-k", "maps/war1"] if keep else ["maps/war1"]
        self.unavailable = unavailable or {}
        self.runs = 0
        self.original = self.prepare_and(snapshot)
        clean = self.run([])
        self.clean_exit, self.clean_output, self.clean_files = clean[:3]

    def prepare_and(self, then):
        self.runs += 1
        directory = os.path.join(self.root, "%s-%d" % (self.name, self.runs))
        maps = os.path.join(directory, "maps")
        make_folder(maps, self.scenario, self.plants)
        try:
            return then(maps)
        finally:
            shutil.rmtree(directory)

    def run(self, strace_options, again=False):
        """Exit status, output and files afterwards of one run; with `again`,
        also those of a plain second run in the same folder."""
        def go(maps):
            command = [self.brennick] + self.arguments
            always = []
            for call, error in sorted(self.unavailable.items()):
                always += ["-e", "inject=%s:error=%s" % (call, error)]
            if strace_options or always:
                command = (["strace", "-f", "-qq", "-o", os.devnull] + always + strace_options +
                           command)
            run = subprocess.run(command, cwd=os.path.dirname(maps), capture_output=True,
                                 text=True, timeout=60)
            result = (run.returncode, run.stdout, snapshot(maps))
            if again:
                second = subprocess.run([self.brennick] + self.arguments, cwd=os.path.dirname(maps),
                                        capture_output=True, text=True, timeout=60)
                result += (second.returncode, second.stdout, snapshot(maps))
            return result
        return self.prepare_and(go)

    def traced_calls(self):
        """Per file call: how often the run makes it before its banner (the
        loader's and the runtime's own calls) and in all; and which of the
        writes (by their number) are the tool's output."""
        trace = os.path.join(self.root, self.name + ".trace")
        self.run(["-e", "trace=all", "-o", trace])
        before, total = {}, {}
        output_writes = set()
        started = False
        call = re.compile(r"^(?:\d+\s+)?([a-z0-9_]+)\(")
        with open(trace, encoding="utf-8", errors="replace") as f:
            for line in f:
                match = call.match(line)
                if not match or match.group(1) not in FILE_CALLS:
                    continue
                name = match.group(1)
                if not started and line[match.end():].startswith('1, "Brennick'):
                    started = True
                total[name] = total.get(name, 0) + 1
                if not started:
                    before[name] = before.get(name, 0) + 1
                if name == "write" and line[match.end():].startswith("1, "):
                    output_writes.add(total[name])
        if not started:
            raise SystemExit("the trace shows no banner: " + trace)
        calls = {name: (before.get(name, 0), count) for name, count in total.items()}
        return calls, output_writes


def check_files(setup, converted, after, copies_allowed=True):
    # copies_allowed=None: a run that was killed, which may leave a working
    # file or a backup partly written.
    """The invariant after any run, also one killed midway: every user file
    is the original or the converted one, or else (where `copies_allowed`)
    its working file holds the complete converted one; whatever was planted
    beside them, also in a working file's place, is left alone."""
    problems = []
    ours = {name for pair in PAIRS for name in pair} | {user + BACKUP for user, _ in PAIRS}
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
        if name not in ours and name not in setup.original:
            problems.append("unexpected file " + name)
    for name, was in setup.original.items():
        if name not in ours and after.get(name) != was:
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


def message_promises(setup, converted):
    """Each message of the tool, and what it promises about the files: by
    name, the bytes (None: not there, ANY: there, whatever it holds). The
    scenario failures end the run; the others are followed by the closing
    line."""
    def was(name):
        return setup.original.get(name)
    everything_as_it_was = {name: was(name) for pair in PAIRS for name in pair}
    scenario, labels = converted["war1.scn"], converted["labels.txt"]
    ending = {
        "Error! Unable to find war1.scn file\n": everything_as_it_was,
        "Error! Unable to create out.scn file\n": everything_as_it_was,
        "Error! Unable to read war1.scn file\n": everything_as_it_was,
        "Error! Unable to write out.scn file\n": everything_as_it_was,
        "Error! war1.scn cannot be converted: out.scn is the working file\n":
            everything_as_it_was,
        "Error! out.scn is left from an earlier run and may hold a converted copy; "
        "nothing was changed\n": everything_as_it_was,
        "Error! war1.scn changed during the conversion and is left as it is\n":
            everything_as_it_was,
        "Error! Unable to write war1.scn.v44; the original is not converted\n":
            dict(everything_as_it_was, **{"war1.scn.v44": None}),
        # Nothing of the scenario was written yet.
        "Error! Unable to replace war1.scn; the converted scenario is in out.scn\n":
            {"war1.scn": was("war1.scn"), "out.scn": scenario, "labels.txt": was("labels.txt"),
             "outlabels2.txt": was("outlabels2.txt")},
        "Error! Unable to replace war1.scn, which is now damaged; the converted scenario is "
        "in out.scn\n":
            {"war1.scn": ANY, "out.scn": scenario, "labels.txt": was("labels.txt"),
             "outlabels2.txt": was("outlabels2.txt")},
    }
    going_on = {
        "Error! Unable to delete out.scn file\n": {"out.scn": scenario},
        "Error! Unable to rewrite labels.txt file\n":
            {"labels.txt": was("labels.txt"), "outlabels2.txt": was("outlabels2.txt")},
        "Error! Unable to replace labels.txt; the rewritten list is in outlabels2.txt\n":
            {"labels.txt": was("labels.txt"), "outlabels2.txt": labels},
        "Error! Unable to replace labels.txt, which is now damaged; the rewritten list is in "
        "outlabels2.txt\n": {"labels.txt": ANY, "outlabels2.txt": labels},
        "Error! outlabels2.txt is left from an earlier run and may hold a converted copy; "
        "nothing was changed\n":
            {"labels.txt": was("labels.txt"), "outlabels2.txt": was("outlabels2.txt")},
        "Error! Unable to write labels.txt.v44; the original is not converted\n":
            {"labels.txt": was("labels.txt"), "outlabels2.txt": was("outlabels2.txt"),
             "labels.txt.v44": None},
        "Error! labels.txt changed during the rewrite and is left as it is\n":
            {"labels.txt": was("labels.txt"), "outlabels2.txt": was("outlabels2.txt")},
        "Error! Unable to delete outlabels2.txt file\n": {"outlabels2.txt": labels},
    }
    return ending, going_on


def check_outcome(setup, converted, status, output, after):
    """The promises of the exit status and the messages of a run that was
    not killed."""
    if status == 0:
        complete = dict(converted)
        if setup.keep:
            complete.update({user + BACKUP: setup.original[user] for user, _ in PAIRS})
        if after != complete:
            return ["exit 0, but the files are not those of a complete run"]
        return []
    if status != 255:
        return ["exit status %d" % status]
    if not output.startswith(HEAD):
        return ["exit 255 with output %r" % output]
    ending, going_on = message_promises(setup, converted)
    rest = output[len(HEAD):]
    expected = {}
    if rest in ending:
        expected = ending[rest]
    else:
        # A completed scenario phase: what is not said otherwise is done.
        expected = {"war1.scn": converted["war1.scn"], "out.scn": None,
                    "labels.txt": converted["labels.txt"], "outlabels2.txt": None}
        while rest != TERMINATED:
            message = next((m for m in going_on if rest.startswith(m)), None)
            if message is None:
                return ["exit 255 with an unknown message"]
            expected.update(going_on[message])
            rest = rest[len(message):]
    for name, want in expected.items():
        have = after.get(name)
        if (have is None) if want is ANY else have != want:
            return ["the files are not what the messages say (%s)" % name]
    return []


def inject_everywhere(setup, converted):
    """Fails, kills and interrupts the run at each file call it makes after
    its banner; after a kill, runs it again. Returns the number of runs and
    of failed checks."""
    calls, output_writes = setup.traced_calls()
    print("%s: file calls after the banner: %s" % (setup.name, ", ".join(
        "%s %d" % (name, total - before) for name, (before, total) in sorted(calls.items())
        if total > before)))
    runs = failures = 0
    for name, (before, total) in sorted(calls.items()):
        if name in setup.unavailable:
            continue
        for k in range(before + 1, total + 1):
            for action in ("error=" + FILE_CALLS[name], "signal=SIGKILL", "signal=SIGINT"):
                runs += 1
                option = "inject=%s:%s:when=%d" % (name, action, k)
                killed = action == "signal=SIGKILL"
                result = setup.run(["-e", option], again=killed)
                status, output, after = result[:3]
                problems = check_files(setup, converted, after, copies_allowed=(
                    None if killed else action != "signal=SIGINT"))
                if action.startswith("error") and name == "write" and k in output_writes:
                    # A line of output lost changes nothing else.
                    if (status, after) != (setup.clean_exit, setup.clean_files):
                        problems.append("a failed output line changed the run")
                elif action.startswith("error"):
                    problems += check_outcome(setup, converted, status, output, after)
                elif killed:
                    if status not in (-9, 0, 255):
                        problems.append("exit status %d" % status)
                    # The next run must not destroy what the killed one left.
                    problems += ["after a second run: " + p
                                 for p in check_files(setup, converted, result[5], None)]
                elif status not in (-2, 0, 255):
                    problems.append("exit status %d after an interrupt" % status)
                if problems:
                    failures += 1
                    print("FAIL %s, %s #%d %s: %s\n  output: %r" % (
                        setup.name, name, k, action, "; ".join(problems), output))
    return runs, failures


def run_at_once(root, brennick, scenario, converted, scenarios, label):
    """Starts one run per name in `scenarios` at the same time in one folder
    and checks the promise afterwards. Returns a list of problems."""
    maps = os.path.join(root, label, "maps")
    make_folder(maps, scenario,
                [("file", name + ".scn", scenario) for name in set(scenarios) if name != "war1"])
    processes = [subprocess.Popen([brennick, "maps/" + name], cwd=os.path.dirname(maps),
                                  stdout=subprocess.PIPE, text=True) for name in scenarios]
    problems = []
    results = []
    for process in processes:
        try:
            output, _ = process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            output, _ = process.communicate()
            problems.append("a run did not end")
        results.append((process.returncode, output))
    after = snapshot(maps)
    shutil.rmtree(os.path.dirname(maps))
    want = {name + ".scn": converted["war1.scn"] for name in scenarios}
    want["labels.txt"] = converted["labels.txt"]
    if after.get("out.scn") == b"":
        del after["out.scn"]  # left by a run that came after the conversion
    if after != want:
        problems.append("files %s" % sorted(name for name in set(after) | set(want)
                                             if after.get(name) != want.get(name)))
    converting = 0
    for (status, output), name in zip(results, scenarios):
        head = BANNER + "Ixol Scenario File: %s.scn\n" % name
        rest = output[len(head):] if output.startswith(head) else None
        if rest is not None and rest.startswith(WAITING):
            rest = rest[len(WAITING):]
        if status == 0 and rest == TERMINATED:
            converting += 1
        elif not (status == 255 and rest == "Error converting %s.scn SCN file\nprobably file is "
                  "not an Ixol scenario\n" % name):
            problems.append("exit status %d with output %r" % (status, output))
    if converting != len(set(scenarios)):
        problems.append("%d runs converted %d scenarios" % (converting, len(set(scenarios))))
    return problems


def concurrent_runs(root, brennick, scenario, converted, rounds=6):
    """Two and four runs at once in one folder, on different scenarios and
    on the same one: each scenario is converted once and the shared list
    rewritten once. Returns the number of runs and of failed checks."""
    runs = failures = 0
    for count in (2, 4):
        for same in (False, True):
            names = ["war1"] * count if same else ["war%d" % (i + 1) for i in range(count)]
            for r in range(rounds):
                label = "at-once-%d-%s-%d" % (count, "same" if same else "different", r)
                problems = run_at_once(root, brennick, scenario, converted, names, label)
                runs += count
                if problems:
                    failures += 1
                    print("FAIL %s: %s" % (label, "; ".join(problems)))
    return runs, failures


def unusual_places(root, brennick, scenario, converted):
    """FIFOs and a device in the places of the tool's files, a closed
    standard output, and a file-size limit: each run ends by itself, says
    what it did and keeps the promise. Returns runs and failed checks."""
    unable_to_rewrite = "Error! Unable to rewrite labels.txt file\n"
    scenario_converted = dict(converted)
    cases = [
        # name, plants, output after the head, exit status, extra preparation
        ("fifo-scenario", [("fifo", "war1.scn", None)],
         "Error! Unable to find war1.scn file\n", 255, None),
        ("fifo-labels", [("fifo", "labels.txt", None)],
         unable_to_rewrite + TERMINATED, 255, None),
        ("fifo-out", [("fifo", "out.scn", None)],
         "Error! Unable to create out.scn file\n", 255, None),
        ("fifo-outlabels", [("fifo", "outlabels2.txt", None)],
         unable_to_rewrite + TERMINATED, 255, None),
        ("zero-labels", [("symlink", "labels.txt", "/dev/zero")],
         unable_to_rewrite + TERMINATED, 255, None),
        ("closed-output", [], None, 0, "closed"),
        ("size-limit", [], "Error! Unable to write out.scn file\n", 255, "limit"),
    ]
    runs = failures = 0
    for name, plants, said, exit_status, special in cases:
        runs += 1
        maps = os.path.join(root, name, "maps")
        make_folder(maps, scenario, plants)
        before = snapshot(maps)
        stdout, reader = subprocess.PIPE, None
        preexec = None
        if special == "closed":
            reader, stdout = os.pipe()
            os.close(reader)
        if special == "limit":
            def preexec():
                resource.setrlimit(resource.RLIMIT_FSIZE, (100000, resource.RLIM_INFINITY))
        problems = []
        try:
            run = subprocess.run([brennick, "maps/war1"], cwd=os.path.dirname(maps),
                                 stdout=stdout, text=True, timeout=20, preexec_fn=preexec)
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
            want["war1.scn"] = scenario_converted["war1.scn"]
        if exit_status == 0:
            want["labels.txt"] = scenario_converted["labels.txt"]
        if after != want:
            problems.append("files %s" % sorted(n for n in set(after) | set(want)
                                                if after.get(n) != want.get(n)))
        if problems:
            failures += 1
            print("FAIL %s: %s" % (name, "; ".join(problems)))
    return runs, failures


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    brennick, mkscenario = (os.path.abspath(p) for p in sys.argv[1:])
    if shutil.which("strace") is None:
        print("strace is not installed: fault injection skipped (apt-get install strace)")
        return 1 if os.environ.get("BRENNICK_REQUIRE_ALL_TESTS") else SKIPPED
    if subprocess.run(["strace", "-qq", "-o", os.devnull, "true"],
                      capture_output=True).returncode != 0:
        print("strace cannot trace processes here: fault injection skipped")
        return 1 if os.environ.get("BRENNICK_REQUIRE_ALL_TESTS") else SKIPPED
    with tempfile.TemporaryDirectory(prefix="brennick-faults-") as root:
        # Large enough that both the conversion and the copy over the
        # scenario take several reads and writes.
        source = os.path.join(root, "source.scn")
        subprocess.run([mkscenario, "2", "1", "4", "2", "1200000", "9", source], check=True)
        scenario = read(source)

        plain = Setup("plain", root, brennick, scenario)
        if plain.clean_exit != 0 or plain.clean_output != HEAD + TERMINATED:
            raise SystemExit("a run without faults failed:\n" + plain.clean_output)
        converted = plain.clean_files
        notes = ("file", "notes.txt", b"someone's notes")
        setups = [
            plain,
            # The copy over the input without the kernel's copy calls: by
            # sendfile, and by reads and writes.
            Setup("sendfile", root, brennick, scenario, unavailable={"copy_file_range": "ENOSYS"}),
            Setup("read-write-copy", root, brennick, scenario,
                  unavailable={"copy_file_range": "ENOSYS", "sendfile": "EINVAL"}),
            Setup("keep-original", root, brennick, scenario, keep=True),
            # Files planted where the working files go: links to the inputs,
            # to other files and to nothing, and hard links.
            Setup("scenario-link", root, brennick, scenario, [("symlink", "out.scn", "war1.scn")]),
            Setup("labels-link", root, brennick, scenario,
                  [("symlink", "outlabels2.txt", "labels.txt")]),
            Setup("scenario-hard-link", root, brennick, scenario,
                  [("hardlink", "out.scn", "war1.scn")]),
        ]
        for working in ("out.scn", "outlabels2.txt"):
            setups += [
                Setup(working + "-link-elsewhere", root, brennick, scenario,
                      [notes, ("symlink", working, "notes.txt")]),
                Setup(working + "-dangling-link", root, brennick, scenario,
                      [("symlink", working, "nowhere")]),
                Setup(working + "-hard-link", root, brennick, scenario,
                      [notes, ("hardlink", working, "notes.txt")]),
            ]
        for setup in setups[1:4]:
            backups = {user + BACKUP: setup.original[user] for user, _ in PAIRS}
            if (setup.clean_exit, setup.clean_files) != (0, dict(converted, **(
                    backups if setup.keep else {}))):
                raise SystemExit(setup.name + ": a run without faults failed:\n" +
                                 setup.clean_output)
        runs = failures = 0
        for setup in setups:
            more_runs, more_failures = inject_everywhere(setup, converted)
            runs, failures = runs + more_runs, failures + more_failures
        for check in (concurrent_runs, unusual_places):
            more_runs, more_failures = check(root, brennick, scenario, converted)
            runs, failures = runs + more_runs, failures + more_failures
    print("%d fault runs, %d failed" % (runs, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
