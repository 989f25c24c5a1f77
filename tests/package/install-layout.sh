#!/usr/bin/env bash
# Installs the build into a temporary prefix as the system's programs are
# installed, checks that every file is in its place, and runs the installed
# vollmark-crawl in a private home: it finds its way from the prefix, takes
# the user's pictures folder as the target folder and writes nothing into
# the prefix.
#   install-layout.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vollmark-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
expected=(
  bin/vollmark bin/vollmark-crawl bin/tarnwell-reg bin/vollmark-crawl-browser
  share/vollmark/Vollmark-Help.htm share/vollmark/Vollmark.png
  share/applications/net.tarnwell.Vollmark.desktop
  share/metainfo/net.tarnwell.Vollmark.metainfo.xml
  share/icons/hicolor/scalable/apps/net.tarnwell.Vollmark.svg
  share/man/man1/vollmark.1 share/man/man1/vollmark-crawl.1 share/man/man1/tarnwell-reg.1
  share/man/man1/vollmark-crawl-browser.1
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/net.tarnwell.Vollmark.png")
done
for file in "${expected[@]}"; do
  if [ ! -f "$prefix/$file" ]; then echo "missing: $file"; status=1; fi
done
for program in vollmark vollmark-crawl vollmark-crawl-browser tarnwell-reg; do
  [ -x "$prefix/bin/$program" ] || { echo "not a program: bin/$program"; status=1; }
done
# Nothing else: no tests, no Setup, no build leftovers.
extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
if [ -n "$extra" ]; then echo "not expected in the install:"; echo "$extra"; status=1; fi
for size in 16 22 24 32 48 64 128 256; do
  file=$prefix/share/icons/hicolor/${size}x${size}/apps/net.tarnwell.Vollmark.png
  if [ -f "$file" ] && ! file "$file" | grep -q "PNG image data, $size x $size,"; then
    echo "not a $size x $size picture: $file"; status=1
  fi
done

# The installed command in a private home with no settings.
home=$work/home
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
before=$(cd "$prefix" && find . | sort)
set +e
said=$(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
  "$prefix/bin/vollmark-crawl" --progress=plain 2>&1)
code=$?
set -e
if [ $code -ne 2 ] || ! grep -q "no checked parse page" <<<"$said"; then
  echo "installed vollmark-crawl with no settings: exit $code, said: $said"; status=1
fi
if [ ! -d "$home/Pictures/Vollmark" ]; then
  echo "the installed program did not take ~/Pictures/Vollmark as its target folder"
  (cd "$home" && find . -maxdepth 3)
  status=1
fi
after=$(cd "$prefix" && find . | sort)
if [ "$before" != "$after" ]; then
  echo "the installed program wrote into its prefix:"; diff <(echo "$before") <(echo "$after") || true
  status=1
fi
env -i PATH=/usr/bin:/bin HOME="$home" "$prefix/bin/vollmark-crawl" --version | grep -q '^vollmark-crawl ' ||
  { echo "installed vollmark-crawl --version"; status=1; }
# --browser runs the browser's program beside it.
env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/runtime" "$prefix/bin/vollmark-crawl" --browser \
  --version 2>/dev/null | grep -q '^vollmark-crawl ' || { echo "installed vollmark-crawl --browser --version"; status=1; }
if [ $status -eq 0 ]; then echo "the install puts ${#expected[@]} files in their places"; fi
exit $status
