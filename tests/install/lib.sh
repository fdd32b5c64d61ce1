# Shared by the install tests: checks of an installed kelvane, and of the
# file lists that an installation holds. Sourced; the caller sets -eu.

# The CMake that made the build folder, which ctest names.
CMAKE=${CMAKE:-cmake}
CPACK=${CPACK:-cpack}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The files every installation holds, relative to its prefix, sorted; the
# sample pictures are the ones the build drew.
expected_files() {
    samples=$1/samples/drive_c/OS2/BITMAP
    [ -n "$(ls "$samples")" ] || fail "no sample pictures in $samples"
    {
        echo bin/kelvane
        echo lib/systemd/user/kelvane.service
        echo libexec/kelvane/kelvane-background
        echo share/doc/kelvane/README.md
        echo share/kelvane/autostart/kelvane.desktop
        echo share/man/man1/kelvane.1
        for picture in "$samples"/*; do
            echo "share/kelvane/drive_c/OS2/BITMAP/${picture##*/}"
        done
    } | LC_ALL=C sort
}

same_lists() { # what, expected file, actual file
    diff -u "$2" "$3" >&2 || fail "$1 differs from what was expected (- expected, + found)"
}

# Waits, for at most a minute, until a file has something in it.
wait_for_content() {
    tries=0
    while [ ! -s "$1" ] && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
}

# `kelvane 0` and `kelvane --help` print the usage text and end with 2. Run
# in a session of their own, so that they see no terminal.
check_usage() { # program, work folder
    for argument in 0 --help; do
        status=0
        setsid -w "$1" "$argument" </dev/null >"$2/usage" 2>&1 || status=$?
        [ $status -eq 2 ] || fail "kelvane $argument ended with $status, not 2"
        grep -q 'Usage:  Kelvane time' "$2/usage" || fail "kelvane $argument printed no usage text"
        [ "$(tail -c 15 "$2/usage")" = "Shuttingdown..." ] ||
            fail "kelvane $argument did not end with Shuttingdown..."
    done
}

# On a terminal, with the given drive C: and a desktop command that records
# each picture: a change comes within the 1-second interval, and Q ends the
# program with status 0. The picture is one of that drive's.
check_rotation() { # program, drive C: root, pty runner, work folder
    changes=$4/changes
    cat >"$4/record" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>'$changes'
EOF
    chmod +x "$4/record"
    status=0
    { wait_for_content "$changes"; printf q; } |
        env -u OS2_BOOT_DRIVE OS2_DRIVE_C="$2" OS2_DESKTOP_COMMAND="'$4/record'" \
            "$3" 90 "$1" 1 >"$4/screen" || status=$?
    [ -s "$changes" ] || fail "no background change was seen; the screen showed: $(cat "$4/screen")"
    [ $status -eq 0 ] || fail "kelvane ended with $status after Q, not 0"
    grep -q 'Shuttingdown\.\.\.' "$4/screen" || fail "kelvane did not shut down after Q"
    picture=$(head -n 1 "$changes")
    case $picture in
        "$2"/OS2/BITMAP/*) [ -f "$picture" ] || fail "the desktop got $picture, which is no file" ;;
        *) fail "the desktop got $picture, not a picture of $2" ;;
    esac
}
