#!/usr/bin/env bash
# Measures the set-then-read round trip on the clipboard: `stowclip TEXT` followed at once by
# `xclip -o`, against `xclip -i -selection clipboard` (text from a file) followed by the same read,
# alternating in the same run on an Xvfb of its own. Prints the ratio of the median times
# (stowclip / xclip -i). Goal: at most 1.0. Also counts the rounds in which the read that follows
# at once still got the text from before (xclip -i returns before it owns the clipboard).
# Usage: bench/clipboard.sh [BUILD_DIR]   (ROUNDS=200 and SIZE=bytes of text change the load)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build}/bin" && pwd)
rounds=${ROUNDS:-200}
size=${SIZE:-100}

work=$(mktemp -d "${TMPDIR:-/tmp}/clipboard_bench.XXXXXX")
xvfb_pid=
cleanup() {
  # The background servers of stowclip and xclip end with the display.
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, on the first free number from 400.
n=400
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -noreset -nolisten tcp -screen 0 320x240x24 >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
[ -S "/tmp/.X11-unix/X$n" ] || { echo "Xvfb :$n did not start" >&2; exit 1; }
export DISPLAY=":$n"
# Every step is bounded, so that the run stays within minutes.
limit() { timeout 10 "$@"; }

base=$(head -c "$size" /dev/zero | tr '\0' 'x')
elapsed_us() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%d\n", (b - a) * 1000000}'; }

s_times=(); x_times=(); s_stale=0; x_stale=0
for r in $(seq 1 "$rounds"); do
  text="$base s$r"
  t0=$EPOCHREALTIME
  limit "$bin/stowclip" "$text"
  got=$(limit xclip -o -selection clipboard)
  t1=$EPOCHREALTIME
  s_times+=("$(elapsed_us "$t0" "$t1")")
  [ "$got" = "$text" ] || s_stale=$((s_stale + 1))

  text="$base x$r"
  printf '%s' "$text" > "$work/text"
  t0=$EPOCHREALTIME
  limit xclip -i -selection clipboard "$work/text" 2>/dev/null
  got=$(limit xclip -o -selection clipboard)
  t1=$EPOCHREALTIME
  x_times+=("$(elapsed_us "$t0" "$t1")")
  [ "$got" = "$text" ] || x_stale=$((x_stale + 1))
done

s=$(printf '%s\n' "${s_times[@]}" | median)
x=$(printf '%s\n' "${x_times[@]}" | median)
printf 'set then read, %d rounds of %d bytes: stowclip median %s us (%d stale reads); xclip -i median %s us (%d stale reads)\n' \
  "$rounds" "$size" "$s" "$s_stale" "$x" "$x_stale"
awk -v s="$s" -v x="$x" 'BEGIN {printf "ratio stowclip / xclip -i: %.2f (goal: at most 1.0)\n", s / x}'
