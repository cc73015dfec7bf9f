#!/usr/bin/env bash
# Runs first_catalogue_bench of each build directory given over the same
# photos on a loop-mounted ext4 image and on a FAT image mounted through
# fusefat (each skipped, with the reason, when it cannot be made), and
# prints each build's figures under the file system's name. Needs root.
#   first_catalogue_figures.sh BUILD_DIR...
# LARKSPIN_CATALOGUE_BENCH_COUNT sets the photos on ext4 (default 2000);
# LARKSPIN_FAT_BENCH_COUNT those on FAT (default 300: every byte written
# through fusefat is slow).
set -euo pipefail
work="$(mktemp -d /var/tmp/larkspin-fs-bench.XXXXXX)"
cleanup() {
    mountpoint -q "$work/ext4" && umount "$work/ext4"
    mountpoint -q "$work/fat" && fusermount -u "$work/fat"
    rm -rf "$work"
}
trap cleanup EXIT
run() { # name folder count
    for build in "${builds[@]}"; do
        echo "== $1 $build"
        LARKSPIN_CATALOGUE_BENCH_DIR="$2" LARKSPIN_CATALOGUE_BENCH_COUNT="$3" "$build/first_catalogue_bench" 2>/dev/null \
            | grep -v '^qt\.'
    done
}
builds=("$@")
mkdir -p "$work/ext4" "$work/fat"

count="${LARKSPIN_CATALOGUE_BENCH_COUNT:-2000}"
if truncate -s "$((count * 6 + 512))M" "$work/ext4.img" && mkfs.ext4 -q "$work/ext4.img" \
    && mount -o loop "$work/ext4.img" "$work/ext4"; then
    run ext4-loop "$work/ext4/photos" "$count"
    umount "$work/ext4"
else
    echo "== ext4-loop skipped: the image could not be made or mounted"
fi
rm -f "$work/ext4.img"

fat="${LARKSPIN_FAT_BENCH_COUNT:-300}"
if ! command -v fusefat >/dev/null; then
    echo "== fat skipped: no fusefat"
elif truncate -s "$((fat * 6 + 512))M" "$work/fat.img" && mkfs.vfat -F 32 "$work/fat.img" >/dev/null \
    && fusefat -o rw+ "$work/fat.img" "$work/fat"; then
    run fat-fuse "$work/fat/photos" "$fat"
    fusermount -u "$work/fat"
else
    echo "== fat skipped: the image could not be made or mounted through fusefat"
fi
