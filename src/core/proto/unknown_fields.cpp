/*
 * Measures and writes back unknown fields, recursing into groups. Sizing and encoding walk the
 * same kinds in the same order. The size therefore matches the bytes appended, unless it
 * saturated.
 */
#include "core/proto/unknown_fields.h"

namespace bcc::proto {
namespace {

WireType wire_type_of(UnknownField::Kind kind) {
  switch (kind) {
    case UnknownField::Kind::Varint:
      return WireType::Varint;
    case UnknownField::Kind::Fixed64:
      return WireType::Fixed64;
    case UnknownField::Kind::LengthDelimited:
      return WireType::LengthDelimited;
    case UnknownField::Kind::Group:
      return WireType::StartGroup;
    case UnknownField::Kind::Fixed32:
      return WireType::Fixed32;
  }
  return WireType::Varint;
}

uint64_t field_size(const UnknownField& field) {
  // Tag size depends only on the field number, since the wire type fills the low three bits
  // whatever its value. Varint therefore stands in for every kind.
  uint64_t tag = varint_size(make_tag(field.number, WireType::Varint));
  switch (field.kind) {
    case UnknownField::Kind::Varint:
      return tag + varint_size(field.scalar);
    case UnknownField::Kind::Fixed64:
      return tag + 8;
    case UnknownField::Kind::Fixed32:
      return tag + 4;
    case UnknownField::Kind::LengthDelimited:
      return tag + varint_size(field.bytes.size()) + field.bytes.size();
    case UnknownField::Kind::Group:
      // A group has start and end tags of equal size around its fields. For example, field 3
      // holding inner field 1 with value 1 gives 1 + (1 + 1) + 1 = 4.
      return 2 * tag + unknown_fields_size(field.group);
  }
  return 0;
}

}  // namespace

uint64_t unknown_fields_size(const UnknownFields& fields) {
  uint64_t total = 0;
  for (const UnknownField& field : fields) total += field_size(field);
  // Totals too large for 32 bits report 2^32 - 1 instead of their true size.
  return std::min<uint64_t>(total, UINT32_MAX);
}

void encode_unknown_fields(const UnknownFields& fields, ByteBuffer& out) {
  for (const UnknownField& field : fields) {
    out.put_tag(field.number, wire_type_of(field.kind));
    switch (field.kind) {
      case UnknownField::Kind::Varint:
        out.put_varint(field.scalar);
        break;
      case UnknownField::Kind::Fixed64:
        out.put_fixed64(field.scalar);
        break;
      case UnknownField::Kind::Fixed32:
        out.put_fixed32(static_cast<uint32_t>(field.scalar));
        break;
      case UnknownField::Kind::LengthDelimited:
        out.put_length_delimited(field.bytes);
        break;
      case UnknownField::Kind::Group:
        encode_unknown_fields(field.group, out);
        out.put_tag(field.number, WireType::EndGroup);
        break;
    }
  }
}

}  // namespace bcc::proto
