// The paging rule of the list streams: which page comes next, and when paging stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace bcc::rest {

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

}  // namespace bcc::rest
