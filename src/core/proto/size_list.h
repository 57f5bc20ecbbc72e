// The sizes of nested messages measured by the size pass, in the order the write pass
// consumes them. The first sixteen live in place; more go to a growable array.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bcc::proto {

class SizeList {
 public:
  // Reserves the next slot; its size is stored once the nested message is measured.
  size_t reserve() {
    size_t slot = count_++;
    if (slot >= kInPlace) spill_.push_back(0);
    return slot;
  }
  void store(size_t slot, uint32_t size) { at(slot) = size; }

  // Read side of the write pass.
  uint32_t next() { return at(cursor_++); }
  void rewind() { cursor_ = 0; }

 private:
  static constexpr size_t kInPlace = 16;
  uint32_t& at(size_t slot) { return slot < kInPlace ? in_place_[slot] : spill_[slot - kInPlace]; }

  std::array<uint32_t, kInPlace> in_place_{};
  std::vector<uint32_t> spill_;
  size_t count_ = 0;
  size_t cursor_ = 0;
};

}  // namespace bcc::proto
