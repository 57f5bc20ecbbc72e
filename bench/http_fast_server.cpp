// A fast HTTP/1.1 server for benchmarks: 127.0.0.1, a free port, one thread per connection,
// keep-alive, every request answered 200 with the body "ok". Prints "PORT <n>" and exits when
// its standard input closes.
#include <netinet/tcp.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "loopback_server.h"

namespace {

constexpr std::string_view kReply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";

void serve(int connection) {
  int one = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string pending;
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(connection, buffer, sizeof buffer);
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::string replies;
    for (std::size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
      pending.erase(0, end + 4);
      replies += kReply;
    }
    if (!replies.empty() && write(connection, replies.data(), replies.size()) < 0) break;
  }
  close(connection);
}

}  // namespace

int main() {
  return serve_on_loopback(serve);
}
