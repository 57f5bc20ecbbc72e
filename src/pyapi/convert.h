// Conversions of Python values to plain values and back, shared by every module.
//
// A value of the wrong class raises the instance-check TypeError naming the expected
// class (errors.h); callers add the parameter's note with `convert_argument`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/schema/descriptor.h"
#include "pyapi/errors.h"
#include "pyapi/python.h"
#include "pyapi/ref.h"

namespace bcc::pyapi {

// A `str` (or subclass) as UTF-8, valid while the object lives. A text with lone
// surrogates raises the interpreter's UnicodeEncodeError.
std::string_view text_view(PyObject* object);
inline std::string extract_text(PyObject* object) { return std::string(text_view(object)); }

// Any object the interpreter converts to a signed 64-bit integer (`__index__`); its
// own TypeError or OverflowError otherwise.
std::int64_t extract_int64(PyObject* object);
// The same, then OverflowError "out of range integral type conversion attempted"
// outside the signed 32-bit range.
std::int32_t extract_int32(PyObject* object);

// The same conversion, then OverflowError "out of range integral type conversion
// attempted" outside 0 to 4294967295.
std::uint32_t extract_uint32(PyObject* object);
// Any object the interpreter converts to an unsigned 64-bit integer (`__index__`); its
// own TypeError or OverflowError otherwise.
std::uint64_t extract_uint64(PyObject* object);

// Any object the interpreter converts to a float.
double extract_double(PyObject* object);

// `bytes` or `bytearray` (or subclasses), copied; otherwise a sequence (not a `str`)
// of integers 0 to 255, an integer outside that range raising OverflowError "out of
// range integral type conversion attempted".
std::string extract_bytes(PyObject* object);

// Exactly True or False, or a numpy boolean scalar taken by its truth value.
bool extract_bool(PyObject* object);

// A sequence (not a `str`, refused with TypeError "Can't extract `str` to `Vec`") taken
// item by item through iteration, each item converted by `item`; the first failure ends
// the conversion.
void check_list_source(PyObject* object);
// How many items to make room for before iterating `object`: a list's or tuple's length,
// but no more than a few thousand for other sequences, which may report lengths far beyond
// what they yield.
std::size_t expected_item_count(PyObject* object);
template <class Item>
auto extract_list(PyObject* object, Item&& item) -> std::vector<decltype(item(object))> {
  check_list_source(object);
  std::vector<decltype(item(object))> items;
  items.reserve(expected_item_count(object));
  Ref iterator = check(PyObject_GetIter(object));
  while (Ref next = Ref::steal(PyIter_Next(iterator.get()))) items.push_back(item(next.get()));
  if (PyErr_Occurred()) throw_python_error();
  return items;
}

// New Python values for plain ones. The interpreter failing to make one is fatal to
// the call (see `result_object`).
Ref text_object(std::string_view text);
Ref int_object(std::int64_t value);
Ref uint_object(std::uint64_t value);
Ref float_object(double value);
Ref bytes_object(std::string_view bytes);
Ref bool_object(bool value);

// One value of a plain field kind, held as V (the storage of descriptor.h): a std::string
// is text or bytes as `kind` says.
template <class V>
V extract_scalar(PyObject* object, schema::FieldKind kind) {
  if constexpr (std::is_same_v<V, bool>) return extract_bool(object);
  else if constexpr (std::is_same_v<V, std::int32_t>) return extract_int32(object);
  else if constexpr (std::is_same_v<V, std::int64_t>) return extract_int64(object);
  else if constexpr (std::is_same_v<V, std::uint32_t>) return extract_uint32(object);
  else if constexpr (std::is_same_v<V, std::uint64_t>) return extract_uint64(object);
  else if constexpr (std::is_same_v<V, double>) return extract_double(object);
  else return kind == schema::FieldKind::kBytes ? extract_bytes(object) : extract_text(object);
}

template <class V>
Ref scalar_object(const V& value, schema::FieldKind kind) {
  if constexpr (std::is_same_v<V, bool>) return bool_object(value);
  else if constexpr (std::is_same_v<V, std::int32_t> || std::is_same_v<V, std::int64_t>) return int_object(value);
  else if constexpr (std::is_same_v<V, std::uint32_t> || std::is_same_v<V, std::uint64_t>) return uint_object(value);
  else if constexpr (std::is_same_v<V, double>) return float_object(value);
  else return kind == schema::FieldKind::kBytes ? bytes_object(value) : text_object(value);
}

namespace detail {
void check_dict_source(PyObject* object);
[[noreturn]] void panic_dict_changed(bool size_changed);
}  // namespace detail

// A `dict` (or subclass) whose entries are handed to `entry(key, value)` in the
// dict's order. Each step of the walk holds the dict's critical section; the entry
// is converted outside it. A dict that another thread changes meanwhile panics with
// "dictionary changed size during iteration" or "dictionary keys changed during
// iteration".
template <class Entry>
void for_each_dict_entry(PyObject* object, Entry&& entry) {
  detail::check_dict_source(object);
  const Py_ssize_t size = PyDict_Size(object);
  Py_ssize_t position = 0;
  for (Py_ssize_t seen = 0;; ++seen) {
    Ref key;
    Ref value;
    bool size_changed = false;
    {
      CriticalSection section(object);
      size_changed = PyDict_Size(object) != size;
      PyObject* borrowed_key = nullptr;
      PyObject* borrowed_value = nullptr;
      if (!size_changed && PyDict_Next(object, &position, &borrowed_key, &borrowed_value)) {
        key = Ref::borrow(borrowed_key);
        value = Ref::borrow(borrowed_value);
      }
    }
    if (size_changed) detail::panic_dict_changed(true);
    if (!key) {
      if (seen != size) detail::panic_dict_changed(false);
      return;
    }
    entry(key.get(), value.get());
  }
}

}  // namespace bcc::pyapi
