// The protocol-buffer codec of every record that has a descriptor: one encoder and one
// decoder that walk the field tables (descriptor.h).
//
// Encoding is an exact size pass, which records the size of every nested message in a
// SizeList, then one write pass into a buffer of exactly that size. Fields go out in
// ascending field number, the record's unknown fields last.
//
// Decoding merges a payload into a record: a repeated scalar replaces, a nested message
// merges into the one already there, lists append, maps insert (a repeated key replaces),
// and fields of unknown numbers are kept in the record's unknown fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/proto/byte_buffer.h"
#include "core/proto/decode_error.h"
#include "core/proto/payload_reader.h"
#include "core/proto/size_list.h"
#include "core/schema/descriptor.h"

namespace bcc::schema {

// Exact encoded size of the record's fields (no tag or length of its own), saturated at
// 2^32 - 1; appends the sizes of its nested messages to `sizes` in pre-order.
uint32_t encoded_size(const RecordDesc& desc, const void* record, proto::SizeList& sizes);

// Appends the record's fields, taking nested sizes from `sizes` at its cursor.
void encode_fields(const RecordDesc& desc, const void* record, proto::SizeList& sizes,
                   proto::ByteBuffer& out);

// A record measured for encoding: its exact payload size, then its bytes written into any
// destination of that size (a string, a Python `bytes` object), with no copy in between. The
// record must not change between the two.
class MeasuredPayload {
 public:
  MeasuredPayload(const RecordDesc& desc, const void* record);

  // Whether the payload would reach 2 GiB, the most a payload may hold.
  bool too_large() const;
  size_t size() const { return size_; }
  // Writes the payload into the `size()` bytes at `out`; once only, and not when too large.
  void write(char* out);

 private:
  const RecordDesc& desc_;
  const void* record_;
  proto::SizeList sizes_;
  uint32_t size_;
};

// The whole payload, or PayloadTooLarge when it would reach 2 GiB (nothing is allocated).
std::variant<std::string, proto::PayloadTooLarge> encode_payload(const RecordDesc& desc,
                                                          const void* record);

// Merges a whole payload into `record`. On failure the record is left partly merged: the
// caller discards it.
std::optional<proto::DecodeError> merge_payload(const RecordDesc& desc, void* record,
                                         std::string_view payload,
                                         const proto::DecodeLimits& limits = {});

// Typed forms for generated records, which carry their descriptor.
template <class T>
std::variant<std::string, proto::PayloadTooLarge> to_protobuf_bytes(const T& record) {
  return encode_payload(T::descriptor(), &record);
}

// Decodes a payload into a new default record; no partly decoded record is returned.
template <class T>
std::variant<T, proto::DecodeError> decode_protobuf(std::string_view payload, const proto::DecodeLimits& limits = {}) {
  T record{};
  if (std::optional<proto::DecodeError> error = merge_payload(T::descriptor(), &record, payload, limits)) {
    return *error;
  }
  return record;
}

}  // namespace bcc::schema
