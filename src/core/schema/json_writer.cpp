/*
 * Writes a record as compact JSON by walking its descriptor. RecordWriter::object sends well-known
 * types to their own writers; any other record becomes an object of the fields that hold a value,
 * each keyed by the chosen key style. field_value then picks plain, optional, list or map by the
 * field's cardinality, and nested records recurse back into object. The first failure is stored in
 * failure_ and returns false up the whole chain. write_json_object reports that failure through
 * take_failure.
 */
#include "core/schema/json_writer.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "core/debug/debug_text.h"
#include "core/json/base64.h"
#include "core/json/timestamp.h"
#include "core/json/writer.h"
#include "core/schema/access.h"
#include "core/schema/string_map.h"
#include "core/schema/value_types.h"

namespace bcc::schema {

namespace {

// 24 bytes covers the 20 digits of the largest uint64_t, so to_chars cannot run out of room; the
// quotes follow the rule that 64-bit integers are JSON strings.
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
  // NaN and infinities have no JSON number form, so they go out as strings.
  if (std::isnan(value)) {
    out.append("\"NaN\"");
  } else if (std::isinf(value)) {
    out.append(value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
  } else {
    // The longest shortest-form double, such as -2.2250738585072014e-308, is 24 characters, so 32
    // bytes is always enough.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
  }
}

// Chooses the encoding at compile time from the held C++ type. Only the string case also consults
// `kind`, to pick base64 for bytes. Any type not matched here goes out as a bare number through
// json::append_integer.
template <class V>
void append_scalar(std::string& out, FieldKind kind, const V& value) {
  if constexpr (std::is_same_v<V, std::string>) {
    if (kind == FieldKind::kBytes) {
      json::append_base64_string(out, value);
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

// Writes records with one key style; the first value that cannot be written (only
// well-known values can fail) stops the writing and is kept as the failure.
class RecordWriter {
 public:
  explicit RecordWriter(JsonKeys keys) : keys_(keys) {}

  bool object(std::string& out, const RecordDesc& desc, const void* record) {
    // Well-known records have a non-object JSON form, so they return before any object is opened.
    switch (desc.well_known) {
      case WellKnown::kTimestamp:
        return timestamp(out, desc, record);
      case WellKnown::kValue:
        return value(out, desc, record);
      default:
        break;
    }
    json::ObjectWriter object(out);
    for (const FieldDesc& field : desc.fields) {
      if (!has_value(desc, record, field)) continue;
      std::string& value_out = object.key(keys_ == JsonKeys::kJsonName ? field.json_name : field.name);
      // On failure this returns without closing the object; the header tells callers to drop what
      // was appended.
      if (!field_value(value_out, field, static_cast<const char*>(record) + field.offset)) return false;
    }
    object.close();
    return true;
  }

  // Empty when every value was written.
  std::optional<std::string> take_failure() { return std::move(failure_); }

 private:
  bool fail(std::string reason) {
    failure_ = std::move(reason);
    return false;
  }

  // One value of the field's kind, held as a plain value (Nested<R> for records).
  bool plain(std::string& out, const FieldDesc& field, const void* value) {
    switch (field.kind) {
      case FieldKind::kRecord: {
        const void* record = NestedAccess::get(value);
        // An unset nested record is written as the type's default instance. This happens for a
        // oneof member or a Value container that is reached without a presence check.
        return object(out, *field.record, record ? record : field.record->ops->default_instance());
      }
      case FieldKind::kEnum:
        write_enum_json(out, *field.enumeration, enum_number(value));
        return true;
      default:
        with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
          append_scalar(out, field.kind, *static_cast<const V*>(value));
        });
        return true;
    }
  }

  bool optional(std::string& out, const FieldDesc& field, const void* value) {
    switch (field.kind) {
      case FieldKind::kRecord:
        return plain(out, field, value);
      case FieldKind::kEnum:
        // The optional is dereferenced without a check; the has_value test in object guarantees it
        // is set.
        write_enum_json(out, *field.enumeration, *optional_enum_number(value));
        return true;
      default:
        with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
          append_scalar(out, field.kind, **static_cast<const std::optional<V>*>(value));
        });
        return true;
    }
  }

  bool list(std::string& out, const FieldDesc& field, const void* value) {
    json::ArrayWriter array(out);
    if (field.kind == FieldKind::kRecord) {
      const RecordOps& ops = *field.record->ops;
      for (size_t i = 0, n = ops.list_size(value); i < n; ++i) {
        if (!object(array.element(), *field.record, ops.list_at(value, i))) return false;
      }
    } else {
      // Lists that are not records are held as std::vector<std::string>, so this path handles text
      // and bytes elements only.
      for (const std::string& item : *static_cast<const std::vector<std::string>*>(value)) {
        append_scalar(array.element(), field.kind, item);
      }
    }
    array.close();
    return true;
  }

  bool map(std::string& out, const FieldDesc& field, const void* value) {
    json::ObjectWriter members(out);
    if (field.kind == FieldKind::kRecord) {
      // map_for_each takes a capture-free callback, so the writer, the open object and the ok flag
      // travel through a void pointer. Once ok is false, the remaining entries are skipped.
      struct Context {
        RecordWriter* writer;
        json::ObjectWriter* members;
        const RecordDesc* desc;
        bool ok = true;
      } context{this, &members, field.record};
      field.record->ops->map_for_each(value, &context, [](void* c, std::string_view key, const void* entry) {
        auto& ctx = *static_cast<Context*>(c);
        if (ctx.ok) ctx.ok = ctx.writer->object(ctx.members->key(key), *ctx.desc, entry);
      });
      if (!context.ok) return false;
    } else {
      for (const auto& [key, entry] : *static_cast<const StringMap<std::string>*>(value)) {
        json::append_string(members.key(key), entry);
      }
    }
    members.close();
    return true;
  }

  bool field_value(std::string& out, const FieldDesc& field, const void* value) {
    switch (field.cardinality) {
      case Cardinality::kImplicit:
      // A oneof member reaches this point only when object's has_value finds it set, so it is
      // written like an implicit field.
      case Cardinality::kOneofMember:
        return plain(out, field, value);
      case Cardinality::kOptional:
        return optional(out, field, value);
      case Cardinality::kRepeated:
        return list(out, field, value);
      case Cardinality::kMap:
        return map(out, field, value);
    }
    return true;
  }

  // google.protobuf.Timestamp: its fields are seconds (1) and nanos (2).
  bool timestamp(std::string& out, const RecordDesc& desc, const void* record) {
    // Fields are indexed in declaration order: seconds first, nanos second.
    int64_t seconds = storage<int64_t>(record, desc.fields[0]);
    int32_t nanos = storage<int32_t>(record, desc.fields[1]);
    if (auto failure = json::append_rfc3339_string(out, seconds, nanos)) return fail(std::move(*failure));
    return true;
  }

  // google.protobuf.Value: the JSON value its one set member holds; null when none is set.
  bool value(std::string& out, const RecordDesc& desc, const void* record) {
    const FieldDesc* member = oneof_member(desc, record, desc.oneofs[0]);
    // No member set, or the enum member (the null kind), both give a bare null.
    if (member == nullptr || member->kind == FieldKind::kEnum) {
      out.append("null");
      return true;
    }
    const void* held = static_cast<const char*>(record) + member->offset;
    if (member->kind == FieldKind::kDouble) {
      double number = *static_cast<const double*>(held);
      // Unlike an ordinary double field, a Value's number cannot fall back to the "NaN" string
      // form, so a non-finite number fails the whole write.
      if (!std::isfinite(number)) {
        return fail("Value.number_value must be finite; NaN and Infinity are not valid JSON numbers");
      }
      debug::append_float_layout(out, number, -5, /*exponent_plus=*/true);
      return true;
    }
    // String and bool members are written the same way as ordinary fields.
    if (member->kind != FieldKind::kRecord) return plain(out, *member, held);
    // A Struct or a ListValue: its one field, the map or the list of Values.
    const RecordDesc& container = *member->record;
    const void* nested = NestedAccess::get(held);
    if (nested == nullptr) nested = container.ops->default_instance();
    const FieldDesc& entries = container.fields[0];
    return field_value(out, entries, static_cast<const char*>(nested) + entries.offset);
  }

  JsonKeys keys_;
  std::optional<std::string> failure_;
};

}  // namespace

void write_enum_json(std::string& out, const EnumDesc& desc, int32_t number) {
  // A number with no name, such as one read from a newer peer, is still written, as a bare
  // integer.
  if (const EnumValueDesc* value = desc.find(number)) {
    json::append_string(out, value->name);
  } else {
    json::append_integer(out, number);
  }
}

std::optional<std::string> write_json_object(std::string& out, const RecordDesc& desc, const void* record,
                                             JsonKeys keys) {
  RecordWriter writer(keys);
  // The boolean result is not needed here: a false result only ever comes from fail, which has
  // already stored the reason that take_failure returns.
  writer.object(out, desc, record);
  return writer.take_failure();
}

}  // namespace bcc::schema
