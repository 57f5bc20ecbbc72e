/*
 * Implements Backoff's delay sequence with random draws that are separate for each thread. All
 * durations are kept as seconds in doubles between calls and converted back only when a delay is
 * returned.
 */
#include "http/backoff.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace bcc::http {

namespace {

double to_seconds(Duration duration) { return static_cast<double>(duration.count()) / 1e9; }

}  // namespace

double uniform_unit() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // The top 52 random bits as the mantissa of a float in [1, 2), minus 1.
  const std::uint64_t bits = (generator() >> 12) | 0x3ff0000000000000ULL;
  return std::bit_cast<double>(bits) - 1.0;
}

Backoff::Backoff(const BackoffConfig& config)
    : init_(to_seconds(config.init_backoff)),
      next_(init_),
      max_(to_seconds(config.max_backoff)),
      base_(config.base) {}

Duration Backoff::next() {
  // The returned delay is the one prepared by the previous call, so the first call returns init.
  // With init 0.1 s, base 2 and max 10 s, the first call returns 0.1 and prepares a draw from
  // [0.1, 0.2). A NaN draw falls back to max.
  const double low = init_;
  const double high = next_ * base_;
  const double candidate = low + (high - low) * uniform_unit();
  const double delay = next_;
  next_ = std::isnan(candidate) ? max_ : std::min(max_, candidate);
  return duration_from_seconds(delay);
}

}  // namespace bcc::http
