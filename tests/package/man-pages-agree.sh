#!/usr/bin/env bash
# Each command's --help and --version agree with its manual page: the same
# options (or commands), the same exit statuses, the same version.
#   man-pages-agree.sh VERSION PROGRAM PAGE [PROGRAM PAGE ...]
set -euo pipefail
version=$1
shift
status=0

# The terms of a --help text: each line indented by two spaces starts one,
# and the term ends where two spaces part it from its explanation.
help_terms() { grep -E '^  [^ ]' | sed -E 's/^  //; s/  .*//; s/ +$//' | sort; }
# The terms of a man page section: the line after each .TP, without fonts.
page_terms() {
  awk -v section="$2" '
    /^\.SH/ { inside = ($0 == ".SH " section || $0 == ".SH \"" section "\"") ; next }
    inside && /^\.TP/ { take = 1; next }
    inside && take { print; take = 0 }' "$1" |
    sed -E 's/^\.(B|BR|I|IR) //; s/\\f[BIRP]//g; s/\\-/-/g; s/\\e/\\/g; s/"//g; s/ +$//' | sort
}
# The exit statuses a --help text names: "Exit status: 0 done, 1 ..., 2 ...".
help_statuses() {
  tr '\n' ' ' | sed -n 's/.*Exit status: //p' | grep -oE '(^|, )[0-9]+ ' | grep -oE '[0-9]+' | sort
}
compare() { # what, from help, from page
  if [ "$2" != "$3" ]; then
    echo "$program: the $1 of --help and of $(basename "$page") differ:"
    diff <(echo "$2") <(echo "$3") | sed 's/^</  --help:/; s/^>/  page:  /' | grep -E '^  (--help|page)' || true
    status=1
  fi
}

while [ $# -ge 2 ]; do
  program=$1 page=$2
  shift 2
  name=$(basename "$page" .1)
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help)
  compare "options" "$(help_terms <<<"$help")" "$(page_terms "$page" OPTIONS)"
  compare "exit statuses" "$(help_statuses <<<"$help")" "$(page_terms "$page" "EXIT STATUS")"
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version)
  if [ "$said" != "$name $version" ]; then
    echo "$program: --version says \"$said\", not \"$name $version\""
    status=1
  fi
  if ! head -n 1 "$page" | grep -qF "\"Vollmark $version\""; then
    echo "$page: its title line does not name Vollmark $version"
    status=1
  fi
  if ! grep -q "^Usage: $name" <<<"$help"; then
    echo "$program: --help does not start its usage with \"Usage: $name\""
    status=1
  fi
done
if [ $status -eq 0 ]; then echo "the manual pages agree with --help and --version"; fi
exit $status
