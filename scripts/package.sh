#!/usr/bin/env bash
# Builds the Debian package (vollmark_<version>_<arch>.deb with its .changes)
# from a clean copy of the tree, and prints the folder that holds them
# (build-deb/, or $PACKAGE_DIR). The copy has the tree's files as they are
# now, committed or not, and nothing of the build folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${PACKAGE_DIR:-$root/build-deb}
bash "$root/scripts/install-deps.sh" --packaging

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
project=$(sed -n 's/^project(Vollmark VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [ "$version" != "$project" ]; then
  echo "package: debian/changelog says $version, CMakeLists.txt $project; give both the same version" >&2
  exit 1
fi

# Always the same folder, so that the compiler cache finds its entries again.
src=$out/src/vollmark-$version
rm -rf "$out"
mkdir -p "$src"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$src"
else
  tar -C "$root" --exclude='./build' --exclude='./build-*' --exclude='./.git' -cf - . | tar -xf - -C "$src"
fi

if command -v ccache >/dev/null; then
  # debhelper gives the build a home of its own; the cache stays the user's,
  # and copies in other folders (another clone, CI) share its entries.
  CCACHE_DIR=$(ccache -k cache_dir)
  export CCACHE_DIR CCACHE_BASEDIR=$out/src CCACHE_NOHASHDIR=1
fi
log=$out/build.log
echo "package: building vollmark $version in $src (log: $log)"
if ! (cd "$src" && dpkg-buildpackage -us -uc -b -j"${JOBS:-2}") >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "package: dpkg-buildpackage failed; the whole log is $log" >&2
  exit 1
fi
mv "$out"/src/*.deb "$out"/src/*.changes "$out"/src/*.buildinfo "$out"/
mv "$out"/src/*.ddeb "$out"/ 2>/dev/null || true
rm -rf "$out/src"
echo "package: built in $out:"
(cd "$out" && ls -1 ./*.deb ./*.changes | sed 's|^\./|  |')
echo "$out"
