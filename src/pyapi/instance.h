// The layout of an object of a class made by the binding layer: the interpreter's
// object header, the class's value, then the object's borrow state.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "pyapi/borrow.h"
#include "pyapi/errors.h"
#include "pyapi/python.h"
#include "pyapi/ref.h"

namespace bcc::pyapi {

template <class T>
struct Instance {
  PyObject header;
  T value;
  BorrowState borrow;
};

// The object as an instance of T; the caller has checked its class.
template <class T>
Instance<T>& instance_of(PyObject* object) {
  return *reinterpret_cast<Instance<T>*>(object);
}

// Drops the value, frees the object and the reference the object held on its class.
template <class T>
void dealloc_instance(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  std::destroy_at(&instance_of<T>(object).value);
  type->tp_free(object);
  Py_DECREF(type);
}

struct InstanceLayout {
  Py_ssize_t size;
  destructor dealloc;
};

template <class T>
inline constexpr InstanceLayout instance_layout{sizeof(Instance<T>), &dealloc_instance<T>};

// A new object of `type` (through the class's allocator) owning `value`, its borrow
// state free. When the interpreter cannot allocate it, `value` is dropped and the
// interpreter's error (normally MemoryError) is thrown.
template <class T>
Ref new_instance(PyTypeObject* type, T value) {
  Ref object = check(type->tp_alloc(type, 0));
  Instance<T>& created = instance_of<T>(object.get());
  ::new (&created.value) T(std::move(value));
  ::new (&created.borrow) BorrowState();
  return object;
}

// A new object of `type` holding a default T, made in place: for a value filled after the
// object exists, such as a decoded record.
template <class T>
Ref new_default_instance(PyTypeObject* type) {
  Ref object = check(type->tp_alloc(type, 0));
  Instance<T>& created = instance_of<T>(object.get());
  ::new (&created.value) T();
  ::new (&created.borrow) BorrowState();
  return object;
}

// Runs `read` on the value under a shared borrow ("Already mutably borrowed" while a
// writer holds it).
template <class T, class Read>
decltype(auto) read_value(PyObject* object, Read&& read) {
  Instance<T>& held = instance_of<T>(object);
  SharedBorrow borrow(held.borrow);
  return read(std::as_const(held.value));
}

// The value of an object whose class writes it only when the object is made (a client's
// settings, say), read without a borrow: no writer can meet the reader, and the caller's
// reference keeps the object and so the value alive. Threads that share the object then write
// nothing of it to read the value.
template <class T>
const T& fixed_value(PyObject* object) {
  return instance_of<T>(object).value;
}

// Runs `write` on the value under the exclusive borrow ("Already borrowed" while any
// other borrow is held).
template <class T, class Write>
decltype(auto) write_value(PyObject* object, Write&& write) {
  Instance<T>& held = instance_of<T>(object);
  ExclusiveBorrow borrow(held.borrow);
  return write(held.value);
}

}  // namespace bcc::pyapi
