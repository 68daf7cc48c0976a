#!/usr/bin/env bash
# Runs the given tests of a test program in a mount namespace of their own, on an empty /dev/shm
# and /tmp, and fails when they leave anything in either: segments or their folders, sockets or
# class files in the run folder, temporary folders. Skips (77) where no private mounts can be made.
# Usage: PalLeftoversCheck.sh <test program> <gtest filter>
set -u
program="$(realpath "$1")"
filter="$2"
# The check puts empty file systems over /dev/shm and /tmp. A build inside one of them is bound
# back at its place on the new one, and its folder is left out of the listing.
build_top=""
case "$program" in
  /tmp/* | /dev/shm/*)
    rest="${program#/*/}"
    [ "${program#/tmp/}" != "$program" ] && base=/tmp || base=/dev/shm
    build_top="$base/${rest%%/*}"
    ;;
esac
if [ -z "${TVQ_LEFTOVERS_PRIVATE:-}" ]; then
  if ! command -v unshare >/dev/null || ! unshare --mount --propagation private true 2>/dev/null; then
    echo "private mounts cannot be made here (they need root); not checked"
    exit 77
  fi
  exec env TVQ_LEFTOVERS_PRIVATE=1 unshare --mount --propagation private bash "$0" "$@"
fi
keep=""
if [ -n "$build_top" ]; then
  keep="$(mktemp -d /var/tmp/tvq-leftovers-keep.XXXXXX)" && mount --bind "$build_top" "$keep" || {
    echo "the build folder $build_top could not be kept; not checked"
    exit 77
  }
fi
if ! mount -t tmpfs -o mode=1777 tvq-leftovers /dev/shm || ! mount -t tmpfs -o mode=1777 tvq-leftovers /tmp; then
  echo "private /dev/shm and /tmp could not be mounted; not checked"
  exit 77
fi
if [ -n "$build_top" ]; then
  mkdir -p "$build_top" && mount --bind "$keep" "$build_top" && umount "$keep" && rmdir "$keep" || {
    echo "the build folder $build_top could not be bound back; not checked"
    exit 77
  }
fi
# The run root of the tests that use none of their own; its run folder may stay, not what is in it.
export TVQ_SYSROOT=/tmp/tvq-leftovers-root
mkdir -p "$TVQ_SYSROOT"
listing() {
  find /dev/shm /tmp -mindepth 1 -not -path "$TVQ_SYSROOT/*" -not -path "${build_top:-/nonexistent}" \
    -not -path "${build_top:-/nonexistent}/*" | sort
  find "$TVQ_SYSROOT/run" -mindepth 1 -not -type d 2>/dev/null | sort
}
before="$(listing)"
"$program" --gtest_filter="$filter" --gtest_brief=1 || exit 1
after="$(listing)"
if [ "$before" != "$after" ]; then
  echo "left behind by the tests:"
  diff <(printf '%s\n' "$before") <(printf '%s\n' "$after")
  exit 1
fi
echo "nothing left behind in /dev/shm, /tmp or the run folder"
