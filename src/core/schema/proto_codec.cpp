#include "core/schema/proto_codec.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "core/proto/unknown_fields.h"
#include "core/proto/wire.h"
#include "core/schema/access.h"
#include "core/schema/string_map.h"
#include "core/schema/value_types.h"

namespace bcc::schema {
namespace {

using proto::ByteBuffer;
using proto::DecodeError;
using proto::DecodeLimits;
using proto::PayloadReader;
using proto::PayloadTooLarge;
using proto::SizeList;
using proto::WireType;
using proto::encode_unknown_fields;
using proto::make_tag;
using proto::sign_extend;
using proto::unknown_fields_size;
using proto::varint_size;
using proto::write_fixed64;
using proto::write_varint;
using StringList = std::vector<std::string>;
using TextMap = StringMap<std::string>;

constexpr uint64_t kMaxPayload = uint64_t{1} << 31;

WireType wire_type_of(FieldKind kind) {
  switch (kind) {
    case FieldKind::kString:
    case FieldKind::kBytes:
    case FieldKind::kRecord:
      return WireType::LengthDelimited;
    case FieldKind::kDouble:
      return WireType::Fixed64;
    default:
      return WireType::Varint;
  }
}

uint32_t saturate(uint64_t size) { return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size); }

uint64_t length_delimited_size(uint64_t length) { return varint_size(length) + length; }

// Length of a map entry: key (field 1) and value (field 2), both always written.
uint64_t entry_size(std::string_view key, uint64_t value_length) {
  return 2 + length_delimited_size(key.size()) + length_delimited_size(value_length);
}

// ---- The values a field writes -------------------------------------------------------
//
// visit_field calls the visitor once per value the field writes, by the field's presence
// rule: `varint`, `fixed64`, `bytes` or `message` for a single value or list element,
// `text_entry` or `message_entry` for a map entry. The size pass and the write pass are
// two visitors of this one walk, so they cannot disagree on what is written.

// A single value of a scalar, text or bytes kind held at `value`. With kImplicit, a
// default value (empty, zero, false) is not written.
template <bool kImplicit, class Visitor>
void visit_scalar(FieldKind kind, const void* value, Visitor& visitor) {
  auto varint = [&](uint64_t number) {
    if (!kImplicit || number != 0) visitor.varint(number);
  };
  switch (kind) {
    case FieldKind::kString:
    case FieldKind::kBytes: {
      const auto& bytes = *static_cast<const std::string*>(value);
      if (!kImplicit || !bytes.empty()) visitor.bytes(bytes);
      return;
    }
    case FieldKind::kBool:
      return varint(*static_cast<const bool*>(value) ? 1 : 0);
    case FieldKind::kInt32:
      return varint(sign_extend(*static_cast<const int32_t*>(value)));
    case FieldKind::kEnum:
      return varint(sign_extend(schema::enum_number(value)));
    case FieldKind::kInt64:
      return varint(static_cast<uint64_t>(*static_cast<const int64_t*>(value)));
    case FieldKind::kUint32:
      return varint(*static_cast<const uint32_t*>(value));
    case FieldKind::kUint64:
      return varint(*static_cast<const uint64_t*>(value));
    case FieldKind::kDouble: {
      uint64_t bits = std::bit_cast<uint64_t>(*static_cast<const double*>(value));
      if (!kImplicit || bits != 0) visitor.fixed64(bits);
      return;
    }
    case FieldKind::kRecord:
      return;
  }
}

template <class Visitor>
void visit_optional(const FieldDesc& field, const void* value, Visitor& visitor) {
  if (field.kind == FieldKind::kRecord) {
    if (const void* nested = NestedAccess::get(value)) visitor.message(*field.record, nested);
    return;
  }
  if (field.kind == FieldKind::kEnum) {
    if (std::optional<int32_t> number = schema::optional_enum_number(value)) {
      visit_scalar<false>(FieldKind::kInt32, &*number, visitor);
    }
    return;
  }
  schema::with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
    const auto& optional = *static_cast<const std::optional<V>*>(value);
    if (optional) visit_scalar<false>(field.kind, &*optional, visitor);
  });
}

template <class Visitor>
void visit_field(const FieldDesc& field, const void* record, Visitor& visitor) {
  const void* value = static_cast<const char*>(record) + field.offset;
  switch (field.cardinality) {
    case Cardinality::kImplicit:
      visit_scalar<true>(field.kind, value, visitor);
      return;
    case Cardinality::kOptional:
      visit_optional(field, value, visitor);
      return;
    case Cardinality::kOneofMember:  // the set member of its group (visit_record)
      if (field.kind != FieldKind::kRecord) {
        visit_scalar<false>(field.kind, value, visitor);
      } else if (const void* nested = NestedAccess::get(value)) {
        visitor.message(*field.record, nested);
      } else {
        visitor.message(*field.record, field.record->ops->default_instance());
      }
      return;
    case Cardinality::kRepeated:
      if (field.kind == FieldKind::kRecord) {
        const schema::RecordOps& ops = *field.record->ops;
        for (size_t i = 0, n = ops.list_size(value); i < n; ++i) {
          visitor.message(*field.record, ops.list_at(value, i));
        }
      } else {
        for (const std::string& element : *static_cast<const StringList*>(value)) visitor.bytes(element);
      }
      return;
    case Cardinality::kMap:
      if (field.kind == FieldKind::kRecord) {
        struct Context {
          Visitor& visitor;
          const RecordDesc& value_desc;
        } context{visitor, *field.record};
        field.record->ops->map_for_each(value, &context, [](void* c, std::string_view key, const void* entry) {
          auto& ctx = *static_cast<Context*>(c);
          ctx.visitor.message_entry(key, ctx.value_desc, entry);
        });
      } else {
        for (const auto& [key, text] : *static_cast<const TextMap*>(value)) visitor.text_entry(key, text);
      }
      return;
  }
}

// ---- Size pass -----------------------------------------------------------------------

class SizeVisitor {
 public:
  explicit SizeVisitor(SizeList& sizes) : sizes_(sizes) {}

  void start_field(uint32_t number) { tag_size_ = varint_size(make_tag(number, WireType::Varint)); }
  uint64_t total() const { return total_; }

  void varint(uint64_t value) { total_ += tag_size_ + varint_size(value); }
  void fixed64(uint64_t) { total_ += tag_size_ + 8; }
  void bytes(std::string_view bytes) { total_ += tag_size_ + length_delimited_size(bytes.size()); }
  void message(const RecordDesc& desc, const void* record) {
    total_ += tag_size_ + length_delimited_size(nested(desc, record));
  }
  void text_entry(std::string_view key, std::string_view text) {
    total_ += tag_size_ + length_delimited_size(entry_size(key, text.size()));
  }
  void message_entry(std::string_view key, const RecordDesc& desc, const void* record) {
    total_ += tag_size_ + length_delimited_size(entry_size(key, nested(desc, record)));
  }

 private:
  uint32_t nested(const RecordDesc& desc, const void* record) {
    size_t slot = sizes_.reserve();
    uint32_t size = encoded_size(desc, record, sizes_);
    sizes_.store(slot, size);
    return size;
  }

  SizeList& sizes_;
  uint64_t tag_size_ = 0;
  uint64_t total_ = 0;
};

// ---- Write pass ----------------------------------------------------------------------

class WriteVisitor {
 public:
  WriteVisitor(SizeList& sizes, ByteBuffer& out) : sizes_(sizes), out_(out) {}

  void start_field(uint32_t number) { number_ = number; }

  void varint(uint64_t value) {
    out_.put_head([&](uint8_t* at) { return write_varint(put_tag(at, WireType::Varint), value); });
  }
  void fixed64(uint64_t bits) {
    out_.put_head([&](uint8_t* at) { return write_fixed64(put_tag(at, WireType::Fixed64), bits); });
  }
  void bytes(std::string_view bytes) {
    out_.put_head([&](uint8_t* at) { return write_varint(put_tag(at, WireType::LengthDelimited), bytes.size()); });
    out_.put_bytes(bytes);
  }
  void message(const RecordDesc& desc, const void* record) {
    uint32_t size = sizes_.next();
    out_.put_head([&](uint8_t* at) { return write_varint(put_tag(at, WireType::LengthDelimited), size); });
    encode_fields(desc, record, sizes_, out_);
  }
  void text_entry(std::string_view key, std::string_view text) {
    put_entry_head(key, entry_size(key, text.size()));
    out_.put_head([&](uint8_t* at) { return write_varint(write_varint(at, kEntryValueTag), text.size()); });
    out_.put_bytes(text);
  }
  void message_entry(std::string_view key, const RecordDesc& desc, const void* record) {
    uint32_t size = sizes_.next();
    put_entry_head(key, entry_size(key, size));
    out_.put_head([&](uint8_t* at) { return write_varint(write_varint(at, kEntryValueTag), size); });
    encode_fields(desc, record, sizes_, out_);
  }

 private:
  static constexpr uint32_t kEntryKeyTag = make_tag(1, WireType::LengthDelimited);
  static constexpr uint32_t kEntryValueTag = make_tag(2, WireType::LengthDelimited);

  uint8_t* put_tag(uint8_t* at, WireType type) const { return write_varint(at, make_tag(number_, type)); }
  // The entry's tag and length, then its key (field 1).
  void put_entry_head(std::string_view key, uint64_t length) {
    out_.put_head([&](uint8_t* at) {
      at = write_varint(put_tag(at, WireType::LengthDelimited), length);
      return write_varint(write_varint(at, kEntryKeyTag), key.size());
    });
    out_.put_bytes(key);
  }

  SizeList& sizes_;
  ByteBuffer& out_;
  uint32_t number_ = 0;
};

template <class Visitor>
void visit_record(const RecordDesc& desc, const void* record, Visitor& visitor) {
  std::span<const uint16_t> order = desc.number_order;
  for (size_t place = 0; place < order.size(); ++place) {
    const FieldDesc* field = &desc.fields[order[place]];
    if (field->number == 0) continue;  // a JSON-only field
    if (field->cardinality == Cardinality::kOneofMember) {
      // The members of a group stand together in number order (descriptor.h): the group's case
      // is read once, and its set member, if any, goes out in their place.
      const OneofDesc& group = desc.oneofs[static_cast<size_t>(field->oneof)];
      place += group.field_count - 1;
      field = schema::oneof_member(desc, record, group);
      if (field == nullptr) continue;
    }
    visitor.start_field(field->number);
    visit_field(*field, record, visitor);
  }
}

// ---- Decoding ------------------------------------------------------------------------

class RecordDecoder {
 public:
  explicit RecordDecoder(PayloadReader& reader) : reader_(reader) {}

  // Reads fields into `record` until `end`; `depth` is the record's nesting allowance.
  bool merge(const RecordDesc& desc, void* record, const uint8_t* end, uint32_t depth) {
    size_t next = 0;  // fields mostly arrive in ascending number: look from the last one found on
    while (reader_.position() < end) {
      uint32_t number;
      WireType type;
      if (!reader_.read_tag(number, type)) return false;
      const FieldDesc* field = find_field(desc, number, next);
      bool ok = field ? read_field(desc, *field, record, type, depth, end)
                      : reader_.read_unknown(number, type, depth, &schema::unknown_fields(desc, record));
      if (!ok || !reader_.ended_within(end)) return false;
    }
    return true;
  }

 private:
  // The field with `number`, or null; `next` is the place in number order after the last
  // field found.
  static const FieldDesc* find_field(const RecordDesc& desc, uint32_t number, size_t& next) {
    std::span<const uint16_t> order = desc.number_order;
    auto number_at = [&](size_t place) { return desc.fields[order[place]].number; };
    size_t place = next;
    if (number <= order.size() && number_at(number - 1) == number) {  // numbered from 1 without a gap so far
      place = number - 1;
    } else if (place > 0 && number_at(place - 1) >= number) {  // out of order: search them all
      place = static_cast<size_t>(std::lower_bound(order.begin(), order.end(), number,
                                                   [&](uint16_t index, uint32_t n) {
                                                     return desc.fields[index].number < n;
                                                   }) -
                                  order.begin());
    } else {  // in order, the usual case: the fields absent from the payload are passed over
      while (place < order.size() && number_at(place) < number) ++place;
    }
    if (place == order.size() || number_at(place) != number) return nullptr;
    next = place + 1;
    return &desc.fields[order[place]];
  }

  // One field of a record whose fields end at `end`.
  bool read_field(const RecordDesc& desc, const FieldDesc& field, void* record, WireType type,
                  uint32_t depth, const uint8_t* end) {
    WireType expected = wire_type_of(field.kind);
    if (type != expected) return reader_.fail_mismatch(field.number, expected, type);
    void* value = static_cast<char*>(record) + field.offset;
    switch (field.cardinality) {
      case Cardinality::kImplicit:
        return read_scalar(field.kind, value);
      case Cardinality::kOptional:
        return read_optional(field, value, depth);
      case Cardinality::kOneofMember:
        value = schema::select_oneof_member(desc, record, field);
        if (field.kind == FieldKind::kRecord) {
          return read_message(*field.record, NestedAccess::mutable_value(value, *field.record), depth);
        }
        return read_scalar(field.kind, value);
      case Cardinality::kRepeated:
        return read_element(field, value, depth, end);
      case Cardinality::kMap:
        return read_entry(field, value, depth, end);
    }
    return false;
  }

  bool read_scalar(FieldKind kind, void* value) {
    if (kind == FieldKind::kString || kind == FieldKind::kBytes) {
      std::string_view bytes;
      if (!(kind == FieldKind::kString ? reader_.read_text(bytes) : reader_.read_bytes(bytes))) return false;
      static_cast<std::string*>(value)->assign(bytes);
      return true;
    }
    if (kind == FieldKind::kDouble) {
      uint64_t bits;
      if (!reader_.read_fixed64(bits)) return false;
      *static_cast<double*>(value) = std::bit_cast<double>(bits);
      return true;
    }
    uint64_t number;
    if (!reader_.read_varint(number)) return false;
    switch (kind) {
      case FieldKind::kBool:
        *static_cast<bool*>(value) = number != 0;
        break;
      case FieldKind::kInt32:
        *static_cast<int32_t*>(value) = static_cast<int32_t>(number);
        break;
      case FieldKind::kEnum:
        schema::set_enum_number(value, static_cast<int32_t>(number));
        break;
      case FieldKind::kInt64:
        *static_cast<int64_t*>(value) = static_cast<int64_t>(number);
        break;
      case FieldKind::kUint32:
        *static_cast<uint32_t*>(value) = static_cast<uint32_t>(number);
        break;
      default:
        *static_cast<uint64_t*>(value) = number;
        break;
    }
    return true;
  }

  bool read_optional(const FieldDesc& field, void* value, uint32_t depth) {
    if (field.kind == FieldKind::kRecord) {
      return read_message(*field.record, NestedAccess::mutable_value(value, *field.record), depth);
    }
    if (field.kind == FieldKind::kEnum) {
      int32_t number = 0;
      if (!read_scalar(FieldKind::kEnum, &number)) return false;
      schema::set_optional_enum_number(value, number);
      return true;
    }
    return schema::with_value_type(field.kind, [&]<class V>(std::type_identity<V>) {
      auto& optional = *static_cast<std::optional<V>*>(value);
      if (!optional) optional.emplace();
      return read_scalar(field.kind, &*optional);
    });
  }

  // An embedded message held by a record read at allowance `depth`, merged into `record`.
  bool read_message(const RecordDesc& desc, void* record, uint32_t depth) {
    const uint8_t* end;
    return reader_.open_message(depth, end) && merge(desc, record, end, depth - 1);
  }

  // The number of values of a list or map field that stand in a row from here, the value at
  // the reader included (its tag just read), and at most as many elements of `element_size`
  // bytes as the element allowance still admits: room to make once for the field's values,
  // which writers put together. Values that end past the message's `end`, or are cut short, do
  // not harm: the reads that follow meet them.
  size_t values_in_a_row(uint32_t number, const uint8_t* end, size_t element_size) {
    size_t most = static_cast<size_t>(std::min<uint64_t>(reader_.element_room() / element_size, SIZE_MAX));
    const uint8_t* start = reader_.position();
    size_t count = 0;
    std::string_view skipped;
    uint32_t next_number;
    WireType next_type;
    while (count < most && reader_.read_bytes(skipped)) {
      ++count;
      if (reader_.position() >= end || !reader_.read_tag(next_number, next_type) || next_number != number ||
          next_type != WireType::LengthDelimited) {
        break;
      }
    }
    reader_.rewind(start);
    return count;
  }

  bool read_element(const FieldDesc& field, void* list, uint32_t depth, const uint8_t* end) {
    if (field.kind == FieldKind::kRecord) {
      const schema::RecordOps& ops = *field.record->ops;
      size_t element_size = field.record->element_size();
      if (ops.list_size(list) == 0) ops.list_reserve(list, values_in_a_row(field.number, end, element_size));
      return reader_.charge_element(element_size) && read_message(*field.record, ops.list_append(list), depth);
    }
    auto& strings = *static_cast<StringList*>(list);
    size_t element_size = field.text_element_size();
    if (strings.empty()) strings.reserve(values_in_a_row(field.number, end, element_size));
    std::string_view bytes;
    if (!(field.kind == FieldKind::kString ? reader_.read_text(bytes) : reader_.read_bytes(bytes))) return false;
    if (!reader_.charge_element(element_size)) return false;
    strings.emplace_back(bytes);
    return true;
  }

  // One map entry: field 1 the key, field 2 the value, anything else checked and dropped.
  // Entries take no nesting level of their own; their value messages do.
  bool read_entry(const FieldDesc& field, void* map, uint32_t depth, const uint8_t* message_end) {
    // An entry is charged for its key and its value.
    const size_t entry_charge =
        sizeof(std::string) + (field.kind == FieldKind::kRecord ? field.record->element_size() : sizeof(std::string));
    if (field.kind != FieldKind::kRecord) {
      auto& texts = *static_cast<TextMap*>(map);
      if (texts.empty()) texts.reserve(values_in_a_row(field.number, message_end, entry_charge));
    } else if (field.record->ops->map_size(map) == 0) {
      field.record->ops->map_reserve(map, values_in_a_row(field.number, message_end, entry_charge));
    }
    const uint8_t* end;
    if (!reader_.open_entry(end) || !reader_.charge_element(entry_charge)) return false;
    if (field.kind != FieldKind::kRecord) {
      std::string_view key, text;
      auto read_text = [&] { return reader_.read_text(text); };
      if (!read_entry_fields(end, depth, key, read_text)) return false;
      static_cast<TextMap*>(map)->insert_or_assign(std::string(key), text);
      return true;
    }
    const RecordDesc& value_desc = *field.record;
    const schema::RecordOps& ops = *value_desc.ops;

    // An entry replaces an earlier value of its key. Its value is read straight into the map,
    // so the key is found first: at once when the entry is laid out as writers lay it out,
    // else by a scan that skips the value.
    std::string_view key;
    if (read_leading_key(end, key)) return read_message(value_desc, ops.map_put_default(map, key), depth);
    const uint8_t* start = reader_.position();
    auto skip_value = [&] {
      std::string_view ignored;
      return reader_.read_bytes(ignored);
    };
    bool laid_out_well = read_entry_fields(end, depth, key, skip_value);
    reader_.rewind(start);
    if (laid_out_well) {
      void* value = ops.map_put_default(map, key);
      auto read_value = [&] { return read_message(value_desc, value, depth); };
      return read_entry_fields(end, depth, key, read_value);
    }
    // The entry is malformed: read it into a scratch value for the exact error.
    std::unique_ptr<void, void (*)(void*)> scratch(ops.create(), ops.destroy);
    auto read_value = [&] { return read_message(value_desc, scratch.get(), depth); };
    return read_entry_fields(end, depth, key, read_value);
  }

  // Reads the key of an entry that holds the key (field 1) and then a value (field 2) filling
  // the rest of it up to `end`, and leaves the reader at the value's length. For any other
  // layout, or a key that does not read, the reader and `key` stay as they were.
  bool read_leading_key(const uint8_t* end, std::string_view& key) {
    const uint8_t* start = reader_.position();
    uint32_t number;
    WireType type;
    std::string_view leading;
    if (reader_.read_tag(number, type) && number == 1 && type == WireType::LengthDelimited &&
        reader_.read_text(leading) && reader_.read_tag(number, type) && number == 2 &&
        type == WireType::LengthDelimited) {
      const uint8_t* value = reader_.position();
      uint64_t length;
      if (reader_.read_varint(length) && length == static_cast<uint64_t>(end - reader_.position())) {
        reader_.rewind(value);
        key = leading;
        return true;
      }
    }
    reader_.rewind(start);
    return false;
  }

  // Reads the fields of one map entry up to `end`: the key into `key`, each value with
  // `read_value`, any other field checked and dropped.
  template <class ReadValue>
  bool read_entry_fields(const uint8_t* end, uint32_t depth, std::string_view& key, ReadValue&& read_value) {
    while (reader_.position() < end) {
      uint32_t number;
      WireType type;
      if (!reader_.read_tag(number, type)) return false;
      bool ok;
      if (number == 1 || number == 2) {
        if (type != WireType::LengthDelimited) return reader_.fail_mismatch(number, WireType::LengthDelimited, type);
        ok = number == 1 ? reader_.read_text(key) : read_value();
      } else {
        ok = reader_.read_unknown(number, type, depth, nullptr);
      }
      if (!ok || !reader_.ended_within(end)) return false;
    }
    return true;
  }

  PayloadReader& reader_;
};

}  // namespace

uint32_t encoded_size(const RecordDesc& desc, const void* record, SizeList& sizes) {
  SizeVisitor visitor(sizes);
  visit_record(desc, record, visitor);
  const proto::UnknownFields& unknown = schema::unknown_fields(desc, record);
  return saturate(visitor.total() + (unknown.empty() ? 0 : unknown_fields_size(unknown)));
}

void encode_fields(const RecordDesc& desc, const void* record, SizeList& sizes, ByteBuffer& out) {
  WriteVisitor visitor(sizes, out);
  visit_record(desc, record, visitor);
  const proto::UnknownFields& unknown = schema::unknown_fields(desc, record);
  if (!unknown.empty()) encode_unknown_fields(unknown, out);
}

MeasuredPayload::MeasuredPayload(const RecordDesc& desc, const void* record)
    : desc_(desc), record_(record), size_(encoded_size(desc, record, sizes_)) {}

bool MeasuredPayload::too_large() const { return size_ >= kMaxPayload; }

void MeasuredPayload::write(char* out) {
  ByteBuffer buffer(out, size_);
  sizes_.rewind();
  encode_fields(desc_, record_, sizes_, buffer);
}

std::variant<std::string, PayloadTooLarge> encode_payload(const RecordDesc& desc, const void* record) {
  MeasuredPayload payload(desc, record);
  if (payload.too_large()) return PayloadTooLarge{};
  std::string bytes(payload.size(), '\0');
  payload.write(bytes.data());
  return bytes;
}

std::optional<DecodeError> merge_payload(const RecordDesc& desc, void* record, std::string_view payload,
                                         const DecodeLimits& limits) {
  PayloadReader reader(payload, limits);
  if (RecordDecoder(reader).merge(desc, record, reader.end(), reader.top_depth())) return std::nullopt;
  return reader.error();
}

}  // namespace bcc::schema
