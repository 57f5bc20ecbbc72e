// Durations as the transport's texts show them.
#pragma once

#include <chrono>
#include <string>

namespace bcc::http {

using Duration = std::chrono::nanoseconds;

// Whole seconds with up to nine decimals and "s"; below one second, milliseconds with up to six
// decimals and "ms", then microseconds ("µs") and nanoseconds ("ns"): 180s, 2.5s, 1.5ms, 0ns.
std::string duration_text(Duration duration);

// A duration from seconds, rounded to the nearest nanosecond (ties to even).
Duration duration_from_seconds(double seconds);

}  // namespace bcc::http
