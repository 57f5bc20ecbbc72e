// The file-service messages: their byte forms, how replies decode and fail through the call
// error, the element-memory bound of list replies, and their value semantics.
#include <gtest/gtest.h>

#include <functional>

#include "core/schema/debug_text.h"
#include "file_service/client/connect.h"
#include "file_service/proto/records.gen.h"
#include "file_service_test_util.h"

namespace bcc::file_service {
namespace {

using test::encoded_hex;
using test::unhex;

// encoded_hex shows a message's protobuf bytes, with fields in field-number order. An optional
// field set to its default, such as content_type "" or offset 0, is still written. A plain field
// at its default, such as recursive false or an empty path, is left out.
TEST(FileServiceMessages, RequestsEncodeInFieldOrderWithTheirPresenceRules) {
  struct Case {
    const char* name;
    std::function<std::string()> encode;
    const char* expected;
  };
  const Case cases[] = {
      {"defaults", [] { return encoded_hex(UploadFileRequest{}); }, ""},
      {"path only", [] { return encoded_hex(UploadFileRequest{.path = "a"}); }, "0A 01 61"},
      {"flag", [] { return encoded_hex(UploadFileRequest{.path = "a", .if_not_exists = true}); }, "0A 01 61 30 01"},
      {"set empty text",
       [] { return encoded_hex(UploadFileRequest{.path = "a", .content_type = "", .if_not_exists = true}); },
       "0A 01 61 12 00 30 01"},
      {"every upload field",
       [] {
         // Each tag is the field number shifted left three bits plus the wire type, so 0A, 12, 1A,
         // 22, 2A and 3A are length-delimited fields 1 to 5 and 7. 30 is field 6 as a varint.
         return encoded_hex(UploadFileRequest{.path = "p", .content_type = "t", .chunk = "c", .content_sha256 = "s",
                                              .if_content_sha256 = "i", .if_not_exists = true, .if_etag = "e"});
       },
       "0A 01 70 12 01 74 1A 01 63 22 01 73 2A 01 69 30 01 3A 01 65"},
      {"offset zero", [] { return encoded_hex(DownloadFileRequest{.path = "a", .offset = 0}); }, "0A 01 61 10 00"},
      {"negative offset and length",
       [] { return encoded_hex(DownloadFileRequest{.offset = -1, .length = 2}); },
       "10 FF FF FF FF FF FF FF FF FF 01 18 02"},
      {"recursive false", [] { return encoded_hex(ListDirectoryStreamRequest{.path = "d", .recursive = false}); }, "0A 01 64"},
      {"stream request",
       [] {
         return encoded_hex(
             ListDirectoryStreamRequest{.path = "d", .recursive = true, .start_after = "x", .max_results = -1});
       },
       "0A 01 64 10 01 1A 01 78 20 FF FF FF FF FF FF FF FF FF 01"},
      {"paging fields",
       [] { return encoded_hex(ListDirectoryContentsRequest{.path = "d", .max_results = 0, .page_token = ""}); },
       "0A 01 64 10 00 1A 00"},
      {"single path", [] { return encoded_hex(GetFileMetadataRequest{.path = "a"}); }, "0A 01 61"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encode(), c.expected) << c.name;
}

// Decodes a reply payload given as hex, with default client settings.
template <class M>
Expected<M, RpcError> decode(std::string_view hex_payload) {
  return connect::decode_reply<M>(unhex(hex_payload), RpcClientSettings{});
}

template <class M>
std::string failure(std::string_view hex_payload) {
  auto decoded = decode<M>(hex_payload);
  return decoded ? "(decoded)" : decoded.error().display_text();
}

TEST(FileServiceMessages, RepliesDecodeByTheProto3Rules) {
  // An empty payload decodes to a value equal to a default-constructed one, with its optional
  // fields unset.
  auto empty = decode<FileMetadata>("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, FileMetadata{});
  EXPECT_FALSE(empty->content_sha256.has_value());
  // 32 00 is field 6 with length 0, so the optional field is present and empty, unlike the unset
  // one above.
  EXPECT_EQ(decode<FileMetadata>("32 00")->content_sha256, "");

  // Any non-zero varint decodes as true for a bool field.
  EXPECT_TRUE(decode<DirectoryEntry>("10 02")->is_directory);
  EXPECT_EQ(decode<DirectoryEntry>("18 FB FF FF FF FF FF FF FF FF 01")->file_size, -5);
  // When a scalar field repeats, the last value wins, so 7 replaces 1.
  EXPECT_EQ(decode<DirectoryMetadata>("10 01 10 07")->last_modified, 7);
  // Each 0A entry appends one element to the repeated field, the empty one (0A 00) included.
  auto listed = decode<ListDirectoryContentsResponse>("0A 03 0A 01 61 0A 00 0A 03 0A 01 62");
  ASSERT_EQ(listed->contents.size(), 3u);
  EXPECT_EQ(listed->contents[2].path, "b");
  // A bytes field takes any bytes: C3 28 is not valid UTF-8, yet it decodes here, while the string
  // field rejects it below.
  EXPECT_EQ(decode<DownloadFileResponse>("0A 02 C3 28")->chunk, unhex("C3 28"));

  // 98 06 is the two-byte tag of field 99 with varint wire type, which DirectoryMetadata does not
  // declare. It is kept in unknown_fields, and decoding goes on.
  auto with_unknown = decode<DirectoryMetadata>("0A 01 61 98 06 05 10 02");
  ASSERT_TRUE(with_unknown);
  ASSERT_EQ(with_unknown->unknown_fields.size(), 1u);
  EXPECT_EQ(with_unknown->unknown_fields[0], (proto::UnknownField{.number = 99, .scalar = 5}));
  EXPECT_EQ(with_unknown->last_modified, 2);
  // Empty declares no fields, so the length-delimited field 1 is kept as unknown too.
  EXPECT_EQ(decode<Empty>("98 06 05 0A 00")->unknown_fields.size(), 2u);
}

// Every decode failure becomes an internal error: a fixed prefix followed by the decoder's reason.
TEST(FileServiceMessages, MalformedRepliesFailAsInternalDecodeErrors) {
  // BC 05 is tag 700, which is field 87 with wire type 4, an end-group with no open group. 7B 84
  // 01 opens a group on field 15 and closes one on field 16, which does not match.
  const std::pair<std::string, std::string> cases[] = {
      {failure<FileMetadata>("08 00"), "wire type mismatch on field 1: expected 2, got 0"},
      {failure<FileMetadata>("12 00"), "wire type mismatch on field 2: expected 0, got 2"},
      {failure<FileMetadata>("00"), "invalid field number"},
      {failure<FileMetadata>("0F"), "invalid wire type: 7"},
      {failure<FileMetadata>("BC 05"), "invalid wire type: 4"},
      {failure<Empty>("7B 84 01"), "invalid end-group tag: field number 16"},
      {failure<FileMetadata>("0A 02 C3 28"), "invalid UTF-8 in string field"},
      {failure<FileMetadata>("0A 05 61"), "unexpected end of buffer"},
      {failure<FileMetadata>("10 80"), "unexpected end of buffer"},
      {failure<Empty>("0A"), "unexpected end of buffer"},
      {failure<FileMetadata>("10 80 80 80 80 80 80 80 80 80 80 01"), "varint exceeded maximum length of 10 bytes"},
  };
  for (const auto& [actual, text] : cases) EXPECT_EQ(actual, "internal: failed to decode response: " + text);
}

// Opens depth groups on field 15, then closes them all, giving depth levels of nesting inside an
// unknown field.
std::string nested_groups(int depth) {
  std::string payload;
  for (int i = 0; i < depth; ++i) payload += unhex("7B");  // field 15, start group
  for (int i = 0; i < depth; ++i) payload += unhex("7C");  // field 15, end group
  return payload;
}

// 100 levels decode; a 101st exceeds the recursion limit.
TEST(FileServiceMessages, UnknownGroupsNestAHundredLevelsDeep) {
  auto settings = RpcClientSettings{};
  EXPECT_TRUE(connect::decode_reply<DirectoryMetadata>(nested_groups(100), settings));
  auto too_deep = connect::decode_reply<DirectoryMetadata>(nested_groups(101), settings);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().display_text(), "internal: failed to decode response: recursion limit exceeded");
}

// Each entry is 0A 00, an empty DirectoryEntry in two bytes. 699050 entries decode, and one more
// fails as resource_exhausted rather than internal.
TEST(FileServiceMessages, AListReplyHoldsAtMost699050Entries) {
  auto entries = [](size_t count) {
    std::string payload;
    for (size_t i = 0; i < count; ++i) payload.append("\x0A\x00", 2);
    return payload;
  };
  auto settings = RpcClientSettings{};
  auto largest = connect::decode_reply<ListDirectoryContentsResponse>(entries(699'050), settings);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->contents.size(), 699'050u);
  auto too_many = connect::decode_reply<ListDirectoryContentsResponse>(entries(699'051), settings);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().code, RpcCode::ResourceExhausted);
  EXPECT_TRUE(too_many.error().display_text().starts_with(
      "resource_exhausted: failed to decode response: element memory limit exceeded; if the server is trusted"));
}

// Debug text lists every declared field in order: optional ones as Some or None, and bytes as a
// list of byte values, so "hi" shows as [104, 105]. Nested messages print inline, and strings use
// the debug writer's escapes.
TEST(FileServiceMessages, DebugTextPrintsEveryDeclaredField) {
  EXPECT_EQ(schema::debug_string(DeleteFileRequest{.path = "models"}), R"(DeleteFileRequest { path: "models" })");
  EXPECT_EQ(schema::debug_string(DownloadFileRequest{.path = "output", .offset = 1024}),
            R"(DownloadFileRequest { path: "output", offset: Some(1024), length: None })");
  EXPECT_EQ(schema::debug_string(DownloadFileResponse{.chunk = "hi"}), "DownloadFileResponse { chunk: [104, 105] }");
  EXPECT_EQ(schema::debug_string(ListDirectoryContentsResponse{.contents = {{.path = "logs", .is_directory = true}}}),
            R"(ListDirectoryContentsResponse { contents: [DirectoryEntry { path: "logs", is_directory: true, )"
            R"(file_size: 0, last_modified: 0 }], next_page_token: None })");
  EXPECT_EQ(schema::debug_string(ListDirectoryContentsResponse{}),
            "ListDirectoryContentsResponse { contents: [], next_page_token: None }");
  EXPECT_EQ(schema::debug_string(UploadFileRequest{.path = "q\"\\\n\xC3\xA9\xCC\x81", .content_type = ""}),
            "UploadFileRequest { path: \"q\\\"\\\\\\n\xC3\xA9\\u{301}\", content_type: Some(\"\"), chunk: [], "
            R"(content_sha256: None, if_content_sha256: None, if_not_exists: false, if_etag: None })");
  EXPECT_EQ(schema::debug_string(ListDirectoryStreamRequest{.max_results = -1}),
            R"(ListDirectoryStreamRequest { path: "", recursive: false, start_after: None, max_results: Some(-1) })");
  EXPECT_EQ(schema::debug_string(DirectoryMetadata{.last_modified = -3}),
            R"(DirectoryMetadata { path: "", last_modified: -3 })");
}

// Unknown fields count for equality, though debug text leaves them out. A copy gets its own
// unknown fields: changing the copy's scalar leaves the original at 5.
TEST(FileServiceMessages, EqualityAndCopiesIncludeUnknownFields) {
  auto decoded = decode<DirectoryEntry>("0A 01 61 98 06 05");
  ASSERT_TRUE(decoded);
  const DirectoryEntry built{.path = "a"};
  EXPECT_EQ(schema::debug_string(*decoded), schema::debug_string(built));
  EXPECT_NE(*decoded, built);
  DirectoryEntry copy = *decoded;
  EXPECT_EQ(copy, *decoded);
  EXPECT_NE(copy, built);
  copy.unknown_fields[0].scalar = 6;
  EXPECT_EQ(decoded->unknown_fields[0].scalar, 5u);

  // The same unknown fields in another order compare unequal. So does field 99 with another wire
  // type: 99 06 is fixed64.
  EXPECT_NE(*decode<DirectoryEntry>("98 06 05 A0 06 01"), *decode<DirectoryEntry>("A0 06 01 98 06 05"));
  EXPECT_NE(*decode<DirectoryEntry>("98 06 05"), *decode<DirectoryEntry>("99 06 05 00 00 00 00 00 00 00"));
  // An optional set to 0 is not equal to one left unset.
  EXPECT_NE((DownloadFileRequest{.offset = 0}), DownloadFileRequest{});
  EXPECT_EQ(ListDirectoryContentsResponse{}, ListDirectoryContentsResponse{});
}

}  // namespace
}  // namespace bcc::file_service
