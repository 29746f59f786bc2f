# Checks that the site's index in _pkgdown.yml is complete: every help topic
# (man/*.Rd, save those with \keyword{internal}) is listed under `reference`,
# every exported function is an alias of a listed topic, and every vignette
# (vignettes/*.Rmd) is listed under `articles`.  Entries that name nothing
# fail as well.  pkgdown is not needed: the yml is read with yaml, and the Rd
# files' \name, \alias, \keyword and \concept lines are read as text.
#
#   Rscript tools/pkgdown-index-check.R [PACKAGE_DIR]      (default: .)
#
# Entries may be topic names or aliases, or pkgdown's selectors starts_with(),
# ends_with(), contains(), matches(), has_keyword() and has_concept(), each
# optionally negated with a leading "-".  Any other selector is reported as
# unreadable rather than guessed at.
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args)) args[1] else "."
problems <- character(0)
problem <- function(...) problems <<- c(problems, paste0(...))

if (!requireNamespace("yaml", quietly = TRUE))
  stop("the yaml package is needed (sh tools/deps.sh yaml)")
yml <- yaml::read_yaml(file.path(dir, "_pkgdown.yml"))

# ---- help topics -------------------------------------------------------------
rd_field <- function(lines, field) {
  pat <- sprintf("^\\\\%s\\{(.*)\\}\\s*$", field)
  sub(pat, "\\1", grep(pat, lines, value = TRUE))
}
rd_files <- sort(list.files(file.path(dir, "man"), pattern = "\\.[Rr]d$", full.names = TRUE))
topics <- lapply(rd_files, function(f) {
  lines <- readLines(f, warn = FALSE)
  name <- rd_field(lines, "name")
  if (length(name) != 1L) stop(f, ": no single \\name{}")
  list(name = name, aliases = unique(c(name, rd_field(lines, "alias"))),
       keywords = rd_field(lines, "keyword"), concepts = rd_field(lines, "concept"))
})
names(topics) <- vapply(topics, `[[`, "", "name")
internal <- vapply(topics, function(t) "internal" %in% t$keywords, NA)

# The topics an entry selects.
any_alias <- function(test) names(topics)[vapply(topics, function(t) any(test(t$aliases)), NA)]
select_topics <- function(entry) {
  call <- regmatches(entry, regexec("^(\\w+)\\(\\s*[\"'](.*)[\"']\\s*\\)$", entry))[[1]]
  if (length(call) == 0L) {
    hit <- names(topics)[vapply(topics, function(t) entry %in% t$aliases, NA)]
    if (!length(hit)) problem("reference: '", entry, "' is neither a topic nor an alias in man/")
    return(hit)
  }
  fun <- call[2]; x <- call[3]
  hit <- switch(fun,
    starts_with = any_alias(function(a) startsWith(a, x)),
    ends_with = any_alias(function(a) endsWith(a, x)),
    contains = any_alias(function(a) grepl(x, a, fixed = TRUE)),
    matches = any_alias(function(a) grepl(x, a)),
    has_keyword = names(topics)[vapply(topics, function(t) x %in% t$keywords, NA)],
    has_concept = names(topics)[vapply(topics, function(t) x %in% t$concepts, NA)],
    { problem("reference: cannot read the selector '", entry, "'"); return(character(0)) })
  if (!length(hit)) problem("reference: '", entry, "' selects no topic")
  hit
}

sections <- yml$reference
if (!length(sections)) problem("_pkgdown.yml has no reference index")
listed <- character(0)
for (s in sections) for (entry in unlist(s$contents)) {
  entry <- trimws(entry)
  if (startsWith(entry, "-")) listed <- setdiff(listed, select_topics(trimws(substring(entry, 2))))
  else listed <- union(listed, select_topics(entry))
}
for (t in setdiff(names(topics)[!internal], listed))
  problem("reference: topic '", t, "' (man/", basename(rd_files[names(topics) == t]),
          ") is not listed")

# Every export is documented in a listed topic (internal topics count: their
# functions are documented, just not indexed).
ns <- readLines(file.path(dir, "NAMESPACE"), warn = FALSE)
exports <- sub("^export\\((.*)\\)$", "\\1", grep("^export\\(", ns, value = TRUE))
exports <- gsub("^[\"`]|[\"`]$", "", unlist(strsplit(exports, "\\s*,\\s*")))
shown <- unlist(lapply(topics[union(listed, names(topics)[internal])], `[[`, "aliases"))
for (e in setdiff(exports, shown))
  problem("reference: the export '", e, "' is an alias of no listed topic")

# ---- articles ----------------------------------------------------------------
pkg <- read.dcf(file.path(dir, "DESCRIPTION"), fields = "Package")[1, 1]
vig_files <- list.files(file.path(dir, "vignettes"), pattern = "^[^_].*\\.[Rr]md$", recursive = TRUE)
vignettes <- sub("\\.[Rr]md$", "", vig_files)
# A vignette named after the package is pkgdown's "Get started" page, which
# needs no listing.
vignettes <- setdiff(vignettes, pkg)
articles <- character(0)
for (s in yml$articles) for (entry in unlist(s$contents)) {
  entry <- trimws(entry)
  call <- regmatches(entry, regexec("^(\\w+)\\(\\s*[\"'](.*)[\"']\\s*\\)$", entry))[[1]]
  hit <- if (length(call) == 0L) intersect(entry, vignettes) else switch(call[2],
    starts_with = vignettes[startsWith(vignettes, call[3])],
    ends_with = vignettes[endsWith(vignettes, call[3])],
    contains = vignettes[grepl(call[3], vignettes, fixed = TRUE)],
    matches = vignettes[grepl(call[3], vignettes)],
    { problem("articles: cannot read the selector '", entry, "'"); NULL })
  if (!is.null(hit) && !length(hit)) problem("articles: '", entry, "' names no vignette in vignettes/")
  articles <- union(articles, hit)
}
for (v in setdiff(vignettes, articles))
  problem("articles: vignette '", v, "' (vignettes/", vig_files[sub("\\.[Rr]md$", "", vig_files) == v],
          ") is not listed")

if (length(problems)) {
  cat("_pkgdown.yml is incomplete:\n", paste0("  ", problems, "\n"), sep = "")
  quit(status = 1)
}
cat(sprintf("_pkgdown.yml lists all %d topics (%d exports) and %d vignettes\n",
            sum(!internal), length(exports), length(vignettes)))
