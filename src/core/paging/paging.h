// The paging rule of the list streams: which page comes next, and when paging stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/runtime/runtime.h"

namespace bcc::paging {

// Which page a stream asks for next. The first request carries no page token; each later
// one the token of the reply before it. Paging stops at a reply without a token or with an
// empty one, and, when a `limit` was given, once that many records have arrived: the
// page that reaches the count is handed out whole.
class Paging {
 public:
  explicit Paging(std::optional<std::int32_t> limit) : remaining_(limit) {}

  // Whether another page is due; if so `page_token` is set to the token to send.
  bool next_page(std::optional<std::string>& page_token);
  // A page of `count` records arrived with the reply's `next_token`.
  void page_read(std::size_t count, std::optional<std::string> next_token);
  // No further page: a page failed.
  void stop() { state_ = State::kDone; }

 private:
  enum class State { kStart, kNext, kDone };

  State state_ = State::kStart;
  std::string token_;
  std::optional<std::int64_t> remaining_;
};

// Every record a stream hands out (`stream.next(runtime)`: a record, an error, or none at
// the end), in order, or its first error; the records gathered before an error are dropped.
template <class Element, class Error, class Stream>
Expected<std::vector<Element>, Error> collect(Stream& stream, runtime::Runtime& runtime) {
  std::vector<Element> records;
  while (auto item = stream.next(runtime)) {
    if (!item->has_value()) return unexpected(std::move(*item).error());
    records.push_back(std::move(*item).value());
  }
  return records;
}

}  // namespace bcc::paging
