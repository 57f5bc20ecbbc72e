/*
 * Sets and clears oneof groups and tells whether a field holds a value, working on raw record
 * memory at the offsets the descriptor gives. Each oneof group has a case word, reached through
 * case_storage, that names its set member or is 0. Selecting a different member first resets the
 * old one, so at most one member of a group holds a non-default value. Nested records are created
 * lazily through the descriptor's ops and destroyed on reset.
 */
#include "core/schema/access.h"

#include <string>
#include <vector>

#include "core/schema/string_map.h"
#include "core/schema/value_types.h"

namespace bcc::schema {

namespace {

// The group's case word sits case_offset bytes into the record, just as a field's storage sits at
// its offset.
uint32_t& case_storage(void* record, const OneofDesc& group) {
  return *reinterpret_cast<uint32_t*>(static_cast<char*>(record) + group.case_offset);
}

// Returns the storage of a oneof member (plain value or Nested<R>) to its default.
void reset_member(void* record, const FieldDesc& member) {
  void* value = static_cast<char*>(record) + member.offset;
  switch (member.kind) {
    case FieldKind::kRecord:
      NestedAccess::reset(value, *member.record);
      return;
    case FieldKind::kEnum:
      set_enum_number(value, 0);
      return;
    default:
      // Assigning a value-initialised V returns a plain value to its default, for example 0, false
      // or an empty string.
      with_value_type(member.kind, [&]<class V>(std::type_identity<V>) { *static_cast<V*>(value) = V(); });
  }
}

template <class V>
bool holds_non_default(const void* value) {
  // Default is judged with ==, so a double of -0.0 counts as default, while a NaN never does.
  return !(*static_cast<const V*>(value) == V());
}

}  // namespace

void* select_oneof_member(const RecordDesc& desc, void* record, const FieldDesc& member) {
  const OneofDesc& group = desc.oneofs[static_cast<size_t>(member.oneof)];
  uint32_t& case_value = case_storage(record, group);
  // Selecting the member that is already set keeps its value; only a change of case resets the old
  // member before the new case is written.
  if (case_value != member.oneof_case) {
    clear_oneof(desc, record, group);
    case_value = member.oneof_case;
  }
  void* storage = static_cast<char*>(record) + member.offset;
  // A record member gets its record here when it has none, so the returned storage always holds
  // one.
  if (member.kind == FieldKind::kRecord) NestedAccess::mutable_value(storage, *member.record);
  return storage;
}

void clear_oneof(const RecordDesc& desc, void* record, const OneofDesc& group) {
  uint32_t& case_value = case_storage(record, group);
  // Only the set member can hold a non-default value, so resetting it alone clears the whole
  // group; case 0 has nothing to reset.
  if (case_value != 0) reset_member(record, oneof_member_at(desc, group, case_value));
  case_value = 0;
}

bool has_value(const RecordDesc& desc, const void* record, const FieldDesc& field) {
  const void* value = static_cast<const char*>(record) + field.offset;
  switch (field.cardinality) {
    case Cardinality::kOneofMember:
      // A selected member counts as holding a value even when its value is the default.
      return oneof_case(desc, record, desc.oneofs[static_cast<size_t>(field.oneof)]) == field.oneof_case;
    case Cardinality::kRepeated:
      // Lists and maps of records are sized through the record's ops; all other lists and maps are
      // read as string containers.
      if (field.kind == FieldKind::kRecord) return field.record->ops->list_size(value) != 0;
      return !static_cast<const std::vector<std::string>*>(value)->empty();
    case Cardinality::kMap:
      if (field.kind == FieldKind::kRecord) return field.record->ops->map_size(value) != 0;
      return !static_cast<const StringMap<std::string>*>(value)->empty();
    case Cardinality::kOptional:
      if (field.kind == FieldKind::kRecord) return NestedAccess::get(value) != nullptr;
      if (field.kind == FieldKind::kEnum) return optional_enum_number(value).has_value();
      return with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        return static_cast<const std::optional<V>*>(value)->has_value();
      });
    case Cardinality::kImplicit:
      if (field.kind == FieldKind::kEnum) return enum_number(value) != 0;
      return with_value_type(field.kind, [&]<class V>(std::type_identity<V>) { return holds_non_default<V>(value); });
  }
  return false;
}

void* NestedAccess::mutable_value(void* nested, const RecordDesc& desc) {
  auto* base = static_cast<NestedBase*>(nested);
  // The first mutable access creates the record, and later calls return that same one.
  if (base->value_ == nullptr) base->value_ = desc.ops->create();
  return base->value_;
}

void NestedAccess::reset(void* nested, const RecordDesc& desc) {
  auto* base = static_cast<NestedBase*>(nested);
  // The pointer is nulled after destroy, so a second reset does nothing.
  if (base->value_ != nullptr) desc.ops->destroy(base->value_);
  base->value_ = nullptr;
}

}  // namespace bcc::schema
