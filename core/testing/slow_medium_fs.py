#!/usr/bin/python3
# A slow medium for the tests, as a real file system: serves one file (it
# reads the backing file on each request) in a FUSE mount, as a USB stick or
# a network share does. Used through core/testing/slow_medium_mount.h.
#
#   slow_medium_fs.py BACKING MOUNT_FOLDER --rate BYTES_PER_SECOND
#
# MOUNT_FOLDER then holds the backing file under its own name, read-only.
# Every read takes the time that many bytes a second need (one medium for
# all readers, a read after another) and brings at most half a second's
# worth: a slow medium keeps delivering, a little at a time. The kernel's
# page cache is bypassed (direct_io) so each read of the file comes here,
# and each is written to standard error ("read OFFSET SIZE"). Runs in the
# foreground until killed; prints "mounted" once serving.
import errno
import os
import stat
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


class SlowMedium(Operations):
    def __init__(self, backing, rate):
        self.backing = backing
        self.name = "/" + os.path.basename(backing)
        self.rate = rate
        self.pace = threading.Lock()
        self.next_free = time.monotonic()

    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path != self.name:
            raise FuseOSError(errno.ENOENT)
        info = os.stat(self.backing)
        return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=info.st_size,
                    st_mtime=info.st_mtime, st_atime=info.st_atime, st_ctime=info.st_ctime,
                    st_blocks=info.st_blocks)

    def readdir(self, path, fh):
        return [".", "..", self.name[1:]]

    def open(self, path, flags):
        if path != self.name:
            raise FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        sys.stderr.write("read %d %d\n" % (offset, size))
        sys.stderr.flush()
        size = min(size, max(512, int(self.rate / 2)))
        with open(self.backing, "rb") as f:
            f.seek(offset)
            data = f.read(size)
        if data:
            # One medium: reads queue behind each other.
            with self.pace:
                start = max(self.next_free, time.monotonic())
                self.next_free = start + len(data) / self.rate
                ready = self.next_free
            delay = ready - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        return data


def main():
    args = sys.argv[1:]
    if len(args) != 4 or args[2] != "--rate" or float(args[3]) <= 0:
        sys.stderr.write("usage: slow_medium_fs.py BACKING MOUNT_FOLDER --rate BYTES_PER_SECOND\n")
        return 2
    backing, mount, rate = args[0], args[1], float(args[3])
    medium = SlowMedium(os.path.abspath(backing), rate)

    # "mounted" once the mount answers (FUSE() does not return while it runs).
    def tell():
        for _ in range(200):
            if os.path.ismount(mount):
                print("mounted", flush=True)
                return
            time.sleep(0.05)

    threading.Thread(target=tell, daemon=True).start()
    FUSE(medium, mount, foreground=True, ro=True, direct_io=True, allow_other=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
