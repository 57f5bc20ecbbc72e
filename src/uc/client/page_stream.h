// The paged list stream: one GET per page, the page's records handed out one at a time, the
// next page asked for only once the current one is used up.
//
//   auto stream = ListCatalogsBuilder{client.clone_client(), {.max_results = 50}}.into_pages();
//   while (auto item = stream.next(runtime)) { ... *item is a Catalog or the error ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/runtime/runtime.h"
#include "core/schema/access.h"
#include "uc/client/error.h"
#include "uc/client/operation.h"

namespace bcc::uc {

// Which page a stream asks for next. The first request carries no page token; each later
// one the token of the reply before it. Paging stops at a reply without a token or with an
// empty one, and, when `max_results` was given, once that many records have arrived: the
// page that reaches the count is handed out whole.
class Paging {
 public:
  explicit Paging(std::optional<std::int32_t> max_results) : remaining_(max_results) {}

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

template <class Request>
class PageStream {
 public:
  using Reply = typename Operation<Request>::Reply;
  using Element = typename Operation<Request>::Element;
  using Item = Expected<Element, uc_client::Error>;

  explicit PageStream(OperationBuilder<Request> builder)
      : paging_(builder.request.max_results), builder_(std::move(builder)) {}

  // The next record, or the error that ends the stream, or none once it has ended. Blocks
  // the calling thread while a page is fetched.
  std::optional<Item> next(runtime::Runtime& runtime) {
    while (position_ == page_.size()) {
      page_.clear();
      position_ = 0;
      if (!builder_ || !paging_.next_page(builder_->request.page_token)) {
        builder_.reset();
        return std::nullopt;
      }
      Reply reply;
      if (auto failure = fetch(runtime, reply)) {
        paging_.stop();
        builder_.reset();
        return Item(unexpected(std::move(*failure)));
      }
      auto& records = schema::storage<std::vector<Element>>(&reply, Reply::descriptor().fields[0]);
      paging_.page_read(records.size(), std::move(reply.next_page_token));
      page_ = std::move(records);
    }
    return Item(std::move(page_[position_++]));
  }

  // Every record of every page in order, or the first error.
  Expected<std::vector<Element>, uc_client::Error> collect(runtime::Runtime& runtime) && {
    std::vector<Element> records;
    while (auto item = next(runtime)) {
      if (!item->has_value()) return unexpected(std::move(*item).error());
      records.push_back(std::move(*item).value());
    }
    return records;
  }

 private:
  std::optional<uc_client::Error> fetch(runtime::Runtime& runtime, Reply& reply) {
    auto response =
        exchange(runtime, builder_->client, Operation<Request>::kSpec, Request::descriptor(), &builder_->request);
    if (!response) return std::move(response).error();
    return read_reply(response.value(), Reply::descriptor(), &reply);
  }

  Paging paging_;
  std::optional<OperationBuilder<Request>> builder_;  // released once the stream has ended
  std::vector<Element> page_;
  std::size_t position_ = 0;
};

}  // namespace bcc::uc
