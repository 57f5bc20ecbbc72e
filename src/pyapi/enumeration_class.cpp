#include "pyapi/enumeration_class.h"

#include <unordered_map>

#include "pyapi/borrow.h"
#include "pyapi/convert.h"
#include "pyapi/entries.h"
#include "pyapi/errors.h"
#include "pyapi/instance.h"

namespace bcc::pyapi {
namespace {

// Filled while the library's statics are made, read-only afterwards.
std::unordered_map<const schema::EnumDesc*, EnumerationClass*>& enumeration_classes() {
  static std::unordered_map<const schema::EnumDesc*, EnumerationClass*> classes;
  return classes;
}

}  // namespace

EnumerationClass::EnumerationClass(const char* qualified_name, const schema::EnumDesc& values)
    : values_(values),
      value_cells_(std::make_unique<OnceCell<PyObject*>[]>(values.values.size())),
      description_{
          .qualified_name = qualified_name,
          .layout = instance_layout<Value>,
          .repr = &unary_entry<&EnumerationClass::repr>,
          .compare = &compare_entry<&EnumerationClass::compare>,
          .to_int = &unary_entry<&EnumerationClass::to_int>,
      },
      class_(description_) {
  const std::string class_name(class_.name());
  const std::size_t count = values.values.size();
  attribute_names_.reserve(count);
  reprs_.reserve(count);
  attribute_contexts_.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    attribute_names_.emplace_back(values.values[index].name);
    reprs_.push_back(class_name + "." + attribute_names_.back());
    attribute_contexts_.push_back(Value{this, index});
  }
  for (std::size_t index = 0; index < count; ++index) {
    attributes_.push_back({attribute_names_[index].c_str(), &EnumerationClass::attribute_value,
                           &attribute_contexts_[index]});
  }
  description_.attributes = attributes_;
  enumeration_classes().emplace(&values, this);
}

EnumerationClass& EnumerationClass::of(const schema::EnumDesc& values) {
  auto found = enumeration_classes().find(&values);
  if (found == enumeration_classes().end()) {
    throw Panic("no Python class for the enumeration " + std::string(values.name));
  }
  return *found->second;
}

Ref EnumerationClass::to_python(std::int32_t number) {
  const schema::EnumValueDesc* named = values_.find(number);
  if (named == nullptr) named = values_.find(0);
  return value_object(static_cast<std::size_t>(named - values_.values.data()));
}

std::int32_t EnumerationClass::from_python(PyObject* object) {
  class_.downcast(object);
  return read_value<Value>(object,
                           [](const Value& value) { return value.of->values_.values[value.index].number; });
}

Ref EnumerationClass::attribute_value(const void* value) {
  const Value& attribute = *static_cast<const Value*>(value);
  return attribute.of->value_object(attribute.index);
}

// Made once per value and process; the class attribute and every value handed out
// are that one object. The class comes first: making it makes its attributes, so a
// first use through a value fills that value's cell there and not from inside it.
Ref EnumerationClass::value_object(std::size_t index) {
  PyTypeObject* type = class_.type_object_or_panic();
  PyObject* made =
      value_cells_[index].get_or_init([&] { return new_instance(type, Value{this, index}).release(); });
  return Ref::borrow(made);
}

Ref EnumerationClass::repr(PyObject* self) {
  return read_value<Value>(self, [](const Value& value) { return text_object(value.of->reprs_[value.index]); });
}

Ref EnumerationClass::to_int(PyObject* self) {
  return read_value<Value>(
      self, [](const Value& value) { return int_object(value.of->values_.values[value.index].number); });
}

// Equal to an object of the same class with the same number and to an integer equal
// to the number; anything else, and every ordering, is NotImplemented.
Ref EnumerationClass::compare(PyObject* self, PyObject* other, int op) {
  const Value mine = read_value<Value>(self, [](const Value& value) { return value; });
  if (op != Py_EQ && op != Py_NE) return Ref::borrow(Py_NotImplemented);
  const std::int64_t number = mine.of->values_.values[mine.index].number;
  std::int64_t theirs = 0;
  if (mine.of->class_.is_instance(other)) {
    theirs = mine.of->from_python(other);
  } else {
    theirs = PyLong_AsLongLong(other);
    if (theirs == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return Ref::borrow(Py_NotImplemented);
    }
  }
  return bool_object((number == theirs) == (op == Py_EQ));
}

}  // namespace bcc::pyapi
