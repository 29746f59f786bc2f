#!/bin/sh
# Builds the package from this tree in a private folder and installs it into
# the library LIBDIR (default: a per-user temporary one), so that several
# builds can run side by side without touching each other's object files:
#   sh tools/dev-install.sh /tmp/lib-me && R_LIBS=/tmp/lib-me Rscript tools/run-tests.R [filter]
set -e
tree=$(cd "$(dirname "$0")/.." && pwd)
lib=${1:-/tmp/tallyrank-lib-$(id -u)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$lib"
cd "$work"
R CMD build --no-build-vignettes --no-manual "$tree" >build.log 2>&1 || { cat build.log; exit 1; }
R CMD INSTALL --library="$lib" Tallyrank_*.tar.gz >install.log 2>&1 || { cat install.log; exit 1; }
echo "installed into $lib"
