# Whole distributions in one computation.  When d, p or q ask for many values
# of the largest count, the smallest count or the range for one size and one
# set of parameters, the compiled core computes every point of the support in
# one pass (slices that carry the running extreme) and cumulates both tails
# from the points; the values asked for are read from that table.  The tails
# are then exactly monotone, exactly flat where a value is impossible, and a
# tail near 1 has the logarithm log1p(-(the other tail)).
#
# The table costs a few tens of single values for the largest and smallest
# count, and far more for the range (one slice sweep per value of the
# minimum that matters), so it is taken from this many distinct values on,
# and always for small sizes, where it costs little and keeps separate calls
# consistent to the last bit.
whole_min_values <- c(max = 8, min = 8, range = 60)
whole_small_size <- 100
# The range's table takes one slice sweep per value of the minimum that
# matters, about size / m of them: beyond this size single values are
# cheaper whatever their number.
whole_range_max_size <- 2000

whole_family_codes <- c(multinom = 0L, mvhyper = 1L, dirmnom = 2L)
whole_stat_codes <- c(max = 0L, min = 1L, range = 2L)

# Whether the context's statistic has a whole-distribution table, and whether
# `count` distinct values make it worth computing.
whole_wanted <- function(ctx, count) {
  if (is.null(ctx$whole)) return(FALSE)
  stat <- names(whole_stat_codes)[whole_stat_codes == ctx$whole$stat]
  if (ctx$size <= whole_small_size) return(TRUE)
  if (stat == "range" && ctx$size > whole_range_max_size) return(FALSE)
  count >= whole_min_values[[stat]]
}

# The table (a list of vectors over 0..size, see whole_distribution()),
# computed once per context; `logs` asks for the logarithms of values below
# the double range too.
whole_table <- function(ctx, logs) {
  cache <- ctx$whole$cache
  if (!is.null(cache$table) && (cache$logs || !logs)) return(cache$table)
  t <- .Call(`_Tallyrank_whole_distribution`, ctx$whole$family, ctx$whole$stat,
             as.integer(ctx$size), ctx$whole$params, logs)
  cache$table <- t
  cache$logs <- logs
  t
}

# The whole-distribution part of a context: family and statistic codes, the
# parameters as the core takes them, and a cache.
whole_context <- function(family, stat, params) {
  if (!stat %in% names(whole_stat_codes)) return(NULL)
  list(family = whole_family_codes[[family]], stat = whole_stat_codes[[stat]],
       params = as.numeric(params), cache = new.env(parent = emptyenv()))
}

# Cumulative values at whole numbers k inside the support from the table.
whole_tail <- function(ctx, k, lower.tail, log.p) {
  t <- whole_table(ctx, log.p)
  i <- k + 1
  if (log.p) (if (lower.tail) t$log_lower else t$log_upper)[i]
  else (if (lower.tail) t$lower else t$upper)[i]
}

# A far tail of the largest or smallest count from the cells' marginals (NA
# where that is not certified): log P(S > k) or log P(S <= k).
far_tail <- function(ctx, k, lower) {
  if (is.null(ctx$whole) || ctx$whole$stat > 1L) return(rep(NA_real_, length(k)))
  vapply(k, function(v)
    .Call(`_Tallyrank_far_log_tail`, ctx$whole$family, ctx$whole$stat, v,
          as.integer(ctx$size), ctx$whole$params, !lower), numeric(1))
}
