#!/bin/sh
# Fails when a program needs libpq to start: only a station given a server may load it.
# Usage: without_libpq.sh PROGRAM...   Exit 77 (skipped) without ldd.
command -v ldd > /dev/null || exit 77
for program in "$@"; do
    # ldd's own failure must not pass for a program without libpq.
    needed=$(ldd "$program") || exit 1
    case $needed in
    *libpq*)
        echo "$program needs libpq to start:"
        echo "$needed" | grep libpq
        exit 1
        ;;
    esac
done
