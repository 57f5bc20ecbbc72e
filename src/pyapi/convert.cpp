/*
 * Converts between Python objects and plain C++ values. Each extractor either checks the object's
 * class or uses the interpreter's own conversion, and turns the error it sets into a thrown
 * PythonError. Narrowing integer conversions raise OverflowError with a fixed message. Bytes come
 * from bytes, bytearray or a sequence of small integers, and booleans from True, False or a numpy
 * boolean scalar. The object makers at the end pass each interpreter constructor's result through
 * result_object.
 */
#include "pyapi/convert.h"

#include <algorithm>
#include <limits>

namespace bcc::pyapi {
namespace {

[[noreturn]] void raise_out_of_range() {
  raise(PyExc_OverflowError, "out of range integral type conversion attempted");
}

}  // namespace

std::string_view text_view(PyObject* object) {
  if (!PyUnicode_Check(object)) raise_type_mismatch(object, "str");
  Py_ssize_t size = 0;
  // The UTF-8 buffer belongs to the str object, so the view lasts as long as the object; a failed
  // encoding returns null with the error set.
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  if (text == nullptr) throw_python_error();
  return {text, static_cast<std::size_t>(size)};
}

std::int64_t extract_int64(PyObject* object) {
  const long long value = PyLong_AsLongLong(object);
  // -1 is both a valid value and the error signal, so only PyErr_Occurred tells the two apart.
  if (value == -1 && PyErr_Occurred()) throw_python_error();
  return value;
}

std::int32_t extract_int32(PyObject* object) {
  const std::int64_t value = extract_int64(object);
  // 2**31 = 2147483648 passes extract_int64 but is above the int32 maximum of 2147483647, so it
  // raises OverflowError.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    raise_out_of_range();
  }
  return static_cast<std::int32_t>(value);
}

std::uint64_t extract_uint64(PyObject* object) {
  // PyLong_AsUnsignedLongLong takes only int objects, so `__index__` is applied first; the Ref
  // keeps the result alive during the call.
  Ref index = check(PyNumber_Index(object));
  const unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // The all-ones value is both 2**64 - 1 and the error signal.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_python_error();
  return value;
}

std::uint32_t extract_uint32(PyObject* object) {
  // This goes through the signed path, so values above 2**63 - 1 get the interpreter's
  // OverflowError; -1 and 4294967296 reach raise_out_of_range.
  const std::int64_t value = extract_int64(object);
  if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) raise_out_of_range();
  return static_cast<std::uint32_t>(value);
}

double extract_double(PyObject* object) {
  const double value = PyFloat_AsDouble(object);
  // -1.0 is a valid float as well as the error signal.
  if (value == -1.0 && PyErr_Occurred()) throw_python_error();
  return value;
}

std::size_t expected_item_count(PyObject* object) {
  constexpr Py_ssize_t kMostUntrustedItems = 4096;
  // Lists and tuples report their real length, which is read directly.
  if (PyList_Check(object) || PyTuple_Check(object)) return static_cast<std::size_t>(Py_SIZE(object));
  const Py_ssize_t length = PySequence_Size(object);
  // A failed length query is not an error here: it is cleared and -1 clamps to 0. A reported
  // length of 1000000 reserves only 4096.
  if (length < 0) PyErr_Clear();
  return static_cast<std::size_t>(std::clamp<Py_ssize_t>(length, 0, kMostUntrustedItems));
}

std::string extract_bytes(PyObject* object) {
  if (PyBytes_Check(object)) return std::string(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
  if (PyByteArray_Check(object)) {
    // The bytearray's buffer and size are read together while its critical section is held.
    CriticalSection section(object);
    return std::string(PyByteArray_AS_STRING(object), static_cast<std::size_t>(PyByteArray_GET_SIZE(object)));
  }
  // Anything else goes through extract_list, which refuses str and non-sequences; an item of 256
  // raises OverflowError.
  std::vector<char> bytes = extract_list(object, [](PyObject* item) {
    const std::int64_t value = extract_int64(item);
    if (value < 0 || value > 255) raise_out_of_range();
    return static_cast<char>(value);
  });
  return std::string(bytes.begin(), bytes.end());
}

namespace {

bool is_numpy_bool(PyTypeObject* type) {
  Ref module = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  // A missing `__module__` or name clears the error and returns false, so the caller raises its
  // type mismatch instead.
  Ref name = module ? Ref::steal(PyType_GetName(type)) : Ref();
  if (!name) {
    PyErr_Clear();
    return false;
  }
  // The module must be exactly "numpy", and both "bool_" and "bool" are accepted as the type name.
  return PyUnicode_Check(module.get()) && PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
         (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
          PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
}

}  // namespace

bool extract_bool(PyObject* object) {
  // These are identity checks, so ints such as 1 or 0 are refused.
  if (object == Py_True) return true;
  if (object == Py_False) return false;
  PyTypeObject* type = Py_TYPE(object);
  if (!is_numpy_bool(type)) raise_type_mismatch(object, "bool");
  // A numpy bool type with no nb_bool slot gets a TypeError in the interpreter's wording.
  if (type->tp_as_number == nullptr || type->tp_as_number->nb_bool == nullptr) {
    PyErr_Format(PyExc_TypeError, "object of type '%s' does not define a '__bool__' conversion", type->tp_name);
    throw_python_error();
  }
  const int truth = type->tp_as_number->nb_bool(object);
  // nb_bool returns a negative value with the error set on failure.
  if (truth < 0) throw_python_error();
  return truth != 0;
}

void check_list_source(PyObject* object) {
  // A str is itself a sequence, so it is refused by name before the general sequence check.
  if (PyUnicode_Check(object)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(object)) raise_type_mismatch(object, "Sequence");
}

namespace detail {

void check_dict_source(PyObject* object) {
  if (!PyDict_Check(object)) raise_type_mismatch(object, "dict");
}

void panic_dict_changed(bool size_changed) {
  // A concurrent change is reported as a Panic, not as a Python exception.
  throw Panic(size_changed ? "dictionary changed size during iteration" : "dictionary keys changed during iteration");
}

}  // namespace detail

Ref text_object(std::string_view text) {
  // Decoding is strict, so invalid UTF-8 fails like any other creation failure, through
  // result_object.
  return result_object(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}

Ref int_object(std::int64_t value) { return result_object(PyLong_FromLongLong(value)); }

Ref uint_object(std::uint64_t value) { return result_object(PyLong_FromUnsignedLongLong(value)); }

Ref float_object(double value) { return result_object(PyFloat_FromDouble(value)); }

Ref bytes_object(std::string_view bytes) {
  return result_object(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

// Nothing is allocated, since the existing True and False objects are borrowed.
Ref bool_object(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

}  // namespace bcc::pyapi
