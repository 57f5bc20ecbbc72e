// The wire layer of the protocol-buffer codec: varints, tags, unknown fields and limits.
#include <gtest/gtest.h>

#include <string>

#include "core/proto/byte_buffer.h"
#include "core/proto/payload_reader.h"
#include "core/proto/size_list.h"
#include "core/proto/unknown_fields.h"
#include "core/unicode/utf8.h"

namespace bcc::proto {
namespace {

// Each int is narrowed to char, so values above 127 such as 0xFF become that raw byte.
std::string hex_bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Reads a whole payload whose every field is unknown, as a message with no known fields.
bool read_all_unknown(PayloadReader& reader, UnknownFields& fields) {
  while (reader.position() < reader.end()) {
    uint32_t number;
    WireType type;
    if (!reader.read_tag(number, type)) return false;
    // Each field is a tag followed by a body, and read_unknown appends both to fields. Groups are
    // read recursively starting from the reader's top_depth().
    if (!reader.read_unknown(number, type, reader.top_depth(), &fields)) return false;
  }
  return true;
}

std::string reencode(const UnknownFields& fields) {
  // The buffer is sized from unknown_fields_size in advance, and the check below shows the encoder
  // writes exactly that many bytes.
  ByteBuffer out(unknown_fields_size(fields));
  encode_unknown_fields(fields, out);
  EXPECT_EQ(out.size(), unknown_fields_size(fields));
  return out.take();
}

TEST(ProtoWire, VarintSizes) {
  EXPECT_EQ(varint_size(0), 1u);
  EXPECT_EQ(varint_size(127), 1u);
  EXPECT_EQ(varint_size(128), 2u);
  EXPECT_EQ(varint_size(UINT32_MAX), 5u);
  // Varints carry 7 bits per byte. -1 sign-extended to 64 one bits therefore needs ten bytes, the
  // same as UINT64_MAX.
  EXPECT_EQ(varint_size(sign_extend(-1)), 10u);
  EXPECT_EQ(varint_size(UINT64_MAX), 10u);
}

TEST(ProtoWire, VarintRoundTripAtEveryWidth) {
  for (int bits = 0; bits <= 64; ++bits) {
    // A shift by 64 is undefined in C++, so the all-ones value is spelled out. The values 0, 1, 3,
    // 7 and so on cross every byte-count boundary.
    uint64_t value = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
    ByteBuffer out;
    out.put_varint(value);
    EXPECT_EQ(out.size(), varint_size(value));
    PayloadReader reader(out.view(), {});
    uint64_t back = 0;
    ASSERT_TRUE(reader.read_varint(back));
    EXPECT_EQ(back, value);
  }
}

TEST(ProtoWire, BufferGrowsBeyondItsCapacity) {
  // The capacity of 1 is far too small. One length byte, 100 bytes of data and 8 fixed bytes make
  // 109.
  ByteBuffer out(1);
  out.put_length_delimited(std::string(100, 'x'));
  out.put_fixed64(1);
  EXPECT_EQ(out.size(), 109u);
}

TEST(ProtoWire, UnknownFieldsOfEveryKindRoundTrip) {
  // varint 5 on 99; fixed64 on 2; bytes "ab" on 3; fixed32 on 4; group 5 holding varint 1 on 6
  // and an empty nested group 7.
  std::string payload = hex_bytes({0x98, 0x06, 0x05, 0x11, 1, 2, 3, 4, 5, 6, 7, 8, 0x1A, 0x02,
                                   'a', 'b', 0x25, 9, 8, 7, 6, 0x2B, 0x30, 0x01, 0x3B, 0x3C, 0x2C});
  // 0x98 0x06 is the varint 0x18 + (6 << 7) = 0x318 = 99 << 3 | 0. The group on field 5 opens with
  // 0x2B (5 << 3 | 3) and closes with 0x2C (5 << 3 | 4), and group 7 uses 0x3B and 0x3C.
  PayloadReader reader(payload, {});
  UnknownFields fields;
  ASSERT_TRUE(read_all_unknown(reader, fields)) << reader.error().message();
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0].number, 99u);
  EXPECT_EQ(fields[0].scalar, 5u);
  // Fixed-width fields are little-endian, so the first byte 0x01 is the least significant.
  EXPECT_EQ(fields[1].scalar, 0x0807060504030201u);
  EXPECT_EQ(fields[2].bytes, "ab");
  EXPECT_EQ(fields[3].scalar, 0x06070809u);
  ASSERT_EQ(fields[4].kind, UnknownField::Kind::Group);
  ASSERT_EQ(fields[4].group.size(), 2u);
  EXPECT_EQ(fields[4].group[1].kind, UnknownField::Kind::Group);
  // Reencoding must reproduce the payload byte for byte, including the start and end tags of both
  // groups.
  EXPECT_EQ(reencode(fields), payload);
}

struct ReadCase {
  const char* name;
  std::string payload;
  DecodeError error;
};

TEST(ProtoWire, MalformedPayloadsFailWithTheirError) {
  // 0x06 is reported as a wire type error, not a field-number error, so the wire type is checked
  // first. 0x80 0x80 0x80 0x80 0x10 decodes to 2^32. 0x7B 0x84 0x01 opens group 15 and then closes
  // with 132 = 16 << 3 | 4. Nine 0xFF bytes already hold 63 bits, so a tenth byte above 1
  // overflows 64 bits.
  const ReadCase cases[] = {
      {"wire type 7", hex_bytes({0x07}), {.kind = DecodeErrorKind::InvalidWireType, .wire_type = 7}},
      {"wire type 6 on field 0", hex_bytes({0x06}),
       {.kind = DecodeErrorKind::InvalidWireType, .wire_type = 6}},
      {"field number 0", hex_bytes({0x00}), {DecodeErrorKind::InvalidFieldNumber}},
      {"tag above 32 bits", hex_bytes({0x80, 0x80, 0x80, 0x80, 0x10}),
       {DecodeErrorKind::InvalidFieldNumber}},
      {"end group outside a group", hex_bytes({0xBC, 0x05}),
       {.kind = DecodeErrorKind::InvalidWireType, .wire_type = 4}},
      {"group closed by another number", hex_bytes({0x7B, 0x84, 0x01}),
       {.kind = DecodeErrorKind::InvalidEndGroup, .field_number = 16}},
      {"unclosed group", hex_bytes({0x7B, 0x08, 0x01}), {DecodeErrorKind::UnexpectedEnd}},
      {"cut inside a tag", hex_bytes({0x80}), {DecodeErrorKind::UnexpectedEnd}},
      {"cut inside a varint", hex_bytes({0x08, 0xFF}), {DecodeErrorKind::UnexpectedEnd}},
      {"cut inside fixed64", hex_bytes({0x09, 1, 2, 3}), {DecodeErrorKind::UnexpectedEnd}},
      {"cut inside fixed32", hex_bytes({0x0D, 1, 2, 3}), {DecodeErrorKind::UnexpectedEnd}},
      {"length beyond the end", hex_bytes({0x0A, 0x05, 0x61}), {DecodeErrorKind::UnexpectedEnd}},
      {"tenth varint byte 2", hex_bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
       {DecodeErrorKind::VarintTooLong}},
      {"eleven varint bytes", hex_bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00}),
       {DecodeErrorKind::VarintTooLong}},
  };
  for (const ReadCase& c : cases) {
    PayloadReader reader(c.payload, {});
    UnknownFields fields;
    EXPECT_FALSE(read_all_unknown(reader, fields)) << c.name;
    // The whole DecodeError is compared, so the extra members must match as well as the kind, such
    // as the wire type or field number.
    EXPECT_EQ(reader.error(), c.error) << c.name << ": " << reader.error().message();
  }
}

TEST(ProtoWire, TenthVarintByteOfOneIsAccepted) {
  // The nine 0xFF bytes supply bits 0 to 62, and the tenth byte 0x01 supplies bit 63, completing
  // UINT64_MAX.
  std::string payload = hex_bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
  PayloadReader reader(payload, {});
  UnknownFields fields;
  ASSERT_TRUE(read_all_unknown(reader, fields));
  EXPECT_EQ(fields[0].scalar, UINT64_MAX);
}

std::string nested_groups(int depth) {
  std::string payload;
  // 0x0B starts a group on field 1 and 0x0C ends it, so depth groups open and then close in
  // reverse order.
  for (int i = 0; i < depth; ++i) payload += hex_bytes({0x0B});
  for (int i = 0; i < depth; ++i) payload += hex_bytes({0x0C});
  return payload;
}

TEST(ProtoWire, GroupsNestUpToTheDepthAllowance) {
  {
    // With the default limits passed as {}, 100 nested groups are read and reencoded, while 101
    // are refused.
    std::string payload = nested_groups(100);
    PayloadReader reader(payload, {});
    UnknownFields fields;
    EXPECT_TRUE(read_all_unknown(reader, fields)) << reader.error().message();
    EXPECT_EQ(reencode(fields), payload);
  }
  std::string payload = nested_groups(101);
  PayloadReader reader(payload, {});
  UnknownFields fields;
  EXPECT_FALSE(read_all_unknown(reader, fields));
  EXPECT_EQ(reader.error().message(), "recursion limit exceeded");
}

TEST(ProtoWire, UnknownFieldAllowanceCountsFieldsInsideGroups) {
  // The group counts as one unknown field and the two varints inside it add two more, so an
  // allowance of 3 passes and 2 fails.
  std::string payload = hex_bytes({0x0B, 0x10, 0x01, 0x10, 0x02, 0x0C});  // a group and 2 inside
  {
    PayloadReader reader(payload, {.unknown_fields = 3});
    UnknownFields fields;
    EXPECT_TRUE(read_all_unknown(reader, fields));
  }
  PayloadReader reader(payload, {.unknown_fields = 2});
  UnknownFields fields;
  EXPECT_FALSE(read_all_unknown(reader, fields));
  EXPECT_EQ(reader.error().message(), "unknown field limit exceeded");
}

TEST(ProtoWire, ElementMemoryAllowance) {
  // Charges add up: 60 + 40 reaches the allowance of 100 exactly and is accepted, and one more
  // byte is refused.
  PayloadReader reader("", {.element_memory = 100});
  EXPECT_TRUE(reader.charge_element(60));
  EXPECT_TRUE(reader.charge_element(40));
  EXPECT_FALSE(reader.charge_element(1));
  EXPECT_EQ(reader.error().message(), "element memory limit exceeded");
}

TEST(ProtoWire, ErrorTexts) {
  EXPECT_EQ((DecodeError{.kind = DecodeErrorKind::WireTypeMismatch,
                         .field_number = 1,
                         .expected_wire_type = 2,
                         .wire_type = 0})
                .message(),
            "wire type mismatch on field 1: expected 2, got 0");
  EXPECT_EQ(DecodeError{DecodeErrorKind::InvalidUtf8}.message(), "invalid UTF-8 in string field");
  EXPECT_EQ(DecodeError{DecodeErrorKind::VarintTooLong}.message(),
            "varint exceeded maximum length of 10 bytes");
  EXPECT_EQ(PayloadTooLarge{}.message(), "message encoded size exceeds the 2 GiB protobuf limit");
}

TEST(ProtoWire, EmbeddedMessageLengthLimits) {
  // The length 2^31 is refused as MessageTooLarge, not UnexpectedEnd, even though no bytes follow
  // it, so the size check comes first.
  std::string too_large = hex_bytes({0x80, 0x80, 0x80, 0x80, 0x08});  // 2^31, no bytes follow
  PayloadReader reader(too_large, {});
  const uint8_t* end;
  EXPECT_FALSE(reader.open_message(1, end));
  EXPECT_EQ(reader.error().kind, DecodeErrorKind::MessageTooLarge);

  PayloadReader at_zero(hex_bytes({0x00}), {});
  // With 0 as the first argument, opening an embedded message fails on the recursion limit.
  EXPECT_FALSE(at_zero.open_message(0, end));
  EXPECT_EQ(at_zero.error().kind, DecodeErrorKind::RecursionLimitExceeded);
}

TEST(ProtoWire, Utf8Validation) {
  EXPECT_TRUE(unicode::is_valid(""));
  EXPECT_TRUE(unicode::is_valid("plain ascii text that is longer than eight bytes"));
  EXPECT_TRUE(unicode::is_valid("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
  // Invalid inputs are a bad continuation byte, overlong encodings, a surrogate, a code point
  // above U+10FFFF, a five-byte lead, a cut sequence and a lone continuation byte.
  const char* invalid[] = {"\xC3\x28", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                           "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xE2\x82", "\x80"};
  for (const char* text : invalid) EXPECT_FALSE(unicode::is_valid(text)) << text;
}

TEST(ProtoWire, SizeListSpillsPastSixteen) {
  SizeList sizes;
  // reserve() hands out a slot and store() fills it. After rewind(), next() must yield all forty
  // values in the order they were reserved.
  for (uint32_t i = 0; i < 40; ++i) sizes.store(sizes.reserve(), i * 3);
  sizes.rewind();
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(sizes.next(), i * 3);
}

}  // namespace
}  // namespace bcc::proto
