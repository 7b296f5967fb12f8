#!/usr/bin/env bash
# The proxy under load, measured against the same load sent directly to the origin.
#
#   bash bench/proxy_bench.sh [KELP_BINARY]      (make bench builds it first)
#
# A local nginx serves a 1 KiB, a 10 MiB and a 100 MiB file on a free loopback port. Kelp
# runs on the console as users run it: the default configuration (config/kelp.cfg: main log
# on, not in debug mode, max_threads 25) with filtering off. wrk sends, directly and through
# Kelp:
#   1 KiB GET on kept connections, 1 and 64 connections: requests/s, p50 and p99 latency;
#   the same at 64 connections through a second Kelp with the HTTP header trace on;
#   1 KiB GET with a new client connection for every request (16 connections, 3 s);
#   1 KiB GET on kept connections, 256 and 1,000 connections, through a Kelp with
#   max_threads = 100, each request answered within 2 s or counted as an error, so that no
#   connection starves;
# bench/slow_clients.py holds 2,000 connections that trickle their heads and 2,000 idle
# kept-alive ones on that Kelp while a fresh client makes one request per connection (p50,
# p99) and the trickling ones must end at their deadline; curl downloads the 10 MiB file 15
# times (each run against the median) and the 100 MiB file (best of three, MB/s). A second Kelp runs with filtering
# on and a filters file of ten enabled filters whose scope matches nothing: the 64-connection
# load through it, as a ratio to the first Kelp's (and through a third Kelp whose one filter is
# a Blacklist of 10,000 include lines that never match), and the 1 MiB page of the HTML lexer's
# benchmark relayed through its HTML chain on one kept connection (MB/s) and its time to first
# byte against the first Kelp's (the body stage's hold-back of 20 KiB). Every figure is
# printed with its ratio to the direct one, then the targets are checked. Loopback only; each run lasts
# BENCH_SECONDS (5) seconds; BENCH_SETTINGS holds further kelp.cfg lines for a comparison
# (e.g. "log = false"). Exit code 0 when every target is met, 2 when one is missed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(dirname "$here")"
kelp="${1:-${KELP_BINARY:-$source_dir/build/kelp}}"
seconds="${BENCH_SECONDS:-5}"
min_requests=200000

for tool in /usr/sbin/nginx wrk curl python3; do
  command -v "$tool" >/dev/null || { echo "proxy_bench: $tool is missing (make bench installs it)"; exit 1; }
done
[ -x "$kelp" ] || { echo "proxy_bench: no program at $kelp"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kelp-bench-XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A loopback port on which nothing answers, from the range below the system's own choices.
free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  echo "proxy_bench: no free port found" >&2; exit 1
}
wait_port() {
  for _ in $(seq 500); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.02
  done
  echo "proxy_bench: nothing listens on port $1"; exit 1
}

# The origin.
origin_port="$(free_port)"
mkdir -p "$work/nginx/www" "$work/nginx/temp"
head -c 1024 /dev/urandom >"$work/nginx/www/1k.bin"
head -c $((10 << 20)) /dev/urandom >"$work/nginx/www/10m.bin"
head -c $((100 << 20)) /dev/urandom >"$work/nginx/www/100m.bin"
# The HTML lexer benchmark's page: the installed documentation pages in path order, joined and
# cut to 1 MiB, or its made-up page when there are too few of them.
python3 - "$work/nginx/www/page.html" <<'PAGE'
import os, sys
size = 1 << 20
files = []
for root, dirs, names in os.walk("/usr/share/doc"):
    for name in names:
        path = os.path.join(root, name)
        if name.endswith(".html") and os.path.isfile(path):
            files.append(path)
files.sort(key=lambda path: path.split("/"))
page = b""
for path in files:
    try:
        with open(path, "rb") as f:
            page += f.read()
    except OSError:
        pass
    if len(page) >= size:
        break
if len(page) < size // 2:
    page = (b"<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            b"<title>Benchmark page</title><style>body { margin: 0 } .x > a { color: #333 }</style>"
            b"<script>window.dataLayer = window.dataLayer || []; function g(){ dataLayer.push(arguments); }"
            b" if (a < b && \"</div>\".length) { g('js', new Date()); }</script></head><body class=\"home page\">\n")
    i = 0
    while len(page) < size:
        n = str(i).encode()
        page += (b"<div class=\"card col-md-4\" id=\"card-" + n + b"\" data-index=" + n +
                 b"><a href=\"/articles/" + n + b"/a-rather-long-slug-for-the-article.html\" title='Article'"
                 b" target=_blank><img src=\"/img/thumb" + n + b".jpg\" width=120 height=\"80\" alt=\"\"></a>\n"
                 b"<p>Some text of the article, with <b>bold</b> and <i>italic</i> words &amp; an entity.</p>"
                 b"<!-- card end --></div>\n")
        i += 1
    page += b"</body></html>\n"
else:
    page = page[:size]
open(sys.argv[1], "wb").write(page)
PAGE
user_line=""
[ "$(id -u)" = 0 ] && user_line="user root;"
cat >"$work/nginx/nginx.conf" <<EOF
$user_line
daemon off;
worker_processes 4;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
worker_rlimit_nofile 20000;
events { worker_connections 8192; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 10000000;
  keepalive_timeout 120;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  types { application/octet-stream bin; text/html html; }
  server { listen 127.0.0.1:$origin_port; root $work/nginx/www; }
}
EOF
/usr/sbin/nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
pids+=($!)
wait_port "$origin_port"

# A proxy in $work/NAME: the default configuration, then the bench's own lines and the
# given ones (later lines win). Sets started_port and started_pid.
start_kelp() {  # name settings
  local dir="$work/$1"
  started_port="$(free_port)"
  mkdir -p "$dir"
  cp "$kelp" "$dir/kelp"
  # The shipped categories, which every proxy of the bench reads beside the program.
  cp "$source_dir/config/categories.cfg" "$dir/categories.cfg"
  { cat "$source_dir/config/kelp.cfg"; cat <<EOF
bind_to = 127.0.0.1:$started_port
log_dir = $dir/logs
data_dir = $dir/data
filtering = false
log = true
$2
EOF
  } >"$dir/kelp.cfg"
  # No installed service may take the run over: a registry of its own, empty.
  KELP_SERVICE_DIR="$dir/services" "$dir/kelp" -c "$dir/kelp.cfg" >"$dir/console.txt" 2>&1 &
  started_pid=$!
  pids+=($started_pid)
  wait_port "$started_port"
}
start_kelp kelp "${BENCH_SETTINGS:-}"
kelp_port=$started_port
kelp_pid=$started_pid
# The same with max_threads at its maximum, for many connections at once.
start_kelp wide "max_threads = 100
${BENCH_SETTINGS:-}"
wide="127.0.0.1:$started_port"
wide_pid=$started_pid

# A proxy in $work/NAME like the first one, with filtering on and the filters file that
# $work/NAME/filters.cfg holds. Sets started_port and started_pid.
start_filtering_kelp() {  # name
  local dir="$work/$1"
  started_port="$(free_port)"
  sed -e "s|^bind_to = .*|bind_to = 127.0.0.1:$started_port|" -e "s|$work/kelp/|$dir/|g" \
      -e "s|^filtering = false|filtering = true\nfilter_file = $dir/filters.cfg|" \
      "$work/kelp/kelp.cfg" >"$dir/kelp.cfg"
  KELP_SERVICE_DIR="$dir/services" "$work/kelp/kelp" -c "$dir/kelp.cfg" >"$dir/console.txt" 2>&1 &
  started_pid=$!
  pids+=($started_pid)
  wait_port "$started_port"
}

# The same with filtering on and ten enabled filters whose scope matches nothing.
mkdir -p "$work/filtering"
for type in "Blacklist" "Content Filter" "Tag Filter" "Script Filter" "Cookie Filter" "Popup Filter" \
            "Image Filter" "Shortcut Filter" "Request Header Filter" "Content Type Filter"; do
  printf 'type = %s\r\nname = %s\r\nenabled = true\r\ninclude = nowhere.invalid/only\r\n\r\n' \
    "$type" "$type"
done >"$work/filtering/filters.cfg"
start_filtering_kelp filtering
filtering_port=$started_port
filtering_pid=$started_pid

# The same with one Blacklist of 10,000 include lines that never match.
mkdir -p "$work/blacklist"
{
  printf 'type = Blacklist\r\nname = Big list\r\nenabled = true\r\n'
  for i in $(seq 10000); do
    case $((i % 4)) in
      0) printf 'include = ads%d.example.invalid\r\n' "$i" ;;
      1) printf 'include = *.tracker%d.example.invalid/pixel/\r\n' "$i" ;;
      2) printf 'include = banner%d.*\r\n' "$i" ;;
      3) printf 'include = www.site%d.invalid/ads/\r\n' "$i" ;;
    esac
  done
  printf '\r\n'
} >"$work/blacklist/filters.cfg"
start_filtering_kelp blacklist
blacklist_port=$started_port
blacklist_pid=$started_pid

origin="127.0.0.1:$origin_port"
proxy="127.0.0.1:$kelp_port"
blacklist_proxy="127.0.0.1:$blacklist_port"
filtering_proxy="127.0.0.1:$filtering_port"

# wrk's script: the request path (absolute through the proxy), the connection header, and
# one machine-readable line: requests, microseconds, errors, p50 and p99 in microseconds.
write_script() {  # file path close
  cat >"$1" <<EOF
wrk.path = "$2"
wrk.headers["Host"] = "$origin"
$( [ "$3" = close ] && echo 'wrk.headers["Connection"] = "close"' )
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("RESULT %d %d %d %.1f %.1f\n", summary.requests, summary.duration,
    e.connect + e.read + e.write + e.status + e.timeout,
    latency:percentile(50), latency:percentile(99)))
end
EOF
}
write_script "$work/direct.lua" "/1k.bin" keep
write_script "$work/proxy.lua" "http://$origin/1k.bin" keep
write_script "$work/direct_close.lua" "/1k.bin" close
write_script "$work/proxy_close.lua" "http://$origin/1k.bin" close

proxy_requests=0
proxy_errors=0
# Runs wrk; sets rps, p50, p99 (microseconds) and errors.
run_wrk() {  # script target connections threads [seconds] [time-out]
  local line
  line="$(wrk -t "$4" -c "$3" -d "${5:-$seconds}s" --timeout "${6:-10}s" -s "$1" "http://$2" | grep '^RESULT')"
  read -r _ requests micros errors p50 p99 <<<"$line"
  rps=$(awk -v r="$requests" -v u="$micros" 'BEGIN { printf "%.0f", r * 1e6 / u }')
  if [ "$2" = "$proxy" ] || [ "$2" = "$wide" ]; then
    proxy_requests=$((proxy_requests + requests))
    proxy_errors=$((proxy_errors + errors))
  fi
  last_requests=$requests
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.0f %%", 100 * a / b; else print "-" }'; }

printf '%-34s %14s %14s %8s\n' "load" "direct" "through Kelp" "ratio"
line() { printf '%-34s %14s %14s %8s\n' "$1" "$2" "$3" "$(ratio "$4" "$5")"; }

declare -A result
for load in "1:1" "64:4"; do
  connections=${load%%:*}
  threads=${load##*:}
  run_wrk "$work/direct.lua" "$origin" "$connections" "$threads"
  d_rps=$rps d_p50=$p50 d_p99=$p99 d_err=$errors
  run_wrk "$work/proxy.lua" "$proxy" "$connections" "$threads"
  line "1 KiB keep-alive, $connections conn: req/s" "$d_rps" "$rps" "$rps" "$d_rps"
  line "  p50 latency (us)" "$d_p50" "$p50" "$p50" "$d_p50"
  line "  p99 latency (us)" "$d_p99" "$p99" "$p99" "$d_p99"
  [ "$d_err" = 0 ] || echo "  (direct run: $d_err errors)"
  result[rps_$connections]=$rps result[d_rps_$connections]=$d_rps
  result[p50_$connections]=$p50 result[d_p50_$connections]=$d_p50
  result[p99_$connections]=$p99
done

# At most 3 s: every request leaves a closed connection waiting out its time on loopback.
close_seconds=$((seconds < 3 ? seconds : 3))
run_wrk "$work/direct_close.lua" "$origin" 16 4 "$close_seconds"
d_rps=$rps
run_wrk "$work/proxy_close.lua" "$proxy" 16 4 "$close_seconds"
line "1 KiB new connection each, 16 conn" "$d_rps" "$rps" "$rps" "$d_rps"

# Further kept-connection load until the error count covers enough requests (bounded).
for _ in 1 2 3 4 5 6; do
  [ "$proxy_requests" -ge "$min_requests" ] && break
  run_wrk "$work/proxy.lua" "$proxy" 64 4
done

# Many connections on max_threads = 100: an answer within 2 s for every request, or an error.
for connections in 256 1000; do
  run_wrk "$work/direct.lua" "$origin" "$connections" 8 "$seconds" 2
  d_rps=$rps
  run_wrk "$work/proxy.lua" "$wide" "$connections" 8 "$seconds" 2
  line "1 KiB keep-alive, $connections conn: req/s" "$d_rps" "$rps" "$rps" "$d_rps"
  printf '  p99 latency (us) %31s, errors: %s\n' "$p99" "$errors"
  result[rps_$connections]=$rps result[d_rps_$connections]=$d_rps result[err_$connections]=$errors
done

# Slow and idle clients beside a fresh one (the default client_timeout of 10 s).
read -r _ fresh fresh_errors fresh_p50 fresh_p99 trickled late latest idle_open \
  <<<"$(python3 "$here/slow_clients.py" "${wide##*:}" "$origin" /1k.bin 10 2000 2000 | grep '^RESULT')"
printf '%-34s %14s %14s\n' "fresh client beside 4,000 slow" "p50 $fresh_p50 ms" "p99 $fresh_p99 ms"
echo "  ($fresh requests, $fresh_errors errors; $idle_open idle connections open; $trickled trickling" \
  "ended in time, $late late; the last $latest s after its first byte)"

# 10 MiB downloads, one after the other on new client connections, against their median.
ten_mib=()
for _ in $(seq 15); do
  ten_mib+=("$(curl -sS -o /dev/null --max-time 60 -w '%{speed_download}' -x "http://$proxy" "http://$origin/10m.bin")")
done
read -r ten_median ten_min ten_max ten_off <<<"$(printf '%s\n' "${ten_mib[@]}" | sort -n | awk '
  { v[NR] = $1 } END { m = v[int((NR + 1) / 2)]; off = 0
    for (i = 1; i <= NR; i++) if (v[i] < 0.8 * m || v[i] > 1.2 * m) off++
    printf "%.0f %.0f %.0f %d", m / 1e6, v[1] / 1e6, v[NR] / 1e6, off }')"
printf '%-34s %14s %14s\n' "10 MiB download x15 (MB/s)" "-" "median $ten_median"
echo "  (slowest $ten_min, fastest $ten_max; $ten_off runs more than 20 % off the median)"

# The 64-connection load again through a proxy of its own with the HTTP header trace on,
# which writes the four heads of every transaction to http.log.
start_kelp traced "${BENCH_SETTINGS:-}
http_log = true"
run_wrk "$work/proxy.lua" "127.0.0.1:$started_port" 64 4
line "1 KiB keep-alive, 64, http_log on" "${result[d_rps_64]}" "$rps" "$rps" "${result[d_rps_64]}"
kill -TERM "$started_pid"

best_speed() {  # proxy-option...
  local best=0 speed
  for _ in 1 2 3; do
    speed=$(curl -sS -o /dev/null --max-time 120 -w '%{speed_download}' "$@" "http://$origin/100m.bin")
    best=$(awk -v a="$best" -v b="$speed" 'BEGIN { print (b > a) ? b : a }')
  done
  awk -v s="$best" 'BEGIN { printf "%.0f", s / 1e6 }'
}
d_mbs=$(best_speed)
mbs=$(best_speed -x "http://$proxy")
line "100 MiB download (MB/s)" "$d_mbs" "$mbs" "$mbs" "$d_mbs"

# Filtering on: the kept-connection load against the first Kelp's, in the same run.
echo
printf '%-34s %14s %14s %8s\n' "filtering on" "filtering off" "filtering on" "ratio"
run_wrk "$work/proxy.lua" "$proxy" 64 4
off_rps=$rps
run_wrk "$work/proxy.lua" "$filtering_proxy" 64 4
on_rps=$rps
line "1 KiB keep-alive, 64 conn: req/s" "$off_rps" "$on_rps" "$on_rps" "$off_rps"
# Filtering off once more right before it, as the machine's load may have changed meanwhile.
run_wrk "$work/proxy.lua" "$proxy" 64 4
blacklist_off_rps=$rps
run_wrk "$work/proxy.lua" "$blacklist_proxy" 64 4
blacklist_rps=$rps
line "  Blacklist of 10,000 includes" "$blacklist_off_rps" "$blacklist_rps" "$blacklist_rps" \
  "$blacklist_off_rps"
# The page through the HTML chain: twenty transfers on one kept connection, bytes over time.
page_speed() {  # proxy-option...
  local urls=()
  for _ in $(seq 20); do urls+=(-o /dev/null "http://$origin/page.html"); done
  curl -sS --max-time 120 -w '%{size_download} %{time_total}\n' "$@" "${urls[@]}" |
    awk '{ bytes += $1; seconds += $2 } END { if (seconds > 0) printf "%.0f", bytes / seconds / 1e6; else print 0 }'
}
d_page=$(page_speed)
page_mbs=$(page_speed -x "http://$filtering_proxy")
printf '%-34s %14s %14s %8s\n' "1 MiB HTML page, 1 conn (MB/s)" "$d_page (direct)" "$page_mbs" \
  "$(ratio "$page_mbs" "$d_page")"
# The time to the page's first byte, the median of 21 transfers on one kept connection:
# filtering holds the first 20 KiB back for the body stage (kind, category) before it sends.
first_byte() {  # proxy-option...
  local urls=()
  for _ in $(seq 21); do urls+=(-o /dev/null "http://$origin/page.html"); done
  curl -sS --max-time 120 -w '%{time_starttransfer}\n' "$@" "${urls[@]}" |
    sort -n | awk '{ t[NR] = $1 } END { printf "%.0f", t[int((NR + 1) / 2)] * 1e6 }'
}
off_first=$(first_byte -x "http://$proxy")
on_first=$(first_byte -x "http://$filtering_proxy")
first_added=$((on_first - off_first))
printf '%-34s %14s %14s %8s\n' "1 MiB page, first byte (us)" "$off_first" "$on_first" "$(ratio "$on_first" "$off_first")"

echo
echo "requests through Kelp: $proxy_requests, errors: $proxy_errors"
kill -0 "$kelp_pid" 2>/dev/null || { echo "Kelp is no longer running"; exit 1; }
kill -0 "$wide_pid" 2>/dev/null || { echo "The Kelp with max_threads 100 is no longer running"; exit 1; }
kill -0 "$filtering_pid" 2>/dev/null || { echo "The filtering Kelp is no longer running"; exit 1; }
kill -0 "$blacklist_pid" 2>/dev/null || { echo "The Blacklist Kelp is no longer running"; exit 1; }

# The targets.
missed=0
check() {  # text condition
  if awk "BEGIN { exit !($2) }"; then echo "met:    $1"; else echo "MISSED: $1"; missed=1; fi
}
echo
check "64 connections >= 50 % of direct requests/s" "${result[rps_64]} >= 0.5 * ${result[d_rps_64]}"
check "64 connections p99 < 5 ms (${result[p99_64]} us)" "${result[p99_64]} < 5000"
for connections in 256 1000; do
  check "$connections connections (max_threads 100): 0 errors, >= 45 % of direct requests/s" \
    "${result[err_$connections]} == 0 && ${result[rps_$connections]} >= 0.45 * ${result[d_rps_$connections]}"
done
check "fresh client beside 2,000 trickling and 2,000 idle: p99 < 50 ms, 0 errors" \
  "$fresh_p99 < 50 && $fresh_errors == 0 && $fresh > 0"
check "trickling heads end at their deadline (all $trickled of 2,000)" "$trickled == 2000"
check "10 MiB downloads each within 20 % of the median" "$ten_off == 0"
added=$(awk -v a="${result[p50_1]}" -v b="${result[d_p50_1]}" 'BEGIN { printf "%.0f", a - b }')
check "1 connection adds <= 100 us to p50 (adds $added us)" "$added <= 100"
check "download >= 40 % of direct MB/s" "$mbs >= 0.4 * $d_mbs"
check "no error in $proxy_requests requests (>= $min_requests)" \
  "$proxy_errors == 0 && $proxy_requests >= $min_requests"
check "filtering on >= 90 % of filtering off requests/s" "$on_rps >= 0.9 * $off_rps"
check "Blacklist of 10,000 includes >= 80 % of filtering off requests/s" \
  "$blacklist_rps >= 0.8 * $blacklist_off_rps"
check "1 MiB HTML page through the HTML chain >= 150 MB/s" "$page_mbs >= 150"
check "filtering adds < 1 ms to the page's first byte (adds $first_added us)" "$first_added < 1000"
# wrk drops its connections at the end of each run, with answers still on their way.
if grep -q "ERROR" "$work/kelp/logs/kelp.log" "$work/wide/logs/kelp.log"; then
  echo; echo "ERROR lines in kelp.log (wrk ends each run with answers in flight):"
  cat "$work/kelp/logs/kelp.log" "$work/wide/logs/kelp.log" | grep "ERROR" | sed 's/^.* ERROR: //' \
    | sort | uniq -c | sort -rn | head -5
fi
[ "$missed" = 0 ] || exit 2
