#!/bin/sh
# Builds the package tarball (vignettes included) from a copy of this tree
# with tools/dev-install.sh, in a private temporary folder, and runs R CMD
# check --as-cran on it, without the checks that need a network.  Fails on
# any ERROR or WARNING, and on any NOTE other than those that need a network:
# CRAN incoming feasibility (maintainer, new submission) and the check of
# file time stamps against the current time.
set -e
tree=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Compile in parallel, with R's usual flags but without debug information
# (which would trip the installed-size check and slow the two builds down).
export MAKEFLAGS="${MAKEFLAGS:--j$(nproc 2>/dev/null || echo 2)}"
for v in CXXFLAGS CXX11FLAGS CXX14FLAGS CXX17FLAGS CFLAGS; do
  echo "$v = $(R CMD config $v | sed 's/^-g //; s/ -g / /')"
done >Makevars.check
export R_MAKEVARS_USER="$work/Makevars.check"
export _R_CHECK_CRAN_INCOMING_REMOTE_=false
sh "$tree/tools/dev-install.sh" --vignettes --build-only "$work" >/dev/null
# The PDF manual needs LaTeX; without it the manual is left out of the check.
manual=""
command -v pdflatex >/dev/null 2>&1 || manual="--no-manual"
R CMD check --as-cran $manual Tallyrank_*.tar.gz || { cat Tallyrank.Rcheck/00check.log; exit 1; }
log=Tallyrank.Rcheck/00check.log
# A check whose output runs over several lines puts its status at the start
# of a line of its own, so the summary line is read as well.
case "$(grep '^Status:' "$log" | tail -n 1)" in
  *ERROR*|*WARNING*)
    echo "R CMD check reported:"
    grep -B 2 -A 3 -E '^ ?(ERROR|WARNING)$|\.\.\. (ERROR|WARNING)' "$log"
    exit 1 ;;
esac
# Allowed: the CRAN-incoming NOTE and the time-stamp NOTE, which need a network.
ok_notes='CRAN incoming feasibility|future file timestamps'
# Neither prints its status on a line of its own.
bad=$(grep -E '\.\.\. (ERROR|WARNING|NOTE)|^ NOTE$' "$log" | grep -Ev "$ok_notes" || true)
if [ -n "$bad" ]; then
  echo "R CMD check reported:"
  awk '/^\* /{show = /\.\.\. (ERROR|WARNING|NOTE)/ && !/CRAN incoming feasibility|future file timestamps/} /^ NOTE$/{show = 1} show' "$log"
  exit 1
fi
tail -n 1 "$log"
