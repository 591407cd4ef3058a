#!/usr/bin/env bash
# Whole-process conversion of a dense 1 MiB image (Intel HEX, S-record, TI-TXT) to binary:
# gangflash-cli convert beside srec_cat and objcopy, in one run on the same files.
# Usage: bench/convert.sh [BUILD_DIR] [RUNS]
# The files live in a temporary folder (TMPDIR): gangflash-cli syncs what it writes and the
# others do not, so on a disk its times include the flush; TMPDIR=/dev/shm leaves it out.
set -euo pipefail
build=${1:-build/normal}
runs=${2:-20}
cli="$build/src/cli/gangflash-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 1048576 /dev/urandom > "$work/image.bin"
srec_cat "$work/image.bin" -binary -o "$work/image.hex" -intel
srec_cat "$work/image.bin" -binary -o "$work/image.s19" -motorola --address-length=4
srec_cat "$work/image.bin" -binary -o "$work/image.txt" -ti-txt

# Average wall-clock microseconds of a command over $runs runs. A run that fails stops the
# benchmark: a failure is quick and would pass for speed.
us() {
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do
        if ! "$@" > /dev/null 2> "$work/err"; then
            echo "failed: $*" >&2
            cat "$work/err" >&2
            return 1
        fi
    done
    end=$(date +%s%N)
    echo $(((end - start) / runs / 1000))
}

# How many times faster than ours another tool's time is, or - without one.
ratio() {
    if [ "$1" = - ]; then echo -; else printf '%.1fx' "$(echo "$1 / $2" | bc -l)"; fi
}

shown() {
    if [ "$1" = - ]; then echo -; else echo "${1}us"; fi
}

printf '%-8s %10s %10s %10s %12s %12s\n' format gangflash srec_cat objcopy "vs srec_cat" \
    "vs objcopy"
for fmt in hex s19 txt; do
    case $fmt in
        hex) srec=-intel; bfd=ihex ;;
        s19) srec=-motorola; bfd=srec ;;
        txt) srec=-ti-txt; bfd= ;;
    esac
    # The image is larger than the chip: what lies outside is left out, not an error.
    ours=$(us "$cli" convert "$work/image.$fmt" "$work/out.bin" --chip MSP430F5359 --allow-outside)
    theirs=$(us srec_cat "$work/image.$fmt" "$srec" -o "$work/ref.bin" -binary)
    if [ -n "$bfd" ] && command -v objcopy > /dev/null; then
        obj=$(us objcopy -I "$bfd" -O binary "$work/image.$fmt" "$work/obj.bin")
    else
        obj=-
    fi
    printf '%-8s %10s %10s %10s %12s %12s\n' "$fmt" "$(shown "$ours")" "$(shown "$theirs")" \
        "$(shown "$obj")" "$(ratio "$theirs" "$ours")" "$(ratio "$obj" "$ours")"
done
