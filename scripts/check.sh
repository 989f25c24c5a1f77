#!/usr/bin/env bash
# Checks CI keeps besides the tests: every C++ file formatted as .clang-format
# says, and no engine library reaching a widget, GUI or web-engine header in
# any spelling (read from the compiler's own list of the headers each object
# file includes, so <QtWidgets/QWidget> or <qwidget.h> are caught as well),
# and no room of the program including a header of a room above it.
# Run after a build: scripts/check.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
status=0

cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run -Werror "${sources[@]}" 2>/tmp/vollmark-format.$$; then
  echo "check: these files are not formatted (run clang-format -i on them):"
  grep -E '(warning|error): code should be' /tmp/vollmark-format.$$ | cut -d: -f1 | sort -u | sed 's/^/  /'
  status=1
fi
rm -f /tmp/vollmark-format.$$

# Libraries that hold rules: QtCore, QtNetwork, SQLite and the HTML parser only.
engines=(tw_platform tw_registry vollmark_net vollmark_browser vollmark_patterns vollmark_crawl
         vollmark_linkhistory vollmark_linkanalyzer vollmark_library vollmark_settings
         vollmark_fileactions setup_engine)
pattern=$(printf '|/CMakeFiles/%s[.]dir/' "${engines[@]}")
pattern=${pattern:1}
violations=$(ninja -C "$build" -t deps | awk -v objects="$pattern" '
  /^[^ ].*: #deps/ { object = $1; sub(/:$/, "", object); engine = (object ~ objects); next }
  engine && /\/(QtWidgets|QtGui|QtWebEngine[A-Za-z]*|QtOpenGL[A-Za-z]*)\// { print "  " object " includes " $1 }
' | sort -u)
if [ -n "$violations" ]; then
  echo "check: engine libraries include widget, GUI or web-engine headers:"
  echo "$violations"
  status=1
fi

# Rooms of the program from the bottom up: no source file includes a header of
# a room above its own. The visited-link store sits below the crawl, the link
# tools above it, the main window on top of all of them.
upward=(
  "app/linkhistory/:app/crawl/ app/library/ app/settings/ app/fileactions/ app/linktools/ app/window/"
  "app/crawl/:app/linktools/ app/window/"
  "app/library/:app/linktools/ app/window/"
  "app/settings/:app/linktools/ app/window/"
  "app/fileactions/:app/linktools/ app/window/"
  "app/linktools/:app/window/"
)
upward_includes=""
for rule in "${upward[@]}"; do
  room=${rule%%:*}
  for above in ${rule#*:}; do
    found=$(git grep -n -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]${above}" -- "${room}*.cpp" "${room}*.h" || true)
    [ -n "$found" ] && upward_includes+="$found"$'\n'
  done
done
if [ -n "$upward_includes" ]; then
  echo "check: these files include a header of a room above their own:"
  printf '%s' "$upward_includes" | sed 's/^/  /'
  status=1
fi

[ "$status" = 0 ] && echo "check: format and layers are clean"
exit "$status"
