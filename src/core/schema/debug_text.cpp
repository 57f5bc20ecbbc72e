/*
 * Writes a record as debug text through a debug::Writer, walking the descriptor's fields in order
 * and reading each field's storage at its offset. write_field_value redacts secret fields before
 * any value is read, then picks a writer by cardinality. The plain, optional, list and map writers
 * then pick by kind, and nested records recurse through write_debug. A oneof group is written
 * once, under the group's name, as none or as some of a tuple named by the set member's alt_name.
 */
#include "core/schema/debug_text.h"

#include <optional>
#include <string>
#include <vector>

#include "core/schema/access.h"
#include "core/schema/string_map.h"
#include "core/schema/value_types.h"

namespace bcc::schema {

namespace {

void write_enum(debug::Writer& out, const EnumDesc& desc, int32_t number) {
  const EnumValueDesc* value = desc.find(number);
  // A number with no named value in the enum is still written, with an empty name.
  out.enum_value(value ? value->name : std::string_view(), number);
}

template <class V>
void write_scalar(debug::Writer& out, FieldKind kind, const V& value) {
  if constexpr (std::is_same_v<V, std::string>) {
    // std::string storage serves both the string and bytes kinds: strings are quoted, and bytes
    // become a list of numbers from 0 to 255, so "AB" gives 65 and 66.
    if (kind == FieldKind::kString) {
      out.quoted(value);
    } else {
      auto bytes = out.list();
      for (unsigned char byte : value) bytes.item([&](debug::Writer& w) { w.unsigned_integer(byte); });
      bytes.finish();
    }
  } else if constexpr (std::is_same_v<V, bool>) {
    out.boolean(value);
  } else if constexpr (std::is_same_v<V, double>) {
    out.floating(value);
  } else if constexpr (std::is_signed_v<V>) {
    // bool and double are tested first because is_signed_v would send double here too.
    out.integer(value);
  } else {
    out.unsigned_integer(value);
  }
}

// One value of the field's kind, held as a plain value (or Nested<R> for records).
void write_plain(debug::Writer& out, const FieldDesc& field, const void* value) {
  switch (field.kind) {
    case FieldKind::kRecord:
      // An unset record member is written as the record type's default instance, so it reads the
      // same as an empty record.
      write_debug(out, *field.record,
                  NestedAccess::get(value) ? NestedAccess::get(value) : field.record->ops->default_instance());
      return;
    case FieldKind::kEnum:
      write_enum(out, *field.enumeration, enum_number(value));
      return;
    default:
      with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        write_scalar(out, field.kind, *static_cast<const V*>(value));
      });
  }
}

void write_optional(debug::Writer& out, const FieldDesc& field, const void* value) {
  switch (field.kind) {
    case FieldKind::kRecord: {
      const void* nested = NestedAccess::get(value);
      if (nested == nullptr) {
        // An optional record is written as Unset or as Set wrapping the record, rather than with
        // the none and some that other optional values use.
        out.raw("MessageField::Unset");
      } else {
        out.tuple("MessageField::Set").item([&](debug::Writer& w) { write_debug(w, *field.record, nested); }).finish();
      }
      return;
    }
    case FieldKind::kEnum:
      if (auto number = optional_enum_number(value)) {
        out.some([&](debug::Writer& w) { write_enum(w, *field.enumeration, *number); });
      } else {
        out.none();
      }
      return;
    default:
      with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
        const auto& optional = *static_cast<const std::optional<V>*>(value);
        if (!optional) {
          out.none();
        } else {
          out.some([&](debug::Writer& w) { write_scalar(w, field.kind, *optional); });
        }
      });
  }
}

void write_list(debug::Writer& out, const FieldDesc& field, const void* value) {
  auto list = out.list();
  if (field.kind == FieldKind::kRecord) {
    const RecordOps& ops = *field.record->ops;
    for (size_t i = 0, n = ops.list_size(value); i < n; ++i) {
      list.item([&](debug::Writer& w) { write_debug(w, *field.record, ops.list_at(value, i)); });
    }
  } else {
    // Items of a non-record list go through write_scalar with V as std::string, so the field's
    // kind alone decides between quoted text and a byte list.
    for (const std::string& item : *static_cast<const std::vector<std::string>*>(value)) {
      list.item([&](debug::Writer& w) { write_scalar(w, field.kind, item); });
    }
  }
  list.finish();
}

auto quoted_key(std::string_view key) {
  // The lambda keeps only a view of the key, so the key's characters must outlive each call of the
  // lambda.
  return [key](debug::Writer& w) { w.quoted(key); };
}

// Carries the builder and the field through map_for_each's void* context, because the callback
// below captures nothing.
struct MapPrinting {
  debug::ListBuilder* map;
  const FieldDesc* field;
};

void write_map(debug::Writer& out, const FieldDesc& field, const void* value) {
  auto map = out.map();
  if (field.kind == FieldKind::kRecord) {
    MapPrinting printing{&map, &field};
    field.record->ops->map_for_each(value, &printing, [](void* context, std::string_view key, const void* entry) {
      auto& p = *static_cast<MapPrinting*>(context);
      p.map->entry(quoted_key(key),
                   [&](debug::Writer& w) { write_debug(w, *p.field->record, entry); });
    });
  } else {
    for (const auto& [key, entry] : *static_cast<const StringMap<std::string>*>(value)) {
      map.entry(quoted_key(key), [&](debug::Writer& w) {
        // For non-record maps, secret_map_values hides each value but leaves the keys readable; a
        // field marked secret never reaches this point because write_field_value redacts it whole.
        if (field.secret_map_values()) {
          w.redacted();
        } else {
          w.quoted(entry);
        }
      });
    }
  }
  map.finish();
}

void write_field_value(debug::Writer& out, const FieldDesc& field, const void* value) {
  // Redaction comes before the cardinality switch, so no storage of a secret field is read.
  if (field.secret()) {
    out.redacted();
    return;
  }
  switch (field.cardinality) {
    case Cardinality::kImplicit:
    case Cardinality::kOneofMember:
      write_plain(out, field, value);
      return;
    case Cardinality::kOptional:
      write_optional(out, field, value);
      return;
    case Cardinality::kRepeated:
      write_list(out, field, value);
      return;
    case Cardinality::kMap:
      write_map(out, field, value);
      return;
  }
}

}  // namespace

void write_oneof_debug(debug::Writer& out, const RecordDesc& desc, const void* record, const OneofDesc& group) {
  const FieldDesc* member = oneof_member(desc, record, group);
  // An unset group writes nothing here; write_debug writes none for it before calling this.
  if (member == nullptr) return;
  out.tuple(member->alt_name)
      .item([&](debug::Writer& w) {
        write_field_value(w, *member, static_cast<const char*>(record) + member->offset);
      })
      .finish();
}

void write_debug(debug::Writer& out, const RecordDesc& desc, const void* record) {
  auto builder = out.record(desc.name);
  for (const FieldDesc& field : desc.fields) {
    if (field.cardinality == Cardinality::kOneofMember) {
      const OneofDesc& group = desc.oneofs[static_cast<size_t>(field.oneof)];
      // Only the group's first member writes the group and the later members are skipped, so a
      // group whose members sit at fields 3 and 4 appears once, at field 3.
      if (&field != &desc.fields[group.first_field]) continue;
      builder.field(group.name, [&](debug::Writer& w) {
        if (oneof_member(desc, record, group) == nullptr) {
          w.none();
        } else {
          // The some wraps the tuple that write_oneof_debug writes for the set member.
          w.some([&](debug::Writer& inner) { write_oneof_debug(inner, desc, record, group); });
        }
      });
      continue;
    }
    builder.field(field.name, [&](debug::Writer& w) {
      write_field_value(w, field, static_cast<const char*>(record) + field.offset);
    });
  }
  builder.finish();
}

}  // namespace bcc::schema
