#!/usr/bin/env bash
# Measures EncodeTitle: a long run of Japanese text (kana, kanji, punctuation and some ASCII)
# turned from UTF-8 into Shift_JIS by marklist_encode_bench (UTF-8 decoding plus EncodeTitle)
# against `iconv -f UTF-8 -t SHIFT_JIS` on the same text in the same run; both outputs must be
# the same bytes. Prints the ratio of the median times (EncodeTitle / iconv). Goal: at most 1.0.
# Usage: bench/encode_title.sh [BUILD_DIR]   (SIZE_MIB=32 ROUNDS=5 change the load)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build}/bin" && pwd)
size_mib=${SIZE_MIB:-32}
rounds=${ROUNDS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/encode_title_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Characters that both tables map alike: hiragana, katakana, the first level of kanji, the
# ideographic space and full stop, and ASCII letters, blanks and line ends.
python3 - "$work/text" "$size_mib" <<'PY'
import random, sys
chars = [b.to_bytes(2, "big").decode("shift_jis") for b in
         list(range(0x829F, 0x82F2)) + list(range(0x8340, 0x837F)) + list(range(0x8380, 0x8397)) +
         [0x8140, 0x8142]]
for lead in range(0x88, 0x99):
    for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
        try:
            chars.append(bytes([lead, trail]).decode("shift_jis"))
        except UnicodeDecodeError:
            pass
chars += list("abcdefgxyz  ") + ["\n"]
rng = random.Random(1)
line = "".join(rng.choice(chars) for _ in range(1 << 16)).encode()
with open(sys.argv[1], "wb") as f:
    for _ in range(int(sys.argv[2]) * (1 << 20) // len(line) + 1):
        f.write(line)
PY

"$bin/marklist_encode_bench" < "$work/text" > "$work/ours.sjis"
iconv -f UTF-8 -t SHIFT_JIS < "$work/text" > "$work/iconv.sjis"
cmp "$work/ours.sjis" "$work/iconv.sjis"


e_times=(); i_times=()
for r in $(seq 1 "$rounds"); do
  t0=$(now)
  iconv -f UTF-8 -t SHIFT_JIS < "$work/text" > "$work/iconv.sjis"
  t1=$(now)
  "$bin/marklist_encode_bench" < "$work/text" > "$work/ours.sjis"
  t2=$(now)
  i_times+=("$(elapsed "$t0" "$t1")")
  e_times+=("$(elapsed "$t1" "$t2")")
  echo "round $r: iconv ${i_times[-1]} s, EncodeTitle ${e_times[-1]} s" >&2
done
e=$(printf '%s\n' "${e_times[@]}" | median)
i=$(printf '%s\n' "${i_times[@]}" | median)
printf 'Shift_JIS encoding of %d MiB of UTF-8 text: EncodeTitle median %.3f s; iconv: %.3f s\n' \
  "$(($(stat -c %s "$work/text") >> 20))" "$e" "$i"
printf 'ratio EncodeTitle/iconv: %.3f (goal: at most 1.0)\n' "$(awk -v a="$e" -v b="$i" 'BEGIN {print a / b}')"
