#!/usr/bin/env bash
# Times vollmark-crawl against `wget -r -l 2` over the same generated site on
# 127.0.0.1 (200 gallery pages of 20 pictures each, linked from one index),
# in one run. Needs a build (scripts/build.sh) and wget.
#   bench/crawl-vs-wget.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
command -v wget >/dev/null || { echo "crawl-vs-wget: installing wget"; apt-get install -y -qq wget >/dev/null; }
work=$(mktemp -d)
trap 'kill $site_pid 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/bench/bench_site" 200 20 > "$work/site.txt" &
site_pid=$!
for _ in $(seq 50); do [ -s "$work/site.txt" ] && break; sleep 0.1; done
index=$(head -n1 "$work/site.txt")

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export TARNWELL_REGISTRY="$work/registry.db"
mkdir -p "$HOME" "$work/pictures"
reg="$build/registry/tarnwell-reg"
root_key='HKCU\Software\Tarnwell\Vollmark'
"$reg" set "$root_key\\Folder" SavePath "$work/pictures/"
"$reg" set "$root_key\\Settings\\Parse" Count 1
"$reg" set "$root_key\\Settings\\Parse" 0 "${index}1"
"$reg" set "$root_key\\Settings\\Parse" 0Data 1

start=$(date +%s.%N)
"$build/app/crawl/vollmark-crawl" > "$work/crawl.log"
mid=$(date +%s.%N)
(cd "$work" && wget -q -r -l 2 -nd -P wget-out "$index") || true
end=$(date +%s.%N)

crawl=$(awk "BEGIN{print $mid - $start}")
wgett=$(awk "BEGIN{print $end - $mid}")
echo "vollmark-crawl: $(ls "$work/pictures" | grep -c '\.jpg$') pictures in ${crawl} s"
echo "wget -r -l 2:   $(ls "$work/wget-out" | grep -c '\.jpg$') pictures in ${wgett} s"
