#!/bin/sh
# Builds the package as it was at git revision REV into /tmp/tallyrank-bench-REV
# and prints that library's path, for benchmarks that compare against an
# earlier state of the code:  sh bench/lib-at-revision.sh 157eeef
set -e
rev=$1
tree=$(cd "$(dirname "$0")/.." && pwd)
lib=/tmp/tallyrank-bench-$rev
if [ ! -d "$lib/Tallyrank" ]; then
  src=$(mktemp -d)
  git -C "$tree" archive "$rev" | tar -x -C "$src"
  sh "$src/tools/dev-install.sh" "$lib" >/dev/null
  rm -rf "$src"
fi
echo "$lib"
