// Test peers run as subprocesses: the scripted HTTP server of tests/servers and friends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Passed as the spawned child's environment, so the server sees the same variables as the test.
extern char** environ;

namespace bcc::test {

// A child process whose standard input we hold open (closing it asks the child to stop) and
// whose first output line is read on start.
class ServerProcess {
 public:
  // Starts arguments[0] by path (posix_spawn does no PATH search) with its standard input fed by a
  // pipe this object keeps and its standard output read through another, then blocks until the
  // child prints a first line; it throws if a pipe, the spawn or that read fails.
  explicit ServerProcess(const std::vector<std::string>& arguments) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the read end of one pipe becomes descriptor 0 and the write end of the other
    // becomes descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The child must not keep a write end of its own input pipe, or closing stdin_ here would
    // never bring it end of file.
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start " + arguments[0]);
    posix_spawn_file_actions_destroy(&actions);
    // With the child's ends closed here, the read below sees end of file if the child dies without
    // printing, instead of blocking for good.
    close(to_child[0]);
    close(from_child[1]);
    stdin_ = to_child[1];
    output_ = fdopen(from_child[0], "r");
    char line[256] = {};
    // Reads at most 255 characters; a child that exits silently ends the read with end of file and
    // the constructor throws.
    if (!fgets(line, sizeof line, output_)) throw std::runtime_error("server printed nothing");
    first_line_ = line;
    while (!first_line_.empty() && (first_line_.back() == '\n' || first_line_.back() == '\r')) first_line_.pop_back();
  }

  // Closing standard input is the request to stop; a child still running after a further 200 ms is
  // killed, and it is reaped either way.
  ~ServerProcess() {
    close(stdin_);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      usleep(200000);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    fclose(output_);
  }

  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  FILE* output_ = nullptr;
  std::string first_line_;
};

inline std::string servers_dir() { return BCC_TEST_SERVERS_DIR; }
inline std::string python() { return BCC_PYTHON_EXECUTABLE; }

inline std::string temp_path(const std::string& stem) {
  // Yields a pattern such as /tmp/bcc-records-XXXXXX; mkstemp replaces the Xs and creates the
  // file, so the name is reserved, and only the path is returned.
  std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/bcc-") + stem + "-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return pattern;
}

// Decodes a record field: "=" followed by hex digits.
inline std::string hex_decode(const std::string& hex) {
  std::string out;
  // Starts at index 1 to skip the "=", so "=6869" gives "hi"; "=" alone gives an empty string, and
  // a final lone digit is ignored.
  for (std::size_t i = 1; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// A throw-away certificate authority and a certificate for 127.0.0.1 signed by it: ca.pem,
// server.pem and server.key in a temporary directory.
class TestCertificates {
 public:
  TestCertificates() : dir_(temp_path("certs")) {
    // temp_path left a plain file under the reserved name; it is replaced by a directory of that
    // name.
    std::filesystem::remove(dir_);
    std::filesystem::create_directory(dir_);
    // Puts the parent of the servers directory on Python's sys.path so that servers.tls can be
    // imported.
    const std::string command = python() + " -c 'import sys, pathlib; sys.path.insert(0, \"" + servers_dir() +
                                "/..\"); from servers.tls import make_tls_files; " +
                                "make_tls_files(pathlib.Path(\"" + dir_ + "\"))'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("could not make test certificates");
  }
  ~TestCertificates() { std::filesystem::remove_all(dir_); }
  std::string file(const char* name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

struct RecordedRequest {
  int connection = 0;
  std::chrono::microseconds received_at{};  // on the server's monotonic clock
  std::string method;
  std::string target;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of `name` (case-insensitive), or "<absent>".
  std::string header(const std::string& name) const {
    for (const auto& [key, value] : headers)
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return "<absent>";
  }
};

// The scripted HTTP/1.1 server (see tests/servers/scripted_http_server.py for the script).
class ScriptedServer {
 public:
  explicit ScriptedServer(const std::string& script_json = R"([{"status":200}])")
      : record_file_(temp_path("records")),
        process_({python(), servers_dir() + "/scripted_http_server.py", script_json, record_file_}) {
    // Skips the first five characters of the server's first line and parses the port after them;
    // std::stoi throws if no number follows.
    port_ = std::stoi(process_.first_line().substr(5));
  }
  ~ScriptedServer() { std::remove(record_file_.c_str()); }

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Rereads the whole record file on each call, one request per line: connection, microseconds,
  // then hex-coded method, target and body, then any number of key:value header tokens with each
  // half hex-coded.
  std::vector<RecordedRequest> requests() const {
    std::vector<RecordedRequest> requests;
    std::ifstream file(record_file_);
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      RecordedRequest request;
      std::string method, target, body, header;
      std::int64_t microseconds = 0;
      fields >> request.connection >> microseconds >> method >> target >> body;
      request.received_at = std::chrono::microseconds(microseconds);
      request.method = hex_decode(method);
      request.target = hex_decode(target);
      request.body = hex_decode(body);
      while (fields >> header) {
        const auto colon = header.find(':');
        request.headers.emplace_back(hex_decode(header.substr(0, colon)), hex_decode(header.substr(colon + 1)));
      }
      requests.push_back(std::move(request));
    }
    return requests;
  }

 private:
  // Declared before process_ so the path already exists when it is passed to the server's command
  // line.
  std::string record_file_;
  ServerProcess process_;
  int port_ = 0;
};

}  // namespace bcc::test
