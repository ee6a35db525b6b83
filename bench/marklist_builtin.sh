#!/usr/bin/env bash
# Measures marklist --builtin, which reads every PDF file in process, on a folder of at least 100
# real PDF files: the PDF files under /usr/share/doc (compressed ones unpacked), copied under new
# names until there are FILES of them. Prints two ratios:
#  (a) marklist (one pdftk run per file) over marklist --builtin; goal: at least 20;
#  (b) one `mutool show FILE outline` process per file over marklist --builtin; goal: above 1.
# Both marklist runs include the listing through ccprio, w_find and the clipboard. The builtin
# and mutool runs are timed back to back in each of ROUNDS rounds, the order changing from round
# to round, and their median ratio is printed; the pdftk way, which takes minutes, runs
# PDFTK_ROUNDS times (median). The two lists are checked to be the same. Needs a display for the
# clipboard; without DISPLAY it runs itself under xvfb-run.
# Usage: bench/marklist_builtin.sh [BUILD_DIR]   (FILES=100 ROUNDS=5 PDFTK_ROUNDS=1)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
shopt -s inherit_errexit
need_display "$@"
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build}/bin" && pwd)
files=${FILES:-100}
rounds=${ROUNDS:-5}
pdftk_rounds=${PDFTK_ROUNDS:-1}

work=$(mktemp -d "${TMPDIR:-/tmp}/marklist_builtin_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/found" "$work/pdfs"
i=0
while IFS= read -r -d '' f; do
  i=$((i + 1))
  case $f in
    *.gz) gzip -dc "$f" > "$work/found/$i.pdf" || rm -f "$work/found/$i.pdf" ;;
    *) cp "$f" "$work/found/$i.pdf" ;;
  esac
done < <(find /usr/share/doc \( -name '*.pdf' -o -name '*.pdf.gz' \) -type f -print0)
mapfile -t found < <(ls "$work/found")
if [ "${#found[@]}" -eq 0 ]; then
  echo "no PDF files under /usr/share/doc to measure on" >&2
  exit 1
fi
for n in $(seq -w 1 "$files"); do
  cp "$work/found/${found[$((10#$n % ${#found[@]}))]}" "$work/pdfs/f$n.pdf"
done
size=$(du -sm "$work/pdfs" | cut -f1)
mapfile -t listed < <(cd "$work/pdfs" && "$bin/w_find" . -name '*.[pdf|PDF]' -print)

run_pdftk_way() {
  PATH="$bin:$PATH" "$bin/marklist" "$work/pdfs/by_pdftk" 2>/dev/null
}
run_builtin() {
  PATH="$bin:$PATH" "$bin/marklist" --builtin "$work/pdfs/builtin" 2>/dev/null
}
run_mutool() {
  (cd "$work/pdfs" && for f in "${listed[@]}"; do mutool show "$f" outline > /dev/null 2>&1 || true; done)
}

run_builtin; run_mutool  # warm-up: the PDF files in the page cache
p_times=()
for r in $(seq 1 "$pdftk_rounds"); do
  p_times+=("$(time_of run_pdftk_way)")
  echo "pdftk way, round $r: ${p_times[-1]} s" >&2
done
if ! cmp -s "$work/pdfs/by_pdftk.txt" "$work/pdfs/builtin.txt"; then
  echo "the two ways listed differently" >&2
  exit 1
fi

b_times=(); m_times=(); ratios=()
for r in $(seq 1 "$rounds"); do
  read -r b m < <(time_both "$r" run_builtin run_mutool)
  b_times+=("$b"); m_times+=("$m")
  ratios+=("$(awk -v a="$m" -v b="$b" 'BEGIN {print a / b}')")
  echo "round $r: builtin $b s, mutool $m s, ratio ${ratios[-1]}" >&2
done
p=$(printf '%s\n' "${p_times[@]}" | median)
b=$(printf '%s\n' "${b_times[@]}" | median)
printf '%d PDF files (%d MB, %d lines): marklist %.3f s, marklist --builtin %.3f s, %d mutool runs %.3f s\n' \
  "$files" "$size" "$(wc -l < "$work/pdfs/builtin.txt")" "$p" "$b" "$files" \
  "$(printf '%s\n' "${m_times[@]}" | median)"
printf '(a) ratio marklist/marklist --builtin: %.1f (goal: at least 20)\n' \
  "$(awk -v a="$p" -v b="$b" 'BEGIN {print a / b}')"
printf '(b) ratio mutool/marklist --builtin: %.2f, median of %d rounds (goal: above 1)\n' \
  "$(printf '%s\n' "${ratios[@]}" | median)" "$rounds"
