// A byte array that the encoders append to: a growable one it owns, normally created with the
// exact size of the payload so that the write pass never grows it, or a fixed region of the
// caller's (such as a Python `bytes` object) that the writes exactly fill.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/proto/wire.h"

namespace bcc::proto {

class ByteBuffer {
 public:
  explicit ByteBuffer(size_t capacity = 0) {
    owned_.resize(capacity);
    attach_owned();
  }
  // Writes into the `size` bytes at `region`, which the caller owns. Writing past them is a
  // fault of the caller's size pass: the process stops rather than overrun the region.
  ByteBuffer(char* region, size_t size) : data_(region), capacity_(size), fixed_(true) {}
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  size_t size() const { return length_; }
  std::string_view view() const { return {data_, length_}; }

  // Hands the written bytes of an owned buffer over; the buffer is left empty.
  std::string take() {
    owned_.resize(length_);
    length_ = 0;
    std::string bytes = std::move(owned_);
    attach_owned();
    return bytes;
  }

  void put_varint(uint64_t value) {
    if (capacity_ - length_ < kMaxVarintSize) [[unlikely]] reserve(varint_size(value));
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
    copy_bytes(cursor(), bytes.data(), bytes.size());
    length_ += bytes.size();
  }
  // A length-delimited value: its length as a varint, then its bytes.
  void put_length_delimited(std::string_view bytes) {
    put_varint(bytes.size());
    put_bytes(bytes);
  }

  // A few bytes, at most kMaxHead, written by `write`: it takes the cursor and returns the end
  // of what it wrote. Tags, lengths and scalars go out this way together, with one room check
  // and the cursor held in a register; near the end of a fixed region they are staged first,
  // so that they take only their exact room.
  static constexpr size_t kMaxHead = 32;
  template <class Write>
  void put_head(Write&& write) {
    if (capacity_ - length_ >= kMaxHead) [[likely]] {
      length_ = end_of(write(cursor()));
      return;
    }
    uint8_t staged[kMaxHead];
    const uint8_t* end = write(staged);
    put_bytes({reinterpret_cast<const char*>(staged), static_cast<size_t>(end - staged)});
  }

 private:
  uint8_t* cursor() { return reinterpret_cast<uint8_t*>(data_) + length_; }
  // Copies `size` bytes. The short runs that most text fields and keys are go as two
  // overlapping words, cheaper than a call to memcpy.
  static void copy_bytes(uint8_t* out, const char* in, size_t size) {
    auto copy_two = [&]<class Word>(std::type_identity<Word>) {
      Word head, tail;
      std::memcpy(&head, in, sizeof head);
      std::memcpy(&tail, in + size - sizeof tail, sizeof tail);
      std::memcpy(out, &head, sizeof head);
      std::memcpy(out + size - sizeof tail, &tail, sizeof tail);
    };
    if (size > 16) {
      std::memcpy(out, in, size);
    } else if (size >= 8) {
      copy_two(std::type_identity<uint64_t>{});
    } else if (size >= 4) {
      copy_two(std::type_identity<uint32_t>{});
    } else if (size > 0) {
      out[0] = static_cast<uint8_t>(in[0]);
      out[size / 2] = static_cast<uint8_t>(in[size / 2]);
      out[size - 1] = static_cast<uint8_t>(in[size - 1]);
    }
  }
  size_t end_of(const uint8_t* end) const { return static_cast<size_t>(end - reinterpret_cast<const uint8_t*>(data_)); }
  void attach_owned() {
    data_ = owned_.data();
    capacity_ = owned_.size();
  }
  void reserve(size_t more) {
    if (capacity_ - length_ < more) [[unlikely]] grow(more);
  }
  [[gnu::noinline]] void grow(size_t more) {
    if (fixed_) std::abort();
    owned_.resize(std::max(owned_.size() * 2, length_ + more));
    attach_owned();
  }

  static constexpr size_t kMaxVarintSize = 10;

  std::string owned_;
  char* data_ = nullptr;
  size_t capacity_ = 0;
  size_t length_ = 0;
  bool fixed_ = false;
};

}  // namespace bcc::proto
