#!/bin/sh
# The systemd user unit and the XDG autostart entry, installed under a plain
# prefix and under one whose name holds blanks, `$` and backquotes: both still
# start the installed program as systemd and GLib read them (systemd's check
# is skipped where systemd is not installed). A prefix that the session could
# not start a program from is refused before anything is written.
#   launchers_test.sh BUILD_FOLDER
set -eu
. "$(dirname "$0")/lib.sh"
for tool in desktop-file-validate gio; do
    command -v $tool >/dev/null || fail "$tool is missing (packages desktop-file-utils, libglib2.0-bin)"
done
verify_unit=yes
command -v systemd-analyze >/dev/null || verify_unit=no
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"

# The autostart entry, read and started by GLib as a session does, starts
# the program by its path with the interval 300. The program is replaced by
# one that records how it was started.
check_autostart_entry() { # prefix
    entry=$1/share/kelvane/autostart/kelvane.desktop
    desktop-file-validate "$entry" >"$work/check" 2>&1 || true
    [ ! -s "$work/check" ] || fail "desktop-file-validate: $(cat "$work/check")"
    started=$work/started
    rm -f "$started"
    cat >"$1/bin/kelvane" <<EOF
#!/bin/sh
printf '%s\n' "\$0" "\$@" >'$started.part' && mv '$started.part' '$started'
EOF
    gio launch "$entry" >"$work/check" 2>&1 || fail "gio launch: $(cat "$work/check")"
    wait_for_content "$started"
    printf '%s\n' "$1/bin/kelvane" 300 >"$work/expected"
    [ -s "$started" ] || fail "the autostart entry under '$1' started nothing"
    same_lists "how the autostart entry started the program" "$work/expected" "$started"
}

# The unit names the installed program; systemd also runs man for its
# Documentation= page, which MANPATH lets it find.
check_unit() { # prefix
    MANPATH=$1/share/man XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user verify \
        "$1/lib/systemd/user/kelvane.service" >"$work/check" 2>&1 || true
    [ ! -s "$work/check" ] || fail "systemd-analyze verify: $(cat "$work/check")"
}

for name in plain 'odd $HOME `tick` name'; do
    prefix="$work/$name"
    "$CMAKE" --install "$1" --prefix "$prefix" >"$work/install.log" ||
        fail "cmake --install to '$prefix' failed: $(cat "$work/install.log")"
    [ $verify_unit = no ] || check_unit "$prefix"
    check_autostart_entry "$prefix"
done

for name in 'double"quote' "single'quote" 'back\slash' 'per%cent'; do
    if "$CMAKE" --install "$1" --prefix "$work/$name" >"$work/install.log" 2>&1; then
        fail "cmake --install to '$work/$name' was not refused"
    fi
    grep -q 'the session could not start a program' "$work/install.log" ||
        fail "cmake --install to '$work/$name' failed otherwise: $(cat "$work/install.log")"
    [ ! -e "$work/$name" ] || fail "cmake --install to '$work/$name' wrote files before refusing"
done
[ $verify_unit = yes ] || echo "systemd is not installed: the unit was not verified"
echo "the unit and the autostart entry start the installed program"
