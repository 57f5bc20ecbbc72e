/*
 * Implements the record classes: it converts between Python objects and the fields of a generated
 * record, reaching each field by byte offset and each nested record through the type-erased
 * operations of its descriptor. Field access branches first on cardinality (implicit, oneof
 * member, optional, list, map) and then on kind (enumeration, nested record, scalar, text or
 * bytes). The constructor and setter both convert into a fresh scratch record, so a failed
 * conversion leaves the live record unchanged; the setter then moves the converted field into the
 * live record under an exclusive borrow. Nested records and enumerations go through the classes
 * looked up by descriptor, and each HeldRecordClass constructor registers itself in the
 * process-wide map that serves that lookup.
 */
#include "pyapi/record_class.h"

#include <type_traits>
#include <unordered_map>

#include "core/debug/debug_text.h"
#include "core/schema/access.h"
#include "core/schema/debug_text.h"
#include "core/schema/equality.h"
#include "core/schema/string_map.h"
#include "core/schema/value_types.h"
#include "pyapi/arguments.h"
#include "pyapi/borrow.h"
#include "pyapi/convert.h"
#include "pyapi/enumeration_class.h"
#include "pyapi/errors.h"
#include "pyapi/value_class.h"

namespace bcc::pyapi {
namespace {

using schema::Cardinality;
using schema::FieldDesc;
using schema::FieldKind;
using schema::NestedAccess;
using schema::RecordDesc;

// Filled while the library's statics are made, read-only afterwards.
std::unordered_map<const RecordDesc*, HeldRecordClass*>& held_record_classes() {
  // A function-local static is built on first use, so classes registering themselves from other
  // static constructors find the map constructed whatever the initialisation order across
  // translation units.
  static std::unordered_map<const RecordDesc*, HeldRecordClass*> classes;
  return classes;
}

// Builds the docstring in the form CPython splits into __text_signature__ and doc: for a record
// Point with fields x and y and doc "A point." it yields "Point(x=None, y=None)\n--\n\nA point.".
std::string signature_doc(const RecordDesc& descriptor) {
  std::string doc(descriptor.name);
  doc += '(';
  for (std::size_t i = 0; i < descriptor.fields.size(); ++i) {
    if (i > 0) doc += ", ";
    doc += descriptor.fields[i].name;
    doc += "=None";
  }
  doc += ")\n--\n\n";
  doc += descriptor.doc;
  return doc;
}

EnumerationClass& enumeration_of(const FieldDesc& field) { return EnumerationClass::of(*field.enumeration); }
// Panics through HeldRecordClass::of when no class was registered for the field's record
// descriptor.
HeldRecordClass& record_of(const FieldDesc& field) { return HeldRecordClass::of(*field.record); }

// A field holding one value: an implicit field or a oneof member (a record member is
// a Nested<R>, which holds a record while selected).
void store_single(const FieldDesc& field, void* slot, PyObject* value) {
  switch (field.kind) {
    case FieldKind::kEnum:
      schema::set_enum_number(slot, enumeration_of(field).from_python(value));
      return;
    case FieldKind::kRecord:
      // The Python object's record is copied into the slot, so the parent and the Python object
      // never share one record.
      record_of(field).copy_from_python(value, NestedAccess::mutable_value(slot, *field.record));
      return;
    default:
      // with_value_type calls the lambda with the C++ type V that matches the kind, and the slot
      // is then a plain V.
      schema::with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        *static_cast<V*>(slot) = extract_scalar<V>(value, field.kind);
      });
  }
}

Ref load_single(const FieldDesc& field, const void* slot) {
  switch (field.kind) {
    case FieldKind::kEnum:
      return enumeration_of(field).to_python(schema::enum_number(slot));
    case FieldKind::kRecord: {
      const void* record = NestedAccess::get(slot);
      // An absent nested record reads as None; a present one is copied out, so the returned object
      // does not alias the record inside its parent.
      return record == nullptr ? Ref::borrow(Py_None) : record_of(field).copy_to_python(record);
    }
    default:
      return schema::with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        return scalar_object(*static_cast<const V*>(slot), field.kind);
      });
  }
}

// `from` is a slot in a scratch record holding a converted value and `to` the same field in the
// live record; `from` may be left moved-from.
void move_single(const FieldDesc& field, void* from, void* to) {
  switch (field.kind) {
    case FieldKind::kEnum:
      schema::set_enum_number(to, schema::enum_number(from));
      return;
    case FieldKind::kRecord: {
      const void* record = NestedAccess::get(from);
      if (record == nullptr) {
        // An empty source empties the target through reset instead of leaving its previous record
        // in place.
        NestedAccess::reset(to, *field.record);
      } else {
        // The nested record's contents are moved by its type's own operations, so no deep copy is
        // made.
        field.record->ops->move_assign(NestedAccess::mutable_value(to, *field.record),
                                       NestedAccess::mutable_value(from, *field.record));
      }
      return;
    }
    default:
      schema::with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        *static_cast<V*>(to) = std::move(*static_cast<V*>(from));
      });
  }
}

// ----- optional fields (a nested record is a Nested<R> with presence) --------------

void store_optional(const FieldDesc& field, void* slot, PyObject* value) {
  switch (field.kind) {
    case FieldKind::kEnum:
      schema::set_optional_enum_number(slot, enumeration_of(field).from_python(value));
      return;
    case FieldKind::kRecord:
      store_single(field, slot, value);
      return;
    default:
      // Assigning a value engages the optional; an unset optional only comes from a record that
      // never stored one.
      schema::with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        *static_cast<std::optional<V>*>(slot) = extract_scalar<V>(value, field.kind);
      });
  }
}

Ref load_optional(const FieldDesc& field, const void* slot) {
  switch (field.kind) {
    case FieldKind::kEnum: {
      std::optional<std::int32_t> number = schema::optional_enum_number(slot);
      EnumerationClass& enumeration = enumeration_of(field);
      // An unset number and a number the enumeration has no name for both read as None: a stored 7
      // with no named value for 7 gives None.
      return number && enumeration.has_name(*number) ? enumeration.to_python(*number) : Ref::borrow(Py_None);
    }
    case FieldKind::kRecord:
      return load_single(field, slot);
    default:
      return schema::with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        const auto& value = *static_cast<const std::optional<V>*>(slot);
        return value ? scalar_object(*value, field.kind) : Ref::borrow(Py_None);
      });
  }
}

void move_optional(const FieldDesc& field, void* from, void* to) {
  switch (field.kind) {
    case FieldKind::kEnum:
      schema::set_optional_enum_number(to, schema::optional_enum_number(from));
      return;
    case FieldKind::kRecord:
      move_single(field, from, to);
      return;
    default:
      schema::with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        *static_cast<std::optional<V>*>(to) = std::move(*static_cast<std::optional<V>*>(from));
      });
  }
}

// ----- lists and maps: of texts or bytes, or of records ----------------------------

void store_list(const FieldDesc& field, void* slot, PyObject* value) {
  if (field.kind == FieldKind::kRecord) {
    const schema::RecordOps& ops = *field.record->ops;
    HeldRecordClass& item_class = record_of(field);
    // The list is cleared first, then each item is appended as a new element and filled from the
    // Python object in place.
    ops.list_clear(slot);
    extract_list(value, [&](PyObject* item) {
      item_class.copy_from_python(item, ops.list_append(slot));
      // The returned 0 is a placeholder; the item has already been written into the appended
      // element.
      return 0;
    });
    return;
  }
  *static_cast<std::vector<std::string>*>(slot) = extract_list(
      value, [&](PyObject* item) { return extract_scalar<std::string>(item, field.kind); });
}

Ref load_list(const FieldDesc& field, const void* slot) {
  // `ops` is set only for lists of records; `texts` is dereferenced only when it is null.
  const schema::RecordOps* ops = field.kind == FieldKind::kRecord ? field.record->ops : nullptr;
  const auto* texts = static_cast<const std::vector<std::string>*>(slot);
  const std::size_t size = ops != nullptr ? ops->list_size(slot) : texts->size();
  Ref list = result_object(PyList_New(static_cast<Py_ssize_t>(size)));
  for (std::size_t i = 0; i < size; ++i) {
    Ref item = ops != nullptr ? record_of(field).copy_to_python(ops->list_at(slot, i))
                              : scalar_object((*texts)[i], field.kind);
    // PyList_SET_ITEM steals the item's reference; if a later conversion throws, the partly filled
    // list is released, and list deallocation skips the slots not yet set.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

void move_list(const FieldDesc& field, void* from, void* to) {
  if (field.kind != FieldKind::kRecord) {
    *static_cast<std::vector<std::string>*>(to) = std::move(*static_cast<std::vector<std::string>*>(from));
    return;
  }
  const schema::RecordOps& ops = *field.record->ops;
  ops.list_clear(to);
  // Each record is moved into a freshly appended element, because the list type is reachable only
  // through the record operations.
  for (std::size_t i = 0, size = ops.list_size(from); i < size; ++i) {
    ops.move_assign(ops.list_append(to), const_cast<void*>(ops.list_at(from, i)));
  }
}

void store_map(const FieldDesc& field, void* slot, PyObject* value) {
  const schema::RecordOps* ops = field.kind == FieldKind::kRecord ? field.record->ops : nullptr;
  // A map of records is cleared, then each key gets a default record that is filled from the dict
  // value in place.
  if (ops != nullptr) ops->map_clear(slot);
  auto& texts = *static_cast<schema::StringMap<std::string>*>(slot);
  for_each_dict_entry(value, [&](PyObject* key, PyObject* item) {
    std::string name = extract_text(key);
    if (ops != nullptr) {
      record_of(field).copy_from_python(item, ops->map_put_default(slot, name));
    } else {
      // insert_or_assign makes a repeated key keep the value seen last.
      texts.insert_or_assign(std::move(name), extract_scalar<std::string>(item, field.kind));
    }
  });
}

void put_entry(PyObject* dict, std::string_view key, const Ref& item) {
  // PyDict_SetItem does not steal references, so both the key and the item are released by their
  // Refs after insertion.
  check(PyDict_SetItem(dict, text_object(key).get(), item.get()));
}

Ref load_map(const FieldDesc& field, const void* slot) {
  Ref dict = result_object(PyDict_New());
  if (field.kind == FieldKind::kRecord) {
    // map_for_each takes a plain function pointer and a void* context, so the state travels in
    // this struct and the lambda has no captures.
    struct Visit {
      PyObject* dict;
      HeldRecordClass& item_class;
    } visit{dict.get(), record_of(field)};
    field.record->ops->map_for_each(slot, &visit, [](void* context, std::string_view key, const void* record) {
      auto& state = *static_cast<Visit*>(context);
      put_entry(state.dict, key, state.item_class.copy_to_python(record));
    });
  } else {
    for (const auto& [key, item] : *static_cast<const schema::StringMap<std::string>*>(slot)) {
      put_entry(dict.get(), key, scalar_object(item, field.kind));
    }
  }
  return dict;
}

void move_map(const FieldDesc& field, void* from, void* to) {
  if (field.kind != FieldKind::kRecord) {
    auto& target = *static_cast<schema::StringMap<std::string>*>(to);
    target = std::move(*static_cast<schema::StringMap<std::string>*>(from));
    return;
  }
  const schema::RecordOps& ops = *field.record->ops;
  // The target map is emptied, then every source entry is moved into a default record created
  // under the same key.
  ops.map_clear(to);
  struct Move {
    const schema::RecordOps& ops;
    void* to;
  } move{ops, to};
  ops.map_for_each(from, &move, [](void* context, std::string_view key, const void* record) {
    auto& state = *static_cast<Move*>(context);
    state.ops.move_assign(state.ops.map_put_default(state.to, key), const_cast<void*>(record));
  });
}

// A field's slot lies `field.offset` bytes past the start of the record.
void* slot_of(const FieldDesc& field, void* record) { return static_cast<char*>(record) + field.offset; }
const void* slot_of(const FieldDesc& field, const void* record) {
  return static_cast<const char*>(record) + field.offset;
}

// Moves one field's value from a record holding the converted value into another.
void move_field(const RecordDesc& descriptor, const FieldDesc& field, void* from, void* to) {
  switch (field.cardinality) {
    case Cardinality::kImplicit:
      return move_single(field, slot_of(field, from), slot_of(field, to));
    case Cardinality::kOneofMember:
      // select_oneof_member switches the target's group to this member before the value is moved
      // into the slot it returns.
      return move_single(field, slot_of(field, from), schema::select_oneof_member(descriptor, to, field));
    case Cardinality::kOptional:
      return move_optional(field, slot_of(field, from), slot_of(field, to));
    case Cardinality::kRepeated:
      return move_list(field, slot_of(field, from), slot_of(field, to));
    case Cardinality::kMap:
      return move_map(field, slot_of(field, from), slot_of(field, to));
  }
}

}  // namespace

// emplace keeps the first class registered for a descriptor; a later one for the same descriptor
// is not recorded.
HeldRecordClass::HeldRecordClass(const RecordDesc& descriptor) { held_record_classes().emplace(&descriptor, this); }

HeldRecordClass& HeldRecordClass::of(const RecordDesc& descriptor) {
  auto found = held_record_classes().find(&descriptor);
  if (found == held_record_classes().end()) {
    throw Panic("no Python class for the record " + std::string(descriptor.name));
  }
  return *found->second;
}

// class_ is initialised with a reference to description_, whose doc and properties are filled in
// by the body below.
RecordClass::RecordClass(const char* qualified_name, const RecordLayout& layout, const EntryPoints& entry_points)
    : HeldRecordClass(layout.descriptor()),
      layout_(layout),
      descriptor_(layout.descriptor()),
      doc_(signature_doc(descriptor_)),
      constructor_name_(std::string(descriptor_.name) + ".__new__()"),
      description_{
          .qualified_name = qualified_name,
          .layout = layout.instance,
          .construct = entry_points.construct,
          .repr = entry_points.repr,
          .compare = entry_points.compare,
      },
      class_(description_) {
  const std::size_t count = descriptor_.fields.size();
  field_names_.reserve(count);
  fields_.reserve(count);
  for (const FieldDesc& field : descriptor_.fields) {
    field_names_.emplace_back(field.name);
    field_docs_.emplace_back(field.doc);
    fields_.push_back(Field{this, &field});
  }
  // C-string pointers and Field addresses are taken only after the first loop has finished growing
  // field_names_, field_docs_ and fields_, so they stay valid for the life of the class.
  for (std::size_t i = 0; i < count; ++i) {
    parameter_names_.push_back(field_names_[i].c_str());
    const std::string& doc = field_docs_[i];
    // An empty field doc becomes a null doc pointer rather than an empty docstring.
    properties_.push_back(PyGetSetDef{field_names_[i].c_str(), &getter_entry<&RecordClass::get>,
                                      &setter_entry<&RecordClass::set>, doc.empty() ? nullptr : doc.c_str(),
                                      &fields_[i]});
  }
  // The zeroed entry ends the table, as the interpreter requires of a getset array.
  properties_.push_back(PyGetSetDef{});
  description_.doc = doc_.c_str();
  // A record with no fields leaves the class without a properties table.
  if (count > 0) description_.properties = properties_.data();
}

// The record is created by the descriptor's operations and destroyed by them when the pointer lets
// go of it.
RecordClass::RecordPointer RecordClass::new_record() const {
  return RecordPointer(descriptor_.ops->create(), descriptor_.ops->destroy);
}

// adopt moves the contents into a new object; the caller still owns, and later frees, the emptied
// record.
Ref RecordClass::to_python(void* record) { return layout_.adopt(class_.type_object_or_panic(), record); }

Ref RecordClass::copy_to_python(const void* record) {
  RecordPointer copy = new_record();
  // The copy goes into a fresh record first because to_python moves out of the record it is given.
  descriptor_.ops->copy_assign(copy.get(), record);
  return to_python(copy.get());
}

void RecordClass::copy_from_python(PyObject* object, void* into) {
  class_.downcast(object);
  // The shared borrow is held while copying, so a writer cannot change the record mid-copy.
  SharedBorrow borrow(layout_.borrow(object));
  descriptor_.ops->copy_assign(into, layout_.record(object));
}

// Each given argument (None counts as not given) is converted in parameter order into
// a new record; a oneof group keeps the member given last.
Ref RecordClass::construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  std::vector<PyObject*> bound(fields_.size());
  bind_arguments(ParameterTable{constructor_name_.c_str(), parameter_names_, 0}, args, kwargs, bound);
  RecordPointer record = new_record();
  for (std::size_t i = 0; i < bound.size(); ++i) {
    // None counts as not given, so such a field keeps its default value.
    if (!is_given(bound[i])) continue;
    // Members of one oneof group are stored in parameter order, each selecting its member, so with
    // a and b in one group, passing a=1 and b=2 leaves b set to 2.
    convert_argument(parameter_names_[i], [&] { store_field(descriptor_, descriptor_.fields[i], record.get(), bound[i]); });
  }
  // adopt creates an object of `type`, which may be a subclass of the class.
  return layout_.adopt(type, record.get());
}

void store_field(const RecordDesc& descriptor, const FieldDesc& field, void* record, PyObject* value) {
  switch (field.cardinality) {
    case Cardinality::kImplicit:
      return store_single(field, slot_of(field, record), value);
    case Cardinality::kOneofMember:
      return store_single(field, schema::select_oneof_member(descriptor, record, field), value);
    case Cardinality::kOptional:
      return store_optional(field, slot_of(field, record), value);
    case Cardinality::kRepeated:
      return store_list(field, slot_of(field, record), value);
    case Cardinality::kMap:
      return store_map(field, slot_of(field, record), value);
  }
}

Ref RecordClass::load(const FieldDesc& field, const void* record) const {
  switch (field.cardinality) {
    case Cardinality::kImplicit:
      return load_single(field, slot_of(field, record));
    case Cardinality::kOneofMember: {
      const schema::OneofDesc& group = descriptor_.oneofs[static_cast<std::size_t>(field.oneof)];
      // A member that is not the one its group currently holds reads as None.
      if (schema::oneof_case(descriptor_, record, group) != field.oneof_case) return Ref::borrow(Py_None);
      return load_single(field, slot_of(field, record));
    }
    case Cardinality::kOptional:
      return load_optional(field, slot_of(field, record));
    case Cardinality::kRepeated:
      return load_list(field, slot_of(field, record));
    case Cardinality::kMap:
      return load_map(field, slot_of(field, record));
  }
  // Reached only for a cardinality value outside the enumeration.
  throw Panic("unknown field cardinality");
}

Ref RecordClass::get(PyObject* self, void* binding) {
  // `binding` is the Field entry from fields_ that the property's closure points at.
  const Field& field = *static_cast<const Field*>(binding);
  const RecordLayout& layout = field.owner->layout_;
  SharedBorrow borrow(layout.borrow(self));
  return field.owner->load(*field.field, layout.record(self));
}

// Converts first, then replaces the field under the exclusive borrow. None unsets an
// optional field; for a oneof member it clears the group only when the group holds
// that member; every other kind refuses it through its conversion.
void RecordClass::set(PyObject* self, PyObject* value, void* binding) {
  const Field& field = *static_cast<const Field*>(binding);
  RecordClass& owner = *field.owner;
  const FieldDesc& desc = *field.field;
  const RecordLayout& layout = owner.layout_;
  if (value == Py_None && desc.cardinality == Cardinality::kOneofMember) {
    ExclusiveBorrow borrow(layout.borrow(self));
    void* record = layout.record(self);
    const schema::OneofDesc& group = owner.descriptor_.oneofs[static_cast<std::size_t>(desc.oneof)];
    // Setting None on a member that is not selected leaves the group's current member untouched.
    if (schema::oneof_case(owner.descriptor_, record, group) == desc.oneof_case) {
      schema::clear_oneof(owner.descriptor_, record, group);
    }
    return;
  }
  // The value is converted into a scratch record so a failed conversion leaves the live record as
  // it was.
  RecordPointer converted = owner.new_record();
  // None on an optional field skips conversion, so the scratch field stays unset and the move
  // below unsets the live field.
  if (value != Py_None || desc.cardinality != Cardinality::kOptional) {
    convert_argument("value", [&] { store_field(owner.descriptor_, desc, converted.get(), value); });
  }
  // Only the move runs under the exclusive borrow; the conversion ran before it was taken.
  ExclusiveBorrow borrow(layout.borrow(self));
  move_field(owner.descriptor_, desc, converted.get(), layout.record(self));
}

Ref RecordClass::repr(PyObject* self) {
  SharedBorrow borrow(layout_.borrow(self));
  const void* record = layout_.record(self);
  return text_object(debug::to_debug_string(
      [&](debug::Writer& out) { schema::write_debug(out, descriptor_, record); }));
}

Ref RecordClass::compare(PyObject* self, PyObject* other, int op) {
  // Both records are borrowed by compare_values before this equality runs, and it sees only
  // instances of this class.
  return compare_values(class_, layout_.borrow, self, other, op, [&](PyObject* left, PyObject* right) {
    return schema::equal(descriptor_, layout_.record(left), layout_.record(right));
  });
}

}  // namespace bcc::pyapi
