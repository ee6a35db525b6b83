#!/usr/bin/env bash
# Measures psgather's join: about 1 GiB of PostScript in many files below one folder, converted by
# a stand-in ps2pdf that exits at once, against `cat FILES > out` on the same files in the same run.
# Prints the ratio of the median times (psgather / cat). Goal: at most 1.1.
# psgather also removes its 1 GiB work file, which a bare cat does not; a second ratio takes cat
# with the same removal (`cat FILES > out; rm out`), so that the join itself is compared.
# Usage: bench/psgather_join.sh [BUILD_DIR]   (FILES=256 SIZE_MIB=4 ROUNDS=7 change the load)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build}/bin" && pwd)
files=${FILES:-256}
size_mib=${SIZE_MIB:-4}
rounds=${ROUNDS:-7}

work=$(mktemp -d "${TMPDIR:-/tmp}/psgather_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/stub" "$work/run"
printf '#!/bin/sh\nexit 0\n' > "$work/stub/ps2pdf"
chmod +x "$work/stub/ps2pdf"

echo "making $files files of $size_mib MiB in $work/src ..." >&2
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/block"
for i in $(seq -w 1 "$files"); do
  mkdir -p "$work/src/d$((10#$i % 16))"
  cp "$work/block" "$work/src/d$((10#$i % 16))/f$i.ps"
done
rm "$work/block"
# The files in the order psgather joins them, for cat.
mapfile -t sources < <("$bin/w_find" "$work/src" -name '*.[ps|PS]')


p_times=(); c_times=(); cr_times=()
run_round() {
  local t0 t1 t2
  t0=$(now)
  cat "${sources[@]}" > "$work/run/cat.out"
  t1=$(now)
  rm -f "$work/run/cat.out"
  t2=$(now)
  c_times+=("$(elapsed "$t0" "$t1")")
  cr_times+=("$(elapsed "$t0" "$t2")")
  t0=$(now)
  (cd "$work/run" && PATH="$work/stub:$bin:$PATH" "$bin/psgather" -s "$work/src" out 2>/dev/null)
  t1=$(now)
  p_times+=("$(elapsed "$t0" "$t1")")
}

run_round  # warm-up, so that both read from the page cache
p_times=(); c_times=(); cr_times=()
for r in $(seq 1 "$rounds"); do
  run_round
  echo "round $r: cat ${c_times[-1]} s (with rm ${cr_times[-1]} s), psgather ${p_times[-1]} s" >&2
done
p=$(printf '%s\n' "${p_times[@]}" | median)
c=$(printf '%s\n' "${c_times[@]}" | median)
cr=$(printf '%s\n' "${cr_times[@]}" | median)
printf 'psgather join of %d MiB in %d files: median %.3f s; cat: %.3f s; cat and rm: %.3f s\n' \
  "$((files * size_mib))" "$files" "$p" "$c" "$cr"
printf 'ratio psgather/cat: %.3f (goal: at most 1.1)\n' "$(awk -v a="$p" -v b="$c" 'BEGIN {print a / b}')"
printf 'ratio psgather/(cat and rm): %.3f\n' "$(awk -v a="$p" -v b="$cr" 'BEGIN {print a / b}')"
