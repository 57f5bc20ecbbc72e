// Protocol-buffer payloads of the control-plane records: the byte forms of Call,
// ExecutionValue and Execution, merge rules, limits and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <variant>

#include "control_plane/proto/records.gen.h"
#include "core/schema/proto_codec.h"

namespace bcc::control_plane {
namespace {

using proto::DecodeError;
using proto::DecodeLimits;

// Tests the control-plane records against hand-built protobuf wire bytes. Small helpers build
// payloads from byte lists and print bytes as spaced hex, so a failure shows the differing byte.
// They also wrap encode and decode so a failed call counts as a test failure yet still returns a
// value. Table-driven cases fix the encoding of presence, field order, tags and unknown fields.
// Later tests check last-wins decoding, map entries, oneof merging, malformed input, nesting depth
// and the DecodeLimits budgets. The last tests check that a large record round-trips and that the
// size pass agrees with the written length.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Writes uppercase two-digit hex per byte, separated by spaces; for example {0x0A, 0x01} becomes
// "0A 01". Comparing these strings gives gtest a readable diff.
std::string hex(std::string_view data) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : data) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

template <class T>
std::string encode(const T& record) {
  // An encode error fails the expectation; std::get then throws on the error alternative.
  auto result = schema::to_protobuf_bytes(record);
  EXPECT_TRUE(std::holds_alternative<std::string>(result));
  return std::get<std::string>(result);
}

template <class T>
T decode(std::string_view payload) {
  // A decode error is reported as a failure and replaced by a default T, so table loops keep
  // checking the remaining cases.
  auto result = schema::decode_protobuf<T>(payload);
  if (auto* error = std::get_if<DecodeError>(&result)) {
    ADD_FAILURE() << "decode failed: " << error->message();
    return T{};
  }
  return std::get<T>(std::move(result));
}

template <class T>
std::string decode_error(std::string_view payload, const DecodeLimits& limits = {}) {
  auto result = schema::decode_protobuf<T>(payload, limits);
  if (auto* error = std::get_if<DecodeError>(&result)) return error->message();
  return "(decoded)";
}

// ---- Encoding -------------------------------------------------------------------------

struct EncodeCase {
  const char* name;
  // A lambda lets each case build its record with statements before encoding it.
  std::function<std::string()> encode;
  std::string expected;
};

TEST(ControlPlanePayload, EncodesByTheFieldTables) {
  // A tag byte is field << 3 | wire type. So 0x30 is field 6 varint, 0x4A is field 9
  // length-delimited, and 0x9A 0x01 is 154, field 19 length-delimited. Unset fields write nothing,
  // but a set optional or message member is written even when empty or 0. 4294967295 takes five
  // 7-bit groups (FF FF FF FF 0F). An int32 of -1 is sign-extended to 64 bits and takes ten bytes.
  // Provider is declared first but is field 6, so it follows map field 5 (0x2A).
  const EncodeCase cases[] = {
      {"empty call", [] { return encode(Call{}); }, ""},
      {"no execution value member", [] { return encode(ExecutionValue{}); }, ""},
      {"empty execution", [] { return encode(Execution{}); }, ""},
      {"state 0 set", [] { Call c; c.state = CallState::kStateSnapshotted; return encode(c); }, bytes({0x30, 0x00})},
      {"empty caller set", [] { Call c; c.caller = ""; return encode(c); }, bytes({0x12, 0x00})},
      {"output without member", [] { Call c; c.output = ExecutionValue{}; return encode(c); }, bytes({0x4A, 0x00})},
      {"literal without kind", [] { ExecutionValue v; v.mutable_literal(); return encode(v); }, bytes({0x0A, 0x00})},
      {"largest uint32", [] { Call c; c.position_in_caller = 4294967295u; return encode(c); },
       bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"negative int32 takes ten bytes",
       [] { Execution e; e.compute.emplace_if_unset().cpu = -1; return encode(e); },
       bytes({0x1A, 0x0B, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"empty map entry", [] { Call c; c.volumes[""] = ""; return encode(c); },
       bytes({0x9A, 0x01, 0x04, 0x0A, 0x00, 0x12, 0x00})},
      {"map before the lower-declared provider",
       [] {
         Execution e;
         e.provider = ExecutionProvider::kExecutionProviderModal;
         e.environment_secrets["k"].version = 2;
         return encode(e);
       },
       bytes({0x2A, 0x07, 0x0A, 0x01, 'k', 0x12, 0x02, 0x18, 0x02, 0x30, 0x01})},
      {"null value", [] { Value v; v.set_null_value(NullValue::kNullValue); return encode(v); }, bytes({0x08, 0x00})},
      {"unnamed null value", [] { Value v; v.set_null_value(static_cast<NullValue>(3)); return encode(v); },
       bytes({0x08, 0x03})},
      {"false bool value, a later member of its group", [] { Value v; v.set_bool_value(false); return encode(v); },
       bytes({0x20, 0x00})},
      {"empty list value, the last member of its group", [] { Value v; v.mutable_list_value(); return encode(v); },
       bytes({0x32, 0x00})},
      {"two-byte tags",
       [] { Call c; c.workload_credential = "w"; c.retry_strategy.emplace_if_unset().max_attempts = 3; return encode(c); },
       bytes({0x8A, 0x01, 0x01, 'w', 0xA2, 0x01, 0x02, 0x08, 0x03})},
      {"unset state and caller", [] { Call c; c.name = "n"; return encode(c); }, bytes({0x0A, 0x01, 'n'})},
  };
  // Both sides go through hex so a mismatch shows the differing bytes.
  for (const EncodeCase& c : cases) EXPECT_EQ(hex(c.encode()), hex(c.expected)) << c.name;
}

TEST(ControlPlanePayload, NanIsWrittenBitForBit) {
  Value v;
  // A NaN with a nonzero payload, 0x123, checks that the writer keeps the exact bits.
  double nan = std::bit_cast<double>(uint64_t{0x7FF8000000000123});
  v.set_number_value(nan);
  // Tag 0x11 is field 2, 64-bit. The bits follow little-endian, so 0x23 0x01 come first and 0xF8
  // 0x7F last.
  EXPECT_EQ(hex(encode(v)), hex(bytes({0x11, 0x23, 0x01, 0, 0, 0, 0, 0xF8, 0x7F})));
}

TEST(ControlPlanePayload, UnknownFieldsFollowTheKnownFieldsOfTheirMessage) {
  // Call: unknown 11 before name; output holds an unknown group 7 after its literal.
  std::string payload = bytes({0x58, 0x05, 0x0A, 0x01, 'n', 0x4A, 0x06, 0x3B, 0x08, 0x01, 0x3C, 0x0A, 0x00});
  Call call = decode<Call>(payload);
  ASSERT_EQ(call.unknown_fields.size(), 1u);
  EXPECT_EQ(call.unknown_fields[0].number, 11u);
  ASSERT_TRUE(call.output);
  ASSERT_EQ(call.output->unknown_fields.size(), 1u);
  // Unknown fields are kept with the message they appeared in and written after its known fields.
  // The group of field 7 (start 0x3B, end 0x3C) therefore moves after output's literal, and Call's
  // field 11 (0x58) moves to the very end.
  EXPECT_EQ(hex(encode(call)),
            hex(bytes({0x0A, 0x01, 'n', 0x4A, 0x06, 0x0A, 0x00, 0x3B, 0x08, 0x01, 0x3C, 0x58, 0x05})));
}

// ---- Decoding -------------------------------------------------------------------------

TEST(ControlPlanePayload, EmptyPayloadsDecodeToDefaults) {
  // An empty payload carries no fields, so each record equals its default, and ExecutionValue
  // holds no oneof member.
  EXPECT_EQ(decode<Call>(""), Call{});
  EXPECT_EQ(decode<ExecutionValue>("").kind_case(), ExecutionValue::KindCase::kNone);
  EXPECT_EQ(decode<Execution>(""), Execution{});
}

struct CallCase {
  const char* name;
  std::string payload;
  std::function<void(Call&)> expected;  // builds the expected record from a default one
};

TEST(ControlPlanePayload, DecodesCallPayloads) {
  // Decoding follows the wire rules. A repeated scalar keeps its last value. An empty plain string
  // equals the default, while the optional caller becomes present. Enum numbers without a name are
  // kept, including -1 sent as ten bytes. A uint32 keeps only the low 32 bits: FF FF FF FF 1F is
  // 33 one-bits, so it stores 0xFFFFFFFF. A repeated map key keeps the later entry. Map entry
  // fields may come in any order, and extra entry fields are dropped, not kept as unknown. A
  // second occurrence of principal (field 16, 0x82 0x01) merges into the first.
  const CallCase cases[] = {
      {"last name wins", bytes({0x0A, 0x03, 'a', 'b', 'c', 0x0A, 0x01, 'x'}), [](Call& c) { c.name = "x"; }},
      {"empty name", bytes({0x0A, 0x00}), [](Call&) {}},
      {"state 0", bytes({0x30, 0x00}), [](Call& c) { c.state = CallState::kStateSnapshotted; }},
      {"unnamed state", bytes({0x30, 0x07}), [](Call& c) { c.state = static_cast<CallState>(7); }},
      {"negative state", bytes({0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       [](Call& c) { c.state = static_cast<CallState>(-1); }},
      {"unknown field 11", bytes({0x58, 0x05}),
       [](Call& c) { c.unknown_fields.push_back({.number = 11, .kind = proto::UnknownField::Kind::Varint, .scalar = 5}); }},
      {"empty caller is set", bytes({0x12, 0x00}), [](Call& c) { c.caller = ""; }},
      {"uint32 keeps the low 32 bits", bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}),
       [](Call& c) { c.position_in_caller = 0xFFFFFFFF; }},
      {"repeated volumes key keeps the second value",
       bytes({0x9A, 0x01, 0x06, 0x0A, 0x01, 'k', 0x12, 0x01, '1', 0x9A, 0x01, 0x06, 0x0A, 0x01, 'k', 0x12, 0x01, '2'}),
       [](Call& c) { c.volumes["k"] = "2"; }},
      {"map entry fields in any order, extra fields dropped",
       bytes({0x9A, 0x01, 0x08, 0x12, 0x01, 'v', 0x18, 0x07, 0x0A, 0x01, 'k'}), [](Call& c) { c.volumes["k"] = "v"; }},
      {"map entry without key or value", bytes({0x9A, 0x01, 0x00}), [](Call& c) { c.volumes[""] = ""; }},
      {"second message occurrence merges",
       bytes({0x82, 0x01, 0x03, 0x12, 0x01, 'u', 0x82, 0x01, 0x03, 0x1A, 0x01, 'e'}),
       [](Call& c) {
         c.principal.emplace_if_unset().user_id = "u";
         c.principal->email = "e";
       }},
      {"optional bool false is set", bytes({0x82, 0x01, 0x02, 0x20, 0x00}),
       [](Call& c) { c.principal.emplace_if_unset().email_verified = false; }},
  };
  // Each case starts from a default Call, so its lambda sets only what the payload changes.
  for (const CallCase& c : cases) {
    Call expected;
    c.expected(expected);
    EXPECT_EQ(decode<Call>(c.payload), expected) << c.name;
  }
}

struct ErrorCase {
  const char* name;
  std::string payload;
  std::string error;
};

TEST(ControlPlanePayload, MalformedCallPayloadsFail) {
  // This length varint is 8 << 28 = 2^31, one past the largest allowed length. The size check
  // reports it rather than the missing bytes.
  std::string length_2_31 = bytes({0x4A, 0x80, 0x80, 0x80, 0x80, 0x08});
  // 0x08 is field 1 as a varint where name expects wire type 2. 0x07 has wire type 7, which is
  // reported before its field number of 0. 0x5C ends group 11 with no group open and is reported
  // as wire type 4. 0x5B 0x64 opens group 11 and closes it with field 12. Lengths are checked
  // against the enclosing message or map entry, not only the whole buffer. In "double cut short",
  // tag 0x11 (a double) has one of its eight bytes.
  const ErrorCase cases[] = {
      {"invalid UTF-8", bytes({0x0A, 0x02, 0xC3, 0x28}), "invalid UTF-8 in string field"},
      {"wire type mismatch", bytes({0x08, 0x01}), "wire type mismatch on field 1: expected 2, got 0"},
      {"varint field sent as bytes", bytes({0x22, 0x00}), "wire type mismatch on field 4: expected 0, got 2"},
      {"mismatch inside a nested message", bytes({0x82, 0x01, 0x02, 0x22, 0x00}),
       "wire type mismatch on field 4: expected 0, got 2"},
      {"bad map key wire type", bytes({0x9A, 0x01, 0x02, 0x08, 0x01}), "wire type mismatch on field 1: expected 2, got 0"},
      {"bad map key UTF-8", bytes({0x9A, 0x01, 0x03, 0x0A, 0x01, 0xFF}), "invalid UTF-8 in string field"},
      {"bad map value UTF-8", bytes({0x9A, 0x01, 0x03, 0x12, 0x01, 0xFF}), "invalid UTF-8 in string field"},
      {"wire type 7", bytes({0x07}), "invalid wire type: 7"},
      {"field number 0", bytes({0x00}), "invalid field number"},
      {"cut text", bytes({0x0A, 0x05, 0x61}), "unexpected end of buffer"},
      {"end group outside a group", bytes({0x5C}), "invalid wire type: 4"},
      {"message length of 2 GiB", length_2_31,
       "message length exceeds the size limit (the 2 GiB protobuf maximum or the configured decode limit)"},
      {"field runs past its message", bytes({0x82, 0x01, 0x02, 0x12, 0x02, 'a', 'b'}), "unexpected end of buffer"},
      {"map value runs past its entry", bytes({0x9A, 0x01, 0x03, 0x12, 0x02, 'a', 'b'}), "unexpected end of buffer"},
      {"map entry longer than the payload", bytes({0x9A, 0x01, 0x05, 0x0A, 0x00}), "unexpected end of buffer"},
      {"double cut short", bytes({0x4A, 0x04, 0x0A, 0x02, 0x11, 0x00}), "unexpected end of buffer"},
      {"group closed by another number", bytes({0x5B, 0x64}), "invalid end-group tag: field number 12"},
  };
  // Every case decodes with default limits, so only the bytes decide the error.
  for (const ErrorCase& c : cases) EXPECT_EQ(decode_error<Call>(c.payload), c.error) << c.name;
}

TEST(ControlPlanePayload, OneofMembersReplaceOrMerge) {
  // literal {string "s"} then serialized {module "m"}: only serialized stays.
  ExecutionValue replaced = decode<ExecutionValue>(
      bytes({0x0A, 0x03, 0x1A, 0x01, 's', 0x12, 0x03, 0x0A, 0x01, 'm'}));
  // A member of another kind replaces the earlier one, so the literal's contents are gone, not
  // kept beside it.
  ASSERT_EQ(replaced.kind_case(), ExecutionValue::KindCase::kSerialized);
  EXPECT_EQ(replaced.serialized()->module, "m");

  // Two literals holding structs {a: true} and {b: false}: one struct with both entries.
  std::string a = bytes({0x0A, 0x09, 0x2A, 0x07, 0x0A, 0x05, 0x0A, 0x01, 'a', 0x12, 0x00});
  std::string b = bytes({0x0A, 0x09, 0x2A, 0x07, 0x0A, 0x05, 0x0A, 0x01, 'b', 0x12, 0x00});
  // Two concatenated encodings decode like a merge, so a second literal merges into the first and
  // the two struct maps unite.
  ExecutionValue merged = decode<ExecutionValue>(a + b);
  ASSERT_EQ(merged.kind_case(), ExecutionValue::KindCase::kLiteral);
  ASSERT_NE(merged.literal()->struct_value(), nullptr);
  EXPECT_EQ(merged.literal()->struct_value()->fields.size(), 2u);

  // A string after a struct leaves only the string.
  Value value = decode<Value>(bytes({0x2A, 0x00, 0x1A, 0x01, 'x'}));
  ASSERT_NE(value.string_value(), nullptr);
  EXPECT_EQ(*value.string_value(), "x");

  // Two list values concatenate.
  Value list = decode<Value>(bytes({0x32, 0x02, 0x0A, 0x00, 0x32, 0x02, 0x0A, 0x00}));
  ASSERT_NE(list.list_value(), nullptr);
  EXPECT_EQ(list.list_value()->values.size(), 2u);
}

TEST(ControlPlanePayload, RecordMapEntriesInAnyLayout) {
  // Struct entries (field 1) of key (1) and Value (2); a Value of bool true is {0x20, 0x01}.
  Struct decoded = decode<Struct>(bytes({
      0x0A, 0x07, 0x0A, 0x01, 'a', 0x12, 0x02, 0x20, 0x01,              // a: key, then value
      0x0A, 0x07, 0x12, 0x02, 0x20, 0x01, 0x0A, 0x01, 'b',              // b: value, then key
      0x0A, 0x0A, 0x0A, 0x01, 'x', 0x12, 0x02, 0x20, 0x01, 0x0A, 0x01, 'c',  // the last key, c, counts
      0x0A, 0x09, 0x0A, 0x01, 'd', 0x12, 0x02, 0x20, 0x01, 0x18, 0x01,  // a field after the value dropped
      0x0A, 0x07, 0x0A, 0x01, 'e', 0x12, 0x02, 0x20, 0x01,              // e, then e again without value:
      0x0A, 0x03, 0x0A, 0x01, 'e',                                      // the default Value replaces it
  }));
  Value true_value;
  true_value.set_bool_value(true);
  Struct expected;
  // The entry with keys x then c ends as "c", because the last key in an entry wins. The d entry's
  // field 3 is dropped.
  for (const char* key : {"a", "b", "c", "d"}) expected.fields[key] = true_value;
  expected.fields["e"] = Value{};
  EXPECT_EQ(decoded, expected);

  // An empty entry (key "", default value) is followed by one without a key: neither takes
  // its key from the bytes after it.
  Struct keyless = decode<Struct>(bytes({0x0A, 0x00, 0x0A, 0x03, 0xC8, 0x00, 0x40}));
  // The second entry's tag 0xC8 0x00 is field 9 as a varint in an overlong two-byte form, with
  // value 0x40. It is neither key nor value, so it is dropped, and its key stays "", the same as
  // the first entry's.
  ASSERT_EQ(keyless.fields.size(), 1u);
  EXPECT_EQ(keyless.fields.count(""), 1u);
}

// An ExecutionValue whose literal starts a chain of `levels` embedded messages: the literal
// Value at level 1, a ListValue at level 2, its one Value at level 3, and so on.
std::string nested_literal(int levels) {
  std::string inner;  // the deepest message, empty
  for (int level = levels; level >= 1; --level) {
    // Odd levels are Values and even levels ListValues, built from the innermost out. For example,
    // 3 levels gives ExecutionValue{literal: Value{list_value: ListValue{values: [Value{}]}}}.
    // With an even count the deepest message is an empty ListValue.
    bool value_level = level % 2 == 1;
    // A Value at level k is held by the ListValue above it (field 1) or, at level 1, by
    // the ExecutionValue (field 1); a ListValue is held by a Value's list_value (field 6).
    proto::ByteBuffer wrapped;
    // Field 1 holds a Value, in a ListValue or as the ExecutionValue's literal; field 6 is
    // Value.list_value.
    wrapped.put_tag(value_level ? 1 : 6, proto::WireType::LengthDelimited);
    wrapped.put_length_delimited(inner);
    inner = wrapped.take();
  }
  return inner;
}

TEST(ControlPlanePayload, NestingIsLimitedToOneHundredLevels) {
  // 100 levels below the ExecutionValue decode and 101 hit the depth limit. The accepted chain
  // re-encodes to identical bytes.
  EXPECT_EQ(decode_error<ExecutionValue>(nested_literal(100)), "(decoded)");
  EXPECT_EQ(decode_error<ExecutionValue>(nested_literal(101)), "recursion limit exceeded");
  EXPECT_EQ(encode(decode<ExecutionValue>(nested_literal(100))), nested_literal(100));
  // In a Call the output is level 1 and its literal level 2.
  auto in_call = [](int levels) {
    proto::ByteBuffer call;
    call.put_tag(9, proto::WireType::LengthDelimited);
    call.put_length_delimited(nested_literal(levels));
    return call.take();
  };
  EXPECT_EQ(decode_error<Call>(in_call(99)), "(decoded)");
  // The Call wrapper uses one level of the budget, so 99 inner levels pass where 100 fail.
  EXPECT_EQ(decode_error<Call>(in_call(100)), "recursion limit exceeded");
}

TEST(ControlPlanePayload, ElementMemoryAndUnknownFieldLimits) {
  std::string two_paths = bytes({0x92, 0x01, 0x06, 0x0A, 0x01, 'a', 0x0A, 0x01, 'b'});
  // Two strings in sources.paths (field 18, 0x92 0x01, then field 1 twice) charge
  // sizeof(std::string) each. A budget of exactly two passes, and one byte less fails.
  EXPECT_EQ(decode_error<Call>(two_paths, {.element_memory = 2 * sizeof(std::string)}), "(decoded)");
  EXPECT_EQ(decode_error<Call>(two_paths, {.element_memory = 2 * sizeof(std::string) - 1}),
            "element memory limit exceeded");

  // Fields 11 (0x58) and 21 (0xA8 0x01 = 168) are both unknown to Call. A limit of 2 accepts them,
  // and 1 fails on the second.
  std::string unknowns = bytes({0x58, 0x01, 0xA8, 0x01, 0x02});
  EXPECT_EQ(decode_error<Call>(unknowns, {.unknown_fields = 2}), "(decoded)");
  EXPECT_EQ(decode_error<Call>(unknowns, {.unknown_fields = 1}), "unknown field limit exceeded");
  // Fields dropped inside map entries are not charged.
  std::string entry_extra = bytes({0x9A, 0x01, 0x02, 0x18, 0x01});
  // Field 3 (0x18) inside a volumes entry is dropped, so even a zero unknown-field limit passes.
  EXPECT_EQ(decode_error<Call>(entry_extra, {.unknown_fields = 0}), "(decoded)");
}

Call large_call() {
  // Sets Call fields to edge values so that round-trip and size tests touch many field kinds. The
  // values include a non-ASCII name, present but empty strings, a large negative seconds value
  // with 999999999 nanos, a zero Timestamp and payload bytes with NUL and 0xFF. There are also
  // empty list elements, an empty positional ExecutionValue, a negative number, a null literal and
  // an unknown length-delimited field.
  Call call;
  call.name = "calls/ü-1";
  call.caller = "";
  call.run = "runs/r";
  call.position_in_caller = 7;
  call.state = CallState::kStateCompleted;
  call.attempt_count = 3;
  call.latest_attempt = "attempts/a";
  call.error = "boom";
  call.create_time = Timestamp{.seconds = -62135596800, .nanos = 999999999};
  call.finish_time = Timestamp{};
  call.workload_credential = "secret";
  call.volumes["a"] = "1";
  call.volumes["b"] = "";
  call.retry_strategy = RetryStrategy{};
  Principal& principal = call.principal.emplace_if_unset();
  principal.user_id = "u";
  principal.email_verified = true;
  call.sources.emplace_if_unset().paths = {"x", "", "y"};
  FunctionCall& function_call = call.function_call.emplace_if_unset();
  FunctionSpec& spec = function_call.function.emplace_if_unset();
  spec.payload = std::string("\0\xFF\x01", 3);
  spec.source.emplace_if_unset().parameter_names = {"p", "q"};
  spec.source->text = "";
  ExecutionArguments& arguments = function_call.arguments.emplace_if_unset();
  arguments.positional.emplace_back().mutable_serialized().serialized_value = "v";
  arguments.positional.emplace_back();
  Value& literal = arguments.keyword["k"].mutable_literal();
  Struct& fields = literal.mutable_struct_value();
  fields.fields["n"].set_number_value(-0.5);
  fields.fields["l"].mutable_list_value().values.emplace_back().set_bool_value(true);
  fields.fields["s"].set_string_value("");
  call.output.emplace_if_unset().mutable_literal().set_null_value(NullValue::kNullValue);
  call.unknown_fields.push_back({.number = 99, .kind = proto::UnknownField::Kind::LengthDelimited, .bytes = "raw"});
  return call;
}

TEST(ControlPlanePayload, EveryFieldRoundTrips) {
  Call call = large_call();
  std::string payload = encode(call);
  // Equality keeps the presence of optional scalars, so the empty caller must come back as set.
  EXPECT_EQ(decode<Call>(payload), call);

  Execution execution;
  // An unnamed enum of -1, a negative runtime_generation and INT64_MIN all take ten-byte varints.
  execution.provider = static_cast<ExecutionProvider>(-1);
  execution.image = "img";
  execution.runtime_generation = -5;
  execution.environment_secrets["S"] = SecretKeyRef{.secret = "s", .key = "k", .version = INT64_MIN};
  execution.compute.emplace_if_unset().accelerator.emplace_if_unset().count = 2;
  ImageSpec& image = execution.image_spec.emplace_if_unset();
  image.steps.emplace_back().packages = {"numpy"};
  image.python_version = "3.11";
  EXPECT_EQ(decode<Execution>(encode(execution)), execution);
}

TEST(ControlPlanePayload, SizePassMatchesTheWritePass) {
  Call call = large_call();
  proto::SizeList sizes;
  // Computes the length without writing, filling sizes as it walks the record. The total must
  // equal the length of the bytes encode writes.
  uint32_t size = schema::encoded_size(Call::descriptor(), &call, sizes);
  EXPECT_EQ(encode(call).size(), size);
}

}  // namespace
}  // namespace bcc::control_plane
