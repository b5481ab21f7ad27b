#!/usr/bin/env bash
# The web build's figures in headless Chromium: download size (gzip), time
# from navigation to the first frame, frames per second of
# bench/scripts/frame.qrv and bench/scripts/loop.qrv against the native
# runtime. Needs scripts/web-build.sh's build-web and a native build.
# Usage: bench/web_bench.sh [web build dir] [native build dir]
# QRV_BENCH_CPU=N runs the browser and the native runtime on CPU N alone
# (taskset), so the loop's two sides share one core; QRV_BENCH_TURNS sets
# how many turns of the loop each side runs (5).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
web=$(cd "${1:-$root/build-web}/bin" && pwd)
native=$(cd "${2:-$root/build}/bin" && pwd)
(cd "$root/tests/web" && npm ci --no-audit --no-fund --silent)
pin=()
if [[ -n "${QRV_BENCH_CPU:-}" ]]; then
    pin=(taskset -c "$QRV_BENCH_CPU")
fi
"${pin[@]}" node "$root/tests/web/bench.mjs" "$web" "$native"
