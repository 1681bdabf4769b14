#!/usr/bin/env python3
"""Fault injection end to end: runs the tool under strace, failing or killing
it at each file-related system call it makes, one call per run, and checks
after each run that no user is left without either their original files or
the complete converted ones.

    run_faults.py BRENNICK MKSCENARIO

Exits 77 (skipped) when strace is missing or cannot trace here.
"""
import os
import re
import shutil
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
    "chdir": "EIO",
}

BANNER = ("Brennick V1.0\n"
          "Converts Ixol scenarios from format version 44 to version 40\n")
HEAD = BANNER + "Ixol Scenario File: war1.scn\n"
TERMINATED = "Conversion Terminated\n"
LABELS = (b"Ixol labels\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nfirst\r\n"
          b"Rename Default Values\r\nbehind\r\n")
# User file and its working file.
PAIRS = (("war1.scn", "out.scn"), ("labels.txt", "outlabels2.txt"))
ANY = object()  # a file that must be there, whatever it holds


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(directory):
    files = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.islink(path):
            files[name] = "-> " + os.readlink(path)
        elif os.path.isdir(path):
            files[name] = "<dir>"
        else:
            files[name] = read(path)
    return files


class Setup:
    """A directory to run in: the scenario maps/war1.scn, its label list, and
    perhaps working files that are links to their inputs; and calls that fail
    in every run of the setup (`unavailable`: call name to error), so that
    the tool takes its other ways."""

    def __init__(self, name, root, brennick, scenario, links=None, unavailable=None):
        self.name, self.root, self.brennick = name, root, brennick
        self.scenario, self.links = scenario, links or {}
        self.unavailable = unavailable or {}
        self.runs = 0
        self.original = self.prepare_and(snapshot)
        clean = self.run([])
        self.clean_exit, self.clean_output, self.clean_files = clean

    def prepare_and(self, then):
        self.runs += 1
        directory = os.path.join(self.root, "%s-%d" % (self.name, self.runs))
        maps = os.path.join(directory, "maps")
        os.makedirs(maps)
        with open(os.path.join(maps, "war1.scn"), "wb") as f:
            f.write(self.scenario)
        with open(os.path.join(maps, "labels.txt"), "wb") as f:
            f.write(LABELS)
        for link, target in self.links.items():
            os.symlink(target, os.path.join(maps, link))
        try:
            return then(maps)
        finally:
            shutil.rmtree(directory)

    def run(self, strace_options):
        """Exit status, output and files afterwards of one run."""
        def go(maps):
            command = [self.brennick, "maps/war1"]
            always = []
            for call, error in sorted(self.unavailable.items()):
                always += ["-e", "inject=%s:error=%s" % (call, error)]
            if strace_options or always:
                command = (["strace", "-f", "-qq", "-o", os.devnull] + always + strace_options +
                           command)
            run = subprocess.run(command, cwd=os.path.dirname(maps), capture_output=True,
                                 text=True)
            return run.returncode, run.stdout, snapshot(maps)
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


def check_files(setup, converted, after):
    """The invariant after any run, also one killed midway: every user file
    is the original or the converted one, or else its working file holds the
    complete converted one; a working file that is a link to its input is
    left alone."""
    problems = []
    for name in after:
        if all(name not in pair for pair in PAIRS):
            problems.append("unexpected file " + name)
    for user, working in PAIRS:
        if working in setup.links:
            if after.get(working) != setup.original[working]:
                problems.append(working + " is no longer the link it was")
            if after.get(user) != setup.original[user]:
                problems.append(user + " changed through its working file")
            continue
        if after.get(user) in (setup.original[user], converted[user]):
            continue
        if after.get(working) == converted[user]:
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
        "Error! Unable to replace war1.scn; the converted scenario is in out.scn\n":
            {"war1.scn": ANY, "out.scn": scenario, "labels.txt": was("labels.txt"),
             "outlabels2.txt": was("outlabels2.txt")},
    }
    going_on = {
        "Error! Unable to delete out.scn file\n": {"out.scn": scenario},
        "Error! Unable to rewrite labels.txt file\n":
            {"labels.txt": was("labels.txt"), "outlabels2.txt": was("outlabels2.txt")},
        "Error! Unable to replace labels.txt; the rewritten list is in outlabels2.txt\n":
            {"labels.txt": ANY, "outlabels2.txt": labels},
        "Error! Unable to delete outlabels2.txt file\n": {"outlabels2.txt": labels},
    }
    return ending, going_on


def check_outcome(setup, converted, status, output, after):
    """The promises of the exit status and the messages of a run that was
    not killed."""
    if status == 0:
        if after != converted:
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
    """Fails, then kills, the run at each file call it makes after its
    banner. Returns the number of runs and of failed checks."""
    calls, output_writes = setup.traced_calls()
    print("%s: file calls after the banner: %s" % (setup.name, ", ".join(
        "%s %d" % (name, total - before) for name, (before, total) in sorted(calls.items())
        if total > before)))
    runs = failures = 0
    for name, (before, total) in sorted(calls.items()):
        if name in setup.unavailable:
            continue
        for k in range(before + 1, total + 1):
            for action in ("error=" + FILE_CALLS[name], "signal=SIGKILL"):
                runs += 1
                option = "inject=%s:%s:when=%d" % (name, action, k)
                status, output, after = setup.run(["-e", option])
                problems = check_files(setup, converted, after)
                if action.startswith("error") and name == "write" and k in output_writes:
                    # A line of output lost changes nothing else.
                    if (status, after) != (setup.clean_exit, setup.clean_files):
                        problems.append("a failed output line changed the run")
                elif action.startswith("error"):
                    problems += check_outcome(setup, converted, status, output, after)
                elif status not in (-9, 0, 255):
                    problems.append("exit status %d" % status)
                if problems:
                    failures += 1
                    print("FAIL %s, %s #%d %s: %s\n  output: %r" % (
                        setup.name, name, k, action, "; ".join(problems), output))
    return runs, failures


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    brennick, mkscenario = (os.path.abspath(p) for p in sys.argv[1:])
    if shutil.which("strace") is None:
        print("strace is not installed: fault injection skipped (apt-get install strace)")
        return SKIPPED
    if subprocess.run(["strace", "-qq", "-o", os.devnull, "true"],
                      capture_output=True).returncode != 0:
        print("strace cannot trace processes here: fault injection skipped")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="brennick-faults-") as root:
        # Large enough that both the conversion and the copy over the
        # scenario take several reads and writes.
        source = os.path.join(root, "source.scn")
        subprocess.run([mkscenario, "2", "1", "4", "2", "1200000", "9", source], check=True)
        scenario = read(source)

        plain = Setup("plain", root, brennick, scenario, {})
        if plain.clean_exit != 0 or plain.clean_output != HEAD + TERMINATED:
            raise SystemExit("a run without faults failed:\n" + plain.clean_output)
        converted = plain.clean_files
        setups = [
            plain,
            # The copy over the input without the kernel's copy calls: by
            # sendfile, and by reads and writes.
            Setup("sendfile", root, brennick, scenario, unavailable={"copy_file_range": "ENOSYS"}),
            Setup("read-write-copy", root, brennick, scenario,
                  unavailable={"copy_file_range": "ENOSYS", "sendfile": "EINVAL"}),
            # Working files that are their inputs: an error while telling
            # them apart must not empty the input.
            Setup("scenario-link", root, brennick, scenario, {"out.scn": "war1.scn"}),
            Setup("labels-link", root, brennick, scenario, {"outlabels2.txt": "labels.txt"}),
        ]
        for setup in setups[1:3]:
            if (setup.clean_exit, setup.clean_files) != (0, converted):
                raise SystemExit(setup.name + ": a run without faults failed:\n" +
                                 setup.clean_output)
        runs = failures = 0
        for setup in setups:
            more_runs, more_failures = inject_everywhere(setup, converted)
            runs, failures = runs + more_runs, failures + more_failures
    print("%d fault runs, %d failed" % (runs, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
