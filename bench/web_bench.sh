#!/usr/bin/env bash
# The web build's figures in headless Chromium: download size (gzip), time
# from navigation to the first frame, frames per second of
# bench/scripts/frame.qrv and bench/scripts/loop.qrv against the native
# runtime. Needs scripts/web-build.sh's build-web and a native build.
# Usage: bench/web_bench.sh [web build dir] [native build dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
web=$(cd "${1:-$root/build-web}/bin" && pwd)
native=$(cd "${2:-$root/build}/bin" && pwd)
(cd "$root/tests/web" && npm ci --no-audit --no-fund --silent)
node "$root/tests/web/bench.mjs" "$web" "$native"
