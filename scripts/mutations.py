#!/usr/bin/env python3
"""The mutations that the suite must kill: each is a small change to the
source that breaks one promise of doc/safety.md (README's "Keeping files
safe" in full), and each must make the native suite fail. doc/development.md lists the test that
kills each one.

    scripts/mutations.py list              the mutations
    scripts/mutations.py check             each still applies to the source, and
                                           doc/development.md lists each
    scripts/mutations.py diff ID           the change, as a diff
    scripts/mutations.py run [ID...]       builds and tests each mutation (the
                                           IDs before the options)
        [--jobs N]                         N at a time (default 3)
        [--tests REGEX]                    only the ctest tests REGEX picks
        [--exclude REGEX]                  without the ctest tests REGEX picks
                                           (those that fail without a mutation)

`run` copies the source into build/mutations/slot-K/src (never touching
the working tree), applies one mutation there, builds it with the test
preset in build/mutations/slot-K/build and runs ctest (all but
mutations_apply, which no mutated tree passes); it prints the tests that
fail, or SURVIVED, and keeps each log in build/mutations/ID.log. Run it as
root with CI=true, as the suite runs, so that the metadata tests give files
other owners and the file system test mounts its file systems:

    CI=true scripts/mutations.py run

A mutation whose text is no longer in the source fails `check`: the code it
mutates changed, and the mutation (and the test that kills it) must be
looked at again.
"""
import argparse
import concurrent.futures
import difflib
import os
import re
import shutil
import subprocess
import sys
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "mutations")

DISK = "src/platform/disk_posix.cc"
JOB = "src/io/working_file.cc"
CLAIM = "src/io/claim.cc"
REPLACE = "src/io/replace.cc"
TRANSACTION = "src/io/transaction.cc"
LEFTOVER = "src/io/leftover.cc"

# id, what it breaks, file, text, its replacement. Each text must be in its
# file exactly once.
MUTATIONS = [
    ("1", "the working file not synced", "src/io/output_stream.cc",
     "  if (!failed_ && !file_.sync()) failed_ = true;\n",
     ""),
    ("2", "a working file an earlier run completed renamed without a sync", JOB,
     "if (state.working.file->sync()) return true;",
     "if (state.working.file->sync() || true) return true;"),
    ("3", "the scenario renamed before its working file is written", TRANSACTION,
     "  if (!first.write()) return firstFailed();\n",
     ""),
    ("3", None, TRANSACTION,
     "    return firstFailed();\n  }\n  // Once the first is replaced",
     "    return firstFailed();\n  }\n  first.write();\n  // Once the first is replaced"),
    ("4", "the list written after the scenario's rename", TRANSACTION,
     "  secondGoesOn = secondGoesOn && second->write();\n",
     ""),
    ("4", None, TRANSACTION,
     "  secondGoesOn = secondGoesOn && second->replace();\n",
     "  secondGoesOn = secondGoesOn && second->write() && second->replace();\n"),
    ("5", "no folder sync after the renames", TRANSACTION,
     "  syncFolders(disk, folders);\n  // A kept name whose",
     "  // A kept name whose"),
    ("6", "the second names not made durable before the renames", TRANSACTION,
     "  if ((madeFirst || madeSecond) && !syncFolders(disk, folders)) {\n",
     "  if (false) {\n"),
    ("7", "no read-back of the working file by name where handles prove nothing", REPLACE,
     "  if (!state.traits.handlesProveIdentity) {\n",
     "  if (false) {\n"),
    ("8", "no read-back of the scenario by name after the rename", REPLACE,
     "if (!state.traits.handlesProveIdentity || state.nameEmpty) {",
     "if (state.nameEmpty) {"),
    ("9", "the working file's name not checked before the rename", REPLACE,
     "  if (!namesFile(state, state.workingPath, state.working.facts.identity)) {\n"
     "    return JobResult::kWorkingFileTaken;\n  }\n  return JobResult::kDone;\n",
     "  return JobResult::kDone;\n"),
    ("10", "the rename without its name-to-identity check", REPLACE,
     "return named && now && *named == state.input.facts.identity &&",
     "return named && now &&"),
    ("11", "the rename without its modification-time check", REPLACE,
     "a.size == b.size && a.modified == b.modified &&",
     "a.size == b.size &&"),
    ("12", "the rename without the watch", REPLACE,
     "  return state.watch != nullptr && state.watch->changed();",
     "  return state.watch != nullptr && false;"),
    ("13", "a beginning of the conversion taken for all of it", LEFTOVER,
     "      return {LeftoverKind::kBeginning, \"\", false, false, false};",
     "      return {LeftoverKind::kComplete, \"\", true, false, false};"),
    ("14", "a copy of anything taken for a finished replace", LEFTOVER,
     "if (copy == Answer::kYes && worker.isComplete(working)) {",
     "if (copy == Answer::kYes) {"),
    ("15", "the first of several owners named", LEFTOVER,
     "return names.size() == 1 && !unreadable ? names.front() : \"\";",
     "return (void)unreadable, !names.empty() ? names.front() : \"\";"),
    ("16", "an owner named while another file could not be read", LEFTOVER,
     "return names.size() == 1 && !unreadable ? names.front() : \"\";",
     "return (void)unreadable, names.size() == 1 ? names.front() : \"\";"),
    ("17", "a folder that cannot be listed said to hold no owner", LEFTOVER,
     "leftover.folderUnseen = leftover.complete && by.unlisted;",
     "leftover.folderUnseen = false;"),
    ("18", "a failed read of the copy check taken for no copy", LEFTOVER,
     "  if (copy == Answer::kUnreadable) return {LeftoverKind::kReadFailed, \"\", false, false, false};\n",
     ""),
    ("19", "another user's scenario converted", JOB,
     "if (state.input.facts.ownedByUser || state.disk.isAdministrator()) return JobResult::kDone;",
     "if (state.input.facts.ownedByUser || true) return JobResult::kDone;"),
    ("20", "no access list or attributes given to the working file", DISK,
     "    const Metadata attributes =\n"
     "        takeAttributes(file->descriptor(), original->identity.volume, mine->identity.volume);\n",
     "    const Metadata attributes = Metadata::kDone;\n"),
    ("21", "no access bits given to the working file", DISK,
     "if (::fchmod(fd_, static_cast<mode_t>(original->permissions)) != 0) {",
     "if (false) {"),
    ("22", "no owner or group given to the working file", DISK,
     "if (::fchown(fd_, owner, static_cast<gid_t>(original.group)) == 0) return Metadata::kDone;",
     "if (owner != 0 || true) return Metadata::kDone;"),
    ("23", "a kept original whose conversion the scenario holds never removed", CLAIM,
     "ours = *copy || state.worker.compare(*opened.file, state.content()) == Match::kEqual;",
     "ours = *copy;"),
    ("24", "the hard-link notice lost", CLAIM,
     "state.report.hadOtherNames = facts->links > 1;",
     "state.report.hadOtherNames = false;"),
    ("25", "a version-40 scenario counted as failed under --each", "src/driver/driver.cc",
     "    outcome.kind = Outcome::Kind::kAlreadyDone;\n",
     "    outcome.kind = Outcome::Kind::kFailed;\n"),
    ("26", "a working file that holds data removed as an empty one", CLAIM,
     "if (held.facts.size == 0) return emptyWorkingFile(",
     "if (held.facts.size == 0 || true) return emptyWorkingFile("),
    ("27", "a working file that another run still writes taken all the same", CLAIM,
     "    if (resting != true) {\n",
     "    if (resting != true && false) {\n"),
    ("28", "the lock of a working file not waited for", CLAIM,
     "while (locking == Locking::kHeld) {",
     "while (locking == Locking::kHeld && false) {"),
    ("29", "removeOwn removes whatever has the name", CLAIM,
     "  if (name.identity != identity) return true;\n",
     "  (void)identity;\n"),
    ("30", "a missing scenario finished from a working file that does not convert its original",
     CLAIM,
     "if (state.nameEmpty && found.kind != LeftoverKind::kComplete) {",
     "if (false) {"),
    ("31", "a backup's name taken by another file reused", CLAIM,
     "  if (!*beginning) return JobResult::kBackupExists;\n",
     ""),
    ("32", "the kept name renamed over where there are no hard links", REPLACE,
     "      if (state.disk.lookUp(state.keptPath).kind != NameState::Kind::kMissing) {",
     "      if (false) {"),
    ("33", "the original not renamed back when the rename into its place fails", REPLACE,
     "if (!state.nameEmpty && state.disk.rename(state.keptPath, state.targetPath)) {",
     "if (false) {"),
    ("34", "the -k backup removed after a replace that kept the original", REPLACE,
     "if (temporary && !keepsBackupName(state)) {",
     "if (temporary) {"),
    ("35", "what cannot be written found out only at the rename", JOB,
     "JobResult checkWritable(JobState& state) {\n  if (state.nameEmpty) return JobResult::kDone;",
     "JobResult checkWritable(JobState& state) {\n  if (true) return JobResult::kDone;"),
    ("36", "createNew opens an existing file", DISK,
     "O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW",
     "O_RDWR | O_CREAT | O_NOFOLLOW"),
    ("37", "openExisting follows a link", DISK,
     "::open(name.c_str(), O_RDWR | O_NOFOLLOW | kOpenFlags);",
     "::open(name.c_str(), O_RDWR | kOpenFlags);"),
    ("38", "opens that wait on a FIFO", DISK,
     "constexpr int kOpenFlags = kNewFileFlags | O_NONBLOCK;",
     "constexpr int kOpenFlags = kNewFileFlags;"),
    ("39", "the rename without the input's second read compared", REPLACE,
     "return *same ? JobResult::kDone : JobResult::kInputChanged;",
     "return JobResult::kDone;"),
    ("40", "the input's facts taken before its last digest", REPLACE,
     "  if (readsAgain(state)) {\n"
     "    const JobResult again = inputAsFirstRead(state, *state.input.file);\n"
     "    if (again != JobResult::kDone) return again;\n"
     "  }\n"
     "  // The name need only",
     "  // The name need only"),
    ("40", "", REPLACE,
     "    return JobResult::kInputChanged;\n  }\n  return JobResult::kDone;\n}\n",
     "    return JobResult::kInputChanged;\n  }\n"
     "  return readsAgain(state) ? inputAsFirstRead(state, *state.input.file) : JobResult::kDone;\n"
     "}\n"),
    ("40", "", REPLACE,
     "  return after && sameState(*after, state.input.facts) ? JobResult::kDone\n",
     "  return after ? JobResult::kDone\n"),
    ("41", "the folder's lock kept when the run moves", "src/driver/driver.cc",
     "    if (!stays) lockHere_ = false;\n", ""),
]


def mutations():
    """The mutations by id, in order: (what, [(file, text, replacement)])."""
    found = {}
    for ident, what, path, old, new in MUTATIONS:
        entry = found.setdefault(ident, [what, []])
        entry[1].append((path, old, new))
    return found


def listed_in_doc():
    """The mutation IDs of the table in doc/development.md, in its order."""
    with open(os.path.join(ROOT, "doc", "development.md"), encoding="utf-8") as f:
        text = f.read()
    heading = "### Mutations and the tests that kill them"
    if heading not in text:
        return []
    section = text.split(heading, 1)[1].split("\n#", 1)[0]
    return re.findall(r"^\| (\w+) \| ", section, re.MULTILINE)


def mutated(tree, changes):
    """The files of `tree` as `changes` make them; raises where a text is
    not in its file exactly once."""
    files = {}
    for path, old, new in changes:
        if path not in files:
            with open(os.path.join(tree, path), encoding="utf-8") as f:
                files[path] = f.read()
        count = files[path].count(old)
        if count != 1:
            raise ValueError("%s: the text to mutate is there %d times, not once: %r" %
                             (path, count, old[:70]))
        files[path] = files[path].replace(old, new)
    return files


def source_files():
    """The files of the working tree that a build reads."""
    names = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=ROOT,
                           capture_output=True, text=True, check=True).stdout.splitlines()
    return [name for name in names if os.path.isfile(os.path.join(ROOT, name))]


def sync_tree(slot_source, files):
    """Makes `slot_source` a copy of the working tree; only files whose bytes
    differ are written (so that make rebuilds those alone), and with them
    the files a mutation changed there before."""
    for name in files:
        source = os.path.join(ROOT, name)
        target = os.path.join(slot_source, name)
        with open(source, "rb") as f:
            data = f.read()
        try:
            with open(target, "rb") as f:
                same = f.read() == data
        except FileNotFoundError:
            same = False
        if not same:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
            shutil.copymode(source, target)


def failed_tests(log):
    """The ctest tests that failed (and how, where not by a failed check),
    and the lines that say why."""
    listed = log.split("The following tests FAILED:", 1)[-1] if "tests FAILED:" in log else ""
    tests = [name + ("" if how == "Failed" else " (%s)" % how.lower())
             for name, how in re.findall(r"^\s*\d+ - (\S+) \(([^)]*)\)", listed, re.MULTILINE)]
    reasons = [line.strip() for line in log.splitlines()
               if re.match(r"\s*(\d+: )?(FAIL |\[  FAILED  \] \S+\.\S+ \()", line)]
    return tests, reasons


def run_one(ident, changes, slot, files, tests, exclude):
    slot_source = os.path.join(WORK, "slot-%d" % slot, "src")
    slot_build = os.path.join(WORK, "slot-%d" % slot, "build")
    sync_tree(slot_source, files)
    for path, text in mutated(slot_source, changes).items():
        with open(os.path.join(slot_source, path), "w", encoding="utf-8") as f:
            f.write(text)
    log_path = os.path.join(WORK, ident + ".log")
    with open(log_path, "w", encoding="utf-8") as log:
        def step(command):
            log.write("$ %s\n" % " ".join(command))
            log.flush()
            return subprocess.run(command, cwd=slot_source, stdout=log, stderr=subprocess.STDOUT,
                                  check=False).returncode
        if not os.path.exists(os.path.join(slot_build, "CMakeCache.txt")):
            if step(["cmake", "--preset", "test", "-B", slot_build]) != 0:
                return "configure failed (see %s)" % log_path
        if step(["cmake", "--build", slot_build, "-j", str(os.cpu_count() or 4)]) != 0:
            return "build failed (see %s)" % log_path
        # A test that waits forever (on a FIFO, a lock) fails by its timeout.
        ctest = ["ctest", "--test-dir", slot_build, "-j", "6", "--output-on-failure",
                 "--timeout", "300"]
        if tests:
            ctest += ["-R", tests]
        # The check that the mutations apply fails on every mutated tree.
        ctest += ["-E", "^mutations_apply$" + ("|" + exclude if exclude else "")]
        status = step(ctest)
    with open(log_path, encoding="utf-8", errors="replace") as f:
        failed, reasons = failed_tests(f.read())
    if status == 0:
        return "SURVIVED"
    if not failed:
        return "ctest failed without a failed test (see %s)" % log_path
    shown = reasons[:6] + (["..."] if len(reasons) > 6 else [])
    return "killed by " + ", ".join(failed) + "".join("\n      " + r for r in shown)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("command", choices=("list", "check", "diff", "run"))
    parser.add_argument("ids", nargs="*")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--tests", default=None)
    parser.add_argument("--exclude", default=None)
    arguments = parser.parse_args()
    table = mutations()
    unknown = [ident for ident in arguments.ids if ident not in table]
    if unknown:
        raise SystemExit("no such mutation: " + ", ".join(unknown))
    chosen = arguments.ids or list(table)

    if arguments.command == "list":
        for ident in chosen:
            print("%-4s %s" % (ident, table[ident][0]))
        return 0
    if arguments.command in ("check", "diff"):
        problems = 0
        for ident in chosen:
            try:
                files = mutated(ROOT, table[ident][1])
            except ValueError as error:
                problems += 1
                print("%-4s no longer applies: %s" % (ident, error))
                continue
            if arguments.command == "check":
                print("%-4s applies" % ident)
                continue
            for path, text in files.items():
                with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                    before = f.read()
                sys.stdout.writelines(difflib.unified_diff(
                    before.splitlines(True), text.splitlines(True), "a/" + path, "b/" + path))
        if arguments.command == "check" and not arguments.ids:
            listed = listed_in_doc()
            if listed != list(table):
                problems += 1
                print("doc/development.md lists the mutations %s, this script has %s" %
                      (" ".join(listed), " ".join(table)))
        return 1 if problems else 0

    files = source_files()
    free = list(range(arguments.jobs))
    lock = threading.Lock()

    def job(ident):
        with lock:
            slot = free.pop()
        try:
            return run_one(ident, table[ident][1], slot, files, arguments.tests,
                           arguments.exclude)
        except ValueError as error:
            return "does not apply: %s" % error
        finally:
            with lock:
                free.append(slot)

    os.makedirs(WORK, exist_ok=True)
    not_killed = 0
    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        results = {ident: pool.submit(job, ident) for ident in chosen}
        for ident in chosen:
            result = results[ident].result()
            not_killed += not result.startswith("killed")
            print("%-4s %s: %s" % (ident, table[ident][0], result))
            sys.stdout.flush()
    return 1 if not_killed else 0


if __name__ == "__main__":
    sys.exit(main())
