# Shell helpers shared by the benchmarks; sourced, not run.

# The time now, in seconds with nanoseconds.
now() { date +%s.%N; }
# Seconds from $1 to $2.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.6f\n", b - a}'; }
# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# Seconds that running "$@" takes.
time_of() { local t0; t0=$(now); "$@"; elapsed "$t0" "$(now)"; }
# Times the commands $2 and $3 back to back in round $1, $2 first in odd rounds and $3 first in
# even ones, and prints both times: "time-of-$2 time-of-$3".
time_both() {
  local a b
  if (($1 % 2)); then a=$(time_of "$2"); b=$(time_of "$3"); else b=$(time_of "$3"); a=$(time_of "$2"); fi
  echo "$a $b"
}
# Starts the calling script again under a virtual display when there is none (call with "$@").
need_display() {
  if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"; fi
}
