// A growable byte array that the encoders append to. It is normally created with the
// exact size of the payload, so the write pass never grows it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/proto/wire.h"

namespace bcc::proto {

class ByteBuffer {
 public:
  explicit ByteBuffer(size_t capacity = 0) { bytes_.resize(capacity); }

  size_t size() const { return length_; }
  std::string_view view() const { return {bytes_.data(), length_}; }

  // Hands the written bytes over; the buffer is left empty.
  std::string take() {
    bytes_.resize(length_);
    length_ = 0;
    return std::move(bytes_);
  }

  void put_varint(uint64_t value) {
    reserve(10);
    length_ = end_of(write_varint(cursor(), value));
  }
  void put_tag(uint32_t number, WireType type) { put_varint(make_tag(number, type)); }
  void put_fixed64(uint64_t value) {
    reserve(8);
    length_ = end_of(write_fixed64(cursor(), value));
  }
  void put_fixed32(uint32_t value) {
    reserve(4);
    length_ = end_of(write_fixed32(cursor(), value));
  }
  void put_bytes(std::string_view bytes) {
    reserve(bytes.size());
    if (!bytes.empty()) std::memcpy(bytes_.data() + length_, bytes.data(), bytes.size());
    length_ += bytes.size();
  }
  // A length-delimited value: its length as a varint, then its bytes.
  void put_length_delimited(std::string_view bytes) {
    put_varint(bytes.size());
    put_bytes(bytes);
  }

 private:
  uint8_t* cursor() { return reinterpret_cast<uint8_t*>(bytes_.data()) + length_; }
  size_t end_of(const uint8_t* end) const {
    return static_cast<size_t>(end - reinterpret_cast<const uint8_t*>(bytes_.data()));
  }
  void reserve(size_t more) {
    if (bytes_.size() - length_ < more) [[unlikely]] grow(more);
  }
  [[gnu::noinline]] void grow(size_t more) { bytes_.resize(std::max(bytes_.size() * 2, length_ + more)); }

  std::string bytes_;
  size_t length_ = 0;
};

}  // namespace bcc::proto
