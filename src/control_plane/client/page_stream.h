// The paged lists: one GET per page, the page's records handed out one at a time, the next
// page asked for only once the current one is used up.
//
//   PageStream<ListRunsRequest> stream(client, {.workspace_id = id, .page_size = 50}, 50);
//   while (auto item = stream.next(runtime)) { ... *item is a Run or the error ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "control_plane/client/error.h"
#include "control_plane/client/requests.h"
#include "core/expected.h"
#include "core/paging/paging.h"
#include "core/runtime/runtime.h"

namespace bcc::control_plane {

// A page reply is an object with the records under its items key (null: none) and the next
// token under "nextPageToken" (null: none), or the array [items, token]. Paging follows the
// token; with a `limit` it also stops after the page that brings the count of records to it.
template <class Request>
class PageStream {
 public:
  using Page = typename Endpoint<Request>::Reply;
  using Element = typename Endpoint<Request>::Element;
  using Item = Expected<Element, ControlPlaneClientError>;

  PageStream(ResourceClient client, Request request, std::optional<std::int32_t> limit)
      : paging_(limit), client_(std::move(client)), request_(std::move(request)) {}

  // The next record, or the error that ends the stream, or none once it has ended. Blocks
  // the calling thread while a page is fetched.
  std::optional<Item> next(runtime::Runtime& runtime) {
    while (position_ == records_.size()) {
      records_.clear();
      position_ = 0;
      if (!paging_.next_page(request_.page_token)) return std::nullopt;
      auto page = fetch(runtime);
      if (!page) {
        paging_.stop();
        return Item(unexpected(std::move(page).error()));
      }
      records_ = std::move(page.value().*Endpoint<Request>::kItems);
      paging_.page_read(records_.size(), std::move(page.value().next_page_token));
    }
    return Item(std::move(records_[position_++]));
  }

  // Every record of every page in order, or the first error (the records gathered before
  // it are dropped).
  Expected<std::vector<Element>, ControlPlaneClientError> collect(runtime::Runtime& runtime) && {
    return paging::collect<Element, ControlPlaneClientError>(*this, runtime);
  }

 private:
  Expected<Page, ControlPlaneClientError> fetch(runtime::Runtime& runtime) {
    auto reply = exchange(runtime, client_, Endpoint<Request>::kSpec, Request::descriptor(), &request_);
    if (!reply) return unexpected(std::move(reply).error());
    return read_reply_record<Page>(reply.value());
  }

  paging::Paging paging_;
  ResourceClient client_;
  Request request_;
  std::vector<Element> records_;
  std::size_t position_ = 0;
};

}  // namespace bcc::control_plane
