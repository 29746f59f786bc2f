// The exact references of the core tests sum probabilities in long double.
// Built with long double as double (-mlong-double-64), a program still links
// the C library's long double functions, which take the wider type: their
// results would be garbage.  These wrappers call the double functions there,
// whose precision the references then have (ample for their tolerances).
#ifndef TALLYRANK_TESTS_REFERENCE_MATH_H
#define TALLYRANK_TESTS_REFERENCE_MATH_H

#include <cfloat>
#include <cmath>

const bool kNarrowLongDouble = LDBL_MANT_DIG == DBL_MANT_DIG;

inline long double ref_lgamma(long double x) {
  return kNarrowLongDouble ? std::lgamma(static_cast<double>(x)) : lgammal(x);
}
inline long double ref_exp(long double x) {
  return kNarrowLongDouble ? std::exp(static_cast<double>(x)) : expl(x);
}
inline long double ref_log(long double x) {
  return kNarrowLongDouble ? std::log(static_cast<double>(x)) : logl(x);
}
inline long double ref_pow(long double x, long double y) {
  return kNarrowLongDouble ? std::pow(static_cast<double>(x), static_cast<double>(y)) : powl(x, y);
}

#endif
