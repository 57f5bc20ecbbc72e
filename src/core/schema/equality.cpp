/*
 * Compares two records generically by walking their descriptor. equal first checks each oneof
 * group's case, then compares each field at its offset through equal_values. equal_values
 * dispatches on cardinality and, through equal_plain, on kind. Nested records and lists or maps of
 * records recurse back into equal, and the unknown-field lists are compared last. Nested values go
 * through the shared default instance so that unset and default compare equal.
 */
#include "core/schema/equality.h"

#include <string>
#include <vector>

#include "core/schema/access.h"
#include "core/schema/string_map.h"
#include "core/schema/value_types.h"

namespace bcc::schema {

namespace {

bool equal_nested(const RecordDesc& desc, const void* a, const void* b) {
  // A null pointer stands for an unset nested record. Substituting the shared default makes it
  // equal to an explicitly default record, but not to one with any field changed.
  const void* default_record = desc.ops->default_instance();
  return equal(desc, a ? a : default_record, b ? b : default_record);
}

bool equal_record_lists(const RecordDesc& desc, const void* a, const void* b) {
  const RecordOps& ops = *desc.ops;
  size_t size = ops.list_size(a);
  // Sizes are compared first, so the loop can index both lists with the same bound.
  if (size != ops.list_size(b)) return false;
  for (size_t i = 0; i < size; ++i) {
    if (!equal(desc, ops.list_at(a, i), ops.list_at(b, i))) return false;
  }
  return true;
}

struct RecordMapComparison {
  const RecordDesc* desc;
  const void* other;
  bool equal = true;
};

bool equal_record_maps(const RecordDesc& desc, const void* a, const void* b) {
  const RecordOps& ops = *desc.ops;
  // Because map keys are unique, equal sizes plus every key of a finding an equal value in b is
  // enough; the order in which entries are visited does not matter.
  if (ops.map_size(a) != ops.map_size(b)) return false;
  RecordMapComparison comparison{&desc, b};
  ops.map_for_each(a, &comparison, [](void* context, std::string_view key, const void* value) {
    auto& c = *static_cast<RecordMapComparison*>(context);
    // The visitor cannot stop map_for_each, so after the first mismatch it returns at once for
    // each remaining entry.
    if (!c.equal) return;
    const void* other_value = c.desc->ops->map_find(c.other, key);
    c.equal = other_value != nullptr && equal(*c.desc, value, other_value);
  });
  return comparison.equal;
}

// One value of a plain (implicit or oneof member) field: its kind decides.
bool equal_plain(const FieldDesc& field, const void* a, const void* b) {
  switch (field.kind) {
    case FieldKind::kRecord:
      return equal_nested(*field.record, NestedAccess::get(a), NestedAccess::get(b));
    case FieldKind::kEnum:
      // Enumerations are compared by number, so numbers without a name compare like named ones.
      return enum_number(a) == enum_number(b);
    default:
      return with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        return *static_cast<const V*>(a) == *static_cast<const V*>(b);
      });
  }
}

bool equal_values(const FieldDesc& field, const void* a, const void* b) {
  switch (field.cardinality) {
    case Cardinality::kImplicit:
    case Cardinality::kOneofMember:
      return equal_plain(field, a, b);
    case Cardinality::kOptional:
      // Optional and oneof record fields share Nested storage, so both compare through equal_plain
      // and the unset-equals-default rule.
      if (field.kind == FieldKind::kRecord) return equal_plain(field, a, b);
      if (field.kind == FieldKind::kEnum) return optional_enum_number(a) == optional_enum_number(b);
      return with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        return *static_cast<const std::optional<V>*>(a) == *static_cast<const std::optional<V>*>(b);
      });
    case Cardinality::kRepeated:
      if (field.kind == FieldKind::kRecord) return equal_record_lists(*field.record, a, b);
      // Lists of any kind other than records hold std::vector<std::string>, which covers both text
      // and bytes per the storage table.
      return *static_cast<const std::vector<std::string>*>(a) == *static_cast<const std::vector<std::string>*>(b);
    case Cardinality::kMap:
      if (field.kind == FieldKind::kRecord) return equal_record_maps(*field.record, a, b);
      // StringMap equality compares entries as sets, independent of bucket order.
      return *static_cast<const StringMap<std::string>*>(a) == *static_cast<const StringMap<std::string>*>(b);
  }
  return false;
}

}  // namespace

bool equal(const RecordDesc& desc, const void* a, const void* b) {
  for (const OneofDesc& group : desc.oneofs) {
    // Checking cases first lets the field loop below test presence on a only: once the cases
    // match, b's member is set exactly when a's is.
    if (oneof_case(desc, a, group) != oneof_case(desc, b, group)) return false;
  }
  for (const FieldDesc& field : desc.fields) {
    // A member that is not set is skipped; its storage may hold leftover data that must not affect
    // equality.
    if (field.cardinality == Cardinality::kOneofMember && !has_value(desc, a, field)) continue;
    const void* value_a = static_cast<const char*>(a) + field.offset;
    const void* value_b = static_cast<const char*>(b) + field.offset;
    if (!equal_values(field, value_a, value_b)) return false;
  }
  return unknown_fields(desc, a) == unknown_fields(desc, b);
}

}  // namespace bcc::schema
