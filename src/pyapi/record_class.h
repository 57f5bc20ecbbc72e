// Record classes made from a generated record's descriptor: a constructor taking every
// field by position or keyword (each defaulting to None), one property per field, the
// record's debug text as repr and value equality, with the borrow rules of every
// value class. Nested records and enumerations reach Python through the classes
// made for their own descriptors.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/schema/descriptor.h"
#include "pyapi/class_object.h"
#include "pyapi/entries.h"
#include "pyapi/instance.h"
#include "pyapi/ref.h"

namespace bcc::pyapi {

// How the objects of one record type hold their record.
struct RecordLayout {
  const schema::RecordDesc& (*descriptor)();
  InstanceLayout instance;
  void* (*record)(PyObject* object);
  BorrowState& (*borrow)(PyObject* object);
  // A new object of `type` owning the record moved out of `record`.
  Ref (*adopt)(PyTypeObject* type, void* record);
};

template <class R>
inline constexpr RecordLayout record_layout{
    &R::descriptor,
    instance_layout<R>,
    [](PyObject* object) -> void* { return &instance_of<R>(object).value; },
    [](PyObject* object) -> BorrowState& { return instance_of<R>(object).borrow; },
    [](PyTypeObject* type, void* record) { return new_instance(type, std::move(*static_cast<R*>(record))); },
};

// The Python class through which record fields hold records of one type: the record
// class made for the type's descriptor, or a hand-written class whose value is the
// generated record (`RecordValueClass`). One per descriptor.
class HeldRecordClass {
 public:
  HeldRecordClass(const HeldRecordClass&) = delete;
  HeldRecordClass& operator=(const HeldRecordClass&) = delete;

  // The class made for a descriptor; panics when there is none.
  static HeldRecordClass& of(const schema::RecordDesc& descriptor);

  // A new object owning the record, which is moved out of `record`.
  virtual Ref to_python(void* record) = 0;
  // A new object owning a copy of the record.
  virtual Ref copy_to_python(const void* record) = 0;
  // Copies the record of an instance of the class into `into`: the instance-check
  // TypeError for another object, RuntimeError "Already mutably borrowed" while a
  // writer holds it.
  virtual void copy_from_python(PyObject* object, void* into) = 0;

 protected:
  explicit HeldRecordClass(const schema::RecordDesc& descriptor);
  ~HeldRecordClass() = default;
};

class RecordClass final : public HeldRecordClass {
 public:
  struct EntryPoints {
    newfunc construct;
    reprfunc repr;
    richcmpfunc compare;
  };

  // `qualified_name` as for `ClassDescription`; `entry_points` are
  // `record_entry_points<this class>`.
  RecordClass(const char* qualified_name, const RecordLayout& layout, const EntryPoints& entry_points);

  ClassObject& class_object() { return class_; }
  void add_to_module(PyObject* module) { class_.add_to_module(module); }

  Ref to_python(void* record) override;
  template <class R>
  Ref to_python(R record) {
    return to_python(static_cast<void*>(&record));
  }
  Ref copy_to_python(const void* record) override;
  void copy_from_python(PyObject* object, void* into) override;

  // The implementations behind the entry points.
  Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs);
  Ref repr(PyObject* self);
  Ref compare(PyObject* self, PyObject* other, int op);

 private:
  struct Field {
    RecordClass* owner;
    const schema::FieldDesc* field;
  };
  static Ref get(PyObject* self, void* field);
  static void set(PyObject* self, PyObject* value, void* field);

  using RecordPointer = std::unique_ptr<void, void (*)(void*)>;
  RecordPointer new_record() const;
  Ref load(const schema::FieldDesc& field, const void* record) const;

  const RecordLayout& layout_;
  const schema::RecordDesc& descriptor_;
  std::string doc_;
  std::string constructor_name_;
  std::vector<std::string> field_names_;
  std::vector<std::string> field_docs_;
  std::vector<const char*> parameter_names_;
  std::vector<Field> fields_;
  std::vector<PyGetSetDef> properties_;
  ClassDescription description_;
  ClassObject class_;
};

// Converts `value` by the rules of the field's kind and stores it in the field of `record`
// (a record of `descriptor`): the conversion of the constructor and the setter of a record
// class, and of a method argument that fills a request field. None is refused like any
// value of another type: callers skip the arguments that count as not given.
void store_field(const schema::RecordDesc& descriptor, const schema::FieldDesc& field, void* record, PyObject* value);

// A hand-written value class (see value_class.h) whose value is the generated record
// R, made reachable from the record fields of type R:
//   pyapi::RecordValueClass<Timestamp, timestamp_class> timestamp_fields;
template <class R, ClassObject& Class>
class RecordValueClass final : public HeldRecordClass {
 public:
  RecordValueClass() : HeldRecordClass(R::descriptor()) {}

  Ref to_python(void* record) override {
    return new_instance(Class.type_object_or_panic(), std::move(*static_cast<R*>(record)));
  }
  Ref copy_to_python(const void* record) override {
    return new_instance(Class.type_object_or_panic(), *static_cast<const R*>(record));
  }
  void copy_from_python(PyObject* object, void* into) override {
    Class.downcast(object);
    read_value<R>(object, [&](const R& value) { *static_cast<R*>(into) = value; });
  }
};

template <RecordClass& Class>
struct RecordEntries {
  static Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return Class.construct(type, args, kwargs);
  }
  static Ref repr(PyObject* self) { return Class.repr(self); }
  static Ref compare(PyObject* self, PyObject* other, int op) { return Class.compare(self, other, op); }
};

// The slots a record class may leave out: without a constructor Python cannot instantiate
// the class; without repr or equality its objects print and compare as plain objects do.
enum OmittedSlots : unsigned { kNoConstructor = 1u << 0, kNoRepr = 1u << 1, kNoEquality = 1u << 2 };

template <RecordClass& Class, unsigned Omitted = 0>
inline const RecordClass::EntryPoints record_entry_points{
    Omitted & kNoConstructor ? nullptr : &construct_entry<&RecordEntries<Class>::construct>,
    Omitted & kNoRepr ? nullptr : &unary_entry<&RecordEntries<Class>::repr>,
    Omitted & kNoEquality ? nullptr : &compare_entry<&RecordEntries<Class>::compare>,
};

}  // namespace bcc::pyapi
