// What the benchmark servers share: listen on 127.0.0.1 at a free port, print "PORT <n>", exit
// when standard input closes, and serve each connection on a thread of its own.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

// Returns only on failure to listen (with status 1); `serve(connection)` owns each connection.
template <class Serve>
int serve_on_loopback(Serve serve) {
  // A client that closes its connection while a reply is being written (wrk does at the end of
  // each run) ends that connection's thread through the failed write, not the whole server.
  signal(SIGPIPE, SIG_IGN);
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1024) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("PORT %d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  std::thread([] {
    char ignored[256];
    while (read(0, ignored, sizeof ignored) > 0) {
    }
    _exit(0);
  }).detach();
  for (;;) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection >= 0) std::thread(serve, connection).detach();
  }
}
