#!/usr/bin/env bash
# The crawl's per-picture cost, measured against the sequential floor and
# wget in one run over one site. nginx serves a generated site on 127.0.0.1
# (the medium site: an index, 20 section pages and 480 galleries, 501 pages
# of 20 pictures each, 10,020 pictures of 50 KB, three levels deep), and each
# round runs, one after another:
#   floor  one curl process fetching the site's URL list in crawl order over
#          one kept connection, saving every file (the least any crawl does)
#   crawl  vollmark-crawl from the index, two link levels below it, with the
#          memory of fetched pictures recorded (its default) and Skip
#          Pictures Already Fetched on
#   noskip the same crawl with Skip Pictures Already Fetched off (its default)
#   wget   wget -r -l 3 over the same site
# and prints wall time, CPU time (user + system) and peak RSS of each, with
# each one's time against the floor. Run it after any change to the
# per-picture path. BUILD_DIR may name several builds separated by ":"
# (bench/crawl-vs-wget.sh /path/to/old/build:build 3): each round then runs
# the crawls of each build in turn, so an old and a new build are compared
# under the same load; their rows are marked @1, @2, ...
# With "browser" last, each round also runs vollmark-crawl --browser (the
# embedded browser offscreen) and prints its time against the static crawl's
# (e.g. 50 pages of 20 pictures: bench/crawl-vs-wget.sh build 3 1 49 20 50 browser).
# A crawl of the medium site passes the tree's rollover limit (9,999 nodes)
# near its end, so the rollover's move of the pictures is part of its time.
# Needs a build (scripts/build.sh); installs nginx, curl, wget and GNU time
# when they are missing.
#   bench/crawl-vs-wget.sh [BUILD_DIR] [ROUNDS] [SECTIONS] [GALLERIES] [PICTURES] [KB] [browser]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
IFS=: read -r -a builds <<< "${1:-$root/build}"
build=${builds[0]}
rounds=${2:-3}
sections=${3:-20}
galleries=${4:-24}
pictures=${5:-20}
kb=${6:-50}
browser=${7:-}

need=()
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx)
command -v curl >/dev/null || need+=(curl)
command -v wget >/dev/null || need+=(wget)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  echo "crawl-vs-wget: installing ${need[*]}"
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
chmod 755 "$work" # nginx's workers read the site as another user
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[ -n "${KEEP_WORK:-}" ] && trap '[ -n "$nginx_pid" ] && kill "$nginx_pid"; echo "kept $work"' EXIT

# The site, and its URL list in the order a breadth-first crawl takes it: a
# page, then its pictures.
site="$work/site"
mkdir -p "$site/pics"
perl - "$site" "$sections" "$galleries" "$pictures" "$kb" > "$work/paths.txt" <<'PERL'
use strict;
my ($site, $sections, $galleries, $pictures, $kb) = @ARGV;
my $serial = 0;
sub page {
    my ($name, $title, $links) = @_;
    my $html = "<html><head><title>$title</title></head><body>\n";
    my @pics;
    for my $i (0 .. $pictures - 1) {
        my $pic = "pics/${name}_$i.jpg";
        push @pics, $pic;
        $html .= "<img src=\"$pic\">\n";
        # Every picture has bytes of its own: a JPEG start, a serial, filler.
        my $body = "\xFF\xD8\xFF\xE0" . sprintf("%012d", ++$serial);
        my $seed = $serial;
        my $filler = '';
        while (length($filler) < $kb * 1024 - length($body)) {
            $seed = ($seed * 1103515245 + 12345) % 2147483648;
            $filler .= pack("N", $seed);
        }
        open(my $f, '>:raw', "$site/$pic") or die;
        print $f $body . substr($filler, 0, $kb * 1024 - length($body));
        close $f;
    }
    $html .= "<a href=\"$_.html\">$_</a>\n" for @$links;
    open(my $f, '>', "$site/$name.html") or die;
    print $f $html . "</body></html>\n";
    close $f;
    print "/$name.html\n";
    print "/$_\n" for @pics;
}
my @sections = map { "s$_" } 0 .. $sections - 1;
page("index", "Galleries", \@sections);
for my $s (0 .. $sections - 1) {
    page("s$s", "Section $s", [map { "g${s}_$_" } 0 .. $galleries - 1]);
}
for my $s (0 .. $sections - 1) {
    page("g${s}_$_", "Gallery $s.$_", []) for 0 .. $galleries - 1;
}
PERL
page_count=$(grep -c '\.html$' "$work/paths.txt")
picture_count=$(grep -c '\.jpg$' "$work/paths.txt")

# nginx on a free port of 127.0.0.1, in the foreground, logging nothing.
for _ in $(seq 20); do
  port=$((20000 + RANDOM % 40000))
  cat > "$work/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  # Buffered, so that it costs the runs next to nothing; it counts the
  # picture requests of the embedded browser's crawl.
  access_log $work/access.log combined buffer=256k flush=1s;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  types { text/html html; image/jpeg jpg; }
  client_body_temp_path $work/nginx-tmp;
  proxy_temp_path $work/nginx-tmp;
  fastcgi_temp_path $work/nginx-tmp;
  uwsgi_temp_path $work/nginx-tmp;
  scgi_temp_path $work/nginx-tmp;
  server {
    listen 127.0.0.1:$port;
    root $site;
  }
}
EOF
  "$nginx_bin" -c "$work/nginx.conf" -e "$work/nginx-error.log" 2>>"$work/nginx-error.log" &
  nginx_pid=$!
  up=""
  for _ in $(seq 50); do
    if curl -sf -o /dev/null "http://127.0.0.1:$port/index.html"; then up=1; break; fi
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$up" ] && break
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
[ -n "$nginx_pid" ] || { echo "crawl-vs-wget: nginx did not start" >&2; cat "$work/nginx-error.log" >&2; exit 1; }
base="http://127.0.0.1:$port"

# curl's list: every address with a file of its own.
while read -r path; do
  printf 'url = "%s%s"\noutput = "%s/floor-out/%s"\n' "$base" "$path" "$work" "${path##*/}"
done < "$work/paths.txt" > "$work/curl.conf"

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_CACHE_HOME="$work/home/.cache" TARNWELL_REGISTRY="$work/registry.db"
mkdir -p "$HOME"
reg="$build/registry/tarnwell-reg"
root_key='HKCU\Software\Tarnwell\Vollmark'
"$reg" set "$root_key\\Folder" SavePath "$work/pictures/"
"$reg" set "$root_key\\Settings\\Parse" Count 1
"$reg" set "$root_key\\Settings\\Parse" 0 "$base/index.html1"
"$reg" set "$root_key\\Settings\\Parse" 0Data 2

# Runs a command under GNU time; prints "wall cpu rss_kb".
measure() {
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" > "$out" 2>&1 || true
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt"
}
count() { find "$1" -name '*.jpg' 2>/dev/null | wc -l; }

echo "site: $page_count pages, $picture_count pictures of $kb KB, nginx on 127.0.0.1:$port"
printf '%-6s %-9s %8s %8s %8s %8s %10s\n' round run wall_s cpu_s rss_MB pictures x_floor
for round in $(seq "$rounds"); do
  rm -rf "$work/floor-out" "$work/pictures" "$work/wget-out"
  mkdir -p "$work/floor-out" "$work/pictures"
  sync
  read -r fw fc fm <<< "$(measure "$work/floor.log" curl -s --config "$work/curl.conf")"
  row() { printf '%-6s %-9s %8s %8s %8d %8s %10s\n' "$round" "$1" "$2" "$3" "$(($4 / 1024))" "$5" "$6"; }
  row floor "$fw" "$fc" "$fm" "$(count "$work/floor-out")" 1.00
  for b in "${!builds[@]}"; do
    mark=""
    [ ${#builds[@]} -gt 1 ] && mark="@$((b + 1))"
    for skip in True False; do
      rm -rf "$work/pictures"
      mkdir -p "$work/pictures"
      "$reg" set "$root_key\\Settings" SkipFetchedPictures "$skip"
      sync
      read -r cw cc cm <<< "$(measure "$work/crawl.log" "${builds[$b]}/app/crawl/vollmark-crawl")"
      label=crawl
      [ "$skip" = True ] && crawl_wall=$cw
      [ "$skip" = False ] && label=noskip
      row "$label$mark" "$cw" "$cc" "$cm" "$(count "$work/pictures")" "$(awk "BEGIN{printf \"%.2f\", $cw / $fw}")"
    done
  done
  read -r ww wc wm <<< "$(cd "$work" && measure "$work/wget.log" wget -q -r -l 3 -nd -P wget-out "$base/index.html")"
  row wget "$ww" "$wc" "$wm" "$(count "$work/wget-out")" "$(awk "BEGIN{printf \"%.2f\", $ww / $fw}")"
  if [ "$browser" = browser ]; then
    rm -rf "$work/pictures"
    mkdir -p "$work/pictures"
    sleep 1.2 # the access log is written out
    logged=$(grep -c '\.jpg HTTP' "$work/access.log" || true)
    "$reg" set "$root_key\\Settings" SkipFetchedPictures True
    read -r bw bc bm <<< "$(QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
      QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --disable-component-update --no-first-run" \
      measure "$work/browser.log" "${builds[-1]}/app/crawl/vollmark-crawl" --browser)"
    row browser "$bw" "$bc" "$bm" "$(count "$work/pictures")" "$(awk "BEGIN{printf \"%.2f\", $bw / $fw}")"
    sleep 1.2
    requests=$(($(grep -c '\.jpg HTTP' "$work/access.log" || true) - logged))
    echo "       browser/crawl $(awk "BEGIN{printf \"%.2f\", $bw / $crawl_wall}"), picture requests per saved picture:" \
      "$(awk "BEGIN{printf \"%.2f\", $requests / $(count "$work/pictures")}")"
  fi
done
