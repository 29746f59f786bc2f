// What the numerical core needs from whoever hosts it, and nothing more:
//   * an interrupt poll, installed by the host (the R binding installs R's
//     interrupt check; a plain C++ program may leave it empty);
//   * the cadence of polls, counted in units of work, so that a long loop
//     stays interruptible without polling so often that it slows down;
//   * a progress report at each poll, work done against an estimated total,
//     for a host that shows progress (it throttles the reports itself);
//   * the machine's memory, told by the host through a second hook (the core
//     includes no system header to ask for it), and one refusal for work
//     that cannot fit in it;
//   * standard exceptions for everything that stops a computation.
// No R or Rcpp header, and no header of one operating system (unistd.h,
// sys/*.h, windows.h), may be included by any file under core/.
#ifndef TALLYRANK_CORE_HOST_H
#define TALLYRANK_CORE_HOST_H

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tallyrank {

// ---- interrupts ---------------------------------------------------------------
// The poll either returns (nothing to do) or throws; a throw unwinds the C++
// stack, so every buffer is freed by its owner on the way out.
typedef void (*PollHook)();

inline PollHook& poll_hook() {
  static PollHook hook = nullptr;
  return hook;
}

inline void poll() {
  if (PollHook hook = poll_hook()) hook();
}

// ---- progress -------------------------------------------------------------------
// Called at each poll with the work done so far in the current evaluation and
// its estimated total (0 when the evaluation has given no estimate), both in
// units of work.  The estimate may be revised as the evaluation learns its
// size, so done / total is a guide, not a promise: it may exceed 1 or step
// back.  Like the poll, the hook returns or throws.  Empty unless the host
// shows progress; a host that draws should throttle by time, as the hook is
// called every few milliseconds.
typedef void (*ProgressHook)(double done, double total);

inline ProgressHook& progress_hook() {
  static ProgressHook hook = nullptr;
  return hook;
}

// The part of the host's call that the evaluation under way is.  A call that
// evaluates its values one at a time, each with a meter of its own, gives
// each value its part, so that a report reads as the fraction of the whole
// call: from + width * done / total.  Parts nest: a part opened inside
// another is a part of it.
struct ProgressPart {
  double from = 0, width = 1;
};

inline ProgressPart& progress_part() {
  static ProgressPart part;
  return part;
}

class ProgressScope {
 public:
  // The part [from, from + width) of the enclosing part, both as fractions
  // of it.
  ProgressScope(double from, double width) : saved_(progress_part()) {
    progress_part() = ProgressPart{saved_.from + from * saved_.width, width * saved_.width};
  }
  ~ProgressScope() { progress_part() = saved_; }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgressPart saved_;
};

// The fraction of the host's call done, from one report of the evaluation
// under way (done / total capped at 1; the start of its part without an
// estimate).
inline double call_fraction(double done, double total) {
  const ProgressPart& part = progress_part();
  const double f = total > 0 ? (done < total ? done / total : 1.0) : 0.0;
  return part.from + part.width * f;
}

// Polls once per `kPollWork` units of work (a unit is one multiply-add or one
// table look-up, a few nanoseconds), that is every few milliseconds: often
// enough for a prompt interrupt, rare enough to cost nothing.  Each poll also
// reports progress when a progress hook is installed.
// A law's log_point (a few logarithms) is charged as this many units.
const long long kLogPointWork = 16;

class WorkMeter {
 public:
  static const long long kPollWork = 1LL << 22;
  void add(long long units) {
    work_ += units;
    if (work_ >= kPollWork) {
      done_ += static_cast<double>(work_);
      work_ = 0;
      poll();
      if (ProgressHook hook = progress_hook()) hook(done_, total_);
    }
  }
  // The evaluation's estimate of its total work, in the units of add().
  void expect(double total) { total_ = total; }
  double done() const { return done_ + static_cast<double>(work_); }

 private:
  long long work_ = 0;
  double done_ = 0, total_ = 0;
};

// ---- memory --------------------------------------------------------------------
// A computation that would need more memory than it may have is refused before
// it allocates, with an exception of this type; the host reports it as an
// ordinary error, and nothing of the computation is left behind.
struct resource_error : std::runtime_error {
  explicit resource_error(const std::string& what) : std::runtime_error(what) {}
};

// printf-style formatting into a std::string, for exception messages.
inline std::string format(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return std::string(buf);
}

// The machine's physical memory in bytes, as the host tells it: the R binding
// installs a hook that asks the operating system.  Without a hook, or when it
// cannot tell (0 or less), 16 GiB is assumed.
typedef double (*MemoryHook)();

inline MemoryHook& memory_hook() {
  static MemoryHook hook = nullptr;
  return hook;
}

inline double physical_memory_bytes() {
  const double told = memory_hook() ? memory_hook()() : 0.0;
  return (told > 0) ? told : 16.0 * 1024 * 1024 * 1024;
}

// Shares of the machine's memory that the different kinds of storage may take:
// the working rows of one evaluation, and each process-wide memo table.
enum class MemoryShare { working_rows, memo_table };

inline double memory_limit(MemoryShare share) {
  const double have = physical_memory_bytes();
  return share == MemoryShare::working_rows ? have / 2 : have / 16;
}

}  // namespace tallyrank

#endif
