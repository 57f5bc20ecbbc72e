// The paged list stream: one GET per page, the page's records handed out one at a time, the
// next page asked for only once the current one is used up (the rule in paging.h).
//
//   PageStream<Operation<ListRunsRequest>> stream(client, {.workspace_id = id, .page_size = 50}, 50);
//   while (auto item = stream.next(runtime)) { ... *item is a Run or the error ... }
//
// A list request carries `page_token`; its reply record holds the page's records in the field
// the row names (`kItems`) and the next token as `next_page_token`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/runtime/runtime.h"
#include "core/schema/access.h"
#include "rest/client.h"
#include "rest/operation.h"
#include "rest/paging.h"

namespace bcc::rest {

template <class Row>
class PageStream {
 public:
  using Service = typename Row::Service;
  using Request = typename Row::Request;
  using Reply = typename Row::Reply;
  using Element = typename Row::Element;
  using Error = typename Service::Error;
  using Item = Expected<Element, Error>;

  // With a `limit`, paging also stops after the page that brings the count of records to it.
  PageStream(RestClient client, Request request, std::optional<std::int32_t> limit)
      : paging_(limit), source_(Source{std::move(client), std::move(request)}) {}

  // The next record, or the error that ends the stream, or none once it has ended. Blocks
  // the calling thread while a page is fetched.
  std::optional<Item> next(runtime::Runtime& runtime) {
    while (position_ == page_.size()) {
      auto fetched = fetch_page(runtime);
      if (!fetched) return Item(unexpected(std::move(fetched).error()));
      if (!*fetched) return std::nullopt;
    }
    return Item(std::move(page_[position_++]));
  }

  // Every record of every page in order, or the first error (the records gathered before
  // it are dropped). Pages are taken whole: the first one's list becomes the result, and the
  // records of later ones are moved onto its end.
  Expected<std::vector<Element>, Error> collect(runtime::Runtime& runtime) && {
    std::vector<Element> records(std::make_move_iterator(page_.begin() + static_cast<std::ptrdiff_t>(position_)),
                                 std::make_move_iterator(page_.end()));
    for (;;) {
      auto fetched = fetch_page(runtime);
      if (!fetched) return unexpected(std::move(fetched).error());
      if (!*fetched) return records;
      if (records.empty()) {
        records = std::move(page_);
      } else {
        records.insert(records.end(), std::make_move_iterator(page_.begin()), std::make_move_iterator(page_.end()));
      }
    }
  }

 private:
  struct Source {
    RestClient client;
    Request request;
  };

  // Replaces the page, used up, with the next one: true once it is read, false when the stream
  // has ended, or the error that ends it. Blocks the calling thread while the page is fetched.
  Expected<bool, Error> fetch_page(runtime::Runtime& runtime) {
    page_.clear();
    position_ = 0;
    if (!source_ || !paging_.next_page(source_->request.page_token)) {
      source_.reset();
      return false;
    }
    auto reply = send<Service, Reply>(runtime, source_->client, Row::kSpec, source_->request);
    if (!reply) {
      paging_.stop();
      source_.reset();
      return unexpected(std::move(reply).error());
    }
    auto& records = schema::storage<std::vector<Element>>(&reply.value(), Reply::descriptor().fields[Row::kItems]);
    paging_.page_read(records.size(), std::move(reply.value().next_page_token));
    page_ = std::move(records);
    return true;
  }

  Paging paging_;
  std::optional<Source> source_;  // released once the stream has ended
  std::vector<Element> page_;
  std::size_t position_ = 0;
};

}  // namespace bcc::rest
