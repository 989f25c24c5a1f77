#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: when everything is there it prints nothing and exits 0.
# With --packaging also what building and checking the Debian package needs
# (scripts/package.sh, scripts/check-package.sh).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginewidgets6 libqt6webenginecore6-bin
  qt6-qpa-plugins libgl-dev libxkbcommon-dev libvulkan-dev
  libsqlite3-dev sqlite3
  libgumbo-dev zlib1g-dev libssl-dev
  qt6-image-formats-plugins libavif-dev
  libgtest-dev libgmock-dev libbenchmark-dev libjpeg-turbo-progs
  clang libclang-rt-14-dev
  xvfb xauth imagemagick fonts-dejavu-core openssl
  desktop-file-utils ccache
)
if [ "${1:-}" = "--packaging" ]; then
  PACKAGES+=(dpkg-dev debhelper lintian appstream file man-db)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then SUDO="sudo"; else
    echo "install-deps: missing packages (${missing[*]}) and not root; install them or run as root" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
if ! $SUDO apt-get update -qq >"$log" 2>&1; then
  echo "install-deps: 'apt-get update' failed:" >&2; tail -n 20 "$log" >&2; rm -f "$log"; exit 1
fi
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
  echo "install-deps: 'apt-get install' failed:" >&2; tail -n 20 "$log" >&2; rm -f "$log"; exit 1
fi
rm -f "$log"
