# A host in Python, as others write them: it loads the checking library through ctypes, checks once,
# and forks; the child reads its standard input, a pipe holding "input", and prints what it read
# ("child read=") and whether it holds exactly the descriptors its parent had before the check
# ("child fds="); before it forks, what a wait for any child returns ("waitpid=", "none" where it
# has no child to wait for).
#   python3 guest_host.py LIBRARY REPORT OUT
import ctypes
import os
import sys


def utf16(text):
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


def descriptors():
    return sorted((fd, os.readlink("/proc/self/fd/" + fd)) for fd in os.listdir("/proc/self/fd")
                  if os.path.exists("/proc/self/fd/" + fd))


library = ctypes.CDLL(sys.argv[1])
library.CheckFile.restype = ctypes.c_int32
read_end, write_end = os.pipe()
os.write(write_end, b"input")
os.close(write_end)
os.dup2(read_end, 0)
os.close(read_end)
before = descriptors()
print("check=%d" % library.CheckFile(utf16(sys.argv[2]), utf16(sys.argv[3]), utf16("XML"), 0), flush=True)
try:
    print("waitpid=%r" % (os.waitpid(-1, os.WNOHANG),), flush=True)
except ChildProcessError:
    print("waitpid=none", flush=True)
child = os.fork()
if child == 0:
    after = descriptors()
    try:
        got = os.read(0, 16).decode()
    except OSError as e:
        got = e.strerror
    print("child read=" + got)
    print("child fds=" + ("same" if before == after else repr(after)), flush=True)
    os._exit(0)
os.waitpid(child, 0)
