#!/bin/sh
# Installs what building and testing Tallyrank needs, skipping what is there:
# R itself and the R packages named below (plus any given as arguments; gmp
# gives the tests exact rational arithmetic; future, future.apply and
# progressr give parallel evaluation and progress, which the package does
# without when they are absent), from
# Debian's r-base-dev and r-cran-* packages where Debian has them, from CRAN
# (the mirror R is configured with) otherwise.  Asking for rmarkdown also
# installs pandoc, which it needs to build the vignette.
set -e
r_pkgs="Rcpp RcppProgress testthat gmp future future.apply progressr $*"
export DEBIAN_FRONTEND=noninteractive
updated=""
apt_install() {
  [ -n "$updated" ] || { apt-get update -qq; updated=yes; }
  apt-get install -y -qq "$@" >/dev/null 2>&1
}
has_r_pkg() {
  Rscript -e "q(status = as.integer(!requireNamespace('$1', quietly = TRUE)))" >/dev/null 2>&1
}
command -v R >/dev/null 2>&1 || apt_install r-base-dev
case " $* " in
  *" rmarkdown "*) command -v pandoc >/dev/null 2>&1 || apt_install pandoc ;;
esac
for p in $r_pkgs; do
  has_r_pkg "$p" && continue
  apt_install "r-cran-$(echo "$p" | tr 'A-Z' 'a-z')" || true
  has_r_pkg "$p" || Rscript -e "install.packages('$p')"
done
