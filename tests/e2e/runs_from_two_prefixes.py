#!/usr/bin/env python3
"""Two runs of brennick.exe at once on one folder, each under a wine prefix
of its own:

    runs_from_two_prefixes.py --wine WINE --run-under-wine SCRIPT
        --prefixes PREFIX PREFIX --brennick EXE --mkscenario EXE
        --work DIR [--rounds N] [--seed N]

Each prefix has a wine server of its own, and named mutexes live in a wine
server: the folder's mutex does not keep these runs apart, as it would not
keep apart runs of two machines on one share or of two sessions. Only the
working files' locks (byte-range locks, which wine makes POSIX locks that
both servers see) and the checks by name and by bytes do.

Each round starts from fresh copies of two synthetic scenarios and a label
list, and starts the two runs at once, one of them a little later by a
random delay: once on different scenarios, once on the same one. After every
round:

  - each scenario and the list hold either their original bytes or their
    converted ones, never a mix;
  - a run that reports its scenario converted ("Conversion Terminated")
    left it converted, and one that exits with 0 left the list rewritten
    too;
  - the scenario of the round, when both runs are on one, is converted;
    on two scenarios, a run that did not convert its own had waited for
    the other: it saw the other's lock. (Having waited it may still be
    refused; each such refusal is shown.) Or it met the other's complete
    working file in the moment of its replace: Windows renames no file
    that a run holds open, so a run closes its working file, and with it
    its lock, right before ReplaceFileW. The run that looks then finds a
    complete scenario that is not its own, or makes the other's replace
    fail by its look, and refuses, changing nothing; each such refusal is
    shown too.
  - no working file that holds data is left behind, and no original under
    the name a replace keeps it by while it runs (out.scn.v44,
    outlabels2.txt.v44): each replace is ReplaceFileW, which moves the
    original there, and the run removes it once the new file has its name.

Every run goes through run_under_wine.py, which starts a program again only
when wine itself failed to start it. Exits non-zero with every failed round
described.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import time

LIST = (b"Ixol labels\r\n@STRINGHEAP\r\n20000\r\nheap\r\n@LABELS\r\n0412\r\n"
        b"L1 3 4\nRename Default Values\r\nleft behind\r\n")
TERMINATED = b"Conversion Terminated\r\n"
WAITED = b"Waiting for another run"
# What a run says that met the other's complete working file without its
# lock, or whose replace met the other's look at its working file.
UNLOCKED = (b"is a complete version-40 scenario", b"Error! Unable to replace")
WORKING_FILES = ("out.scn", "outlabels2.txt")
KEPT_NAMES = tuple(name + ".v44" for name in WORKING_FILES)
# Large enough that a conversion takes about as long as wine takes to start
# a program, so that the two runs meet.
VARIABLE_LENGTH = 32 << 20


class Wine:
    def __init__(self, args):
        self.wine = args.wine
        self.run_under_wine = args.run_under_wine

    def start(self, prefix, program, arguments, cwd):
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        return subprocess.Popen(
            [sys.executable, self.run_under_wine, self.wine, program] + arguments,
            cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def keep_up(self, prefix):
        """Starts a process that keeps the prefix's wine server and its
        services up until its standard input closes: the services then
        start once, and not with the standard output of a run, which they
        would hold open for seconds after the run has ended."""
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
        keeper = subprocess.Popen([self.wine, "cmd.exe"], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([self.wine, "cmd.exe", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        return keeper

    def run(self, prefix, program, arguments, cwd):
        process = self.start(prefix, program, arguments, cwd)
        out, err = process.communicate()
        show_retries(err)
        return process.returncode, out, err


# What run_under_wine.py says when it starts a program again, passed on to
# the test's log, where the suite counts such runs.
RETRY = b"retrying after wine start-up failure: "


def show_retries(err):
    for line in err.splitlines():
        if line.startswith(RETRY):
            print(line.decode(errors="replace"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_fixtures(args, wine, work):
    """The two scenarios and the list, original and converted."""
    ref = os.path.join(work, "reference")
    os.makedirs(ref)
    originals = {}
    for seed, name in ((1, "war1.scn"), (2, "war2.scn")):
        status, _, err = wine.run(args.prefixes[0], args.mkscenario,
                                  ["3", "2", "4", "3", str(VARIABLE_LENGTH), str(seed), name],
                                  ref)
        if status != 0:
            raise SystemExit("mkscenario failed: %s" % err.decode(errors="replace"))
        originals[name] = read(os.path.join(ref, name))
    write(os.path.join(ref, "labels.txt"), LIST)
    converted = {}
    for name in ("war1.scn", "war2.scn"):
        status, out, _ = wine.run(args.prefixes[0], args.brennick, [name], ref)
        if status != 0 or not out.endswith(TERMINATED):
            raise SystemExit("the conversion of %s alone failed:\n%s" %
                             (name, out.decode("latin-1")))
        converted[name] = read(os.path.join(ref, name))
    originals["labels.txt"] = LIST
    converted["labels.txt"] = read(os.path.join(ref, "labels.txt"))
    for name in originals:
        if originals[name] == converted[name]:
            raise SystemExit("%s did not change in a run alone" % name)
    return originals, converted


def one_round(args, wine, folder, scenarios, originals, converted):
    """Runs the round; returns its failures and whether a run waited."""
    os.makedirs(folder)
    for name, data in originals.items():
        write(os.path.join(folder, name), data)
    later = random.randrange(2)
    delay = random.uniform(0, 0.4)
    processes = []
    for i, (prefix, scenario) in enumerate(zip(args.prefixes, scenarios)):
        if i == later:
            time.sleep(delay)
        processes.append(wine.start(prefix, args.brennick, [scenario], folder))
    results = [(p,) + p.communicate() for p in processes]
    for _, _, err in results:
        show_retries(err)

    failures = []
    state = {}
    for name in originals:
        data = read(os.path.join(folder, name))
        if data == originals[name]:
            state[name] = "original"
        elif data == converted[name]:
            state[name] = "converted"
        else:
            state[name] = "mixed"
            failures.append("%s is neither its original nor its conversion" % name)
    for scenario, (process, out, _) in zip(scenarios, results):
        if TERMINATED in out and state[scenario] != "converted":
            failures.append("a run reported %s converted, which is %s" %
                            (scenario, state[scenario]))
        if process.returncode == 0 and (state[scenario] != "converted" or
                                        state["labels.txt"] != "converted"):
            failures.append("a run on %s succeeded, but %s is %s and the list %s" %
                            (scenario, scenario, state[scenario], state["labels.txt"]))
    if scenarios[0] == scenarios[1] and state[scenarios[0]] != "converted":
        failures.append("neither run converted %s" % scenarios[0])
    # A run that finds the other's working file waits for its lock, so one
    # that did not convert its scenario without having waited never saw
    # that lock, unless it looked while the other replaced. Having waited,
    # it may still refuse: the other run releases its working file (and so
    # the lock) before it replaces with it, and the complete working file
    # of another scenario is then refused as that scenario's.
    refused = []
    for scenario, (process, out, _) in zip(scenarios, results):
        if process.returncode != 0 and scenarios[0] != scenarios[1]:
            if WAITED in out or any(said in out for said in UNLOCKED):
                refused.append(out)
            else:
                failures.append("the run on %s failed without waiting for the other" % scenario)
    for name in WORKING_FILES:
        path = os.path.join(folder, name)
        if os.path.exists(path) and os.path.getsize(path) > 0:
            failures.append("%s is left with data" % name)
    for name in KEPT_NAMES:
        if os.path.exists(os.path.join(folder, name)):
            failures.append("%s is left behind" % name)
    if failures:
        for scenario, (process, out, err) in zip(scenarios, results):
            failures.append("run on %s, exit status %d:\n%s%s" %
                            (scenario, process.returncode, out.decode("latin-1"),
                             err.decode("latin-1")))
    waited = any(WAITED in out for _, out, _ in results)
    shutil.rmtree(folder)
    return failures, waited, refused


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--wine", required=True)
    parser.add_argument("--run-under-wine", required=True)
    parser.add_argument("--prefixes", nargs=2, required=True)
    parser.add_argument("--brennick", required=True)
    parser.add_argument("--mkscenario", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=20, help="rounds of each kind")
    parser.add_argument("--seed", type=int, help="of the delays, to repeat a run")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    print("delays from seed %d" % seed)
    random.seed(seed)

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    wine = Wine(args)
    keepers = [wine.keep_up(prefix) for prefix in args.prefixes]
    try:
        return run_rounds(args, wine)
    finally:
        for keeper in keepers:
            keeper.stdin.close()
            keeper.wait()
        shutil.rmtree(args.work, ignore_errors=True)


def run_rounds(args, wine):
    originals, converted = make_fixtures(args, wine, args.work)

    failed = 0
    waits = {}
    for kind, scenarios in (("different scenarios", ("war1.scn", "war2.scn")),
                            ("one scenario", ("war1.scn", "war1.scn"))):
        waits[kind] = 0
        for round_number in range(args.rounds):
            folder = os.path.join(args.work, "round-%d" % round_number)
            failures, waited, refused = one_round(args, wine, folder, scenarios, originals,
                                                  converted)
            waits[kind] += waited
            for out in refused:
                print("%s, round %d: refused while the other run replaced:\n    %s" %
                      (kind, round_number + 1,
                       out.decode("latin-1").strip().replace("\r\n", "\n    ")))
            if failures:
                failed += 1
                print("%s, round %d:" % (kind, round_number + 1))
                for failure in failures:
                    print("  " + failure.replace("\n", "\n    "))
    for kind, count in waits.items():
        print("%s: one run waited for the other in %d of %d rounds" % (kind, count, args.rounds))
    if failed:
        print("%d rounds failed" % failed)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
