#!/usr/bin/env python3
"""Runs a Windows program of the cross build under wine: the emulator of the
Windows build, so every test and every test listing goes through it.

    run_under_wine.py WINE PROGRAM [ARGUMENT...]

Its output is passed through as it comes, standard output and standard error
each to its own. Now and then wine fails to start a program: the run then
exits non-zero without a byte of output, or with nothing but wine's own
complaint that its server dropped the connection ("wine client error:...").
Only such a run is started once more, and the retry is said on standard
error. A run in which the program printed anything counts as it is, whatever
its exit status.
"""
import os
import re
import shlex
import subprocess
import sys
import threading


# What wine itself prints when a program could not be started because the
# connection to wineserver broke; nothing of the program's own.
WINE_START_FAILURE = re.compile(rb"(wine client error:[^\n]*)?\n?")


def pump(source, target, kept):
    """Copies `source` to the file descriptor `target` until end of file,
    keeping its first bytes in the bytearray `kept` (a little more than 4
    KiB at most: enough to tell wine's complaint from anything else)."""
    while True:
        chunk = os.read(source.fileno(), 65536)
        if not chunk:
            break
        if len(kept) <= 4096:
            kept += chunk[:4097 - len(kept)]
        os.write(target, chunk)
    source.close()


def run(command):
    """Runs `command`; returns its exit status and whether it failed to
    start."""
    out, err = bytearray(), bytearray()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    pumps = [threading.Thread(target=pump, args=(stream, fd, kept))
             for stream, fd, kept in ((process.stdout, 1, out), (process.stderr, 2, err))]
    for thread in pumps:
        thread.start()
    status = process.wait()
    for thread in pumps:
        thread.join()
    not_started = (status != 0 and not out and len(err) <= 4096 and
                   all(WINE_START_FAILURE.fullmatch(line)
                       for line in bytes(err).splitlines(keepends=True)))
    return status, not_started


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    command = sys.argv[1:]
    status, not_started = run(command)
    if not_started:
        sys.stderr.write("retrying after wine start-up failure: %s\n" %
                         shlex.join(command))
        sys.stderr.flush()
        status, _ = run(command)
    # A run ended by a signal exits as a shell would report it.
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
