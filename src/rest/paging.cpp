/*
 * Drives paging: next_page turns the current state into the token to send, and page_read turns
 * each reply into the next state.
 */
#include "rest/paging.h"

namespace bcc::rest {

bool Paging::next_page(std::optional<std::string>& page_token) {
  switch (state_) {
    case State::kStart: page_token.reset(); return true;
    case State::kNext:
      if (token_.empty()) break;
      page_token = token_;
      return true;
    case State::kDone: break;
  }
  state_ = State::kDone;
  return false;
}

void Paging::page_read(std::size_t count, std::optional<std::string> next_token) {
  if (remaining_) {
    *remaining_ -= static_cast<std::int64_t>(count);
    // With a limit of 50 and pages of 30, remaining goes to 20, then -10, so paging stops after
    // the second page.
    if (*remaining_ <= 0) {
      state_ = State::kDone;
      return;
    }
  }
  if (!next_token) {
    state_ = State::kDone;
    return;
  }
  state_ = State::kNext;
  token_ = std::move(*next_token);
}

}  // namespace bcc::rest
