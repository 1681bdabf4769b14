"""What the fault runs and the file system test both do with the files of a
folder: read and write them whole, and take a snapshot of the folder."""
import os
import stat


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data, mode=None):
    """Writes `data` to `path` and syncs it; gives it `mode` if one is given."""
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    if mode is not None:
        os.chmod(path, mode)


def snapshot(folder, unreadable=False):
    """Every name of `folder`: bytes for a file, "-> target" for a link,
    "<dir>" for a folder and "<fifo>" for a FIFO, which is never opened.
    With `unreadable`, a file that cannot be read is "<unreadable: why>"
    (a file system left broken by a crash may refuse its blocks)."""
    files = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        mode = os.lstat(path).st_mode
        if stat.S_ISLNK(mode):
            files[name] = "-> " + os.readlink(path)
        elif stat.S_ISDIR(mode):
            files[name] = "<dir>"
        elif stat.S_ISFIFO(mode):
            files[name] = "<fifo>"
        elif unreadable:
            try:
                files[name] = read(path)
            except OSError as error:
                files[name] = "<unreadable: %s>" % error.strerror
        else:
            files[name] = read(path)
    return files
