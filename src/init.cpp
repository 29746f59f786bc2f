// Host binding: one .Call routine per library function, and the table that
// R_init_Tallyrank registers.
//
// Every routine has the shape of Rcpp's generated wrappers: enter the
// random-number scope, convert each SEXP to the parameter type of the called
// function with Rcpp's input_parameter traits, call, wrap the result, and turn
// any escaping exception into an R condition (an interrupt into Rf_onintr, an
// exception into an error of class c(<type>, "C++Error", "error",
// "condition") carrying the calling R function's call).  The shape is written
// once, as a template over the called function; the argument count in the
// table is checked against the function's parameter count at compile time.
#include "tallyrank.h"
#include <R_ext/Rdynload.h>
#include <algorithm>
#include <chrono>
#include <new>
#include <typeinfo>
#include <unistd.h>

namespace {

// The call of the R function that invoked the routine: sys.call() evaluated in
// the innermost closure frame (NULL for a .Call typed at top level).
SEXP calling_call() {
  SEXP expr = PROTECT(Rf_lang1(Rf_install("sys.call")));
  int failed = 0;
  SEXP call = R_tryEvalSilent(expr, R_GetCurrentEnv(), &failed);
  UNPROTECT(1);
  return failed ? R_NilValue : call;
}

// list(message, call, cppstack = NULL) of class
// c(<exception type>, "C++Error", "error", "condition").
SEXP exception_condition(const std::exception& ex, bool include_call) {
  SEXP call = PROTECT(include_call ? calling_call() : R_NilValue);
  SEXP classes = PROTECT(
      get_exception_classes(demangle(typeid(ex).name())));
  SEXP condition =
      make_condition(ex.what(), call, R_NilValue, classes);
  UNPROTECT(2);
  return condition;
}

// Runs `body` (which converts, calls and wraps) and turns whatever escapes
// into R's terms.  The R-level exits (Rf_onintr, stop, resuming a longjump)
// happen after every C++ object of the call has been destroyed.
template <typename Body>
SEXP guarded(Body body) {
  static SEXP stop_sym = Rf_install("stop");
  enum { none, interrupted, error, longjump } outcome = none;
  SEXP condition = R_NilValue;
  try {
    return body();
  } catch (Rcpp::internal::InterruptedException&) {
    outcome = interrupted;
  } catch (Rcpp::LongjumpException& ex) {
    outcome = longjump;
    condition = ex.token;
  } catch (Rcpp::exception& ex) {
    outcome = error;
    condition = exception_condition(ex, ex.include_call());
  } catch (std::bad_alloc&) {
    // An allocation the system refused: said in the words of the memory
    // refusals made before allocating (resource_error), not the type's name.
    outcome = error;
    condition = exception_condition(
        tallyrank::resource_error("the computation needs more memory than this machine can "
                                  "give it at this size"),
        true);
  } catch (std::exception& ex) {
    outcome = error;
    condition = exception_condition(ex, true);
  } catch (...) {
    outcome = error;
    condition = string_to_try_error("c++ exception (unknown reason)");
  }
  PROTECT(condition);
  if (outcome == interrupted) Rf_onintr();
  if (outcome == longjump) Rcpp::internal::resumeJump(condition);
  SEXP expr = PROTECT(Rf_lang2(stop_sym, condition));
  Rf_eval(expr, R_BaseEnv);
  UNPROTECT(2);
  return R_NilValue;
}

template <typename T>
using sexp_for = SEXP;

template <typename Sig, Sig* F>
struct Routine;

template <typename R, typename... A, R (*F)(A...)>
struct Routine<R(A...), F> {
  template <int N>
  static SEXP call(sexp_for<A>... args) {
    static_assert(N == sizeof...(A), "routine table count differs from arity");
    return guarded([&]() -> SEXP {
      // The result must outlive the random-number scope: leaving the scope
      // writes .Random.seed, an allocation that can run the garbage
      // collector, and an unprotected result would be freed there and
      // handed to R as memory that the next allocation reuses.
      Rcpp::RObject result;
      {
        Rcpp::RNGScope rng_scope;
        result = Rcpp::wrap(F(typename Rcpp::traits::input_parameter<A>::type(args)...));
      }
      return result;
    });
  }
};

// The core's interrupt poll.  R's check runs inside R_UnwindProtect, so
// whatever it raises, an interrupt or an error (a time limit set with
// setTimeLimit, say), is caught as Rcpp::LongjumpException; the C++ stack
// unwinds, and `guarded` resumes exactly that condition once every object of
// the call is gone.  An interrupt stays an interrupt and an error an error.
SEXP check_interrupt_body(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

void r_poll() { Rcpp::unwindProtect(check_interrupt_body, nullptr); }

// The core's progress reports, passed to an R function (the package's
// progress bar) as the fraction done of the whole compiled call, at most once
// per interval (half a second by default): the core reports every few
// milliseconds, and a report costs an R call.  Installed only while R shows
// progress, so that progress off costs the core one null test per poll.  The
// R function runs inside R_UnwindProtect, as the interrupt check does: an
// error or interrupt it raises unwinds the C++ stack first.
SEXP progress_function = R_NilValue;
std::chrono::steady_clock::time_point progress_last;
std::chrono::duration<double> progress_interval(0.5);
double progress_fraction = 0;

SEXP call_progress_body(void*) {
  SEXP value = PROTECT(Rf_ScalarReal(progress_fraction));
  SEXP expr = PROTECT(Rf_lang2(progress_function, value));
  Rf_eval(expr, R_GlobalEnv);
  UNPROTECT(2);
  return R_NilValue;
}

void r_progress(double done, double total) {
  const auto now = std::chrono::steady_clock::now();
  if (now - progress_last < progress_interval || !(total > 0)) return;
  progress_last = now;
  progress_fraction = std::min(tallyrank::call_fraction(done, total), 1.0);
  Rcpp::unwindProtect(call_progress_body, nullptr);
}

// The core's memory size: the physical memory as the system reports it, or
// 0 (the core then assumes a default) where it cannot tell.  Asked once: the
// core checks its rows against it every time they grow, and each question
// is a system call.
double physical_memory() {
  static const double bytes = [] {
#ifdef _SC_PHYS_PAGES
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) return static_cast<double>(pages) * static_cast<double>(page);
#endif
    return 0.0;
  }();
  return bytes;
}

}  // namespace

// Connects the core's progress reports to the R function `f` (called with the
// fraction done of the compiled call under way, at most once per `interval`
// seconds), or disconnects them (f NULL).  Returns whether a function was
// connected before, so that a caller can check that an error left none behind.
bool progress_connect(SEXP f, double interval) {
  const bool was = progress_function != R_NilValue;
  if (was) R_ReleaseObject(progress_function);
  progress_function = R_NilValue;
  tallyrank::progress_hook() = nullptr;
  if (Rf_isFunction(f)) {
    R_PreserveObject(f);
    progress_function = f;
    progress_interval = std::chrono::duration<double>(interval >= 0 ? interval : 0.5);
    progress_last = std::chrono::steady_clock::now();
    tallyrank::progress_hook() = r_progress;
  }
  return was;
}

#define ROUTINE(f, nargs) \
  { "_Tallyrank_" #f, (DL_FUNC) &Routine<decltype(f), f>::call<nargs>, nargs }

static const R_CallMethodDef routine_table[] = {
    ROUTINE(equi_prob_max_eq, 3),
    ROUTINE(equi_prob_min_leq, 3),
    ROUTINE(equi_prob_min_eq, 3),
    ROUTINE(equi_prob_range_eq, 3),
    ROUTINE(equi_prob_highest_eq, 4),
    ROUTINE(prob_max_leq, 3),
    ROUTINE(prob_min_geq, 3),
    ROUTINE(prob_max_gt, 3),
    ROUTINE(prob_min_lt, 3),
    ROUTINE(prob_min_leq, 3),
    ROUTINE(prob_joint, 4),
    ROUTINE(prob_max_eq, 3),
    ROUTINE(prob_min_eq, 3),
    ROUTINE(pmf_max_range, 4),
    ROUTINE(pmf_min_range, 4),
    ROUTINE(prob_range_lt, 3),
    ROUTINE(prob_range_leq, 3),
    ROUTINE(prob_range_geq, 3),
    ROUTINE(prob_range_gt, 3),
    ROUTINE(prob_range_eq, 3),
    ROUTINE(pmf_range_range, 4),
    ROUTINE(dJlargemultinom_bonetti, 6),
    ROUTINE(dmaxmultinom_bonetti, 5),
    ROUTINE(dmaxmultinom_corrado, 5),
    ROUTINE(dminmultinom_bonetti, 5),
    ROUTINE(dminmultinom_corrado, 5),
    ROUTINE(drangemultinom_bonetti, 5),
    ROUTINE(drangemultinom_corrado, 5),
    ROUTINE(highest_order_statistics, 4),
    ROUTINE(max_for_min, 4),
    ROUTINE(max_for_range, 5),
    ROUTINE(max_order_statistic, 3),
    ROUTINE(pJlargemultinom_bonetti, 6),
    ROUTINE(pmaxmultinom_bonetti, 5),
    ROUTINE(pmaxmultinom_corrado, 5),
    ROUTINE(pminmultinom_bonetti, 5),
    ROUTINE(pminmultinom_corrado, 5),
    ROUTINE(prangemultinom_bonetti, 5),
    ROUTINE(prangemultinom_corrado, 5),
    ROUTINE(range_probability, 3),
    ROUTINE(recursive_sum, 7),
    ROUTINE(smallest_order_value, 3),
    // Beyond the 42 above: direct tails and point probabilities.
    ROUTINE(general_log_tail, 5),
    ROUTINE(general_log_point, 4),
    ROUTINE(equi_highest_tail, 6),
    ROUTINE(equi_highest_point, 5),
    // Draws without replacement and overdispersed counts.
    ROUTINE(model_log_tail, 6),
    ROUTINE(model_log_point, 5),
    // The catalogue: every statistic, model and method, whole vectors at once.
    ROUTINE(dist_support, 5),
    ROUTINE(top_sum_auto_method, 3),
    ROUTINE(dist_tail, 9),
    ROUTINE(dist_log_point, 8),
    ROUTINE(dist_quantile, 9),
    ROUTINE(dist_box, 7),
    // Progress reports from long evaluations.
    ROUTINE(progress_connect, 2),
    {NULL, NULL, 0}};

extern "C" attribute_visible void R_init_Tallyrank(DllInfo* dll) {
  tallyrank::poll_hook() = r_poll;
  tallyrank::memory_hook() = physical_memory;
  R_registerRoutines(dll, NULL, routine_table, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
