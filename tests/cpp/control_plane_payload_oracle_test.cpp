// Our protocol-buffer codec against the protocol-buffer runtime from the package index:
// the runtime writes varied payloads (unknown fields, maps, groups), we read and write
// them back, and the runtime reads our bytes as it read its own; then the runtime's
// writing of our bytes reads back into the same records.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "control_plane/proto/records.gen.h"
#include "core/schema/proto_codec.h"
#include "../proto/payload_hex.h"

namespace bcc::control_plane {
namespace {

// Checks our codec against a Python oracle script found relative to BCC_TEST_SERVERS_DIR. The
// script generates 600 typed hex payloads. Each payload is decoded into the matching record and
// re-encoded, and those flagged exact must come back byte for byte. Every original and re-encoded
// pair is then written to a temporary file and the script reserializes them. Each result must
// decode back to the record first decoded.
const std::string kOracle = std::string(BCC_TEST_SERVERS_DIR) + "/../proto/payload_oracle.py";

// Returns everything the oracle writes to standard output, read in 64 KiB chunks until the stream
// ends. A nonzero exit status fails the test and prints the command with the first 2000 bytes of
// output, but the output is still returned to the caller.
std::string run(const std::string& arguments) {
  std::string command = std::string(BCC_PYTHON_EXECUTABLE) + " " + kOracle + " " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string output;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  EXPECT_EQ(pclose(pipe), 0) << command << "\n" << output.substr(0, 2000);
  return output;
}

using proto_oracle::from_hex;
using proto_oracle::to_hex;

using AnyRecord = std::variant<Call, ExecutionValue, Execution>;

template <class T>
AnyRecord decode_as(const std::string& payload) {
  // A decode error becomes a test failure plus a default T, so the sample loop continues instead
  // of aborting.
  auto result = schema::decode_protobuf<T>(payload);
  if (auto* error = std::get_if<proto::DecodeError>(&result)) {
    ADD_FAILURE() << "decode failed: " << error->message();
    return T{};
  }
  return std::get<T>(std::move(result));
}

// Any type name other than Call or ExecutionValue is decoded as Execution.
AnyRecord decode_any(const std::string& type, const std::string& payload) {
  if (type == "Call") return decode_as<Call>(payload);
  if (type == "ExecutionValue") return decode_as<ExecutionValue>(payload);
  return decode_as<Execution>(payload);
}

std::string encode_any(const AnyRecord& record) {
  // std::get takes the string alternative directly, so an encode error surfaces as
  // std::bad_variant_access instead of a message.
  return std::visit([](const auto& r) { return std::get<std::string>(schema::to_protobuf_bytes(r)); }, record);
}

TEST(ControlPlanePayloadOracle, AgreesWithTheProtobufRuntimeBothWays) {
  struct Sample {
    std::string type;
    std::string original;
    AnyRecord record;
    std::string ours;
  };
  std::vector<Sample> samples;
  // Each line holds a type, a hex payload and a 0 or 1 flag; a flag of 0 skips the byte
  // comparison. The loop stops at the first line that does not parse.
  std::istringstream lines(run("generate 600 20261214"));
  std::string type, hex;
  int exact;
  while (lines >> type >> hex >> exact) {
    std::string original = from_hex(hex);
    AnyRecord record = decode_any(type, original);
    std::string ours = encode_any(record);
    if (exact) {
      EXPECT_EQ(to_hex(ours), hex) << type;
    }
    samples.push_back({type, original, std::move(record), std::move(ours)});
  }
  // A short or malformed oracle output ends the read loop early, and this count catches it.
  ASSERT_EQ(samples.size(), 600u);

  std::string path = testing::TempDir() + "/payload_oracle_input.txt";
  {
    // The inner scope closes and flushes the file before the script reads it.
    std::ofstream input(path);
    for (const Sample& s : samples) input << s.type << ' ' << to_hex(s.original) << ' ' << to_hex(s.ours) << '\n';
  }
  // The script prints one hex payload per input line, in the same order, so it lines up with
  // samples.
  std::istringstream rewritten(run("reserialize " + path));
  for (const Sample& s : samples) {
    ASSERT_TRUE(rewritten >> hex);
    // Records are compared, not bytes, because the runtime may lay out fields differently from our
    // writer.
    EXPECT_TRUE(decode_any(s.type, from_hex(hex)) == s.record) << s.type << " " << hex;
  }
}

}  // namespace
}  // namespace bcc::control_plane
