// Whole distributions of the largest count, the smallest count and (at small
// sizes) the range in one computation, for any model of sequential laws
// (laws.h).  Each concern has its file under whole/:
//   slices.h     the slice sweep, which carries the running extreme
//   marginals.h  the cells' marginal laws and the far ends they give alone
//   tails.h      both tails cumulated from the points, logs near 1 as log1p
//   extremes.h   the largest or smallest count: far end, slices, certification
//   range.h      the range from slice sweeps with a floor
#ifndef TALLYRANK_CORE_DISTRIBUTION_H
#define TALLYRANK_CORE_DISTRIBUTION_H

#include "whole/extremes.h"
#include "whole/marginals.h"
#include "whole/range.h"
#include "whole/slices.h"
#include "whole/tails.h"

#endif
