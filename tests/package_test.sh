#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks its control fields and contents, runs
# lintian on it, unpacks it into a temporary root and runs psgather and marklist from that root's
# usr/bin alone (the build folder is not on PATH), and checks every manual page with groff and man
# warnings on.
#
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
programs=(veltrani psgather marklist stowclip w_find ccprio)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/package_test.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== building the package"
if ! cmake --build "$build" --target package >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "the package target failed"
fi
deb=$build/veltrani_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veltrani ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
for name in Section Priority Maintainer Description; do
  [ -n "$(field "$name")" ] || fail "no $name field"
done
depends=$(field Depends)
echo "Depends: $depends"
# The outside tools, the font, and what dpkg-shlibdeps found for the binaries.
for dep in ghostscript pdftk-java 'fonts-ipafont-gothic | fonts-noto-cjk' libc6 libqt6widgets6 \
  libqt6gui6 libx11-6; do
  grep -qF -- "$dep" <<<"$depends" || fail "Depends lacks $dep"
done
! grep -qw xclip <<<"$depends" || fail "Depends names xclip, which no program starts"

echo "== contents"
dpkg-deb -c "$deb" >"$work/contents"
owners=$(awk '{print $2}' "$work/contents" | sort -u)
[ "$owners" = root/root ] || fail "entries not owned by root: $owners"
root=$work/root
dpkg-deb -x "$deb" "$root"
expected=()
for p in "${programs[@]}"; do
  expected+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz")
done
for size in 16 24 32 48 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/veltrani.png")
done
expected+=(usr/share/applications/veltrani.desktop usr/share/doc/veltrani/copyright
  usr/share/doc/veltrani/changelog.gz)
diff <(printf '%s\n' "${expected[@]}" | sort) \
  <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
  fail "the package holds other files than the expected ones (< expected, > packaged)"
for p in "${programs[@]}"; do
  [ -x "$root/usr/bin/$p" ] || fail "usr/bin/$p is not executable"
  # An installed program must not look for libraries in the build tree.
  ! readelf -d "$root/usr/bin/$p" | grep -qE 'RPATH|RUNPATH' || fail "usr/bin/$p has a run path"
done

echo "== lintian"
# Errors fail the test; every warning that is kept is listed in the package's notes.
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"

echo "== manual pages"
for p in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$p.1.gz
  groff_out=$(zcat "$page" | groff -man -ww -z 2>&1)
  [ -z "$groff_out" ] || fail "groff warns on $p.1: $groff_out"
  man_out=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$man_out" ] || fail "man warns on $p.1: $man_out"
done

echo "== psgather from the unpacked package"
export PATH=$root/usr/bin:/usr/local/bin:/usr/bin:/bin
case ":$PATH:" in *":$build"*) fail "the build folder is on PATH" ;; esac
for p in "${programs[@]}"; do
  [ "$(command -v "$p")" = "$root/usr/bin/$p" ] || fail "$p is not found in the unpacked root"
done
run=$work/run
mkdir -p "$run/jobs/sub"
page() { printf '%%!PS\n/Helvetica findfont 12 scalefont setfont 72 720 moveto (%s) show showpage\n' "$1"; }
page one >"$run/jobs/a.ps"
page two >"$run/jobs/sub/b.PS"
status=0
(cd "$run" && psgather -s jobs all) 2>"$work/psgather.err" || status=$?
[ "$status" -eq 0 ] || fail "psgather ended with status $status: $(cat "$work/psgather.err")"
printf '%s\n' 'w_find jobs -name "*.[ps|PS]" -print > __work.txt' 'ps2pdf __work.ps all.pdf' |
  diff - "$work/psgather.err" || fail "psgather's command echo differs"
[ "$(head -c 5 "$run/all.pdf")" = "%PDF-" ] || fail "psgather made no PDF"
! ls "$run"/__work.* >/dev/null 2>&1 || fail "psgather left its work files"

echo "== marklist from the unpacked package"
# One file with a bookmark on its first page, beside psgather's two-page file.
{
  printf '%%!PS\n[ /Title (Intro) /Page 1 /OUT pdfmark\n'
  page one | tail -n +2
  page two | tail -n +2
} >"$work/book.ps"
ps2pdf "$work/book.ps" "$run/book.pdf"
status=0
xvfb-run -a -s "-screen 0 640x480x24 -noreset" marklist "$run/pages" 2>"$work/marklist.err" ||
  status=$?
[ "$status" -eq 0 ] || fail "marklist ended with status $status: $(cat "$work/marklist.err")"
printf 'Intro\t   1\t./book.pdf\n\t   2\t./book.pdf\n' >"$work/expected_pages"
printf '\t   1\t./all.pdf\n\t   2\t./all.pdf\n' | cat - "$work/expected_pages" >"$work/expected"
diff "$work/expected" "$run/pages.txt" || fail "marklist's list differs"
printf 'pdftk "%s" dump_data output _report.txt\n' ./all.pdf ./book.pdf |
  diff - "$work/marklist.err" || fail "marklist's messages differ"
! [ -e "$run/_report.txt" ] || fail "marklist left its report file"

echo "PASS"
