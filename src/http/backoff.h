// Jittered exponential backoff: the first delay is the initial one; each later delay is drawn
// uniformly between the initial delay and `base` times the previous one, capped at the maximum.
#pragma once

#include "http/config.h"
#include "http/duration.h"

namespace bcc::http {

class Backoff {
 public:
  explicit Backoff(const BackoffConfig& config);

  // The delay to wait now; prepares the next one with a draw from the thread's generator.
  Duration next();

 private:
  double init_;
  double next_;
  double max_;
  double base_;
};

// A uniform draw from [0, 1) of the calling thread's generator, seeded from the OS.
double uniform_unit();

}  // namespace bcc::http
