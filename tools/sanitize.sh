#!/bin/sh
# Builds the package with the address and undefined-behaviour sanitizers into
# a private library and runs the whole test suite and a short harness run
# under them.  Any report fails the run (UBSan is made fatal; ASan always is).
# Leak checking covers the package's own allocations; R's own are suppressed.
#   sh tools/sanitize.sh            (takes a few minutes)
set -e
tree=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lib="$work/lib"
cat > "$work/Makevars" <<'MK'
CXXFLAGS = -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
LDFLAGS = -fsanitize=address,undefined
MK
# LD_PRELOAD reaches the small tools R's start-up script runs (sed and the
# like) too; their leaks, and R's own, are not ours.
cat > "$work/lsan.supp" <<'SUPP'
leak:libR.so
leak:R_ReplDLLinit
leak:Rf_
leak:libRblas
leak:sed
leak:uname
SUPP
R_MAKEVARS_USER="$work/Makevars" sh "$tree/tools/dev-install.sh" --no-test-load "$lib" >/dev/null
export LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$work/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$tree"
log="$work/sanitize.log"
status=0
R_LIBS="$lib" Rscript tools/run-tests.R >"$log" 2>&1 || status=1
R_LIBS="$lib" Rscript -e 'source(system.file("harness/harness.R", package = "Tallyrank"));
  r <- run_harness(calls = 500, seed = 7, limit = 5)
  print_harness(r); if (any(r$outcome %in% c("bad", "crash", "hang"))) quit(status = 1)' \
  >>"$log" 2>&1 || status=1
cat "$log"
if grep -q "ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error:" "$log"; then
  echo "sanitize: the sanitizers reported errors (see above)"
  status=1
fi
[ "$status" -eq 0 ] && echo "sanitize: clean"
exit "$status"
