// The Connect protocol pieces of the file-service client, without a network: the call error,
// request URLs and envelopes, the end-of-stream message, the envelope reader of server streams
// fed chunk by chunk, and the reply of a client stream.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "file_service/client/client.h"
#include "file_service/client/client_stream.h"
#include "file_service/client/end_stream.h"
#include "file_service/client/server_stream.h"
#include "file_service/proto/records.gen.h"
#include "file_service_test_util.h"

namespace bcc::file_service {
namespace {

using test::envelope;
using test::hex;
using test::unhex;

// display_text is the code name alone when there is no message. With a message, even an empty one,
// it is the name, a colon, a space and the message.
TEST(FileServiceConnect, ErrorDisplayIsTheCodeNameAndTheMessage) {
  EXPECT_EQ((RpcError{RpcCode::Internal, std::nullopt}).display_text(), "internal");
  EXPECT_EQ((RpcError{RpcCode::Internal, "boom"}).display_text(), "internal: boom");
  EXPECT_EQ((RpcError{RpcCode::Unknown, ""}).display_text(), "unknown: ");
  // code_named accepts only the lower-case snake-case names; the upper-case spelling gives
  // nullopt.
  EXPECT_EQ(code_named("failed_precondition"), RpcCode::FailedPrecondition);
  EXPECT_EQ(code_named("unauthenticated"), RpcCode::Unauthenticated);
  EXPECT_EQ(code_named("NOT_FOUND"), std::nullopt);
  EXPECT_EQ(code_name(RpcCode::DeadlineExceeded), "deadline_exceeded");
}

// The service and method path goes after the base path's trailing slash. Repeated trailing slashes
// collapse to one, and any query or fragment of the base is dropped.
TEST(FileServiceConnect, MethodUrlsGoBelowTheBasePathWithoutItsQuery) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h:8/files/", "http://h:8/files/bramblecrest.filesystem.v1.FilesService/GetFileMetadata"},
      {"http://h:8/files//", "http://h:8/files/bramblecrest.filesystem.v1.FilesService/GetFileMetadata"},
      {"http://h:8/files/?a=b#f", "http://h:8/files/bramblecrest.filesystem.v1.FilesService/GetFileMetadata"},
      {"https://h/", "https://h/bramblecrest.filesystem.v1.FilesService/GetFileMetadata"},
  };
  for (const auto& [base, expected] : cases) {
    RpcClientSettings settings{*url::Url::parse(base), {}, {}};
    EXPECT_EQ(settings.method_url(methods::kGetFileMetadata), expected) << base;
  }
}

// Each message becomes a Connect envelope: a flag byte (0 here), the payload length as four
// big-endian bytes, then the encoded message. So 00 00 00 00 05 comes before the five bytes 0A 01
// 61 10 00.
TEST(FileServiceConnect, StreamingBodiesAreOneEnvelopePerMessage) {
  const DownloadFileRequest download{.path = "a", .offset = 0};
  EXPECT_EQ(hex(*connect::encode_envelopes(std::span(&download, 1))), "00 00 00 00 05 0A 01 61 10 00");
  // A max_results of -1 encodes as a ten-byte varint, as protobuf does for negative integers, so
  // the payload is 3 + 1 + 10 = 14 = 0x0E bytes.
  const ListDirectoryStreamRequest list{.path = "d", .max_results = -1};
  EXPECT_EQ(hex(*connect::encode_envelopes(std::span(&list, 1))),
            "00 00 00 00 0E 0A 01 64 20 FF FF FF FF FF FF FF FF FF 01");
  // The default-constructed message in the middle still gets its own envelope, with length 0. An
  // empty span gives an empty body.
  const UploadFileRequest uploads[] = {{.path = "a"}, {}, {.chunk = "xy"}};
  EXPECT_EQ(hex(*connect::encode_envelopes(std::span<const UploadFileRequest>(uploads))),
            "00 00 00 00 03 0A 01 61 00 00 00 00 00 00 00 00 00 04 1A 02 78 79");
  EXPECT_EQ(*connect::encode_envelopes(std::span<const UploadFileRequest>()), "");
}

// The whole-file upload sends its data after the bytes that lead up to it: together the same
// bytes as the message, whatever the length's varint takes.
TEST(FileServiceConnect, DataMessageSentInPlaceMatchesTheMessage) {
  const UploadFileRequest first{.path = "dir/a.bin", .content_type = "text/plain", .if_not_exists = true};
  const schema::FieldDesc& chunk = *UploadFileRequest::descriptor().find_field("chunk");
  const void* head[] = {&first};
  // These sizes sit on both sides of the varint length boundaries. 127 and 128 cross from one byte
  // to two, and 16383 and 16384 from two to three; 70000 takes three bytes.
  for (size_t size : {0, 1, 127, 128, 16383, 16384, 70000}) {
    const std::string data(size, 'd');
    const UploadFileRequest messages[] = {first, {.chunk = data}};
    // encode_envelopes_before_bytes returns everything up to the data but not the data itself.
    // Adding the data must therefore give the same bytes as encoding the head message followed by
    // a message that holds only the chunk.
    EXPECT_EQ(*connect::encode_envelopes_before_bytes(UploadFileRequest::descriptor(), head, chunk, data) + data,
              *connect::encode_envelopes(std::span<const UploadFileRequest>(messages)))
        << size;
  }
}

// read_end_stream has three outcomes. Parsing can fail; the parsed end can carry an error, shown
// by its display text; or the end is clean, mapped here to "end".
std::string end_stream_outcome(std::string_view payload) {
  auto outcome = connect::read_end_stream(payload);
  if (!outcome) return "failed: " + outcome.error().display_text();
  return *outcome ? (*outcome)->display_text() : "end";
}

// The end message is either a JSON object, whose unknown members are ignored, or a two-element
// array of error and metadata. An error whose code is missing or is not a known lower-case name
// becomes unknown, with an empty message.
TEST(FileServiceConnect, EndOfStreamMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "end"},
      {R"({"error":null,"metadata":null})", "end"},
      {R"({"metadata":{"x-a":["1","2"]},"other":[1,{}]})", "end"},
      {R"({"error":{"code":"not_found","message":"no such file"}})", "not_found: no such file"},
      {R"({"error":{"code":"NOT_FOUND"}})", "unknown: "},
      {R"({"error":{}})", "unknown: "},
      {R"({"error":{"code":"aborted","message":"m","details":[{"type":"t","value":"AA==","debug":{"x":1}}],"z":0}})",
       "aborted: m"},
      {R"([{"code":"internal","message":"m"},{}])", "internal: m"},
      {"[null,null]", "end"},
  };
  for (const auto& [payload, expected] : cases) EXPECT_EQ(end_stream_outcome(payload), expected) << payload;

  // Each of these must fail as malformed: empty input, arrays of the wrong length, a repeated key,
  // a numeric code, metadata values that are not arrays, text after the value, a bare string, and
  // details that are not an array.
  const char* malformed[] = {"", "[]", "[null]", "[null,null,null]", R"({"error":null,"error":null})",
                             R"({"error":{"code":5}})", R"({"metadata":{"a":"b"}})", "{} x", "\"text\"",
                             R"({"error":{"details":{}}})"};
  for (const char* payload : malformed) {
    EXPECT_TRUE(end_stream_outcome(payload).starts_with(
        "failed: internal: protocol error: malformed Connect END_STREAM JSON: "))
        << payload << " -> " << end_stream_outcome(payload);
  }
}

// A reply body handed out in the given chunks; counts the reads.
struct ScriptedBody {
  // Each element is either a chunk or a transport error. Once the queue is empty, the source
  // reports the end of the body.
  std::deque<Expected<std::optional<std::string>, http::ClientError>> chunks;
  int reads = 0;

  // The returned function captures this, so the ScriptedBody must outlive every reader built from
  // it.
  connect::ChunkSource source() {
    return [this]() -> Expected<std::optional<std::string>, http::ClientError> {
      ++reads;
      // A successful empty optional signals the end of the body; this call still counts as a read.
      if (chunks.empty()) return std::optional<std::string>();
      auto next = std::move(chunks.front());
      chunks.pop_front();
      return next;
    };
  }
  void add(std::string chunk) { chunks.emplace_back(std::optional<std::string>(std::move(chunk))); }
  // `bytes` one byte per chunk.
  void add_bytewise(std::string_view bytes) {
    for (char byte : bytes) add(std::string(1, byte));
  }
};

// 4 MiB, the per-message size limit given to every EnvelopeReader here; the error texts show it as
// 4194304.
constexpr uint64_t kLimit = 4 * 1024 * 1024;

// Reads a stream of DirectoryEntry to its end: "paths...|end" or "paths...|error".
std::string read_stream(ScriptedBody& body, std::optional<std::string> encoding = std::nullopt) {
  // The stream pulls envelopes through the reader one at a time, on each call of next_message.
  DirectoryEntryStream stream(connect::EnvelopeReader(body.source(), std::move(encoding), kLimit), {});
  std::string paths;
  for (;;) {
    auto next = stream.next_message();
    if (!next) return paths + "|" + next.error().display_text();
    if (!*next) return paths + "|end";
    paths += (*next)->path + ",";
  }
}

// Wraps a message whose field 1 (tag 0A) is the path. The length goes in as a single byte, so this
// holds only for paths shorter than 128 bytes.
std::string entry(const char* path) { return envelope(std::string("\x0A") + char(strlen(path)) + path); }

// The same bytes sent in one chunk or one byte per chunk must give the same messages, so the
// reader has to buffer across chunk boundaries. The zero-length message decodes to an empty path.
TEST(FileServiceConnect, StreamsAreReadEnvelopeByEnvelopeHoweverTheBytesArrive) {
  const std::string reply = entry("a") + entry("bc") + envelope("", 0) + envelope("{}", 2);
  ScriptedBody whole;
  whole.add(reply);
  EXPECT_EQ(read_stream(whole), "a,bc,,|end");
  ScriptedBody bytewise;
  bytewise.add_bytewise(reply);
  EXPECT_EQ(read_stream(bytewise), "a,bc,,|end");
}

TEST(FileServiceConnect, StreamOutcomes) {
  const std::string error_end = envelope(R"({"error":{"code":"not_found","message":"gone"}})", 2);
  // Flag 00, then length bytes 00 40 00 01, read as 0x00400001 = 4194305, one over kLimit.
  const std::string limit_plus_one = unhex("00 00 40 00 01");
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> encoding;
    const char* expected;
  };
  // In the HTML case, '<' is taken as the flag and "html" as the length 0x68746D6C = 1752460652,
  // so the reply fails the size check. Flag bit 1 marks a compressed payload and bit 2 the end of
  // stream. A bit such as 0x80 is ignored, and nothing after the end envelope is read.
  const Case cases[] = {
      {"end first", envelope("{}", 2), {}, "|end"},
      {"error after messages", entry("a") + error_end, {}, "a,|not_found: gone"},
      {"case of the code differs", envelope(R"({"error":{"code":"NOT_FOUND"}})", 2), {}, "|unknown: "},
      {"too long a message", limit_plus_one, {}, "|resource_exhausted: message size 4194305 exceeds limit 4194304"},
      {"an HTML page", "<html><body>x</body></html>", {},
       "|resource_exhausted: message size 1752460652 exceeds limit 4194304"},
      {"cut after two", entry("a") + entry("b"), {},
       "a,b,|internal: Connect streaming response ended without END_STREAM envelope"},
      {"cut inside the third", entry("a") + entry("b") + entry("c").substr(0, 4), {},
       "a,b,|internal: Connect streaming response ended without END_STREAM envelope"},
      {"data after the end", entry("a") + envelope("{}", 2) + "garbage" + entry("b"), {}, "a,|end"},
      {"other flag bits", entry("a").replace(0, 1, "\x80") + envelope("{}", 2 | 0x80), {}, "a,|end"},
      {"compressed without encoding", envelope(unhex("0A 01 61"), 1), {},
       "|internal: received compressed message without content-encoding header"},
      {"compressed identity", envelope(unhex("0A 01 61"), 1) + envelope("{}", 3), "identity", "a,|end"},
      {"compressed gzip", envelope(unhex("0A 01 61"), 1), "gzip", "|internal: unsupported compression encoding: gzip"},
      {"gzip named, nothing compressed", entry("a") + envelope("{}", 2), "gzip", "a,|end"},
      {"empty end payload", envelope("", 2), {},
       "|internal: protocol error: malformed Connect END_STREAM JSON: EOF while parsing a value at line 1 column 0"},
      {"message that does not decode", envelope(unhex("0A 05")), {},
       "|internal: failed to decode response: unexpected end of buffer"},
  };
  for (const Case& c : cases) {
    ScriptedBody body;
    body.add(c.body);
    EXPECT_EQ(read_stream(body, c.encoding), c.expected) << c.name;
  }
}

TEST(FileServiceConnect, AnOverlongEnvelopeFailsAsSoonAsItsHeaderArrives) {
  ScriptedBody body;
  body.add(unhex("00 00 40 00 01"));
  body.add(std::string(100, 'x'));
  EXPECT_EQ(read_stream(body), "|resource_exhausted: message size 4194305 exceeds limit 4194304");
  // Only one read happens: the oversized header fails before the 100-byte chunk is asked for.
  EXPECT_EQ(body.reads, 1);

  ScriptedBody largest;
  // The largest message that fits: the varint FB FF FF 01 is 4194299 = kLimit - 5, so one tag
  // byte, four length bytes and the data make exactly kLimit payload bytes.
  largest.add(envelope(unhex("0A FB FF FF 01") + std::string(kLimit - 5, 'p')));
  largest.add(envelope("{}", 2));
  EXPECT_TRUE(read_stream(largest) == std::string(kLimit - 5, 'p') + ",|end");
}

TEST(FileServiceConnect, UnconsumedBytesAreBoundedByTheBufferLimit) {
  const std::string partial = unhex("00 00 40 00 00") + std::string(kLimit - 1, 0);  // 4,194,308 bytes
  // The header announces 0x00400000 = kLimit payload bytes, but only kLimit - 1 follow. The second
  // chunk's first byte completes the envelope, and the rest stays unconsumed.
  auto read_with_chunk = [&](size_t chunk) {
    ScriptedBody body;
    body.add(partial);
    body.add(std::string(chunk, 0));
    return read_stream(body);
  };
  // Accepted: the envelope completes, and its zero bytes do not decode.
  EXPECT_EQ(read_with_chunk(65'542), "|internal: failed to decode response: invalid field number");
  // With 65542 extra bytes the buffer holds 4194308 + 65542 = 4259850, exactly the limit in the
  // message, and that is accepted. One more byte makes 4259851, and that fails.
  EXPECT_EQ(read_with_chunk(65'543), "|resource_exhausted: response buffer exceeds limit 4259850");
}

// Once failed, the stream keeps its error. Later calls return an equal error without calling the
// chunk source again, as the unchanged read count shows.
TEST(FileServiceConnect, AnEndedStreamRepeatsItsOutcomeWithoutReading) {
  ScriptedBody body;
  body.add(entry("a"));
  // This transfer error, queued after the first envelope, makes the second next_message fail.
  body.chunks.emplace_back(unexpected(http::ClientError::transfer(http::ClientError::Kind::Body, "http://h/", 18, 0, "cut")));
  DirectoryEntryStream stream(connect::EnvelopeReader(body.source(), std::nullopt, kLimit), {});
  EXPECT_TRUE(stream.next_message());
  auto failed = stream.next_message();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display_text(),
            "internal: failed to read response body: error reading the reply body for url (http://h/): cut");
  const int reads = body.reads;
  auto again = stream.next_message();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), failed.error());
  EXPECT_EQ(body.reads, reads);
}

// Returns the single data message's payload as hex, or else the error's display text.
std::string single(std::string_view body, std::optional<std::string_view> encoding = std::nullopt) {
  auto payload = connect::single_message(body, encoding, kLimit);
  return payload ? "payload " + hex(*payload) : payload.error().display_text();
}

// A client-stream reply must hold exactly one data message before the end envelope, and bytes
// after the end are ignored. An end carrying an error is reported as that error after zero or one
// data message. With two data messages the count error is reported even then.
TEST(FileServiceConnect, AClientStreamReplyHoldsExactlyOneMessage) {
  const std::string end = envelope("{}", 2);
  const std::string not_found = envelope(R"({"error":{"code":"not_found","message":"m"}})", 2);
  EXPECT_EQ(single(envelope("") + end), "payload ");
  EXPECT_EQ(single(envelope("\x0A\x01q") + end + "trailing"), "payload 0A 01 71");
  EXPECT_EQ(single(envelope("\x0A\x01q", 1) + end, "identity"), "payload 0A 01 71");
  EXPECT_EQ(single(end), "unimplemented: client streaming response contains no data messages");
  EXPECT_EQ(single(envelope("") + envelope("") + end),
            "unimplemented: client streaming response contains multiple data messages");
  EXPECT_EQ(single(envelope("") + envelope("") + not_found),
            "unimplemented: client streaming response contains multiple data messages");
  EXPECT_EQ(single(envelope("") + not_found), "not_found: m");
  EXPECT_EQ(single(not_found), "not_found: m");
  EXPECT_EQ(single(envelope("")), "internal: Connect streaming response ended without END_STREAM envelope");
  EXPECT_EQ(single(envelope("") + end.substr(0, 6)),
            "internal: Connect streaming response ended without END_STREAM envelope");
  EXPECT_EQ(single(unhex("00 00 40 00 01")), "resource_exhausted: message size 4194305 exceeds limit 4194304");
  // This reader's text says "encoding header", not the streaming reader's "content-encoding
  // header".
  EXPECT_EQ(single(envelope("", 1) + end), "internal: received compressed message without encoding header");
  EXPECT_EQ(single(envelope("") + envelope("{}", 3)), "internal: received compressed END_STREAM without encoding header");
}

}  // namespace
}  // namespace bcc::file_service
