// Encodes and decodes a large Call with our codec and prints the time per operation
// beside the same work done by the protobuf runtime from the package index (its Python
// API over its C core), which reads and writes the very same payload.
//
//   control_plane_payload_bench [ITERATIONS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>

#include "control_plane/proto/records.gen.h"
#include "core/schema/proto_codec.h"

#ifndef BCC_SOURCE_DIR
#error "BCC_SOURCE_DIR must name the source tree"
#endif

using namespace bcc::control_plane;

namespace {

// Builds one Call that exercises every shape the codec handles: 200 volume map entries, a 64 KiB
// byte payload, 16 KiB of source text, 2000 positional Struct arguments of four fields each
// (number, string, bool and a four-item list), and 200 keyword arguments of 256 serialized bytes
// each.
Call large_call() {
  Call call;
  call.name = "calls/0f5c6a1e-5d0b-4c1e-9b1a-2f4e6c8a0b1d";
  call.run = "runs/r";
  call.state = CallState::kStateAvailable;
  call.create_time = Timestamp{.seconds = 1765700000, .nanos = 123000000};
  for (int i = 0; i < 200; ++i) call.volumes["volume-" + std::to_string(i)] = "/mnt/data/" + std::to_string(i);
  // The nested messages are filled through the references returned here, so the tree lives inside
  // `call` when it is returned.
  FunctionCall& function_call = call.function_call.emplace_if_unset();
  FunctionSpec& spec = function_call.function.emplace_if_unset();
  spec.payload.assign(64 * 1024, '\x5A');
  spec.source.emplace_if_unset().text = std::string(16 * 1024, 'p');
  ExecutionArguments& arguments = function_call.arguments.emplace_if_unset();
  for (int i = 0; i < 2000; ++i) {
    Struct& row = arguments.positional.emplace_back().mutable_literal().mutable_struct_value();
    row.fields["id"].set_number_value(i);
    row.fields["name"].set_string_value("row " + std::to_string(i));
    row.fields["ok"].set_bool_value(i % 2 == 0);
    ListValue& tags = row.fields["tags"].mutable_list_value();
    for (int t = 0; t < 4; ++t) tags.values.emplace_back().set_string_value("tag" + std::to_string(t));
  }
  for (int i = 0; i < 200; ++i) {
    arguments.keyword["kw" + std::to_string(i)].mutable_serialized().serialized_value.assign(256, '\x01');
  }
  return call;
}

// Runs `work` back to back under the steady clock and returns the mean in microseconds; for
// example, 50 runs taking 25 000 µs in all give 500 µs per run.
template <class F>
double microseconds_per_run(int iterations, F&& work) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) work();
  std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / iterations;
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = argc > 1 ? std::atoi(argv[1]) : 50;
  Call call = large_call();
  // The payload is encoded once up front: it is the input to every decode run and the file the
  // protobuf script later reads, so both sides decode identical bytes. `std::get` throws if the
  // result holds anything other than the string.
  std::string payload = std::get<std::string>(bcc::schema::to_protobuf_bytes(call));

  // `sink` sums the encoded sizes and the decoded volume counts and is printed as the checksum, so
  // every run's result is used.
  size_t sink = 0;
  double encode = microseconds_per_run(iterations, [&] {
    sink += std::get<std::string>(bcc::schema::to_protobuf_bytes(call)).size();
  });
  double decode = microseconds_per_run(iterations, [&] {
    sink += std::get<Call>(bcc::schema::decode_protobuf<Call>(payload)).volumes.size();
  });

  // The payload goes to a fixed temporary path, which the Python script receives together with the
  // iteration count.
  std::string path = "/tmp/control_plane_payload_bench.bin";
  std::ofstream(path, std::ios::binary) << payload;
  std::printf("payload: %zu bytes, %d iterations (checksum %zu)\n", payload.size(), iterations, sink);
  std::printf("%-28s %12s %12s\n", "", "encode (us)", "decode (us)");
  std::printf("%-28s %12.1f %12.1f\n", "bramblecrest codec (C++)", encode, decode);
  // Flushing before `std::system` keeps this table ahead of the child's output on the same stdout.
  std::fflush(stdout);
  std::string command = std::string(BCC_PYTHON_EXECUTABLE) + " " BCC_SOURCE_DIR "/bench/payload_runtime_timing.py " +
                        path + " " + std::to_string(iterations);
  // Returns 0 only when the Python timing command also exits with 0.
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
