#pragma once

// Generic access to the fields of a record through its descriptor. The storage type of
// each field follows the table in descriptor.h; `storage<T>` casts to it.

#include <cstdint>
#include <cstring>
#include <optional>

#include "core/schema/descriptor.h"
#include "core/schema/nested.h"
#include "core/proto/unknown_fields.h"

namespace bcc::schema {

template <class T>
const T& storage(const void* record, const FieldDesc& field) {
  return *reinterpret_cast<const T*>(static_cast<const char*>(record) + field.offset);
}
template <class T>
T& storage(void* record, const FieldDesc& field) {
  return *reinterpret_cast<T*>(static_cast<char*>(record) + field.offset);
}

inline const proto::UnknownFields& unknown_fields(const RecordDesc& desc, const void* record) {
  return *reinterpret_cast<const proto::UnknownFields*>(static_cast<const char*>(record) + desc.unknown_fields_offset);
}
inline proto::UnknownFields& unknown_fields(const RecordDesc& desc, void* record) {
  return *reinterpret_cast<proto::UnknownFields*>(static_cast<char*>(record) + desc.unknown_fields_offset);
}

// The case of a oneof group: 0 when no member is set, else the set member's `oneof_case`.
inline uint32_t oneof_case(const RecordDesc&, const void* record, const OneofDesc& group) {
  return *reinterpret_cast<const uint32_t*>(static_cast<const char*>(record) + group.case_offset);
}
// The member of a group whose `oneof_case` is `case_value` (1 to the group's field count).
inline const FieldDesc& oneof_member_at(const RecordDesc& desc, const OneofDesc& group, uint32_t case_value) {
  return desc.fields[group.first_field + case_value - 1];
}
// The set member of a group, or null.
inline const FieldDesc* oneof_member(const RecordDesc& desc, const void* record, const OneofDesc& group) {
  uint32_t case_value = oneof_case(desc, record, group);
  return case_value == 0 ? nullptr : &oneof_member_at(desc, group, case_value);
}
// Makes `member` the group's set member: the other members return to their defaults.
// Returns the member's storage; a record member (Nested<R>) always holds a record while
// it is the set member, the default record when newly selected.
void* select_oneof_member(const RecordDesc& desc, void* record, const FieldDesc& member);
// Unsets the group: every member returns to its default.
void clear_oneof(const RecordDesc& desc, void* record, const OneofDesc& group);

// Whether a field holds something: an implicit field a non-default value, an optional
// field or nested record a value, a oneof member the group's case, a list or map an entry.
bool has_value(const RecordDesc& desc, const void* record, const FieldDesc& field);

// Nested<R> storage: the record or null; the record, made default when unset; unset.
class NestedAccess {
 public:
  static const void* get(const void* nested) { return static_cast<const NestedBase*>(nested)->value_; }
  static void* mutable_value(void* nested, const RecordDesc& desc);
  static void reset(void* nested, const RecordDesc& desc);
};

// Enumeration storage (`E` and `std::optional<E>`) read and written as numbers.
// It is `enum class E : int32_t` (or std::optional of it): trivially
// copyable with the layout of int32_t (std::optional<int32_t>), so it is copied bytewise.
inline int32_t enum_number(const void* storage) {
  int32_t number;
  std::memcpy(&number, storage, sizeof number);
  return number;
}

inline void set_enum_number(void* storage, int32_t number) { std::memcpy(storage, &number, sizeof number); }

inline std::optional<int32_t> optional_enum_number(const void* storage) {
  std::optional<int32_t> number;
  std::memcpy(static_cast<void*>(&number), storage, sizeof number);
  return number;
}

inline void set_optional_enum_number(void* storage, std::optional<int32_t> number) {
  std::memcpy(storage, static_cast<const void*>(&number), sizeof number);
}

}  // namespace bcc::schema
