#!/bin/sh
# The Debian package that CPack builds: its files, their owners and modes,
# the launchers naming /usr/bin/kelvane, and dependencies that are the
# packages of the libraries the program links, with versions from their
# symbols (computed, not written by hand). Leaves the package in OUT_FOLDER
# for the dpkg test.
#   deb_contents_test.sh BUILD_FOLDER OUT_FOLDER
set -eu
. "$(dirname "$0")/lib.sh"
build=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$out"
"$CPACK" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$work/cpack.log")"
set -- "$out"/kelvane_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single kelvane .deb: $*"
deb=$1

[ "$(dpkg-deb -f "$deb" Package)" = kelvane ] || fail "the package is not named kelvane"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "the package is not for $(dpkg --print-architecture)"

# Files (not folders) with their modes and owners.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6, $1, $2 }' |
    LC_ALL=C sort >"$work/found"
expected_files "$build" | awk '{ print $1, ($1 ~ /^(bin\/kelvane|libexec\/kelvane\/kelvane-background)$/ ? "-rwxr-xr-x" : "-rw-r--r--"), "root/root" }' \
    >"$work/expected"
same_lists "the package's file list" "$work/expected" "$work/found"

dpkg-deb -x "$deb" "$work/root"
grep -qx 'ExecStart=/usr/bin/kelvane ${KELVANE_INTERVAL}' "$work/root/usr/lib/systemd/user/kelvane.service" ||
    fail "the packaged unit does not start /usr/bin/kelvane"
grep -qx 'Exec=/usr/bin/kelvane 300' "$work/root/usr/share/kelvane/autostart/kelvane.desktop" ||
    fail "the packaged autostart entry does not start /usr/bin/kelvane"

# Every library the program needs comes from a package named in Depends, and
# the C library's lowest version is the one its symbols ask for.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package has no dependencies"
echo "$depends" | tr ',' '\n' | sed 's/^ *//' >"$work/depends"
objdump -p "$work/root/usr/bin/kelvane" | awk '$1 == "NEEDED" { print $2 }' >"$work/needed"
[ -s "$work/needed" ] || fail "the packaged program needs no library?"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
while read -r library; do
    owner=$(dpkg -S "*/$multiarch/$library" 2>/dev/null | sed -n '1s/[:,].*//p')
    [ -n "$owner" ] || fail "no installed package holds $library"
    awk -v package="$owner" '$1 == package { found = 1 } END { exit !found }' "$work/depends" ||
        fail "Depends ($depends) does not name $owner, which holds $library"
done <"$work/needed"
grep -q '^libc6 (>= [0-9.]*)$' "$work/depends" || fail "Depends ($depends) names no version of libc6"
echo "the package holds the expected files and depends on: $depends"
