#include "pyapi/bytes_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

#include "pyapi/errors.h"

namespace bcc::pyapi {

BytesBuilder::BytesBuilder(std::size_t capacity)
    : object_(check(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity)))), capacity_(capacity) {}

namespace {

// Pages are made resident this far ahead of the writes, in one call rather than one fault each.
constexpr std::size_t kPopulateStep = 4 << 20;
constexpr std::uintptr_t kPage = 4096;

// Faults in the whole pages within [begin, end) for writing; their contents stay as they are.
void populate(const char* begin, const char* end) {
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(kPage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);  // a hint: failure is harmless
#else
  (void)begin;
  (void)end;
#endif
}

}  // namespace

void BytesBuilder::append(std::string_view data) {
  if (data.empty()) return;
  char* bytes = PyBytes_AS_STRING(object_.get());
  if (size_ + data.size() > populated_) {
    const std::size_t until = std::min(capacity_, size_ + data.size() + kPopulateStep);
    populate(bytes + populated_, bytes + until);
    populated_ = until;
  }
  std::memcpy(bytes + size_, data.data(), data.size());
  size_ += data.size();
}

void BytesBuilder::reserve(std::size_t more) {
  if (room() < more) resize(std::max(capacity_ * 2, size_ + more));
}

Ref BytesBuilder::finish() {
  resize(size_);
  return std::move(object_);
}

void BytesBuilder::resize(std::size_t capacity) {
  PyObject* object = object_.release();
  // On failure the object is gone and MemoryError is set.
  check(_PyBytes_Resize(&object, static_cast<Py_ssize_t>(capacity)));
  object_ = Ref::steal(object);
  capacity_ = capacity;
  populated_ = std::min(populated_, capacity);
}

}  // namespace bcc::pyapi
