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
#include "core/paging/paging.h"
#include "core/runtime/runtime.h"
#include "core/schema/access.h"
#include "uc/client/error.h"
#include "uc/client/operation.h"

namespace bcc::uc {

using paging::Paging;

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
    return paging::collect<Element, uc_client::Error>(*this, runtime);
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
