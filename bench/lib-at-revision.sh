#!/bin/sh
# Builds the package as it was at git revision REV with this tree's
# tools/dev-install.sh and prints the path of the library holding it, for
# benchmarks that compare against an earlier state of the code:
#   sh bench/lib-at-revision.sh 157eeef
# Builds are kept, one per commit, under $TALLYRANK_BENCH_CACHE (default
# ~/.cache/tallyrank-bench), so that a benchmark run again reuses them.
set -e
rev=$1
[ -n "$rev" ] || { echo "usage: sh bench/lib-at-revision.sh REV" >&2; exit 2; }
tree=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$tree" rev-parse --verify "$rev^{commit}")
cache=${TALLYRANK_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tallyrank-bench}
lib=$cache/$commit
if [ ! -f "$lib/Tallyrank/DESCRIPTION" ]; then
  src=$(mktemp -d)
  trap 'rm -rf "$src"' EXIT
  git -C "$tree" archive "$commit" | tar -x -C "$src"
  rm -rf "$lib"
  sh "$tree/tools/dev-install.sh" --tree "$src" "$lib" >/dev/null
fi
echo "$lib"
