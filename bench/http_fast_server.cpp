// A fast HTTP/1.1 server for benchmarks: 127.0.0.1, a free port, one thread per connection,
// keep-alive, every request answered 200 with one body: "ok" as text/plain, or the contents of
// the file named by the first argument as application/json. Prints "PORT <n>" and exits when
// its standard input closes.
#include <netinet/tcp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "loopback_server.h"

namespace {

std::string reply_to_every_request(std::string_view content_type, std::string_view body) {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: ";
  reply.append(content_type).append("\r\nContent-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
  return reply.append(body);
}

void serve(int connection, std::string_view reply) {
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
      replies += reply;
    }
    if (!replies.empty() && write(connection, replies.data(), replies.size()) < 0) break;
  }
  close(connection);
}

}  // namespace

int main(int argc, char** argv) {
  std::string reply = reply_to_every_request("text/plain", "ok");
  if (argc > 1) {
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
      std::perror(argv[1]);
      return 1;
    }
    std::ostringstream body;
    body << file.rdbuf();
    reply = reply_to_every_request("application/json", body.view());
  }
  return serve_on_loopback([&reply](int connection) { serve(connection, reply); });
}
