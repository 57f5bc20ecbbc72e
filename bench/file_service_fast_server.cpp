// A fast file service for benchmarks, speaking just enough Connect over HTTP/1.1: an upload is
// read and counted (its reply gives the byte count as file_size), GetFileMetadata answers with
// the same small FileMetadata every time, and every other call is a download that streams the
// given number of bytes in envelopes of 64 KiB chunks. 127.0.0.1, a free port, one thread
// per connection, keep-alive. Prints "PORT <n>" and exits when its standard input closes.
//   file_service_fast_server DOWNLOAD_BYTES
#include <netinet/tcp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "loopback_server.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr std::string_view kEndStream("\x02\x00\x00\x00\x02{}", 7);

std::string varint(uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

// An uncompressed envelope around an encoded message.
std::string envelope(std::string_view message) {
  std::string out(1, '\0');
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(message.size() >> shift));
  out.append(message);
  return out;
}

// One field of a message: its tag byte (0x0A: field 1 with a length, 0x10: field 2 varint, ...),
// then its encoded value.
std::string field(char tag, std::string_view value) {
  std::string out(1, tag);
  out.append(value);
  return out;
}

std::string chunk_envelope(size_t size) { return envelope(field('\x0A', varint(size) + std::string(size, 'd'))); }

bool write_all(int connection, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = write(connection, data.data(), data.size());
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool send_head(int connection, uint64_t length, std::string_view content_type = "application/connect+proto") {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(content_type) +
                           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  return write_all(connection, head);
}

bool send_download(int connection, uint64_t bytes) {
  static const std::string full = chunk_envelope(kChunk);
  const uint64_t full_count = bytes / kChunk;
  const std::string last = bytes % kChunk ? chunk_envelope(bytes % kChunk) : "";
  if (!send_head(connection, full_count * full.size() + last.size() + kEndStream.size())) return false;
  for (uint64_t i = 0; i < full_count; ++i) {
    if (!write_all(connection, full)) return false;
  }
  return write_all(connection, last) && write_all(connection, kEndStream);
}

bool send_upload_reply(int connection, uint64_t received) {
  const std::string reply = envelope(field('\x10', varint(received))) + std::string(kEndStream);
  return send_head(connection, reply.size()) && write_all(connection, reply);
}

// FileMetadata{path, file_size, last_modified, content_type, etag} of the download.
bool send_metadata_reply(int connection, uint64_t file_size) {
  static const std::string reply = [file_size] {
    const auto text = [](char tag, std::string_view value) { return field(tag, varint(value.size()) + std::string(value)); };
    return text('\x0A', "bench/large.bin") + field('\x10', varint(file_size)) +
           field('\x18', varint(1767225600000)) + text('\x22', "application/octet-stream") +
           text('\x2A', "\"bench-etag\"");
  }();
  return send_head(connection, reply.size(), "application/proto") && write_all(connection, reply);
}

// Content-Length of a request head, 0 when absent.
uint64_t content_length(std::string_view head) {
  for (std::string_view name : {"Content-Length: ", "content-length: "}) {
    const size_t at = head.find(name);
    if (at != std::string_view::npos) return std::strtoull(head.data() + at + name.size(), nullptr, 10);
  }
  return 0;
}

void serve(int connection, uint64_t download_bytes) {
  int one = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string pending;
  static thread_local char buffer[1 << 20];
  for (;;) {
    size_t head_end;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) return (void)close(connection);
      pending.append(buffer, static_cast<size_t>(got));
    }
    const std::string head = pending.substr(0, head_end);
    uint64_t body_left = content_length(head);
    pending.erase(0, head_end + 4);
    const uint64_t in_pending = std::min<uint64_t>(body_left, pending.size());
    pending.erase(0, in_pending);
    const uint64_t received = body_left;
    body_left -= in_pending;
    while (body_left > 0) {
      const ssize_t got = read(connection, buffer, std::min<uint64_t>(sizeof buffer, body_left));
      if (got <= 0) return (void)close(connection);
      body_left -= static_cast<uint64_t>(got);
    }
    const bool sent = head.find("/UploadFile ") != std::string::npos        ? send_upload_reply(connection, received)
                      : head.find("/GetFileMetadata ") != std::string::npos ? send_metadata_reply(connection, download_bytes)
                                                                             : send_download(connection, download_bytes);
    if (!sent) break;
  }
  close(connection);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t download_bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
  return serve_on_loopback([download_bytes](int connection) { serve(connection, download_bytes); });
}
