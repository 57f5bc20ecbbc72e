/*
 * Implements the slower and rarer reads: multi-byte varints and tags, fixed-width values, UTF-8
 * text, and unknown fields with their groups. Each read advances pos_ toward end_. On failure it
 * stores a DecodeError through fail and returns false, so callers stop at the first false.
 */
#include "core/proto/payload_reader.h"

#include <utility>

#include "core/unicode/utf8.h"

namespace bcc::proto {

// The limits become countdowns that are only ever decreased, so every nested level draws on one
// allowance for the whole payload.
PayloadReader::PayloadReader(std::string_view payload, const DecodeLimits& limits)
    : pos_(reinterpret_cast<const uint8_t*>(payload.data())),
      end_(pos_ + payload.size()),
      top_depth_(limits.depth),
      unknown_fields_left_(limits.unknown_fields),
      element_memory_left_(limits.element_memory) {}

bool PayloadReader::read_varint_slow(uint64_t& value) {
  uint64_t result = 0;
  for (int i = 0; i < 10; ++i) {
    if (pos_ >= end_) return fail({DecodeErrorKind::UnexpectedEnd});
    uint8_t byte = *pos_++;
    // The tenth byte supplies only bit 63, so any value above 1 there would overflow 64 bits; nine
    // 0xFF bytes followed by 0x02 fail here.
    if (i == 9 && byte > 1) return fail({DecodeErrorKind::VarintTooLong});
    result |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      value = result;
      return true;
    }
  }
  return fail({DecodeErrorKind::VarintTooLong});  // unreachable: the tenth byte ends it
}

bool PayloadReader::read_tag_slow(uint32_t& number, WireType& type) {
  uint64_t tag;
  if (!read_varint(tag)) return false;
  if (tag > UINT32_MAX) return fail({DecodeErrorKind::InvalidFieldNumber});
  uint8_t wire = tag & 7;
  // Wire types 6 and 7 are undefined. End group (4) passes here and is left for the callers to
  // handle.
  if (wire > 5) return fail({.kind = DecodeErrorKind::InvalidWireType, .wire_type = wire});
  // Field number zero is rejected. A lone 0x00 byte lands here, since the fast path of read_tag
  // demands a byte of at least 8.
  if (tag >> 3 == 0) return fail({DecodeErrorKind::InvalidFieldNumber});
  number = static_cast<uint32_t>(tag >> 3);
  type = static_cast<WireType>(wire);
  return true;
}

bool PayloadReader::read_fixed64(uint64_t& value) {
  if (end_ - pos_ < 8) return fail({DecodeErrorKind::UnexpectedEnd});
  value = load_fixed64(pos_);
  pos_ += 8;
  return true;
}

bool PayloadReader::read_fixed32(uint32_t& value) {
  if (end_ - pos_ < 4) return fail({DecodeErrorKind::UnexpectedEnd});
  value = load_fixed32(pos_);
  pos_ += 4;
  return true;
}

bool PayloadReader::read_text(std::string_view& text) {
  if (!read_bytes(text)) return false;
  return unicode::is_valid(text) || fail({DecodeErrorKind::InvalidUtf8});
}

bool PayloadReader::read_unknown(uint32_t number, WireType type, uint32_t depth,
                                 UnknownFields* keep) {
  // Only kept fields draw on the allowance; a skipped field is read and discarded without being
  // counted.
  if (keep) {
    if (unknown_fields_left_ == 0) return fail({DecodeErrorKind::UnknownFieldLimitExceeded});
    --unknown_fields_left_;
  }
  UnknownField field{.number = number};
  switch (type) {
    case WireType::Varint:
      field.kind = UnknownField::Kind::Varint;
      if (!read_varint(field.scalar)) return false;
      break;
    case WireType::Fixed64:
      field.kind = UnknownField::Kind::Fixed64;
      if (!read_fixed64(field.scalar)) return false;
      break;
    case WireType::Fixed32: {
      field.kind = UnknownField::Kind::Fixed32;
      uint32_t value;
      if (!read_fixed32(value)) return false;
      field.scalar = value;
      break;
    }
    case WireType::LengthDelimited: {
      field.kind = UnknownField::Kind::LengthDelimited;
      std::string_view bytes;
      if (!read_bytes(bytes)) return false;
      if (keep) field.bytes.assign(bytes);
      break;
    }
    case WireType::StartGroup:
      field.kind = UnknownField::Kind::Group;
      // The fields inside a skipped group are read but not stored, since keep is passed on as
      // null.
      if (!read_group(number, depth, keep ? &field.group : nullptr)) return false;
      break;
    case WireType::EndGroup:
      return fail({.kind = DecodeErrorKind::InvalidWireType, .wire_type = 4});
  }
  if (keep) keep->push_back(std::move(field));
  return true;
}

bool PayloadReader::read_group(uint32_t number, uint32_t depth, UnknownFields* keep) {
  // Each nested group lowers depth by one through read_unknown, so nesting beyond the caller's
  // allowance fails here.
  if (depth == 0) return fail({DecodeErrorKind::RecursionLimitExceeded});
  for (;;) {
    uint32_t inner;
    WireType type;
    if (!read_tag(inner, type)) return false;
    if (type == WireType::EndGroup) {
      // A group ends only at an end tag carrying its own number; group 5 closed by an end tag for
      // 6 fails.
      if (inner == number) return true;
      return fail({.kind = DecodeErrorKind::InvalidEndGroup, .field_number = inner});
    }
    if (!read_unknown(inner, type, depth - 1, keep)) return false;
  }
}

bool PayloadReader::charge_element(size_t bytes) {
  // The limit is compared before subtracting, so the unsigned count never wraps below zero.
  if (element_memory_left_ < bytes) return fail({DecodeErrorKind::ElementMemoryLimitExceeded});
  element_memory_left_ -= bytes;
  return true;
}

bool PayloadReader::fail_mismatch(uint32_t number, WireType expected, WireType received) {
  return fail({.kind = DecodeErrorKind::WireTypeMismatch,
               .field_number = number,
               .expected_wire_type = static_cast<uint8_t>(expected),
               .wire_type = static_cast<uint8_t>(received)});
}

}  // namespace bcc::proto
