#!/bin/sh
# Builds the documentation site with pkgdown into site/ and checks it in
# headless Chromium (tools/site-check.js).  Installs what is missing: Debian's
# chromium, nodejs, npm and libjs-mathjax, and playwright-core from npm into
# tools/site-check/node_modules.  The package is built and installed by
# tools/dev-install.sh into a temporary library (never into R's, and leaving
# no object files in the tree), and pkgdown documents that build.
set -e
tree=$(cd "$(dirname "$0")/.." && pwd)
cd "$tree"
lib=$(mktemp -d)
trap 'rm -rf "$lib"' EXIT
export DEBIAN_FRONTEND=noninteractive
need=""
command -v chromium >/dev/null 2>&1 || need="$need chromium"
command -v node >/dev/null 2>&1 || need="$need nodejs"
command -v npm >/dev/null 2>&1 || need="$need npm"
[ -f /usr/share/javascript/mathjax/MathJax.js ] || need="$need libjs-mathjax fonts-mathjax"
if [ -n "$need" ]; then
  apt-get update -qq
  apt-get install -y -qq $need >/dev/null
fi
[ -d tools/site-check/node_modules/playwright-core ] ||
  (cd tools/site-check && npm install --no-audit --no-fund --no-package-lock --loglevel=error)
sh tools/dev-install.sh "$lib"
rm -rf site
R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript -e 'pkgdown::build_site(".", preview = FALSE,
  devel = FALSE, install = FALSE, new_process = FALSE)'
# MathJax from Debian's package, so that formulas render without a network.
cp -rL /usr/share/javascript/mathjax site/mathjax
node tools/site-check.js site
