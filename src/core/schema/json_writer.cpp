#include "core/schema/json_writer.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "core/schema/access.h"
#include "core/schema/string_map.h"
#include "core/schema/value_types.h"

namespace bcc::schema {

namespace {

void append_uint64_string(std::string& out, uint64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.push_back('"');
  out.append(buffer, result.ptr);
  out.push_back('"');
}

// A finite number in its shortest round-trip form; the others as the strings "NaN",
// "Infinity" and "-Infinity".
void append_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("\"NaN\"");
  } else if (std::isinf(value)) {
    out.append(value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
  } else {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
  }
}

void append_base64(std::string& out, std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.push_back('"');
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                     static_cast<uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(group >> shift) & 63]);
  }
  if (size_t rest = bytes.size() - i; rest > 0) {
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  out.push_back('"');
}

template <class V>
void append_scalar(std::string& out, FieldKind kind, const V& value) {
  if constexpr (std::is_same_v<V, std::string>) {
    if (kind == FieldKind::kBytes) {
      append_base64(out, value);
    } else {
      json::append_string(out, value);
    }
  } else if constexpr (std::is_same_v<V, bool>) {
    json::append_bool(out, value);
  } else if constexpr (std::is_same_v<V, double>) {
    append_double(out, value);
  } else if constexpr (std::is_same_v<V, int64_t>) {
    json::append_int64_string(out, value);
  } else if constexpr (std::is_same_v<V, uint64_t>) {
    append_uint64_string(out, value);
  } else {
    json::append_integer(out, value);
  }
}

// Appends one value of the field's kind, held as a plain value (Nested<R> for records).
void append_plain(std::string& out, const FieldDesc& field, const void* value, JsonKeys keys) {
  switch (field.kind) {
    case FieldKind::kRecord: {
      const void* record = NestedAccess::get(value);
      write_json_object(out, *field.record, record ? record : field.record->ops->default_instance(), keys);
      return;
    }
    case FieldKind::kEnum:
      write_enum_json(out, *field.enumeration, enum_number(value));
      return;
    default:
      with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        append_scalar(out, field.kind, *static_cast<const V*>(value));
      });
  }
}

void append_optional(std::string& out, const FieldDesc& field, const void* value, JsonKeys keys) {
  switch (field.kind) {
    case FieldKind::kRecord:
      append_plain(out, field, value, keys);
      return;
    case FieldKind::kEnum:
      write_enum_json(out, *field.enumeration, *optional_enum_number(value));
      return;
    default:
      with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        append_scalar(out, field.kind, **static_cast<const std::optional<V>*>(value));
      });
  }
}

void append_list(std::string& out, const FieldDesc& field, const void* value, JsonKeys keys) {
  json::ArrayWriter array(out);
  if (field.kind == FieldKind::kRecord) {
    const RecordOps& ops = *field.record->ops;
    for (size_t i = 0, n = ops.list_size(value); i < n; ++i) {
      write_json_object(array.element(), *field.record, ops.list_at(value, i), keys);
    }
  } else {
    for (const std::string& item : *static_cast<const std::vector<std::string>*>(value)) {
      append_scalar(array.element(), field.kind, item);
    }
  }
  array.close();
}

struct MapWriting {
  json::ObjectWriter* object;
  const RecordDesc* desc;
  JsonKeys keys;
};

void append_map(std::string& out, const FieldDesc& field, const void* value, JsonKeys keys) {
  json::ObjectWriter object(out);
  if (field.kind == FieldKind::kRecord) {
    MapWriting writing{&object, field.record, keys};
    field.record->ops->map_for_each(value, &writing, [](void* context, std::string_view key, const void* entry) {
      auto& w = *static_cast<MapWriting*>(context);
      write_json_object(w.object->key(key), *w.desc, entry, w.keys);
    });
  } else {
    for (const auto& [key, entry] : *static_cast<const StringMap<std::string>*>(value)) {
      json::append_string(object.key(key), entry);
    }
  }
  object.close();
}

void append_field_value(std::string& out, const FieldDesc& field, const void* value, JsonKeys keys) {
  switch (field.cardinality) {
    case Cardinality::kImplicit:
    case Cardinality::kOneofMember:
      append_plain(out, field, value, keys);
      return;
    case Cardinality::kOptional:
      append_optional(out, field, value, keys);
      return;
    case Cardinality::kRepeated:
      append_list(out, field, value, keys);
      return;
    case Cardinality::kMap:
      append_map(out, field, value, keys);
      return;
  }
}

}  // namespace

void write_enum_json(std::string& out, const EnumDesc& desc, int32_t number) {
  if (const EnumValueDesc* value = desc.find(number)) {
    json::append_string(out, value->name);
  } else {
    json::append_integer(out, number);
  }
}

void write_json_object(std::string& out, const RecordDesc& desc, const void* record, JsonKeys keys) {
  json::ObjectWriter object(out);
  for (const FieldDesc& field : desc.fields) {
    if (!has_value(desc, record, field)) continue;
    std::string& value_out = object.key(keys == JsonKeys::kJsonName ? field.json_name : field.name);
    append_field_value(value_out, field, static_cast<const char*>(record) + field.offset, keys);
  }
  object.close();
}

void write_json_member(json::ObjectWriter& object, std::string_view key, const RecordDesc& desc,
                       const void* record, JsonKeys keys) {
  write_json_object(object.key(key), desc, record, keys);
}

}  // namespace bcc::schema
