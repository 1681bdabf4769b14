#!/usr/bin/env python3
"""Fault injection end to end: runs the tool under strace, failing or killing
it at every file-related system call it makes, one call per run, and checks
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
# closes, creates, removes and measures files, and changes directory. Those
# the run makes are taken from a trace of it; the rest are never reached.
FILE_CALLS = {
    "openat": "ENOSPC", "open": "ENOSPC", "creat": "ENOSPC",
    "read": "EIO", "pread64": "EIO", "readv": "EIO", "preadv": "EIO",
    "write": "ENOSPC", "pwrite64": "ENOSPC", "writev": "ENOSPC", "pwritev": "ENOSPC",
    "copy_file_range": "ENOSPC", "sendfile": "ENOSPC", "splice": "ENOSPC",
    "ftruncate": "ENOSPC", "truncate": "ENOSPC", "fallocate": "ENOSPC",
    "lseek": "EIO", "fsync": "EIO", "fdatasync": "EIO", "sync_file_range": "EIO",
    "close": "EIO", "unlink": "EIO", "unlinkat": "EIO",
    "rename": "EIO", "renameat": "EIO", "renameat2": "EIO",
    "fstat": "EIO", "newfstatat": "EIO", "stat": "EIO", "statx": "EIO",
    "chdir": "EIO",
}

BANNER = ("Brennick V1.0\n"
          "Converts Ixol scenarios from format version 44 to version 40\n")
SCENARIO_LINE = "Ixol Scenario File: war1.scn\n"
WORKING_FILES = ("out.scn", "outlabels2.txt")


def scenario_messages():
    """The tool's failure messages and the states each one promises."""
    return {
        "Error! Unable to find war1.scn file\n": "original",
        "Error! Unable to create out.scn file\n": "original",
        "Error! Unable to read war1.scn file\n": "original",
        "Error! Unable to write out.scn file\n": "original",
        "Error! Unable to replace war1.scn; the converted scenario is in out.scn\n":
            "kept in working file",
    }


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(directory):
    files = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        files[name] = "<dir>" if os.path.isdir(path) else read(path)
    return files


class Fixture:
    """The files a run starts from and what a complete run leaves."""

    def __init__(self, root, brennick, mkscenario):
        self.root = root
        self.brennick = brennick
        # Large enough that both the conversion and the copy over the
        # scenario take several reads and writes.
        source = os.path.join(root, "source.scn")
        subprocess.run([mkscenario, "2", "1", "4", "2", "1200000", "9", source], check=True)
        self.original = {"war1.scn": read(source)}
        labels = os.path.join(root, "labels.source")
        with open(labels, "wb") as f:
            f.write(b"Ixol labels\r\n@STRINGHEAP\r\n12345\r\n@LABELS\r\n321\r\nfirst\r\n"
                    b"Rename Default Values\r\nbehind\r\n")
        self.original["labels.txt"] = read(labels)
        self.converted = self.complete_run()

    def prepare(self, name):
        directory = os.path.join(self.root, name)
        maps = os.path.join(directory, "maps")
        os.makedirs(maps)
        for file_name, data in self.original.items():
            with open(os.path.join(maps, file_name), "wb") as f:
                f.write(data)
        return directory, maps

    def complete_run(self):
        directory, maps = self.prepare("complete")
        run = subprocess.run([self.brennick, "maps/war1"], cwd=directory,
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise SystemExit("a run without faults failed:\n" + run.stdout)
        after = snapshot(maps)
        shutil.rmtree(directory)
        return after

    def run(self, name, strace_options):
        directory, maps = self.prepare(name)
        command = ["strace", "-f", "-qq", "-o", os.devnull] + strace_options + [
            self.brennick, "maps/war1"]
        run = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        after = snapshot(maps)
        shutil.rmtree(directory)
        return run, after


def traced_calls(fixture):
    """Per file call: how often the run makes it before its banner (the
    loader's and runtime's own calls) and in all."""
    directory, _ = fixture.prepare("trace")
    trace = os.path.join(fixture.root, "trace.txt")
    subprocess.run(["strace", "-f", "-qq", "-o", trace, fixture.brennick, "maps/war1"],
                   cwd=directory, capture_output=True, check=True)
    shutil.rmtree(directory)
    before, total = {}, {}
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
    if not started:
        raise SystemExit("the trace shows no banner: " + trace)
    return {name: (before.get(name, 0), count) for name, count in total.items()}


def check_files(fixture, after):
    """The invariant after any run, also one killed midway: every user file
    is the original or the converted one, or else its working file holds the
    complete converted one. Returns a list of problems."""
    problems = []
    allowed = set(fixture.original) | set(WORKING_FILES)
    for name in after:
        if name not in allowed:
            problems.append("unexpected file " + name)
    pairs = [("war1.scn", "out.scn")]
    if "labels.txt" in fixture.converted:
        pairs.append(("labels.txt", "outlabels2.txt"))
    for user, working in pairs:
        state = after.get(user)
        if state in (fixture.original.get(user), fixture.converted.get(user)):
            continue
        if working in after and after[working] == fixture.converted.get(user):
            continue
        problems.append(user + " is neither original nor converted, and " + working +
                        " does not hold the complete converted file")
    return problems


def check_outcome(fixture, run, after):
    """The promises of the exit status and the message of a run that was not
    killed."""
    problems = []
    if run.returncode == 0:
        if after != fixture.converted:
            problems.append("exit 0, but the files are not those of a complete run")
        return problems
    if run.returncode != 255:
        return ["exit status %d" % run.returncode]
    out = run.stdout
    head = BANNER + SCENARIO_LINE
    # A run whose own output was the call that failed may lack a line.
    if not out.startswith(BANNER):
        return problems
    message = out[len(head):] if out.startswith(head) else None
    promised = scenario_messages().get(message) if message is not None else None
    if message is None or promised is None:
        if not label_message_ok(fixture, out, after, problems):
            problems.append("exit 255 with output %r" % out)
        return problems
    if promised == "original":
        if after.get("war1.scn") != fixture.original["war1.scn"] or "out.scn" in after:
            problems.append("message %r, but the scenario is not untouched" % message)
        if after.get("labels.txt") != fixture.original["labels.txt"]:
            problems.append("scenario failed, but labels.txt changed")
    elif after.get("out.scn") != fixture.converted["war1.scn"]:
        problems.append("message %r, but out.scn is not the converted scenario" % message)
    return problems


def label_message_ok(fixture, out, after, problems):
    """A failure of the label phase: the scenario is converted, the run still
    ends with its closing line, and the list is as the message says."""
    head = BANNER + SCENARIO_LINE
    messages = {
        "Error! Unable to rewrite labels.txt file\n": "original",
        "Error! Unable to replace labels.txt; the rewritten list is in outlabels2.txt\n":
            "kept in working file",
    }
    for message, promised in messages.items():
        if out != head + message + "Conversion Terminated\n":
            continue
        if after.get("war1.scn") != fixture.converted["war1.scn"] or "out.scn" in after:
            problems.append("label failure, but the scenario is not converted")
        if promised == "original":
            if (after.get("labels.txt") != fixture.original["labels.txt"]
                    or "outlabels2.txt" in after):
                problems.append("message %r, but labels.txt is not untouched" % message)
        elif after.get("outlabels2.txt") != fixture.converted.get("labels.txt"):
            problems.append("message %r, but outlabels2.txt is not the rewritten list" % message)
        return True
    return False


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
    # A sanitized build must not look for leaks under a tracer.
    os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"

    failures = 0
    runs = 0
    with tempfile.TemporaryDirectory(prefix="brennick-faults-") as root:
        fixture = Fixture(root, brennick, mkscenario)
        calls = traced_calls(fixture)
        print("file calls after the banner: " + ", ".join(
            "%s %d" % (name, total - before) for name, (before, total) in sorted(calls.items())
            if total > before))
        for name, (before, total) in sorted(calls.items()):
            for k in range(before + 1, total + 1):
                for action in ("error=" + FILE_CALLS[name], "signal=SIGKILL"):
                    runs += 1
                    label = "%s #%d %s" % (name, k, action)
                    option = "inject=%s:%s:when=%d" % (name, action, k)
                    run, after = fixture.run("run%d" % runs, ["-e", option])
                    problems = check_files(fixture, after)
                    if action.startswith("error"):
                        problems += check_outcome(fixture, run, after)
                    elif run.returncode not in (-9, 137, 0, 255):
                        problems.append("exit status %d" % run.returncode)
                    if problems:
                        failures += 1
                        print("FAIL %s: %s\n  output: %r" % (label, "; ".join(problems),
                                                              run.stdout))
    print("%d fault runs, %d failed" % (runs, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
