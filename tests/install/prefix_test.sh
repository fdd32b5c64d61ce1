#!/bin/sh
# `cmake --install` into a temporary prefix: the files land under it and
# nowhere else, and the installed program runs from there on the installed
# sample pictures.
#   prefix_test.sh BUILD_FOLDER PTY_RUNNER
set -eu
. "$(dirname "$0")/lib.sh"
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$CMAKE" --install "$build" --prefix "$prefix" >"$work/install.log" ||
    fail "cmake --install failed: $(cat "$work/install.log")"
sed -n 's/^-- \(Installing\|Up-to-date\): //p' "$work/install.log" | LC_ALL=C sort >"$work/written"
[ -s "$work/written" ] || fail "cmake --install reported no files"
grep -v "^$prefix/" "$work/written" && fail "cmake --install wrote outside the prefix"

expected_files "$build" >"$work/expected"
(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/found"
same_lists "the installed file list" "$work/expected" "$work/found"

check_usage "$prefix/bin/kelvane" "$work"
check_rotation "$prefix/bin/kelvane" "$prefix/share/kelvane/drive_c" "$2" "$work"
echo "installed under a prefix and ran from there"
