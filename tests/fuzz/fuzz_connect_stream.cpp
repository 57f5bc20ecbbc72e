// The Connect envelope reader of server streams, with the end-of-stream JSON it meets: the
// first three bytes choose the receive limit, the chunk size, the content encoding, the
// message type and how many times the rest repeats to make the reply body. Whatever the body,
// the stream ends with its messages or an error, and the unconsumed bytes held stay within
// the reader's buffer limit: memory does not grow with the body.
#include "file_service/client/server_stream.h"
#include "file_service/proto/records.gen.h"
#include "fuzz_support.h"

namespace {

using namespace bcc;
using namespace bcc::file_service;

struct Shape {
  uint64_t receive_limit;
  size_t chunk_size;
  size_t repeats;
  std::optional<std::string> encoding;
  bool downloads;  // DownloadFileResponse messages, else DirectoryEntry
};

Shape shape_of(std::string_view& input) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(input[i]); };
  static const std::optional<std::string> kEncodings[] = {std::nullopt, "identity", "gzip", ""};
  Shape shape{byte(0), 1 + size_t{byte(1)} * 64, 1 + size_t{byte(2)} / 8 * 32, kEncodings[byte(2) & 3],
              (byte(2) & 4) != 0};
  input.remove_prefix(3);
  return shape;
}

// The body: `unit` `repeats` times over, in chunks of `chunk_size` bytes, made as they are read.
connect::ChunkSource chunks_of(std::string_view unit, size_t repeats, size_t chunk_size) {
  const size_t total = unit.size() * repeats;
  return [unit, total, chunk_size, offset = size_t{0}]() mutable
             -> Expected<std::optional<std::string>, http::ClientError> {
    if (offset >= total) return std::optional<std::string>();
    std::string chunk;
    const size_t end = std::min(total, offset + chunk_size);
    chunk.reserve(end - offset);
    for (; offset < end; ++offset) chunk.push_back(unit[offset % unit.size()]);
    return std::optional<std::string>(std::move(chunk));
  };
}

template <class M>
void read_stream(connect::EnvelopeReader reader, const proto::DecodeLimits& limits) {
  connect::ServerStream<M> stream(std::move(reader), limits);
  for (;;) {
    auto next = stream.next_message();
    if (!next) {
      fuzz::require(!next.error().display_text().empty(), "a stream error has a text");
      // An ended stream repeats its outcome.
      auto again = stream.next_message();
      fuzz::require(!again && again.error() == next.error(), "an ended stream repeats its error");
      return;
    }
    if (!*next) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size <= 3) return 0;
  std::string_view input = fuzz::as_text(data, size);
  const Shape shape = shape_of(input);
  proto::DecodeLimits limits;
  limits.element_memory = 64 * 1024;

  fuzz::AllocationMeter meter;
  connect::EnvelopeReader reader(chunks_of(input, shape.repeats, shape.chunk_size), shape.encoding,
                                 shape.receive_limit);
  const auto buffer_limit = static_cast<std::int64_t>(reader.buffer_limit());
  if (shape.downloads) {
    read_stream<DownloadFileResponse>(std::move(reader), limits);
  } else {
    read_stream<DirectoryEntry>(std::move(reader), limits);
  }
  // The buffer may reach twice its limit while it grows, beside one chunk; one message
  // decodes within its element allowance and the bound of its length.
  meter.require_at_most(2 * buffer_limit + 2 * static_cast<std::int64_t>(shape.chunk_size) +
                            static_cast<std::int64_t>(limits.element_memory) + fuzz::input_bound(shape.receive_limit),
                        "EnvelopeReader");
  return 0;
}
