// Every file-service method against the real Connect peer of tests/servers, over HTTP/1.1 and
// over HTTP/2: requests as the peer sees them, replies, errors the peer sends, its scripted
// faults and the reply limits.
#include <gtest/gtest.h>

#include <thread>

#include "file_service_peer.h"
#include "file_service_test_util.h"

namespace bcc::file_service {
namespace {

using bcc::test::test_runtime;
using test::FileServicePeer;
using test::PeerProtocol;

// Every request target the peer records starts with this service path, followed by the method
// name, as the checks in the first two tests require.
constexpr std::string_view kService = "/bramblecrest.filesystem.v1.FilesService/";

// A new fixture is built for each test and each protocol, so every test instance gets its own
// FileServicePeer object.
class FileServicePeerTest : public ::testing::TestWithParam<PeerProtocol> {
 protected:
  FileServicePeer peer_{GetParam()};
  runtime::Runtime& runtime_ = test_runtime();

  // The protocol text the peer should record for every request, compared with
  // PeerRequest::http_version.
  std::string version() const { return GetParam() == PeerProtocol::Http2 ? "HTTP/2" : "HTTP/1.1"; }

  // Stores `data` at `path` in one upload of two messages.
  UploadFileResponse upload(const FilesServiceClient& client, const std::string& path, std::string data) {
    // The first message carries only the path and content type, and the second only the bytes, so
    // the upload is a real two-message client stream.
    const UploadFileRequest messages[] = {{.path = path, .content_type = "text/plain"}, {.chunk = std::move(data)}};
    auto uploaded = client.call<methods::kUploadFile>(runtime_, messages);
    EXPECT_TRUE(uploaded) << uploaded.error().display_text();
    // On failure the EXPECT marks the test failed, but the caller still gets an empty response and
    // goes on rather than dereferencing an error.
    return uploaded ? *uploaded : UploadFileResponse{};
  }

  // Folds the two ways a server-streaming call can fail, on opening or while reading, into one
  // result: either all messages or the first error.
  template <class M>
  Expected<std::vector<M>, RpcError> read_all(Expected<connect::ServerStream<M>, RpcError> stream) {
    if (!stream) return unexpected(std::move(stream).error());
    return connect::read_to_end(*stream);
  }
};

TEST_P(FileServicePeerTest, EveryMethodAgainstTheInMemoryFileSystem) {
  const FilesServiceClient client = peer_.client("tok");
  std::string data(200'000, 'x');
  // Sets every seventh byte to its index, so the data holds a zero byte and other non-text values,
  // and the round trip is checked byte for byte, not just by length.
  for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>(i);
  const UploadFileResponse uploaded = upload(client, "d/a.txt", data);
  EXPECT_EQ(uploaded.path, "/d/a.txt");
  EXPECT_EQ(uploaded.file_size, 200'000);
  ASSERT_TRUE(uploaded.content_sha256.has_value());

  auto chunks = read_all(client.call<methods::kDownloadFile>(runtime_, {.path = "/d/a.txt"}));
  ASSERT_TRUE(chunks) << chunks.error().display_text();
  // 200,000 bytes in 65,536-byte messages: three full messages make 196,608 bytes, and a fourth
  // holds the last 3,392.
  EXPECT_EQ(chunks->size(), 4u);  // the peer sends 64 KiB per message
  std::string downloaded;
  for (const auto& chunk : *chunks) downloaded += chunk.chunk;
  // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print both 200,000-byte strings.
  EXPECT_TRUE(downloaded == data);
  // The path is given without its leading slash, as in the upload; offset 3 and length 4 select
  // data bytes 3 to 6, which come back in a single message.
  auto part = read_all(client.call<methods::kDownloadFile>(runtime_, {.path = "d/a.txt", .offset = 3, .length = 4}));
  ASSERT_EQ(part->size(), 1u);
  EXPECT_EQ((*part)[0].chunk, data.substr(3, 4));

  auto metadata = client.call<methods::kGetFileMetadata>(runtime_, {.path = "d/a.txt"});
  ASSERT_TRUE(metadata) << metadata.error().display_text();
  EXPECT_EQ(metadata->content_type, "text/plain");
  EXPECT_EQ(metadata->etag, uploaded.etag);
  EXPECT_EQ(metadata->content_sha256, uploaded.content_sha256);

  auto created = client.call<methods::kCreateDirectory>(runtime_, {.path = "d/e"});
  ASSERT_TRUE(created) << created.error().display_text();
  EXPECT_EQ(created->path, "/d/e");
  // With max_results 1 the first page holds only the file, and next_page_token is the text "1",
  // which the next call passes back to get the rest.
  auto page = client.call<methods::kListDirectoryContents>(runtime_, {.path = "d", .max_results = 1});
  ASSERT_TRUE(page) << page.error().display_text();
  ASSERT_EQ(page->contents.size(), 1u);
  EXPECT_EQ(page->contents[0].path, "/d/a.txt");
  EXPECT_EQ(page->contents[0].file_size, 200'000);
  EXPECT_EQ(page->next_page_token, "1");
  auto last = client.call<methods::kListDirectoryContents>(runtime_, {.path = "d", .page_token = "1"});
  ASSERT_EQ(last->contents.size(), 1u);
  // The second page holds the directory created above, and it has no further token because the
  // listing is complete.
  EXPECT_TRUE(last->contents[0].is_directory);
  EXPECT_FALSE(last->next_page_token.has_value());
  auto listed = read_all(client.call<methods::kListDirectoryStream>(runtime_, {.path = "/", .recursive = true}));
  ASSERT_TRUE(listed) << listed.error().display_text();
  std::vector<std::string> paths;
  for (const auto& entry : *listed) paths.push_back(entry.path);
  // A recursive listing from the root returns each directory before its children, in exactly this
  // order.
  EXPECT_EQ(paths, (std::vector<std::string>{"/d", "/d/a.txt", "/d/e"}));
  EXPECT_EQ(client.call<methods::kGetDirectoryMetadata>(runtime_, {.path = "d"})->path, "/d");

  // Methods without a reply message return an optional error, and nullopt means the call
  // succeeded.
  EXPECT_EQ(client.call<methods::kDeleteFile>(runtime_, {.path = "d/a.txt"}), std::nullopt);
  EXPECT_EQ(client.call<methods::kDeleteDirectory>(runtime_, {.path = "d/e"}), std::nullopt);
  // After deletion the download fails with the peer's own not_found code and text, because this is
  // a streamed call rather than a unary one.
  auto gone = read_all(client.call<methods::kDownloadFile>(runtime_, {.path = "d/a.txt"}));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display_text(), "not_found: file /d/a.txt does not exist");
  // The now-empty directory still lists without error and yields no entries.
  auto empty = read_all(client.call<methods::kListDirectoryStream>(runtime_, {.path = "d"}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // Checks every request the peer recorded in this test: it is a POST under the service path, uses
  // the fixture's protocol version, and carries exactly the three Connect headers in this order,
  // with no encoding or timeout header.
  for (const test::PeerRequest& request : peer_.requests()) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_TRUE(request.target.starts_with(kService)) << request.target;
    EXPECT_EQ(request.http_version, version());
    std::vector<std::string> protocol_headers;
    for (const std::string& name : request.header_names()) {
      if (name == "content-type" || name == "connect-protocol-version" || name == "authorization" ||
          name.find("encoding") != std::string::npos || name.find("timeout") != std::string::npos) {
        protocol_headers.push_back(name);
      }
    }
    EXPECT_EQ(protocol_headers, (std::vector<std::string>{"content-type", "connect-protocol-version", "authorization"}))
        << request.target;
  }
}

// Makes five calls whose replies are ignored, then compares each request body as the peer got it,
// written in hex, along with its content type and headers.
TEST_P(FileServicePeerTest, RequestBodiesAndHeadersAsThePeerReceivesThem) {
  const FilesServiceClient client = peer_.client("tok");
  // What the peer answers does not matter here.
  (void)client.call<methods::kGetFileMetadata>(runtime_, {.path = "a"});
  (void)client.call<methods::kDeleteFile>(runtime_, {});
  (void)read_all(client.call<methods::kDownloadFile>(runtime_, {.path = "a", .offset = 0}));
  // Three upload messages with an empty one in the middle, checked against the fourth expected
  // body below.
  const UploadFileRequest messages[] = {{.path = "a"}, {}, {.chunk = "xy"}};
  (void)client.call<methods::kUploadFile>(runtime_, messages);
  (void)client.call<methods::kUploadFile>(runtime_, {});

  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 5u);
  // DeleteFile with an empty request and UploadFile with no messages both go out with an empty
  // body.
  const std::pair<std::string, std::string> expected[] = {
      {"GetFileMetadata", "0A 01 61"},
      {"DeleteFile", ""},
      {"DownloadFile", "00 00 00 00 05 0A 01 61 10 00"},
      {"UploadFile", "00 00 00 00 03 0A 01 61 00 00 00 00 00 00 00 00 00 04 1A 02 78 79"},
      {"UploadFile", ""},
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].target, std::string(kService) + expected[i].first);
    EXPECT_EQ(test::hex(requests[i].body), expected[i].second) << expected[i].first;
    // The first two calls are unary and use application/proto; the streaming ones, DownloadFile
    // and both uploads, use application/connect+proto.
    const std::string content_type = i < 2 ? "application/proto" : "application/connect+proto";
    const auto& headers = requests[i].headers;
    // Looks a header up by name regardless of case, and returns "<absent>" when it is missing, so
    // a failed comparison shows that text.
    auto value = [&](std::string_view name) {
      for (const auto& [key, v] : headers)
        if (strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return v;
      return std::string("<absent>");
    };
    EXPECT_EQ(value("content-type"), content_type);
    EXPECT_EQ(value("connect-protocol-version"), "1");
    EXPECT_EQ(value("authorization"), "Bearer tok");
  }
}

TEST_P(FileServicePeerTest, ErrorsFromThePeer) {
  const FilesServiceClient client = peer_.client();
  // A unary error comes with an HTTP error status, which the transport reports.
  auto missing = client.call<methods::kGetFileMetadata>(runtime_, {.path = "nope"});
  ASSERT_FALSE(missing);
  // So the code is Unavailable rather than not_found, and the peer's own message survives only
  // inside the text.
  EXPECT_EQ(missing.error().code, RpcCode::Unavailable);
  EXPECT_TRUE(missing.error().display_text().starts_with("unavailable: request failed: Object not found: ")) << missing.error().display_text();
  EXPECT_NE(missing.error().display_text().find("file /nope does not exist"), std::string::npos);

  upload(client, "f", "0123456789");
  // Uploading again to an existing path with if_not_exists set fails with the peer's
  // already_exists code kept intact, since UploadFile is a streaming call.
  const UploadFileRequest again[] = {{.path = "f", .if_not_exists = true}};
  auto exists = client.call<methods::kUploadFile>(runtime_, again);
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().display_text(), "already_exists: file /f exists");

  // Scripts DownloadFile to send one message and then end with a data_loss error; the 10-byte file
  // fits in that single message.
  peer_.fail(R"({"method":"DownloadFile","fault":"rpc_error","code":"data_loss","message":"disk gone","after":1})");
  auto stream = client.call<methods::kDownloadFile>(runtime_, {.path = "f"});
  ASSERT_TRUE(stream);
  auto first = stream->next_message();
  // The first next_message result must hold no error and must hold a message.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->chunk, "0123456789");
  auto failed = stream->next_message();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display_text(), "data_loss: disk gone");

  // The same rpc_error fault on a unary method travels through the HTTP status, so
  // permission_denied reaches the caller as Unavailable with the transport's privilege text.
  peer_.fail(R"({"method":"CreateDirectory","fault":"rpc_error","code":"permission_denied","message":"no"})");
  auto denied = client.call<methods::kCreateDirectory>(runtime_, {.path = "x"});
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().display_text().starts_with(
      "unavailable: request failed: The operation lacked the necessary privileges to complete: "))
      << denied.error().display_text();

  // The service is not below this base path: every call meets 404.
  auto elsewhere = peer_.client(std::nullopt, "/files/").call<methods::kDeleteFile>(runtime_, {.path = "f"});
  ASSERT_TRUE(elsewhere);
  EXPECT_TRUE(elsewhere->display_text().starts_with("unavailable: request failed: Object not found: ")) << elsewhere->display_text();
  // The client's base path is placed before the service path in the target.
  EXPECT_EQ(peer_.requests().back().target, "/files" + std::string(kService) + "DeleteFile");

  // The handle serves further calls after failures.
  EXPECT_EQ(client.call<methods::kGetFileMetadata>(runtime_, {.path = "f"})->file_size, 10);
}

// A reply message of exactly 4,194,304 bytes is accepted and one byte more is refused, for unary
// and server-streaming replies alike.
TEST_P(FileServicePeerTest, ReplyMessagesAreLimitedTo4MiB) {
  const FilesServiceClient client = peer_.client();
  peer_.fail(R"({"method":"GetDirectoryMetadata","fault":"oversized","size":4194304})");
  auto largest = client.call<methods::kGetDirectoryMetadata>(runtime_, {.path = "/"});
  ASSERT_TRUE(largest) << largest.error().display_text();
  // Of the 4,194,304-byte message, 5 bytes are the path field's protobuf key and length prefix,
  // and the rest is the path.
  EXPECT_EQ(largest->path.size(), 4194304u - 5);

  peer_.fail(R"({"method":"GetDirectoryMetadata","fault":"oversized","size":4194305})");
  auto unary = client.call<methods::kGetDirectoryMetadata>(runtime_, {.path = "/"});
  ASSERT_FALSE(unary);
  EXPECT_EQ(unary.error().display_text(), "resource_exhausted: message size 4194305 exceeds limit 4194304");

  peer_.fail(R"({"method":"DownloadFile","fault":"oversized","size":4194304})");
  auto stream_largest = read_all(client.call<methods::kDownloadFile>(runtime_, {.path = "any"}));
  ASSERT_TRUE(stream_largest) << stream_largest.error().display_text();
  EXPECT_EQ((*stream_largest)[0].chunk.size(), 4194304u - 5);

  peer_.fail(R"({"method":"DownloadFile","fault":"oversized","size":4194305})");
  auto stream = read_all(client.call<methods::kDownloadFile>(runtime_, {.path = "any"}));
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().display_text(), "resource_exhausted: message size 4194305 exceeds limit 4194304");

  // An UploadFile reply is checked by its whole body size instead, and fails with a different
  // message.
  peer_.fail(R"({"method":"UploadFile","fault":"oversized","size":4194305})");
  auto uploaded = client.call<methods::kUploadFile>(runtime_, {});
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error().display_text(), "resource_exhausted: response body size exceeds limit 4194304");
}

// 699,051 copies of a two-byte entry make 1,398,102 bytes, well within the byte limit. Decoding
// still fails with ResourceExhausted once the decoded entries pass the element memory limit.
TEST_P(FileServicePeerTest, AListReplyBeyondTheElementMemoryLimitFails) {
  const FilesServiceClient client = peer_.client();
  std::string entries;
  for (int i = 0; i < 699'051; ++i) entries += "0a00";
  peer_.fail(R"({"method":"ListDirectoryContents","fault":"canned","messages_hex":[")" + entries + R"("]})");
  auto listed = client.call<methods::kListDirectoryContents>(runtime_, {.path = "/"});
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().code, RpcCode::ResourceExhausted);
  EXPECT_TRUE(listed.error().display_text().starts_with(
      "resource_exhausted: failed to decode response: element memory limit exceeded"));
}

// Closing the stream after 70,000 bytes without its end envelope gives an internal END_STREAM
// error; with abort set, the body read itself fails instead.
TEST_P(FileServicePeerTest, StreamsCutShort) {
  const FilesServiceClient client = peer_.client();
  upload(client, "f", std::string(150'000, 'z'));
  peer_.fail(R"({"method":"DownloadFile","fault":"cut_short","after_bytes":70000})");
  auto cut = read_all(client.call<methods::kDownloadFile>(runtime_, {.path = "f"}));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().display_text(), "internal: Connect streaming response ended without END_STREAM envelope");

  peer_.fail(R"({"method":"DownloadFile","fault":"cut_short","after_bytes":70000,"abort":true})");
  auto aborted = read_all(client.call<methods::kDownloadFile>(runtime_, {.path = "f"}));
  ASSERT_FALSE(aborted);
  EXPECT_TRUE(aborted.error().display_text().starts_with("internal: failed to read response body: ")) << aborted.error().display_text();
}

// Four threads each copy the shared client and make five calls, so all 20 calls must succeed while
// the copies are used at the same time.
TEST_P(FileServicePeerTest, ThreadsShareOneHandle) {
  const FilesServiceClient client = peer_.client();
  upload(client, "f", "data");
  std::vector<std::thread> threads;
  std::atomic<int> successes{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      const FilesServiceClient copy = client;
      for (int i = 0; i < 5; ++i) {
        if (copy.call<methods::kGetFileMetadata>(runtime_, {.path = "f"})) ++successes;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(successes.load(), 20);
}

// Names the instances Http1 and Http2, so each test appears once per protocol.
INSTANTIATE_TEST_SUITE_P(Protocols, FileServicePeerTest, ::testing::Values(PeerProtocol::Http1, PeerProtocol::Http2),
                         [](const auto& info) { return info.param == PeerProtocol::Http2 ? "Http2" : "Http1"; });

}  // namespace
}  // namespace bcc::file_service
