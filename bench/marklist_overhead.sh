#!/usr/bin/env bash
# Measures what marklist adds to the pdftk runs it makes: marklist on a folder of 50 PDF files
# with bookmarks (its listing through ccprio, w_find and the clipboard, 50 pdftk runs, reading the
# reports, writing the list) against 50 bare `pdftk FILE dump_data output _report.txt` runs on the
# same files in the same run. Each round times both back to back, the order changing from round
# to round; prints the median of the rounds' ratios (marklist / pdftk). Goal: at most 1.05. Needs a display for the clipboard; without DISPLAY it runs itself under xvfb-run.
# Usage: bench/marklist_overhead.sh [BUILD_DIR]   (FILES=50 ROUNDS=3 change the load)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
shopt -s inherit_errexit
need_display "$@"
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build}/bin" && pwd)
files=${FILES:-50}
rounds=${ROUNDS:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/marklist_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pdfs"
ps2pdf "$here/tests/data/marklist/mixed.ps" "$work/mixed.pdf"
ps2pdf "$here/tests/data/marklist/japanese.ps" "$work/japanese.pdf"
for i in $(seq -w 1 "$files"); do
  if ((10#$i % 2)); then cp "$work/mixed.pdf" "$work/pdfs/f$i.pdf"; else cp "$work/japanese.pdf" "$work/pdfs/f$i.pdf"; fi
done
mapfile -t listed < <(cd "$work/pdfs" && "$bin/w_find" . -name '*.[pdf|PDF]' -print)


run_pdftk() {
  (cd "$work/pdfs" && for f in "${listed[@]}"; do pdftk "$f" dump_data output _report.txt; done
   rm -f _report.txt)
}
run_marklist() {
  PATH="$bin:$PATH" "$bin/marklist" "$work/pdfs/list" 2>/dev/null
  [ "$(wc -l < "$work/pdfs/list.txt")" -eq $((files * 3)) ] || { echo "marklist listed wrongly" >&2; exit 1; }
  rm -f "$work/pdfs/list.txt"
}

run_pdftk  # warm-up: the JVM's files and the PDFs in the page cache
m_times=(); p_times=(); ratios=()
for r in $(seq 1 "$rounds"); do
  read -r p m < <(time_both "$r" run_pdftk run_marklist)
  p_times+=("$p"); m_times+=("$m")
  ratios+=("$(awk -v a="$m" -v b="$p" 'BEGIN {print a / b}')")
  echo "round $r: pdftk $p s, marklist $m s, ratio ${ratios[-1]}" >&2
done
printf 'marklist on %d PDF files: median %.3f s; %d bare pdftk runs: median %.3f s\n' "$files" \
  "$(printf '%s\n' "${m_times[@]}" | median)" "$files" "$(printf '%s\n' "${p_times[@]}" | median)"
printf 'ratio marklist/pdftk: %.3f, median of %d rounds (goal: at most 1.05)\n' \
  "$(printf '%s\n' "${ratios[@]}" | median)" "$rounds"
