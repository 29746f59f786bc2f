# Two entry points for a fresh machine:
#   make demo   install what is missing, build and install the package, run an example
#   make test   install what is missing, build and install the package, run every test
#   make check  install what is missing, R CMD check --as-cran on the built tarball
#   make site   install what is missing, build the pkgdown site into site/ and
#               check it in headless Chromium (not part of CI)
PKG := Tallyrank
VERSION := $(shell sed -n 's/^Version: //p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz

.PHONY: demo test deps install check bench harness core-test site

# knitr, rmarkdown and pandoc build the vignette, which the installed package
# carries (vignette("tallyrank", package = "Tallyrank")).
deps:
	sh tools/deps.sh knitr rmarkdown

# The tarball is rebuilt only when a source changed: deps is order-only (it
# runs first, but its being phony does not make the tarball out of date).
$(TARBALL): $(shell find R src man vignettes inst DESCRIPTION NAMESPACE -type f ! -name '*.o' ! -name '*.so') | deps
	sh tools/dev-install.sh --vignettes --build-only .

# Into R's default library (the first on .libPaths()); skipped when that
# library already holds the build of this tarball.
install: $(TARBALL)
	sh tools/dev-install.sh --if-changed --tarball $(TARBALL) --default-library

demo: install
	Rscript tools/demo.R

test: install
	Rscript tools/run-tests.R

# R CMD check --as-cran on a tarball built (vignette included) in a private
# temporary folder; fails on any error, warning or note that needs no network.
# Also checks that _pkgdown.yml lists every documented topic and every vignette.
check:
	sh tools/deps.sh knitr rmarkdown yaml
	command -v qpdf >/dev/null 2>&1 || { apt-get update -qq && apt-get install -y -qq qpdf >/dev/null; }
	Rscript tools/pkgdown-index-check.R
	sh tools/check.sh

bench: install
	for f in bench/*.R; do Rscript $$f; done

harness: install
	Rscript -e 'source(system.file("harness/harness.R", package = "Tallyrank")); \
	  r <- run_harness(calls = 100000, seed = 1); print_harness(r); \
	  if (any(r$$outcome %in% c("bad", "crash", "hang"))) quit(status = 1)'

# The numerical core on its own: plain C++, no R; every tests/core/*_test.cpp.
# Built twice: as usual, and with long double as double (-mlong-double-64, as
# on some platforms), which the core's results must not depend on; the second
# build is skipped where the compiler has no such option.
core-test:
	bin=$$(mktemp) && trap 'rm -f "$$bin"' EXIT && \
	for t in tests/core/*_test.cpp; do \
	  $$(R CMD config CXX) -std=gnu++17 -O2 -I src/core "$$t" -o "$$bin" && "$$bin" || exit 1; \
	done && \
	if echo 'int main(){}' | $$(R CMD config CXX) -mlong-double-64 -x c++ - -o /dev/null 2>/dev/null; then \
	  for t in tests/core/*_test.cpp; do \
	    $$(R CMD config CXX) -std=gnu++17 -O2 -mlong-double-64 -I src/core "$$t" \
	      -o "$$bin" && "$$bin" || exit 1; \
	  done; \
	else echo "core tests with -mlong-double-64: skipped (no such compiler option)"; fi

# The documentation site: pkgdown from Debian, Chromium and playwright-core
# (npm) for the check; the site goes to site/, node modules to
# tools/site-check/node_modules (both ignored by git and by R CMD build).
site:
	sh tools/deps.sh knitr rmarkdown pkgdown
	sh tools/site.sh
