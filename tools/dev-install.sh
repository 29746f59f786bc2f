#!/bin/sh
# The one way Tallyrank is built and installed: `make install/test/demo`,
# tools/check.sh, tools/sanitize.sh and the benchmarks all come through here.
#
#   sh tools/dev-install.sh [options] LIBDIR          build, install into LIBDIR
#   sh tools/dev-install.sh [options] --default-library
#                                                     build, install into R's default library
#   sh tools/dev-install.sh [options] --build-only DIR
#                                                     build the tarball into DIR, print its path
#
# Options:
#   --vignettes        build the vignettes into the tarball (slower: R CMD build
#                      installs the package once more to knit them)
#   --tarball FILE     install FILE instead of building a tarball
#   --tree DIR         build the source tree DIR (default: the tree holding
#                      this script), e.g. an earlier revision from git archive
#   --no-test-load     passed on to R CMD INSTALL (a sanitizer build cannot be
#                      loaded without its runtime preloaded)
#   --if-changed       with --tarball: do nothing when the library already holds
#                      the build of that very tarball (same 'Packaged' stamp)
#
# The tree is copied into a fresh temporary folder (without .git, object
# files, tarballs, check folders and the built site) and built there, so that
# builds from one tree can run side by side and never leave object files in
# it.  R_MAKEVARS_USER and MAKEFLAGS are honoured as usual (tools/check.sh and
# tools/sanitize.sh set compiler flags through them); the C++ files are
# compiled in parallel unless MAKEFLAGS says otherwise.
#
# Day to day, a private library keeps builds of different trees apart:
#   sh tools/dev-install.sh /path/to/lib && R_LIBS=/path/to/lib Rscript tools/run-tests.R [filter]
set -e
usage() { sed -n '5,21p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
tree=$(cd "$(dirname "$0")/.." && pwd)
vignettes="--no-build-vignettes"
tarball=""
lib=""
default_lib=""
build_only=""
install_opts=""
if_changed=""
while [ $# -gt 0 ]; do
  case "$1" in
    --vignettes) vignettes="" ;;
    --tarball) [ $# -ge 2 ] || usage; tarball=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift ;;
    --tree) [ $# -ge 2 ] || usage; tree=$(cd "$2" && pwd); shift ;;
    --no-test-load) install_opts="$install_opts --no-test-load" ;;
    --if-changed) if_changed=yes ;;
    --default-library) default_lib=yes ;;
    --build-only) [ $# -ge 2 ] || usage; build_only=$2; shift ;;
    -*) usage ;;
    *) [ -z "$lib" ] || usage; lib=$1 ;;
  esac
  shift
done
# Exactly one destination.
n_dest=0
for d in "$lib" "$default_lib" "$build_only"; do [ -z "$d" ] || n_dest=$((n_dest + 1)); done
[ "$n_dest" -eq 1 ] || usage
[ -z "$build_only" ] || [ -z "$tarball" ] || usage
[ -z "$if_changed" ] || [ -n "$tarball" ] || usage

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MAKEFLAGS="${MAKEFLAGS:--j$(nproc 2>/dev/null || echo 2)}"

if [ -z "$tarball" ]; then
  mkdir "$work/Tallyrank"
  (cd "$tree" && tar --exclude=.git --exclude='*.o' --exclude='*.so' --exclude='*.dll' --exclude='*.gch' \
      --exclude='*.Rcheck' --exclude='*.tar.gz' --exclude=./site --exclude=node_modules \
      -cf - .) | tar -xf - -C "$work/Tallyrank"
  start=$(date +%s)
  (cd "$work" && R CMD build $vignettes --no-manual Tallyrank >build.log 2>&1) ||
    { cat "$work/build.log"; exit 1; }
  tarball=$(ls "$work"/Tallyrank_*.tar.gz)
  echo "built $(basename "$tarball") in $(( $(date +%s) - start ))s" >&2
fi

if [ -n "$build_only" ]; then
  mkdir -p "$build_only"
  cp "$tarball" "$build_only/"
  echo "$(cd "$build_only" && pwd)/$(basename "$tarball")"
  exit 0
fi

if [ -n "$default_lib" ]; then
  # R CMD INSTALL's own default: the first library on .libPaths().
  lib=$(Rscript -e 'cat(.libPaths()[1])')
fi
mkdir -p "$lib"
lib=$(cd "$lib" && pwd)
if [ -n "$if_changed" ]; then
  # R CMD build stamps DESCRIPTION with the time of the build; the installed
  # copy keeps the stamp, so equal stamps mean this tarball is what is there.
  built=$(tar -xzOf "$tarball" Tallyrank/DESCRIPTION | sed -n 's/^Packaged: //p')
  there=$(sed -n 's/^Packaged: //p' "$lib/Tallyrank/DESCRIPTION" 2>/dev/null || true)
  if [ -n "$built" ] && [ "$built" = "$there" ] && [ -f "$lib/Tallyrank/R/Tallyrank.rdb" ]; then
    echo "up to date in $lib" >&2
    exit 0
  fi
fi
# Installs into one library take turns (a lock of our own, keyed by the
# library); holding it, a 00LOCK-Tallyrank folder can only be what an
# interrupted install left behind, and R CMD INSTALL refuses to run beside it.
exec 8>"${TMPDIR:-/tmp}/tallyrank-install-$(printf %s "$lib" | cksum | cut -d' ' -f1).lock"
flock 8
if [ -d "$lib/00LOCK-Tallyrank" ]; then
  echo "removing $lib/00LOCK-Tallyrank, left by an interrupted install" >&2
  rm -rf "$lib/00LOCK-Tallyrank"
fi
echo "installing into $lib (compiling takes a few minutes)" >&2
R CMD INSTALL $install_opts --library="$lib" "$tarball" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
echo "installed into $lib"
