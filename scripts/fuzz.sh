#!/usr/bin/env bash
# Runs fuzz targets of the sanitizer build for a while each.
#
#   scripts/fuzz.sh [seconds] [target...]     (default: 60 s, every target)
#
# Each target starts from the test data of its kind (seeds) plus what earlier
# runs kept in build-asan/corpus/<target>. Inputs that crash, leak or time
# out are saved as build-asan/fuzz-artifacts/<target>-*; the script then
# fails. Targets run side by side, one per core (QRV_FUZZ_JOBS changes
# that). Set QRV_ASAN_BUILD to use another sanitizer build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QRV_ASAN_BUILD:-$root/build-asan}
seconds=${1:-60}
shift || true
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz.sh: seconds must be a number, not '$seconds'" >&2; exit 2; }

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in "$build"/bin/*_fuzz; do
        targets+=("$(basename "$f")")
    done
fi
[ -e "$build/bin/${targets[0]}" ] || { echo "fuzz.sh: no fuzz targets in $build/bin (build the sanitizer tree with clang)" >&2; exit 1; }

export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Copies the files under $1 whose names match one of the patterns (-iname) into $2.
gather() {
    local from=$1 to=$2
    shift 2
    [ -d "$from" ] || { echo "fuzz.sh: seed folder $from is missing" >&2; return 1; }
    local expr=()
    for p in "$@"; do
        [ ${#expr[@]} -eq 0 ] || expr+=(-o)
        expr+=(-iname "$p")
    done
    find "$from" -type f \( "${expr[@]}" \) -exec cp {} "$to"/ \;
}

# Fills $2 with the seeds of target $1.
seed() {
    local name=$1 dir=$2
    case "$name" in
    bmp_fuzz) gather "$root/tests/data/bmpsuite" "$dir" '*.bmp' ;;
    jpeg_fuzz) gather "$root/tests/data/jpeg" "$dir" '*.jpg' '*.jpeg' ;;
    mag_fuzz) gather "$root/tests/fixtures/mag" "$dir" '*.mag' ;;
    midi_fuzz) gather "$root/tests/fixtures/midi" "$dir" '*.mid' ;;
    soundfont_fuzz) gather "$root/tests/fixtures/midi" "$dir" '*.sf2' ;;
    loader_fuzz) gather "$build/bin/examples" "$dir" '*.ax' ;;
    archive_fuzz)
        # Archives of the examples and pictures, as the packer writes them.
        local files=("$build"/bin/examples/*.ax)
        [ -e "${files[0]}" ] || { echo "fuzz.sh: no compiled examples in $build/bin/examples" >&2; return 1; }
        "$build/bin/qrvpack" create "$dir/examples.dpm" "${files[@]}" >/dev/null
        "$build/bin/qrvpack" create "$dir/mag.dpm" "$root"/tests/fixtures/mag/*.mag >/dev/null
        "$build/bin/qrvpack" create "$dir/one.dpm" "${files[0]}" >/dev/null
        ;;
    # Scripts: text with lines for the line rules, and plain bytes that the
    # program generator reads as its choices.
    textlines_fuzz | program_fuzz) gather "$root/examples" "$dir" '*.qrv' ;;
    *)
        echo "fuzz.sh: no seeds known for $name" >&2
        return 1
        ;;
    esac
    [ -n "$(ls -A "$dir")" ] || { echo "fuzz.sh: no seeds found for $name" >&2; return 1; }
}

# Runs one target; its exit status says whether it found anything.
run() {
    local name=$1
    (cd "$build" && "$build/bin/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" "corpus/$name" "seeds/$name" \
        >"$build/fuzz-logs/$name.log" 2>&1)
}

mkdir -p "$build/corpus" "$build/fuzz-artifacts" "$build/fuzz-logs"
for name in "${targets[@]}"; do
    [ -x "$build/bin/$name" ] || { echo "fuzz.sh: no target $name in $build/bin" >&2; exit 1; }
    seeds="$build/seeds/$name"
    rm -rf "$seeds"
    mkdir -p "$seeds" "$build/corpus/$name"
    seed "$name" "$seeds"
done

# As many targets at once as there are cores (each is one process); relative
# corpus paths, as a developer would type them.
parallel=${QRV_FUZZ_JOBS:-$(nproc)}
declare -A pids
running=0
for name in "${targets[@]}"; do
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    echo "-- $name (${seconds}s, $(ls "$build/seeds/$name" | wc -l) seeds)"
    run "$name" &
    pids[$name]=$!
    running=$((running + 1))
done

failed=()
for name in "${targets[@]}"; do
    log="$build/fuzz-logs/$name.log"
    if wait "${pids[$name]}"; then
        echo "$name: $(grep -a -E '^#[0-9]+.*DONE' "$log" | tail -n 1)"
    else
        grep -a -E 'ERROR|SUMMARY|Test unit written' "$log" | tail -n 5 || true
        echo "fuzz.sh: $name FAILED (log: $log)"
        failed+=("$name")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz.sh: failing targets: ${failed[*]}" >&2
    exit 1
fi
