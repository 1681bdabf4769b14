#!/usr/bin/env python3
"""The mutations that the suite must kill: each is a small change to the
source that breaks one promise of doc/safety.md (README's "Keeping files
safe" in full), and each must make the native suite fail. doc/development.md lists the test that
kills each one.

    scripts/mutations.py list              the mutations
    scripts/mutations.py check             each still applies to the source, and
                                           doc/development.md lists each
    scripts/mutations.py diff ID           the change, as a diff
    scripts/mutations.py run [ID...]       builds and tests each mutation
        [--jobs N]                         N at a time (default 3)
        [--tests REGEX]                    only the ctest tests REGEX picks

`run` copies the source into build/mutations/slot-K/src (never touching
the working tree), applies one mutation there, builds it with the test
preset in build/mutations/slot-K/build and runs ctest; it prints the tests
that fail, or SURVIVED, and keeps each log in build/mutations/ID.log. Run
it as root with CI=true so that the file system test mounts its file
systems (group B), as the clone and free-space mutations need:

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
TERMINATION = "src/platform/termination_posix.cc"

# id, what it breaks, file, text, its replacement. Each text must be in its
# file exactly once.
MUTATIONS = [
    ("1a", "no fsync of a synced file", DISK,
     "return ::fsync(fd_) == 0 && (!madeByRun_",
     "return (!madeByRun_"),
    ("1b", "the fsync's result ignored", DISK,
     "return ::fsync(fd_) == 0 && (!madeByRun_",
     "return (::fsync(fd_), true) && (!madeByRun_"),
    ("2a", "no sync of the folder", DISK,
     "Outcome syncCurrentFolder() {\n",
     "Outcome syncCurrentFolder() {\n  return Outcome::kDone;\n"),
    ("2b", "the folder sync always done", DISK,
     "  if (::close(fd) != 0) outcome = Outcome::kFailed;\n  return outcome;\n",
     "  if (::close(fd) != 0) outcome = Outcome::kFailed;\n  (void)outcome;\n"
     "  return Outcome::kDone;\n"),
    ("3", "the space reservation always unsupported", DISK,
     "#ifdef __linux__\n    if (size == 0) return Outcome::kDone;",
     "#ifdef __linux__\n    (void)size;\n    return Outcome::kUnsupported;"),
    ("4", "the replace without its name-to-identity check", JOB,
     "if (!named || !now || named->identity != input_.facts.identity ||",
     "if (!named || !now ||"),
    ("5a", "the replace without its modification-time check", JOB,
     "a.size == b.size && a.modified == b.modified &&",
     "a.size == b.size &&"),
    ("5b", "the replace without the watch", JOB,
     "(watch_ != nullptr && watch_->changed())",
     "(watch_ != nullptr && false)"),
    ("6", "the backup not removed after a replace that failed untouched", JOB,
     "    if (replaced != JobResult::kDone) return finish(replaced);\n",
     "    if (replaced == JobResult::kReplaceFailed) backupMade_ = false;\n"
     "    if (replaced != JobResult::kDone) return finish(replaced);\n"),
    ("7a", "the close of the replaced file ignored", JOB,
     "const bool closed = target.close();",
     "const bool closed = (target.close(), true);"),
    ("7b", "the close of the backup ignored", JOB,
     "const bool closed = backup.close();",
     "const bool closed = (backup.close(), true);"),
    ("8", "closeOnce always true", DISK,
     "return ::close(closing) == 0;",
     "::close(closing);\n  return true;"),
    ("9", "a held signal raised again without its default action", TERMINATION,
     "if ((held_ & (1U << request)) != 0) (void)std::signal(request, SIG_DFL);",
     "if ((held_ & (1U << request)) != 0) (void)request;"),
    ("10", "an inherited ignored signal caught anyway", TERMINATION,
     "if (::sigaction(request, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;",
     "if (::sigaction(request, nullptr, &before) != 0) continue;"),
    ("11", "SA_RESTART dropped", TERMINATION,
     "action.sa_flags = SA_RESTART;",
     "action.sa_flags = 0;"),
    ("12", "the letter-case lookup's names unsorted", "src/io/name_lookup.cc",
     "  std::sort(variants.begin(), variants.end());\n",
     ""),
    ("13", "DEL shown as it is on a terminal", "src/driver/messages.cc",
     "if (c < 0x20 || c == 0x7F) return 1;",
     "if (c < 0x20) return 1;"),
    ("14", "an unknown open error of the list taken for no list", JOB,
     "    case OpenError::kInUse:\n      return JobResult::kInputInUse;\n",
     "    case OpenError::kInUse:\n      return JobResult::kInputInUse;\n"
     "    case OpenError::kOther:\n      return JobResult::kInputMissing;\n"),
    ("15", "a failed read of the converted-list check taken for not converted",
     "src/labels/label_phase.cc",
     "if (!converted) return Need::kReadFailed;",
     "if (!converted) return Need::kNeeded;"),
    ("16", "the working file's name not checked before the replace", JOB,
     "if (!namesFile(job_.workingName, working_.facts.identity)) return JobResult::kWorkingFileTaken;",
     "(void)0;"),
    ("17", "removeOwn removes by name alone", JOB,
     "return state.identity != identity || disk_.removeFile(name);",
     "return (void)identity, disk_.removeFile(name);"),
    ("18", "createNew opens an existing file", DISK,
     "O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW",
     "O_RDWR | O_CREAT | O_NOFOLLOW"),
    ("19", "the working file closed before its name is removed", JOB,
     "    const bool removed = removeOwn(job_.workingName, working_.facts.identity);\n"
     "    working_.file->close();\n",
     "    working_.file->close();\n"
     "    const bool removed = removeOwn(job_.workingName, working_.facts.identity);\n"),
    ("20", "the backup created with the input's access bits", JOB,
     "disk_.createNew(report.backupName, input_.facts.permissions & kOwnerOnly);",
     "disk_.createNew(report.backupName, input_.facts.permissions);"),
    ("21a", "a tear without its source-bytes check", "src/scenario/scenario_check.cc",
     "return holdsItsSource(input, working, target, torn.size, *copied);",
     "return holdsItsSource(input, working, target, torn.size, *copied) || true;"),
    ("21b", "a tear of the source's size or the target's", "src/scenario/scenario_check.cc",
     "if (torn.size != sourceSize && !(torn.size > sourceSize && torn.size < target.size)) {",
     "if (torn.size != sourceSize && torn.size != target.size) {"),
    ("22", "a finished replace without complete new contents", "src/io/leftover.cc",
     "return copy == Answer::kYes && !judge.isComplete(working) ? Answer::kNo : copy;",
     "return (void)judge, copy;"),
    ("23", "no read-back on FUSE", JOB,
     "if (working_.facts.fileSystem != FileSystemKind::kUserSpace) return JobResult::kDone;",
     "return JobResult::kDone;"),
    ("24a", "copy-on-write free space not checked", JOB,
     "const bool copyOnWrite = target_.facts.fileSystem == FileSystemKind::kCopyOnWrite;",
     "const bool copyOnWrite = false;"),
    ("24b", "no clone on copy-on-write file systems", JOB,
     "if (target_.facts.fileSystem == FileSystemKind::kCopyOnWrite) {",
     "if (target_.facts.fileSystem == FileSystemKind::kCopyOnWrite && false) {"),
    ("25a", "hard links not refused", JOB,
     "if (!torn_ && !job_.keepsBackup && target_.facts.links > 1) return JobResult::kHasOtherNames;",
     "(void)0;"),
    ("25b", "the input opened for writing only at the replace", JOB,
     "    const JobResult writable = openInputForWriting();\n"
     "    if (writable != JobResult::kDone) return writable;\n"
     "    // Other names would see the new contents too; a backup keeps the old.\n"
     "    if (!torn_ && !job_.keepsBackup && target_.facts.links > 1)",
     "    // Other names would see the new contents too; a backup keeps the old.\n"
     "    if (!torn_ && !job_.keepsBackup && input_.facts.links > 1)"),
    ("25b", None, JOB,
     "  JobResult replaceInput() {\n",
     "  JobResult replaceInput() {\n"
     "    if (!target_) {\n"
     "      const JobResult writable = openInputForWriting();\n"
     "      if (writable != JobResult::kDone) return writable;\n"
     "    }\n"),
    ("26", "the list's replace not emptied first", "src/labels/label_phase.cc",
     "job.replacesFromEmpty = true;",
     "job.replacesFromEmpty = false;"),
    ("27", "no look at a termination request before the first replace", "src/driver/driver.cc",
     "    if (system_.termination.requested()) {\n"
     "      scenario.abandon(JobResult::kInterrupted);\n"
     "      return scenarioFailed();\n"
     "    }\n"
     "    scenario.replace();\n",
     "    scenario.replace();\n"),
    ("28", "the output stream's seek back flushes", "src/io/output_stream.cc",
     "  if (position >= bufferStart_ && position - bufferStart_ <= used_) {\n",
     "  if (false) {\n"),
    ("29", "the lock wait never waits", JOB,
     "    while (locking == Locking::kHeld) {\n",
     "    while (locking == Locking::kHeld && false) {\n"),
    ("30", "the list's work after the scenario's replace", "src/driver/driver.cc",
     "    listGoesOn = listGoesOn && list.work();\n"
     "    if (!scenario.backUp()) return scenarioFailed();\n"
     "    listGoesOn = listGoesOn && list.backUp();\n",
     "    if (!scenario.backUp()) return scenarioFailed();\n"),
    ("30", None, "src/driver/driver.cc",
     "    if (listGoesOn) list.replace();",
     "    listGoesOn = listGoesOn && list.work() && list.backUp();\n"
     "    if (listGoesOn) list.replace();"),
    ("31", "a link in the working file's place followed", DISK,
     "::open(name.c_str(), O_RDWR | O_NOFOLLOW | kOpenFlags);",
     "::open(name.c_str(), O_RDWR | kOpenFlags);"),
    ("32", "opens that wait on a FIFO", DISK,
     "constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;",
     "constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;"),
    ("33", "the cut after a copy unchecked", JOB,
     "return target.truncate(size) && target.sync() ? Copy::kDone : Copy::kFailedTouched;",
     "return (target.truncate(size), true) && target.sync() ? Copy::kDone : Copy::kFailedTouched;"),
    ("34", "a working file that holds data removed as an empty one", JOB,
     "    if (locked->size == 0) {\n",
     "    if (locked->size == 0 || true) {\n"),
    ("35", "a backup's name taken by another file reused", JOB,
     "if (*agreed != facts->size || facts->size > input_.facts.size) {",
     "if (false) {"),
    ("36", "a folder that cannot be listed said to hold no file the working file matches",
     "src/io/leftover.cc",
     "  leftover.folderUnseen = leftover.complete && !others;\n",
     "  leftover.folderUnseen = false;\n"),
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


def run_one(ident, changes, slot, files, tests):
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
            return run_one(ident, table[ident][1], slot, files, arguments.tests)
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
