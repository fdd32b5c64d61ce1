#!/bin/sh
# The Debian package on this machine: `dpkg -i` installs a kelvane that
# works, and `dpkg -r` removes every file it installed. Needs root; skipped
# (status 77) without it, or when a kelvane package is installed already
# (it is not ours to remove). Whatever fails, the package is purged again.
#   dpkg_test.sh PACKAGE_FOLDER PTY_RUNNER
set -eu
. "$(dirname "$0")/lib.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "not root: dpkg -i is not tried"
    exit 77
fi
set -- "$1"/kelvane_*.deb "$2"
[ -f "$1" ] || fail "no package in $(dirname "$1") (the package contents test makes it)"
deb=$1
pty_run=$2

# One run at a time on this machine, whichever build folder it comes from:
# a lock on dpkg's own folder (dpkg locks files in it, not the folder).
exec 9</var/lib/dpkg
flock -w 300 9 || fail "another dpkg test held the lock for five minutes"

installed() {
    dpkg-query -W -f='${db:Status-Status}' kelvane 2>/dev/null | grep -qv '^not-installed$'
}
if installed; then
    echo "a kelvane package is installed here already; remove it to run this test"
    exit 77
fi

work=$(mktemp -d)
cleanup() {
    tries=0
    while installed && ! dpkg --purge kelvane >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -lt 60 ] || { echo "could not purge kelvane" >&2; break; }
        sleep 2
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# Another dpkg or apt run may hold dpkg's lock for a while.
dpkg_retrying() {
    tries=0
    until dpkg "$@" >"$work/dpkg.log" 2>&1; do
        grep -q 'lock' "$work/dpkg.log" && [ $tries -lt 60 ] ||
            fail "dpkg $*: $(cat "$work/dpkg.log")"
        tries=$((tries + 1))
        sleep 2
    done
}

dpkg_retrying -i "$deb"
dpkg -L kelvane >"$work/listed"
while read -r path; do
    [ -d "$path" ] || echo "$path"
done <"$work/listed" >"$work/files"
grep -qx /usr/bin/kelvane "$work/files" || fail "dpkg -L does not list /usr/bin/kelvane"
[ "$(command -v kelvane)" = /usr/bin/kelvane ] || fail "kelvane is not found on PATH as /usr/bin/kelvane"

check_usage kelvane "$work"
check_rotation kelvane /usr/share/kelvane/drive_c "$pty_run" "$work"
if command -v systemd-analyze >/dev/null; then
    mkdir -m 700 "$work/runtime"
    XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user verify kelvane.service >"$work/check" 2>&1 || true
    [ ! -s "$work/check" ] || fail "systemd-analyze verify kelvane.service: $(cat "$work/check")"
fi

dpkg_retrying -r kelvane
installed && fail "dpkg -r left kelvane installed"
while read -r path; do
    [ ! -e "$path" ] && [ ! -L "$path" ] || fail "dpkg -r left $path"
done <"$work/files"
for folder in /usr/share/kelvane /usr/share/doc/kelvane; do
    [ ! -e "$folder" ] || fail "dpkg -r left $folder"
done
echo "dpkg -i installed a working kelvane and dpkg -r removed all of it"
