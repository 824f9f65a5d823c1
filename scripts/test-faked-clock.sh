#!/bin/sh
# Runs the whole built suite again with the clock set ahead to 2040-01-01 (libfaketime), so that
# no test depends on today's date or on a key's lifetime.
#   test-faked-clock.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build}
preload=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -f "$preload" ] || { echo "test-faked-clock: $preload not found (install libfaketime)" >&2; exit 1; }

# libfaketime 0.9.10 (Debian 12) opens a POSIX semaphore and shared memory in every process,
# named in FAKETIME_SHARED; without it each process makes its own, mode 0600, which the mail
# delivery agents cannot open once they have become the delivering user, and they exit. One pair
# that every user may open serves them all.
shared=mailunseal-faketime-$$
trap 'rm -f "/dev/shm/sem.$shared" "/dev/shm/$shared"' EXIT
python3 - "$shared" <<'PY'
import ctypes, os, sys
name = sys.argv[1]
libc = ctypes.CDLL(None, use_errno=True)
libc.sem_open.restype = ctypes.c_void_p
libc.sem_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
os.umask(0)
if libc.sem_open(("/" + name).encode(), os.O_CREAT | os.O_EXCL, 0o666, 1) in (None, 2**64 - 1):
    sys.exit("test-faked-clock: sem_open: " + os.strerror(ctypes.get_errno()))
fd = os.open("/dev/shm/" + name, os.O_CREAT | os.O_EXCL | os.O_RDWR, 0o666)
os.ftruncate(fd, 4096)
PY
export FAKETIME_SHARED="/$shared /$shared"

# An offset rather than a fixed instant: every process sees the same clock, running on from
# 2040-01-01 as the real one runs, so file times and timeouts between processes stay consistent.
offset=$(($(date -u -d 2040-01-01 +%s) - $(date -u +%s)))
export LD_PRELOAD=$preload FAKETIME="+$offset"
echo "test-faked-clock: the clock reads $(date -u '+%Y-%m-%d %H:%M')"

# Left out, for their tool and not for a date: man-db runs its formatting pipeline through a
# helper that exits 127 with libfaketime preloaded (the manpage_lint tests); and the tests that
# start a program with standard input or output closed, because libfaketime's shared memory descriptor,
# opened in every process at start-up, takes that closed descriptor's number (the wrapper's test
# leaves out only its closed-stdin case).
excluded='^(manpage_lint.*'
excluded="$excluded|Assembly\\.NothingWrittenWhenProducingFails|CliProcess\\.UnwritableStdoutIsReported)$"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" -E "$excluded"
