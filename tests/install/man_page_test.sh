#!/bin/sh
# The manual page: groff and mandoc read it without a warning, it has the
# sections a user looks for, and its ENVIRONMENT names every variable the
# program reads by name.
#   man_page_test.sh SOURCE_FOLDER
set -eu
. "$(dirname "$0")/lib.sh"
page=$1/doc/kelvane.1
for tool in groff mandoc; do
    command -v $tool >/dev/null || fail "$tool is missing (packages groff-base, mandoc)"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

groff -ww -z -man "$page" >"$work/lint" 2>&1 || true
[ ! -s "$work/lint" ] || fail "groff -ww: $(cat "$work/lint")"
mandoc -T lint "$page" >"$work/lint" 2>&1 || true
[ ! -s "$work/lint" ] || fail "mandoc -T lint: $(cat "$work/lint")"

for section in NAME SYNOPSIS DESCRIPTION ARGUMENTS KEYS EXIT_STATUS ENVIRONMENT FILES BUGS EXAMPLES; do
    title=$(echo "$section" | tr _ ' ')
    grep -qx "\.SH $title" "$page" || fail "the page has no $title section"
done

sed -n '/^\.SH ENVIRONMENT$/,/^\.SH /p' "$page" >"$work/environment"
grep -rhoE '(getenv|EnvValue)\("[A-Za-z_][A-Za-z0-9_]*"\)' "$1/src" | sed 's/.*("\(.*\)")/\1/' |
    sort -u >"$work/read"
[ -s "$work/read" ] || fail "found no getenv(\"...\") in $1/src"
while read -r variable; do
    grep -q "^\.B $variable\$" "$work/environment" || fail "ENVIRONMENT does not tell $variable"
done <"$work/read"
grep -q '^\.BI OS2_DRIVE_ L$' "$work/environment" || fail "ENVIRONMENT does not tell OS2_DRIVE_<L>"
echo "the manual page lints clean and tells every setting"
