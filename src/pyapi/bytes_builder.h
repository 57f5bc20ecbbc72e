// A `bytes` object filled in place, for a result whose length is known only at its end.
#pragma once

#include <cstddef>
#include <string_view>

#include "pyapi/ref.h"

namespace bcc::pyapi {

// No other code sees the object before `finish`, so bytes may be appended with the
// interpreter lock released; its room grows with the lock held. Grown memory is made resident
// a few megabytes ahead of the writes, not all at once, and a large object grows without
// being copied.
class BytesBuilder {
 public:
  // Attached.
  explicit BytesBuilder(std::size_t capacity);

  std::size_t room() const { return capacity_ - size_; }
  // Attached or detached: appends `data`, which fits in `room()`.
  void append(std::string_view data);
  // Attached: room for at least `more` further bytes, at least doubling the capacity.
  void reserve(std::size_t more);
  // Attached: the object, cut to the bytes appended; the builder is spent.
  Ref finish();

 private:
  void resize(std::size_t capacity);

  Ref object_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t populated_ = 0;  // bytes from the start known to be resident
};

}  // namespace bcc::pyapi
