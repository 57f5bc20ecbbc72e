// What every value class shares: a class whose objects each own one value (a record
// or a message), which enters an object by move and leaves it only as a copy.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "pyapi/borrow.h"
#include "pyapi/class_object.h"
#include "pyapi/convert.h"
#include "pyapi/errors.h"
#include "pyapi/instance.h"

namespace bcc::pyapi {

// The comparison every value class shares. `==` borrows the object (RuntimeError
// "Already mutably borrowed" while a writer holds it), then answers NotImplemented for
// an operand that is not an instance of the class or that a writer holds, and else
// `equal(self, other)` with both borrowed; `!=` negates the interpreter's full `==`
// (reflected operation and identity fallback included); the orderings are
// NotImplemented; any other code panics with "invalid compareop".
template <class Equal>
Ref compare_values(ClassObject& cls, BorrowState& (*borrow)(PyObject*), PyObject* self, PyObject* other, int op,
                   Equal&& equal) {
  switch (op) {
    case Py_EQ: {
      SharedBorrow self_borrow(borrow(self));
      if (!cls.is_instance(other)) return Ref::borrow(Py_NotImplemented);
      std::optional<SharedBorrow> other_borrow = SharedBorrow::try_take(borrow(other));
      if (!other_borrow) return Ref::borrow(Py_NotImplemented);
      return bool_object(equal(self, other));
    }
    case Py_NE: {
      Ref equal_result = check(PyObject_RichCompare(self, other, Py_EQ));
      const int truth = PyObject_IsTrue(equal_result.get());
      check(truth);
      return bool_object(truth == 0);
    }
    case Py_LT:
    case Py_LE:
    case Py_GT:
    case Py_GE:
      return Ref::borrow(Py_NotImplemented);
    default:
      throw Panic("invalid compareop");
  }
}

template <class T, ClassObject& Class>
struct ValueClass {
  // A new object of the class owning `value`. A class that cannot be made panics
  // (see `ClassObject::type_object_or_panic`).
  static Ref to_python(T value) { return new_instance(Class.type_object_or_panic(), std::move(value)); }

  // A copy of the value of an instance of the class, taken under a shared borrow:
  // the instance-check TypeError for another object, RuntimeError "Already mutably
  // borrowed" while a writer holds it. Callers add the parameter's note.
  static T from_python(PyObject* object) {
    Class.downcast(object);
    return read_value<T>(object, [](const T& value) { return value; });
  }

  // As `from_python`, with None for unset.
  static std::optional<T> optional_from_python(PyObject* object) {
    if (object == Py_None) return std::nullopt;
    return from_python(object);
  }

  // tp_repr: the value's debug text, read under a shared borrow.
  template <std::string (*DebugText)(const T&)>
  static Ref repr(PyObject* self) {
    return read_value<T>(self, [](const T& value) { return text_object(DebugText(value)); });
  }

  // tp_richcompare with value equality (see `compare_values`).
  template <bool (*Equal)(const T&, const T&)>
  static Ref compare(PyObject* self, PyObject* other, int op) {
    return compare_values(Class, &borrow_of, self, other, op, [](PyObject* left, PyObject* right) {
      return Equal(instance_of<T>(left).value, instance_of<T>(right).value);
    });
  }

 private:
  static BorrowState& borrow_of(PyObject* object) { return instance_of<T>(object).borrow; }
};

}  // namespace bcc::pyapi
