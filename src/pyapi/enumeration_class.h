// Enumeration classes made from an enumeration's value table: one shared object per
// named value, reached as the class attributes, compared by number with objects of
// the class and with integers, printed as "Class.NAME".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/schema/descriptor.h"
#include "pyapi/class_object.h"
#include "pyapi/once_cell.h"
#include "pyapi/ref.h"

namespace bcc::pyapi {

class EnumerationClass {
 public:
  // `qualified_name` as for `ClassDescription`; `values` ordered by number, the value
  // numbered 0 among them. The class has no documentation and no constructor.
  EnumerationClass(const char* qualified_name, const schema::EnumDesc& values);
  EnumerationClass(const EnumerationClass&) = delete;
  EnumerationClass& operator=(const EnumerationClass&) = delete;

  // The enumeration class made for a value table; panics when there is none.
  static EnumerationClass& of(const schema::EnumDesc& values);

  ClassObject& class_object() { return class_; }
  void add_to_module(PyObject* module) { class_.add_to_module(module); }

  bool has_name(std::int32_t number) const { return values_.find(number) != nullptr; }
  // The shared object of the value with this number; a number without a name gives
  // the value numbered 0. Throws `PythonError` when the object cannot be made.
  Ref to_python(std::int32_t number);
  // The number held by an instance of the class; the instance-check TypeError naming
  // the class for any other object, integers included.
  std::int32_t from_python(PyObject* object);

 private:
  struct Value {
    EnumerationClass* of;
    std::size_t index;  // in the value table
  };
  static Ref attribute_value(const void* value);
  static Ref repr(PyObject* self);
  static Ref to_int(PyObject* self);
  static Ref compare(PyObject* self, PyObject* other, int op);
  Ref value_object(std::size_t index);

  const schema::EnumDesc& values_;
  std::vector<std::string> attribute_names_;
  std::vector<std::string> reprs_;
  std::vector<Value> attribute_contexts_;
  std::vector<ClassAttribute> attributes_;
  std::unique_ptr<OnceCell<PyObject*>[]> value_cells_;
  ClassDescription description_;
  ClassObject class_;
};

}  // namespace bcc::pyapi
