#!/usr/bin/env bash
# Measures how fast veltrani takes in a large print job: 256 MiB sent over loopback to veltrani
# (with a stand-in ps2pdf that only notes the time it was started) and to `nc -l > file`,
# alternately, three rounds each. Prints the ratio of the median throughputs
# (veltrani / nc). Goal: at least 1.0.
#
# veltrani's time runs from the start of the send to the start of the converter, less the one
# second that veltrani waits after closing the job file; nc's runs to its exit after the close.
# veltrani runs on the offscreen platform, on a free port given by VELTRANI_PORT.
# Usage: bench/veltrani_recv.sh [BUILD_DIR]   (SIZE_MIB=256 ROUNDS=3 to change the load)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build}/bin" && pwd)
size_mib=${SIZE_MIB:-256}
rounds=${ROUNDS:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrani_bench.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/pdf_buff" "$work/config" "$work/stub"
printf '#!/bin/bash\necho "$EPOCHREALTIME" > "%s/converter_started"\n' "$work" > "$work/stub/ps2pdf"
chmod +x "$work/stub/ps2pdf"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Sends the data file to 127.0.0.1:PORT once the port accepts (for at most 20 s), closes its side
# and waits for the receiver to close the connection.
send_to() {
  timeout 120 python3 - "$1" "$work/data" <<'PY'
import socket, sys, time
port, path = int(sys.argv[1]), sys.argv[2]
deadline = time.monotonic() + 20
while True:
    try:
        s = socket.create_connection(("127.0.0.1", port))
        break
    except ConnectionRefusedError:
        if time.monotonic() > deadline:
            raise
        time.sleep(0.01)
with open(path, "rb") as f:
    s.sendfile(f)
s.shutdown(socket.SHUT_WR)
s.recv(1)
s.close()
PY
}
# Waits up to 60 s for a file to appear (or, with "gone", to disappear).
wait_file() {
  local i
  for i in $(seq 1 6000); do
    if [ "${2:-}" = gone ]; then [ ! -e "$1" ] && return 0; else [ -e "$1" ] && return 0; fi
    sleep 0.01
  done
  echo "gave up waiting for $1" >&2
  return 1
}

echo "making $size_mib MiB of data in $work ..." >&2
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/data"

velt_port=$(free_port)
QT_QPA_PLATFORM=offscreen VELTRANI_PORT=$velt_port HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  PATH="$work/stub:$PATH" "$bin/veltrani" > "$work/veltrani.log" 2>&1 &
server_pid=$!

time_veltrani() {
  rm -f "$work/converter_started"
  local t0 t1
  t0=$EPOCHREALTIME
  send_to "$velt_port"
  wait_file "$work/converter_started"
  t1=$(cat "$work/converter_started")
  local job
  job=$(find "$work/home/pdf_buff" -name '*.ps' -size "$((size_mib * 1024))k" | head -n 1)
  [ -n "$job" ] || { echo "veltrani's job file is missing or short" >&2; exit 1; }
  # The job file goes after the second wait; then veltrani listens again.
  wait_file "$job" gone
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f\n", b - a - 1.0}'
}
time_nc() {
  local port t0 t1 nc_pid
  port=$(free_port)
  timeout 120 nc -l 127.0.0.1 "$port" < /dev/null > "$work/nc.out" &
  nc_pid=$!
  t0=$EPOCHREALTIME
  send_to "$port"
  wait "$nc_pid"
  t1=$EPOCHREALTIME
  [ "$(stat -c %s "$work/nc.out")" -eq "$((size_mib * 1024 * 1024))" ] || { echo "nc got short data" >&2; exit 1; }
  rm -f "$work/nc.out"
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f\n", b - a}'
}

v_times=(); n_times=()
for r in $(seq 1 "$rounds"); do
  n_times+=("$(time_nc)")
  v_times+=("$(time_veltrani)")
  echo "round $r: nc ${n_times[-1]} s, veltrani ${v_times[-1]} s" >&2
done
v=$(printf '%s\n' "${v_times[@]}" | median)
n=$(printf '%s\n' "${n_times[@]}" | median)
printf 'receiving %d MiB over loopback: veltrani median %.3f s (%.0f MiB/s); nc -l: median %.3f s (%.0f MiB/s)\n' \
  "$size_mib" "$v" "$(awk -v s="$size_mib" -v t="$v" 'BEGIN {print s / t}')" \
  "$n" "$(awk -v s="$size_mib" -v t="$n" 'BEGIN {print s / t}')"
printf 'ratio of throughputs veltrani/nc: %.3f (goal: at least 1.0)\n' "$(awk -v a="$v" -v b="$n" 'BEGIN {print b / a}')"
