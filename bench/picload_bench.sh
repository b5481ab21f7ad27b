#!/usr/bin/env bash
# picload of a 2048 x 1536 JPEG against djpeg on the same file, both as whole
# processes (qrvrun's start-up included), side by side in one run:
#   full colour: picload into the default full-colour screen vs djpeg -bmp
#   palette:     picload into a palette screen vs djpeg -colors 220 -onepass -dither fs
# The JPEG is made with cjpeg from a generated picture. Usage:
# bench/picload_bench.sh [build dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}/bin" && pwd)
for tool in cjpeg djpeg python3; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A picture with smooth areas, edges and fine detail, as a photo has.
python3 - <<'PY'
import math
w, h = 2048, 1536
rows = bytearray()
for y in range(h):
    for x in range(w):
        r = (x * 255 // w + int(40 * math.sin(y / 37.0))) & 255
        g = (y * 255 // h + ((x // 64 + y // 64) % 2) * 60) & 255
        b = ((x * y) >> 9) & 255
        rows += bytes((r, g, b))
with open("pic.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    f.write(rows)
PY
cjpeg -quality 90 -outfile pic.jpg pic.ppm

printf 'a = 0\n' > empty.qrv
printf 'picload "pic.jpg"\n' > full.qrv
printf 'screen 0, 640, 480, 1\npicload "pic.jpg"\n' > palette.qrv
for s in empty full palette; do "$bin/qrvc" "$s.qrv" -o "$s.ax"; done
export QRV_PLATFORM=headless

# Each pair runs interleaved (qrvrun, djpeg, qrvrun, ...) so a busy machine
# slows both alike: the fastest wall time and the median processor time
# (user + system) of each, and their ratios.
python3 - "$bin/qrvrun" <<'PY'
import os, resource, statistics, subprocess, sys, time
qrvrun = sys.argv[1]
RUNS = 21

def measure(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu

def pair(a, b):
    for cmd in (a, b):
        measure(cmd) # warm the caches
    ta, tb = [], []
    for _ in range(RUNS):
        ta.append(measure(a))
        tb.append(measure(b))
    best = lambda t: min(w for w, _ in t) * 1000
    cpu = lambda t: statistics.median(c for _, c in t) * 1000
    return best(ta), best(tb), cpu(ta), cpu(tb)

empty = pair([qrvrun, "empty.ax"], ["djpeg", "-version"])
print("start-up: qrvrun empty script %.1f ms wall, %.1f ms processor" % (empty[0], empty[2]))
print("%-12s %10s %10s %7s   %10s %10s %7s" % ("case", "qrvrun ms", "djpeg ms", "ratio", "qrv cpu", "djpeg cpu", "ratio"))
for name, script, djpeg in (
    ("full-colour", "full.ax", ["-bmp"]),
    ("palette", "palette.ax", ["-colors", "220", "-onepass", "-dither", "fs"]),
):
    q, d, qc, dc = pair([qrvrun, script], ["djpeg"] + djpeg + ["-outfile", "/dev/null", "pic.jpg"])
    print("%-12s %10.1f %10.1f %7.2f   %10.1f %10.1f %7.2f" % (name, q, d, q / d, qc, dc, qc / dc))
PY
