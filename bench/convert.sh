#!/usr/bin/env bash
# Whole-process conversion of a dense 1 MiB image (Intel HEX, S-record, TI-TXT) to binary:
# gangflash-cli convert beside srec_cat and objcopy, in one run on the same files.
# Usage: bench/convert.sh [BUILD_DIR] [RUNS]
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

# Average wall-clock milliseconds of a command over $runs runs.
ms() {
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$@" > /dev/null 2>&1; done
    end=$(date +%s%N)
    echo $(((end - start) / runs / 1000))
}

printf '%-8s %10s %10s %10s %8s\n' format "gangflash" "srec_cat" "objcopy" "speed-up"
for fmt in hex s19 txt; do
    case $fmt in
        hex) srec=-intel; bfd=ihex ;;
        s19) srec=-motorola; bfd=srec ;;
        txt) srec=-ti-txt; bfd= ;;
    esac
    ours=$(ms "$cli" convert "$work/image.$fmt" "$work/out.bin" --chip MSP430F5359)
    theirs=$(ms srec_cat "$work/image.$fmt" "$srec" -o "$work/ref.bin" -binary)
    if [ -n "$bfd" ] && command -v objcopy > /dev/null; then
        obj=$(ms objcopy -I "$bfd" -O binary "$work/image.$fmt" "$work/obj.bin")
    else
        obj=-
    fi
    printf '%-8s %8sus %8sus %8sus %7.1fx\n' "$fmt" "$ours" "$theirs" "$obj" \
        "$(echo "$theirs / $ours" | bc -l)"
done
