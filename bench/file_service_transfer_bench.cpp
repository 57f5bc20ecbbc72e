// Upload or download of one large file through the file-service client, as the Python layer
// makes them: the upload sends the path and then the whole data as two messages, the download
// gathers every chunk of the stream; "stream" reads the download message by message and drops
// each one. Prints the throughput and the process's peak resident memory, beside the size of
// the data itself.
//   file_service_transfer_bench upload|download|stream BASE_URL MEGABYTES
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/runtime/runtime.h"
#include "file_service/client/client.h"

namespace {

using namespace bcc;
using Clock = std::chrono::steady_clock;

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: file_service_transfer_bench upload|download|stream BASE_URL MEGABYTES");
  const std::string mode = argv[1];
  const size_t bytes = std::strtoull(argv[3], nullptr, 10) << 20;
  std::string error;
  auto runtime = runtime::Runtime::create(error);
  if (!runtime) return fail(error);
  auto base = url::Url::parse(argv[2]);
  if (!base) return fail("bad base URL");
  auto client = file_service::FilesServiceClient::create(*base);
  if (!client) return fail(client.error().display_text());

  file_service::UploadFileRequest messages[2] = {{.path = "bench/large.bin"}, {}};
  if (mode == "upload") messages[1].chunk.assign(bytes, 'u');
  const double before = peak_rss_mb();
  const auto start = Clock::now();
  size_t moved = 0;
  if (mode == "upload") {
    auto uploaded = client->call<file_service::methods::kUploadFile>(*runtime, messages);
    if (!uploaded) return fail(uploaded.error().display_text());
    moved = bytes;  // the service has taken the upload
  } else {
    auto stream = client->call<file_service::methods::kDownloadFile>(*runtime, {.path = "bench/large.bin"});
    if (!stream) return fail(stream.error().display_text());
    if (mode == "stream") {
      for (;;) {
        auto next = stream->next_message();
        if (!next) return fail(next.error().display_text());
        if (!*next) break;
        moved += (*next)->chunk.size();
      }
    } else {
      auto chunks = file_service::connect::read_to_end(*stream);
      if (!chunks) return fail(chunks.error().display_text());
      for (const auto& chunk : *chunks) moved += chunk.chunk.size();
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (moved != bytes) return fail("moved " + std::to_string(moved) + " bytes, expected " + std::to_string(bytes));
  std::printf("%.0f MB/s, peak RSS %.0f MB (%.0f MB before the call, data %zu MB)\n",
              static_cast<double>(bytes) / 1048576.0 / seconds, peak_rss_mb(), before, bytes >> 20);
  return 0;
}
