"""What the scripted tests that mount file systems share (the file system,
share and crash tests): a suite of cases printed a line each, the undoing
of what a case set up, and the commands around mounts and loop devices."""
import os
import subprocess
import sys
import time
import traceback

# What a case tells beside its result, printed under its line.
NOTES = []


def note(text):
    NOTES.append(text)


class Unprepared(Exception):
    """What a case needs could not be arranged: the case fails with this,
    for the test, not the tool, is at fault."""


class Cleanup:
    """What must be undone whatever happens (mounts, loop devices, servers,
    file attributes), undone in reverse order."""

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


class Suite:
    """The cases: a line each, what was found under a failed one, the notes
    under it, and the counts for the summary."""

    def __init__(self, require_all):
        self.require_all = require_all
        self.cases = self.failed = self.skipped = 0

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
        self.judged(name, problems)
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

    def judged(self, name, problems):
        """Called once a case is judged, before its line is printed."""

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


def must(command, **options):
    """Runs `command`; its standard output, or Unprepared with what it said."""
    done = subprocess.run(command, capture_output=True, text=True, check=False, **options)
    if done.returncode != 0:
        raise Unprepared("%s failed: %s" % (" ".join(command),
                                            (done.stderr or done.stdout).strip()))
    return done.stdout


def command_ok(command):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          check=False).returncode == 0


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
    """Unmounts `path`, waiting up to ten seconds for it to be idle; a mount
    still busy then is unmounted lazily, and that is an error."""
    for _ in range(40):
        if not is_mounted(path) or command_ok(["umount", path]):
            return
        time.sleep(0.25)
    must(["umount", "--lazy", path])
    raise RuntimeError("%s was busy; unmounted lazily" % path)


def detach(loop):
    for _ in range(40):
        if command_ok(["losetup", "--detach", loop]):
            return
        time.sleep(0.25)
    raise RuntimeError("could not detach " + loop)
