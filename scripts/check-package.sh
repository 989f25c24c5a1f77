#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it: lintian on the
# package and its changes file without errors, the metainfo through
# appstreamcli, the desktop entry through desktop-file-validate, every file
# in its place, the manual pages readable.
#   check-package.sh [--no-build] [--install]
# --no-build checks the package already in build-deb/ (or $PACKAGE_DIR).
# --install (as root, on a machine where the package may be installed for a
# moment) also installs it with apt, runs the installed commands in a private
# home, starts the window from its menu entry under Xvfb and checks the
# window's class, then purges the package and checks that none of its files
# is left.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${PACKAGE_DIR:-$root/build-deb}
build=1 install=0
for arg in "$@"; do
  case $arg in
    --no-build) build=0 ;;
    --install) install=1 ;;
    *) echo "usage: check-package.sh [--no-build] [--install]" >&2; exit 2 ;;
  esac
done
bash "$root/scripts/install-deps.sh" --packaging
if [ $build -eq 1 ]; then
  PACKAGE_DIR=$out bash "$root/scripts/package.sh" >/dev/null
fi
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$out/vollmark_${version}_${arch}.deb
changes=$out/vollmark_${version}_${arch}.changes
for f in "$deb" "$changes"; do
  [ -f "$f" ] || { echo "check-package: $f is missing; run scripts/package.sh" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vollmark-check-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "check-package: $*"; failed=1; }

# lintian: errors fail the check; the other tags are shown.
lintian --display-info --fail-on error "$deb" "$changes" >"$work/lintian" 2>&1 || failed=1
grep -v '^running with root privileges' "$work/lintian" | sed 's/^/  lintian: /' || true
if grep -q '^E: ' "$work/lintian"; then fail "lintian reports errors"; fi

# The files' places.
dpkg-deb -x "$deb" "$work/root"
app=net.tarnwell.Vollmark
expected=(
  usr/bin/vollmark usr/bin/vollmark-crawl usr/bin/tarnwell-reg usr/bin/vollmark-crawl-browser
  usr/share/vollmark/Vollmark-Help.htm usr/share/vollmark/Vollmark.png
  usr/share/applications/$app.desktop usr/share/metainfo/$app.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/$app.svg
  usr/share/man/man1/vollmark.1.gz usr/share/man/man1/vollmark-crawl.1.gz usr/share/man/man1/tarnwell-reg.1.gz
  usr/share/doc/vollmark/copyright usr/share/doc/vollmark/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
actual=$(cd "$work/root" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
  fail "the package's files differ from the expected ones:"
  diff <(echo "$wanted") <(echo "$actual") | grep '^[<>]' | sed 's/^</  missing:/; s/^>/  extra:  /'
fi
# The helper that vollmark-crawl --browser runs shares its page, as a link.
[ "$(readlink "$work/root/usr/share/man/man1/vollmark-crawl-browser.1.gz")" = vollmark-crawl.1.gz ] ||
  fail "vollmark-crawl-browser.1.gz is no link to vollmark-crawl.1.gz"
for size in 16 22 24 32 48 64 128 256; do
  file "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png" | grep -q "PNG image data, $size x $size," ||
    fail "the ${size}x${size} icon is not a $size x $size PNG"
done

# Desktop entry and metainfo: valid, and naming each other and the icon by one id.
desktop=$work/root/usr/share/applications/$app.desktop
metainfo=$work/root/usr/share/metainfo/$app.metainfo.xml
said=$(desktop-file-validate "$desktop" 2>&1) || true
[ -z "$said" ] || fail "desktop-file-validate: $said"
appstreamcli validate --no-net "$metainfo" >"$work/appstream" 2>&1 || {
  sed 's/^/  /' "$work/appstream"
  fail "appstreamcli validate reports problems"
}
grep -qx "Icon=$app" "$desktop" || fail "the desktop entry's icon is not $app"
grep -qx "StartupWMClass=Vollmark" "$desktop" || fail "the desktop entry's StartupWMClass is not Vollmark"
grep -q "<id>$app</id>" "$metainfo" || fail "the metainfo's id is not $app"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app.desktop"
release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | sed 's/.*="//; s/"//')
[ "$release" = "$version" ] || fail "the metainfo's latest release is $release, the package's version $version"

# The manual pages read without a warning.
for page in vollmark vollmark-crawl tarnwell-reg; do
  said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) || true
  [ -z "$said" ] || fail "man $page: $said"
done

# Run-time needs that the shared-library tools do not see.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in qt6-qpa-plugins qt6-image-formats-plugins libqt6webenginecore6-bin libqt6webenginewidgets6; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed"
done

if [ $install -eq 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "check-package: --install needs root" >&2; exit 2; }
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq "$deb" >"$work/apt" 2>&1 || { tail -n 20 "$work/apt"; fail "apt install failed"; }
  touch "$work/installed"
  home=$work/home
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  private=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QTWEBENGINE_DISABLE_SANDBOX=1)
  "${private[@]}" /usr/bin/vollmark-crawl --help | grep -q '^Usage: vollmark-crawl' || fail "vollmark-crawl --help"
  [ "$("${private[@]}" /usr/bin/vollmark-crawl --version)" = "vollmark-crawl $version" ] || fail "vollmark-crawl --version"
  mkdir -p "$work/man"
  for page in vollmark vollmark-crawl tarnwell-reg; do
    [ "$(man -w "$page" 2>/dev/null)" = "/usr/share/man/man1/$page.1.gz" ] || fail "man does not find $page"
    zcat "/usr/share/man/man1/$page.1.gz" >"$work/man/$page.1"
  done
  "${private[@]}" bash "$root/tests/package/man-pages-agree.sh" "$version" \
    /usr/bin/vollmark "$work/man/vollmark.1" /usr/bin/vollmark-crawl "$work/man/vollmark-crawl.1" \
    /usr/bin/tarnwell-reg "$work/man/tarnwell-reg.1" >"$work/agree" || { cat "$work/agree"; fail "man pages"; }
  if command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null; then
    # The menu entry's command, as a desktop starts it; the window's class.
    cat >"$work/window.sh" <<'WINDOW'
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/net.tarnwell.Vollmark.desktop)
$exec_line >"$HOME/window.log" 2>&1 &
pid=$!
class=
for _ in $(seq 1 60); do
  class=$(xwininfo -root -tree | grep -E '^ +0x[0-9a-f]+ "Vollmark": \(' | grep -o '("[^"]*" "[^"]*")' | head -n 1)
  [ -n "$class" ] && break
  sleep 0.5
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
echo "$class"
WINDOW
    class=$("${private[@]}" xvfb-run -a -s "-screen 0 1280x900x24" bash "$work/window.sh")
    [ "$class" = '("vollmark" "Vollmark")' ] || fail "the window from the menu entry has the class '$class'"
  fi
  [ -d "$home/Pictures/Vollmark" ] || fail "the installed program did not take ~/Pictures/Vollmark"
  # Nothing written beside the programs or into their data folder.
  written=$(find /usr/bin/Temp /usr/share/vollmark -newer "$work/installed" 2>/dev/null || true)
  [ -z "$written" ] || fail "the programs wrote under /usr: $written"
  dpkg -L vollmark >"$work/files"
  apt-get purge -y -qq vollmark >"$work/apt" 2>&1 || { tail -n 20 "$work/apt"; fail "apt purge failed"; }
  while read -r f; do
    if [ -f "$f" ] || { [ -d "$f" ] && [ "$f" != "${f#/usr/share/vollmark}" ]; }; then fail "left after purge: $f"; fi
  done <"$work/files"
fi

if [ $failed -ne 0 ]; then
  echo "check-package: the package has faults"
  exit 1
fi
echo "check-package: vollmark $version is sound: lintian without errors, metainfo and desktop entry valid, ${#expected[@]} files in their places"
