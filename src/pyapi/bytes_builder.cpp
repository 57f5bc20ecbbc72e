#include "pyapi/bytes_builder.h"

#include <algorithm>
#include <cstring>

#include "pyapi/errors.h"

namespace bcc::pyapi {

BytesBuilder::BytesBuilder(std::size_t capacity)
    : object_(check(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity)))), capacity_(capacity) {}

void BytesBuilder::append(std::string_view data) {
  if (data.empty()) return;
  std::memcpy(PyBytes_AS_STRING(object_.get()) + size_, data.data(), data.size());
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
}

}  // namespace bcc::pyapi
