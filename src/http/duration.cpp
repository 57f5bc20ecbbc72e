/*
 * Formats nanosecond durations in the largest unit that is at least one, and converts seconds to
 * durations.
 */
#include "http/duration.h"

#include <cmath>
#include <cstdint>

namespace bcc::http {

namespace {

// `whole`, then the fraction `remainder / unit` written with `digits` digits and trailing
// zeros dropped, then `suffix`.
std::string with_fraction(std::uint64_t whole, std::uint64_t remainder, int digits, const char* suffix) {
  std::string out = std::to_string(whole);
  if (remainder != 0) {
    std::string fraction = std::to_string(remainder);
    // Left-pads the remainder to `digits` places before trailing zeros are dropped. For example,
    // 1,005,000,000 ns gives remainder 5,000,000, padded to "005000000", trimmed to "005", so the
    // text is "1.005s".
    fraction.insert(0, static_cast<std::size_t>(digits) - fraction.size(), '0');
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += "." + fraction;
  }
  return out + suffix;
}

}  // namespace

std::string duration_text(Duration duration) {
  const auto total = static_cast<std::uint64_t>(duration.count());
  const std::uint64_t seconds = total / 1'000'000'000;
  const std::uint64_t nanos = total % 1'000'000'000;
  if (seconds != 0) return with_fraction(seconds, nanos, 9, "s");
  // Below one second, for example 1,500,000 ns gives 1 ms with remainder 500,000. That pads to
  // "500000", trims to "5", and gives "1.5ms".
  if (nanos >= 1'000'000) return with_fraction(nanos / 1'000'000, nanos % 1'000'000, 6, "ms");
  if (nanos >= 1'000) return with_fraction(nanos / 1'000, nanos % 1'000, 3, "\u00b5s");
  return std::to_string(nanos) + "ns";
}

Duration duration_from_seconds(double seconds) {
  // `nearbyint` rounds in the current floating-point mode, which defaults to nearest with ties to
  // even. So 2.5 seconds gives 2,500,000,000 ns.
  return Duration(static_cast<std::int64_t>(std::nearbyint(seconds * 1e9)));
}

}  // namespace bcc::http
