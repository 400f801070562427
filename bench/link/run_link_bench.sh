#!/usr/bin/env bash
# Dorvane against common downloaders over an emulated network link. Run by hand, as root:
#
#   bench/link/run_link_bench.sh [--rounds N] [--profiles "2ms 20ms 80ms reqlimit connlimit maxconn4 rate1m"]
#        [--peers "curl curl-h2 wget aria2c aria2c16 dv-h2 dv-h1 dv-h1s"] [--size PROFILE=MiB]
#        [--rate PROFILE=Mbit] [--cc ALGORITHM] [--keepalive-requests N]
#        [--timeout SECONDS] [--trace DIR] [--no-build] [--other NAME=PATH]
#
# Two network namespaces (server, client), each with a TUN device, joined by
# build/bench/link_relay (a rate limit, a tail-drop queue of one bandwidth-delay
# product and half the round trip of delay in each direction). nginx serves in the
# server namespace: HTTP/1.1 on port 80, HTTP/2 over TLS on 443 (a throwaway CA),
# HTTP/1.1 over TLS on 8443; everything under /limited/ at 256 KB/s per request
# (limit_rate). Ports 9080, 9443 and 9444 lead to those three through nginx's stream
# proxy at 256 KB/s per TCP connection, as a download service throttles a free user.
# Ports 7080 (HTTP/1.1) and 7443 (HTTP/2 over TLS) answer 503 to a client's fifth
# simultaneous connection (limit_conn), as a server that allows four.
# Profile rate1m is the 20 ms link with Dorvane's --limit-rate 1M (1 MiB a second).
# Dorvane runs as a new user would run it: dorvane-get --url, with an empty settings file;
# --trace DIR runs it with -v and keeps each run's trace in DIR.
# Every client runs in the client namespace; peers take turns (interleaved rounds,
# the order rotated each round), every download is checked against the source's
# MD5, and medians and the Dorvane / curl ratios are printed at the end.
# Namespaces, devices, nginx and the relay are removed on exit, Ctrl-C included.
# TCP congestion control is cubic, the one most servers run, set on the routes of
# both ends (congctl), so it holds whatever the namespaces' default is; --cc picks
# another. Extra peers need scripts/bench-deps. --other NAME=PATH adds the peers NAME-h2
# and NAME-h1: another dorvane-get (an older build, say), run as dv-h2 and dv-h1 are.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${DORVANE_BUILD_DIR:-$repo/build}
get=$build_dir/cli/dorvane-get
relay=$build_dir/bench/link_relay
server_ip=10.77.0.1
client_ip=10.77.0.2
device=dvlink0

# Profiles: round trip (ms), rate (Mbit/s), file size (MiB), path prefix, the ports
# of plain HTTP, HTTP/2 over TLS and HTTP/1.1 over TLS, peers.
declare -A rtt=([2ms]=2 [20ms]=20 [80ms]=80 [reqlimit]=20 [connlimit]=20 [maxconn4]=20 [rate1m]=20)
declare -A rate=([2ms]=1000 [20ms]=100 [80ms]=50 [reqlimit]=100 [connlimit]=100 [maxconn4]=100 [rate1m]=100)
declare -A size=([2ms]=64 [20ms]=64 [80ms]=64 [reqlimit]=8 [connlimit]=16 [maxconn4]=16 [rate1m]=12)
declare -A dv_options=([rate1m]="--limit-rate 1M")
declare -A prefix=([reqlimit]=/limited/ [maxconn4]=/limited/)
declare -A ports=([connlimit]="9080 9443 9444" [maxconn4]="7080 7443 7443")
declare -A peers_of=([reqlimit]="curl aria2c16 dv-h2 dv-h1" [connlimit]="curl aria2c16 dv-h2 dv-h1"
  [maxconn4]="curl aria2c16 dv-h2 dv-h1" [rate1m]="dv-h2 dv-h1")
profiles="2ms 20ms 80ms reqlimit connlimit maxconn4 rate1m"
peers="curl aria2c16 dv-h2 dv-h1"
rounds=3 cc=cubic timeout_s=900 build=1 trace_dir=""
declare -A other_get
keepalive_requests=1000 # nginx's default: a server closes a connection after that many

usage() { awk 'NR > 1 && /^#/ {sub(/^# ?/, ""); print; next} NR > 1 {exit}' "$0"; }
while (($#)); do
  case $1 in
    --rounds) rounds=$2 && shift 2 ;;
    --profiles) profiles=$2 && shift 2 ;;
    --peers) peers=$2 && peers_of=() && shift 2 ;;
    --size) size[${2%%=*}]=${2#*=} && shift 2 ;;
    --rate) rate[${2%%=*}]=${2#*=} && shift 2 ;;
    --cc) cc=$2 && shift 2 ;;
    --keepalive-requests) keepalive_requests=$2 && shift 2 ;;
    --timeout) timeout_s=$2 && shift 2 ;;
    --trace) trace_dir=$(mkdir -p "$2" && cd "$2" && pwd) && shift 2 ;;
    --no-build) build=0 && shift ;;
    --other) other_get[${2%%=*}]=${2#*=} && shift 2 ;;
    -h | --help) usage && exit 0 ;;
    *) usage >&2 && exit 2 ;;
  esac
done
for p in $profiles; do
  [[ -n ${rtt[$p]:-} ]] || { echo "unknown profile $p" >&2 && exit 2; }
done
[[ $(id -u) -eq 0 ]] || { echo "run as root (network namespaces)" >&2 && exit 1; }
nginx -V 2>&1 | grep -q http_v2_module || { echo "nginx lacks HTTP/2: run scripts/bench-deps" >&2 && exit 1; }
stream_module=/usr/lib/nginx/modules/ngx_stream_module.so
[[ -f $stream_module ]] || { echo "nginx's stream module is missing: run scripts/bench-deps" >&2 && exit 1; }
for program in ip curl openssl md5sum $(
  [[ " $peers ${peers_of[*]:-} " == *" wget "* ]] && echo wget
  [[ " $peers ${peers_of[*]:-} " == *" aria2c"* ]] && echo aria2c
); do
  command -v "$program" >/dev/null || { echo "$program is missing: run scripts/bench-deps" >&2 && exit 1; }
done
if ((build)); then
  [[ -f $build_dir/CMakeCache.txt ]] || cmake -S "$repo" -B "$build_dir" -G Ninja >/dev/null
  cmake --build "$build_dir" --parallel 2 --target dorvane-get link_relay >/dev/null
fi

srv=dvbench-srv-$$ cli=dvbench-cli-$$
work=$(mktemp -d /tmp/dorvane-link.XXXXXX)
relay_pid="" nginx_pid="" client_pid=""

stop_pid() {
  [[ -n $1 ]] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null
  return 0
}
cleanup() {
  set +e
  stop_pid "$client_pid"
  stop_pid "$relay_pid"
  stop_pid "$nginx_pid"
  for ns in "$srv" "$cli"; do
    ip netns list | grep -qw "$ns" || continue
    for pid in $(ip netns pids "$ns"); do kill -9 "$pid"; done
    ip netns del "$ns"
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "interrupted" >&2; exit 130' INT TERM

# ---- the two ends of the link ----
for ns in "$srv" "$cli"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip -n "$ns" tuntap add dev "$device" mode tun
done
ip -n "$srv" addr add "$server_ip" peer "$client_ip" dev "$device"
ip -n "$cli" addr add "$client_ip" peer "$server_ip" dev "$device"
ip -n "$srv" link set "$device" up
ip -n "$cli" link set "$device" up
# Per route, so that it holds where the namespace's default may not be changed.
ip -n "$srv" route replace "$client_ip" dev "$device" congctl lock "$cc"
ip -n "$cli" route replace "$server_ip" dev "$device" congctl lock "$cc"

# ---- nginx with a throwaway certificate authority ----
mkdir -p "$work/www" "$work/out" "$work/temp" "$work/home/config"
(
  cd "$work"
  openssl ecparam -name prime256v1 -genkey -noout -out ca.key
  openssl req -x509 -new -key ca.key -subj /CN=dorvane-bench-ca -days 2 -out ca.pem
  openssl ecparam -name prime256v1 -genkey -noout -out server.key
  openssl req -new -key server.key -subj "/CN=$server_ip" -out server.csr
  printf 'subjectAltName=IP:%s\nbasicConstraints=CA:FALSE\n' "$server_ip" >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem
) >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log" >&2 && exit 1; }
printf 'x' >"$work/www/tiny"
cat >"$work/nginx.conf" <<EOF
load_module "$stream_module";
daemon off;
master_process off;
worker_processes 1;
pid "$work/nginx.pid";
error_log "$work/error.log" warn;
events { worker_connections 1024; }
http {
  log_format bench '\$connection \$server_port \$server_protocol \$status \$body_bytes_sent';
  access_log "$work/access.log" bench;
  client_body_temp_path "$work/temp";
  proxy_temp_path "$work/temp";
  fastcgi_temp_path "$work/temp";
  uwsgi_temp_path "$work/temp";
  scgi_temp_path "$work/temp";
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  open_file_cache max=16;
  keepalive_timeout 60s;
  keepalive_requests $keepalive_requests;
  # TLS 1.3 (one round trip of handshake), as nginx 1.23.4 and later offer by default.
  ssl_protocols TLSv1.2 TLSv1.3;
  ssl_certificate "$work/server.pem";
  ssl_certificate_key "$work/server.key";
  limit_conn_zone \$binary_remote_addr zone=perclient:1m;
  server {
    listen $server_ip:7080;
    listen $server_ip:7443 ssl http2;
    root "$work/www";
    limit_conn perclient 4;
    limit_conn_status 503;
    location /limited/ {
      alias "$work/www/";
      limit_rate 256k;
    }
  }
  server {
    listen $server_ip:80;
    listen $server_ip:443 ssl http2;
    listen $server_ip:8443 ssl;
    root "$work/www";
    location /limited/ {
      alias "$work/www/";
      limit_rate 256k;
    }
  }
}
stream {
  proxy_download_rate 256k;
  server { listen $server_ip:9080; proxy_pass $server_ip:80; }
  server { listen $server_ip:9443; proxy_pass $server_ip:443; }
  server { listen $server_ip:9444; proxy_pass $server_ip:8443; }
}
EOF
: >"$work/access.log"
ip netns exec "$srv" nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" \
  </dev/null >"$work/nginx.out" 2>&1 &
nginx_pid=$!
for _ in $(seq 50); do
  ip netns exec "$srv" curl -sf -o /dev/null "http://$server_ip/tiny" && break
  sleep 0.1
done
ip netns exec "$srv" curl -sf -o /dev/null "http://$server_ip/tiny" ||
  { cat "$work/nginx.out" "$work/error.log" >&2 && exit 1; }

# ---- helpers ----
start_relay() { # profile
  stop_pid "$relay_pid"
  "$relay" --a "$srv:$device" --b "$cli:$device" --rate-mbit "${rate[$1]}" --rtt-ms "${rtt[$1]}" \
    --stats "$work/relay.stats" </dev/null 2>"$work/relay.log" &
  relay_pid=$!
  for _ in $(seq 50); do
    grep -q queue "$work/relay.log" && return 0
    kill -0 "$relay_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/relay.log" >&2 && exit 1
}
relay_drops() { # queue drops in both directions so far
  rm -f "$work/relay.stats"
  kill -USR1 "$relay_pid"
  for _ in $(seq 100); do
    [[ -f $work/relay.stats ]] && break
    sleep 0.01
  done
  sed -n 's/.*queue_drops=\([0-9]*\).*/\1/p' "$work/relay.stats" | awk '{n += $1} END {print n + 0}'
}
server_retransmits() {
  ip netns exec "$srv" awk '/^Tcp:/ { if (!n++) for (i = 1; i <= NF; i++) col[$i] = i; else print $col["RetransSegs"] }' /proc/net/snmp
}
overruns() { # packets the TUN devices dropped because the relay did not read them in time
  for ns in "$srv" "$cli"; do ip netns exec "$ns" cat "/sys/class/net/$device/statistics/tx_dropped"; done |
    awk '{n += $1} END {print n + 0}'
}
relay_ticks() { awk '{print $14 + $15}' "/proc/$relay_pid/stat"; }
round_trip_ms() { # the fastest of five TCP handshakes
  for _ in 1 2 3 4 5; do
    ip netns exec "$cli" curl -s -o /dev/null -w '%{time_connect}\n' "http://$server_ip/tiny"
  done | sort -n | head -1 | awk '{printf "%.1f", $1 * 1000}'
}
median() { sort -n | awk '{v[NR] = $1} END {if (!NR) print "-"; else printf "%.2f\n", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2}'; }

declare -A source_md5
make_source() { # MiB
  local file=$work/www/file-$1m.bin
  [[ -n ${source_md5[$1]:-} ]] && return 0
  head -c "$(($1 * 1048576))" /dev/urandom >"$file"
  source_md5[$1]=$(md5sum <"$file" | cut -d' ' -f1)
}

client_command() { # profile peer out
  local file=${prefix[$1]:-/}file-${size[$1]}m.bin port
  read -ra port <<<"${ports[$1]:-80 443 8443}"
  local http=http://$server_ip:${port[0]}$file https=https://$server_ip:${port[1]}$file
  read -ra extra <<<"${dv_options[$1]:-}"
  local peer=$2 binary=$get
  # Another dorvane-get runs as dv-h2 or dv-h1 does.
  [[ -n ${other_get[${2%-h?}]:-} ]] && binary=${other_get[${2%-h?}]} peer=dv-${2##*-}
  local dv=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/home/config"
    "$binary" ${trace_dir:+-v} -q -d "$(dirname "$3")" -o "$(basename "$3")" "${extra[@]}")
  case $peer in
    curl) cmd=(curl -sS -o "$3" "$http") ;;
    curl-h2) cmd=(curl -sS --cacert "$work/ca.pem" -o "$3" "$https") ;;
    wget) cmd=(wget -q -O "$3" "$http") ;;
    aria2c) cmd=(aria2c -q -d "$(dirname "$3")" -o "$(basename "$3")" "$http") ;;
    aria2c16) cmd=(aria2c -q -x16 -s16 -k1M -d "$(dirname "$3")" -o "$(basename "$3")" "$http") ;;
    dv-h2) cmd=("${dv[@]}" --ca-certificate "$work/ca.pem" --url "$https") ;;
    dv-h1) cmd=("${dv[@]}" --url "$http") ;;
    dv-h1s) cmd=("${dv[@]}" --ca-certificate "$work/ca.pem" --url "https://$server_ip:${port[2]}$file") ;;
    *) echo "unknown peer $2" >&2 && exit 2 ;;
  esac
}

run_peer() { # profile peer round
  local mib=${size[$1]} out=$work/out/$2.bin
  local lines drops retrans lost ticks t0 t1 rc seconds mbps ok conns requests busy cmd
  client_command "$1" "$2" "$out"
  # The file system commits the removal of the last peer's file (and discards
  # its blocks) now, not in the next peer's first fsync.
  rm -f "$out" && sync
  lines=$(wc -l <"$work/access.log") drops=$(relay_drops) retrans=$(server_retransmits)
  lost=$(overruns) ticks=$(relay_ticks)
  t0=$EPOCHREALTIME
  timeout "$timeout_s" ip netns exec "$cli" "${cmd[@]}" </dev/null >"$work/client.log" 2>&1 &
  client_pid=$!
  wait "$client_pid" && rc=0 || rc=$?
  t1=$EPOCHREALTIME client_pid="" ticks=$(($(relay_ticks) - ticks))
  seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')
  busy=$(awk -v t="$ticks" -v s="$seconds" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.0f", 100 * t / hz / s}')
  mbps=$(awk -v s="$seconds" -v m="$mib" 'BEGIN {printf "%.2f", m * 1048576 / 1e6 / s}')
  ok=no
  [[ $rc -eq 0 && -f $out && $(md5sum <"$out" | cut -d' ' -f1) == "${source_md5[$mib]}" ]] && ok=yes
  rm -f "$out"
  read -r conns requests < <(tail -n +"$((lines + 1))" "$work/access.log" | awk '{c[$1]; n++} END {print length(c), n + 0}')
  drops=$(($(relay_drops) - drops)) retrans=$(($(server_retransmits) - retrans)) lost=$(($(overruns) - lost))
  printf '  round %d %-7s %7s MB/s %6.2f s  md5 %-3s  conns %-2s requests %-5s drops %-5s retrans %-5s relay cpu %3s%%  overruns %s\n' \
    "$3" "$2" "$mbps" "$seconds" "$ok" "$conns" "$requests" "$drops" "$retrans" "$busy" "$lost"
  [[ $rc -ne 124 ]] || echo "    | stopped after $timeout_s s"
  [[ $ok == yes ]] || sed 's/^/    | /' "$work/client.log" | tail -3
  [[ -z $trace_dir || ($2 != dv-* && -z ${other_get[${2%-h?}]:-}) ]] || cp "$work/client.log" "$trace_dir/$1-$2-$3.log"
  echo "$1 $2 $3 $mbps $ok $conns" >>"$work/results"
}

# ---- the rounds ----
began=$SECONDS
printf 'congestion control %s (server route: %s), nginx keepalive_requests %s, %d rounds, MB = 10^6 bytes\n' \
  "$cc" "$(ip -n "$srv" route show "$client_ip" | grep -o 'congctl.*')" "$keepalive_requests" "$rounds"
for profile in $profiles; do
  start_relay "$profile"
  make_source "${size[$profile]}"
  printf '\n== %s: %s ms round trip (measured %s ms), %s Mbit/s, %s, %s MiB ==\n' "$profile" \
    "${rtt[$profile]}" "$(round_trip_ms)" "${rate[$profile]}" \
    "$(sed -n 's/.*\(queue [0-9]* bytes\).*/\1/p' "$work/relay.log")" "${size[$profile]}"
  [[ $profile == reqlimit ]] && echo "  nginx limit_rate 256k (per request)"
  [[ $profile == connlimit ]] && echo "  256 KB/s per TCP connection (nginx stream proxy_download_rate)"
  [[ $profile == maxconn4 ]] && echo "  503 to a fifth simultaneous connection; 256 KB/s per request"
  [[ $profile == rate1m ]] && echo "  Dorvane with --limit-rate 1M: 1.05 MB/s is the goal, within 5 %"
  read -ra list <<<"${peers_of[$profile]:-$peers}"
  for ((round = 1; round <= rounds; round++)); do
    for ((i = 0; i < ${#list[@]}; i++)); do
      run_peer "$profile" "${list[(i + round - 1) % ${#list[@]}]}" "$round"
    done
  done
done

# ---- medians and ratios ----
med() { awk -v p="$1" -v q="$2" '$1 == p && $2 == q && $5 == "yes" {print $4}' "$work/results" | median; }
printf '\nmedians (MB/s, successful runs):\n'
read -ra all_peers < <(awk '!seen[$2]++ {printf "%s ", $2} END {print ""}' "$work/results")
printf '  %-9s' profile && printf ' %8s' "${all_peers[@]}" && echo
for profile in $profiles; do
  printf '  %-9s' "$profile"
  for peer in "${all_peers[@]}"; do printf ' %8s' "$(med "$profile" "$peer")"; done
  echo
done
printf '\nDorvane against its goal peer (same run, medians):\n'
for profile in $profiles; do
  # The peer each profile is judged against, and the ratio to reach.
  case $profile in
    2ms) peer=curl goal=0.9 ;;
    20ms | 80ms) peer=curl goal=1.0 ;;
    reqlimit | connlimit) peer=aria2c16 goal=1.0 ;;
    maxconn4) peer=four goal=0.9 ;;
    rate1m) peer=limit goal=0.95 ;;
    *) continue ;;
  esac
  if [[ $peer == four ]]; then
    peer_median=$(awk 'BEGIN {printf "%.2f", 4 * 262144 / 1e6}') # four connections of 256 KB/s
  elif [[ $peer == limit ]]; then
    peer_median=$(awk 'BEGIN {printf "%.4f", 1048576 / 1e6}') # the rate asked for
  else
    peer_median=$(med "$profile" "$peer")
  fi
  for dv in "${all_peers[@]}"; do
    [[ $dv == dv-* || -n ${other_get[${dv%-h?}]:-} ]] || continue
    dv_median=$(med "$profile" "$dv")
    failed=$(awk -v p="$profile" -v q="$dv" '$1 == p && $2 == q && $5 != "yes" {n++} END {print n + 0}' "$work/results")
    most_conns=$(awk -v p="$profile" -v q="$dv" '$1 == p && $2 == q {if ($6 > m) m = $6} END {print m + 0}' "$work/results")
    [[ $dv_median == - || $peer_median == - ]] && { printf '  %-9s %-7s no figure\n' "$profile" "$dv" && continue; }
    awk -v p="$profile" -v q="$dv" -v d="$dv_median" -v c="$peer_median" -v g="$goal" -v n="$most_conns" \
      -v f="$failed" -v peer="$peer" 'BEGIN {
      r = d / c
      met = r >= g && f == 0
      if (peer == "limit") met = r >= 0.95 && r <= 1.05 && f == 0
      printf "  %-9s %-7s %6.3f x %-8s most connections %-2d failed runs %d   goal %s: %s\n",
        p, q, r, (peer == "four" ? "4 conns" : peer), n, f,
        (peer == "limit" ? "1 +- 0.05" : ">= " g), (met ? "met" : "NOT met")
    }'
  done
done
printf '\nwhole run: %d s\n' "$((SECONDS - began))"
