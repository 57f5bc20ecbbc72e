#pragma once

// Descriptor tables of generated records and enumerations. The generator (codegen/)
// emits one RecordDesc per record and one EnumDesc per enumeration; every generic
// algorithm (equality, JSON, protocol-buffer wire, debug text, Python access) walks
// these tables instead of per-record code.
//
// Storage of a field inside its record struct, by cardinality and kind:
//
//   cardinality   kString/kBytes             scalar kind S          kEnum E            kRecord R
//   kImplicit     std::string                S                      E                  -
//   kOptional     std::optional<std::string> std::optional<S>       std::optional<E>   Nested<R>
//   kOneofMember  std::string                S                      E                  Nested<R>
//   kRepeated     std::vector<std::string>   -                      -                  std::vector<R>
//   kMap          StringMap<std::string>     -                      -                  StringMap<R>
//
// Scalar kinds hold bool, int32_t, int64_t, uint32_t, uint64_t or double. Enumerations are
// `enum class E : int32_t`, so any 32-bit number fits, named or not. StringMap
// (string_map.h) is an unordered map with text keys.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace bcc::schema {

struct RecordDesc;
struct EnumDesc;

enum class FieldKind : uint8_t {
  kString,
  kBytes,
  kBool,
  kInt32,
  kInt64,
  kUint32,
  kUint64,
  kDouble,
  kEnum,
  kRecord,
};

enum class Cardinality : uint8_t {
  kImplicit,     // always present; "unset" is the default value
  kOptional,     // explicit presence (nested records always have it)
  kOneofMember,  // present when its group's case names it
  kRepeated,     // ordered list
  kMap,          // text keys to values of the field's kind
};

// Field flags.
inline constexpr uint8_t kFieldSecret = 1;             // debug text prints [REDACTED]
inline constexpr uint8_t kFieldSecretMapValues = 2;    // debug text keeps keys, hides values

// Records whose JSON form is not an object of their fields.
enum class WellKnown : uint8_t {
  kNone,
  kTimestamp,  // google.protobuf.Timestamp
  kValue,      // google.protobuf.Value
  kStruct,     // google.protobuf.Struct
  kListValue,  // google.protobuf.ListValue
};

struct FieldDesc {
  std::string_view name{};       // snake_case: struct member, Python property, UC JSON key
  std::string_view json_name{};  // lowerCamelCase JSON key
  std::string_view alt_name{};   // oneof members: the alternative's name in debug text
  std::string_view doc{};        // Python property documentation, empty when none
  uint32_t number = 0;         // protocol-buffer field number, 0 when the record has none
  uint32_t offset = 0;         // of the storage within the record struct
  FieldKind kind = FieldKind::kString;
  Cardinality cardinality = Cardinality::kImplicit;
  uint8_t flags = 0;
  int8_t oneof = -1;           // index into RecordDesc::oneofs, -1 when not a member
  uint8_t oneof_case = 0;      // the group's case value when this member is set (1-based)
  const RecordDesc* record = nullptr;     // kRecord: the nested record's descriptor
  const EnumDesc* enumeration = nullptr;  // kEnum: the enumeration's descriptor
  uint32_t element_charge = 0;  // a list of texts or bytes: charged per decoded element; 0: its size

  bool secret() const { return (flags & kFieldSecret) != 0; }
  bool secret_map_values() const { return (flags & kFieldSecretMapValues) != 0; }
  // The charge of one decoded element of a list of texts or bytes.
  size_t text_element_size() const;
};

// A oneof group. Its case is a uint32_t in the record: 0 when no member is set, else the
// `oneof_case` of the set member. Members are consecutive entries of RecordDesc::fields. When
// they have field numbers, all of them have, with no other field's number between theirs (the
// generator checks it): they stand together in number order.
struct OneofDesc {
  std::string_view name;       // group name, e.g. "credentials"
  std::string_view type_name;  // value type name, e.g. "TemporaryCredentialCredentials"
  uint32_t case_offset;
  uint16_t first_field;
  uint16_t field_count;
};

// Type-erased operations on one record type, instantiated once per type from the
// template in record_ops.h.
struct RecordOps {
  size_t size;  // sizeof the record: the charge of one decoded list element or map value
  void* (*create)();                              // new default record
  void (*destroy)(void* record);
  void (*copy_assign)(void* dst, const void* src);  // deep copy
  void (*move_assign)(void* dst, void* src);
  const void* (*default_instance)();             // shared, built once
  // std::vector<R>
  size_t (*list_size)(const void* list);
  const void* (*list_at)(const void* list, size_t index);
  void* (*list_append)(void* list);  // appends a default record, returns it
  void (*list_reserve)(void* list, size_t count);  // room for `count` records in all
  void (*list_clear)(void* list);
  // StringMap<R>
  size_t (*map_size)(const void* map);
  void (*map_for_each)(const void* map, void* context,
                       void (*visit)(void* context, std::string_view key, const void* value));
  const void* (*map_find)(const void* map, std::string_view key);  // null when absent
  void* (*map_put_default)(void* map, std::string_view key);  // a default value, replacing any earlier one
  void (*map_reserve)(void* map, size_t count);  // room for `count` entries in all
  void (*map_clear)(void* map);
};

struct RecordDesc {
  std::string_view name;       // "Catalog"
  std::string_view full_name;  // protocol-buffer full name, empty when none
  std::string_view doc;        // Python class documentation body, empty when none
  std::span<const FieldDesc> fields;      // declaration order
  std::span<const OneofDesc> oneofs;
  std::span<const uint16_t> number_order;  // field indices by ascending field number
  uint32_t unknown_fields_offset;         // of the proto::UnknownFields member
  const RecordOps* ops;
  WellKnown well_known;
  uint32_t element_charge = 0;  // charged per decoded list element or map value; 0: ops->size

  size_t element_size() const;

  const FieldDesc* find_field(std::string_view field_name) const;
};

struct EnumValueDesc {
  int32_t number;
  std::string_view name;
};

struct EnumDesc {
  std::string_view name;                  // "TableType"
  std::string_view full_name;             // protocol-buffer full name, empty when none
  std::span<const EnumValueDesc> values;  // ascending numbers, the value numbered 0 included

  // The named value with this number, or null for a number without a name.
  const EnumValueDesc* find(int32_t number) const;
  // The value whose name equals `name` byte for byte, or null.
  const EnumValueDesc* find(std::string_view name) const;
};

}  // namespace bcc::schema
