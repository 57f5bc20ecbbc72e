// The protocol-buffer decoder against the protocol-buffer runtime from the package index on
// accept or reject, over the inputs of the protocol-buffer harness (its seeds and what
// libFuzzer found):
//
//   proto_differential PYTHON ORACLE DIRECTORY...
//
// Each input decodes as the harness decodes it, under the default limits; ORACLE
// (tests/proto/payload_oracle.py) gives the runtime's verdict on the same bytes. Inputs our
// decoder refuses for a field of a known number sent with another wire type, which the
// runtime keeps as an unknown field, inputs with a varint too long (a tenth byte above 1,
// whose bits past 64 the runtime drops) and inputs past a limit are not compared. Prints each
// disagreement and exits 1 when there is one.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../proto/payload_hex.h"
#include "core/schema/proto_codec.h"
#include "proto_records.h"

namespace {

using namespace bcc;

struct Input {
  std::string path;
  std::string type;
  std::string payload;
  std::optional<proto::DecodeError> error;  // ours
};

using proto_oracle::to_hex;

bool compared(const std::optional<proto::DecodeError>& error) {
  if (!error) return true;
  switch (error->kind) {
    case proto::DecodeErrorKind::WireTypeMismatch:
    case proto::DecodeErrorKind::VarintTooLong:
    case proto::DecodeErrorKind::RecursionLimitExceeded:
    case proto::DecodeErrorKind::UnknownFieldLimitExceeded:
    case proto::DecodeErrorKind::ElementMemoryLimitExceeded:
      return false;
    default:
      return true;
  }
}

// The inputs to compare; `passed_over` counts the others.
std::vector<Input> read_inputs(char** directories, int count, size_t& passed_over) {
  std::vector<Input> inputs;
  for (int i = 0; i < count; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(directories[i])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      if (bytes.empty()) continue;
      std::string_view payload = bytes;
      const fuzz::RecordType& type = fuzz::select(fuzz::proto_records(), payload);
      fuzz::RecordPtr record = fuzz::new_record(*type.desc);
      auto error = schema::merge_payload(*type.desc, record.get(), payload);
      if (compared(error)) {
        inputs.push_back({entry.path().string(), fuzz::proto_full_name(type), std::string(payload), error});
      } else {
        ++passed_over;
      }
    }
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: proto_differential PYTHON ORACLE DIRECTORY...\n";
    return 2;
  }
  size_t passed_over = 0;
  const std::vector<Input> inputs = read_inputs(argv + 3, argc - 3, passed_over);
  const std::string list = (std::filesystem::temp_directory_path() / "proto_differential_inputs.txt").string();
  {
    std::ofstream out(list);
    for (const Input& input : inputs) out << input.type << ' ' << to_hex(input.payload) << '\n';
  }
  const std::string command = std::string(argv[1]) + " " + argv[2] + " verdicts " + list;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 2;
  std::string verdicts;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) verdicts.append(chunk, n);
  if (pclose(pipe) != 0) {
    std::cerr << "the oracle failed: " << command << "\n";
    return 2;
  }

  std::istringstream lines(verdicts);
  size_t disagreements = 0, accepted = 0;
  for (const Input& input : inputs) {
    std::string verdict;
    if (!(lines >> verdict)) {
      std::cerr << "the oracle gave fewer verdicts than inputs\n";
      return 2;
    }
    const bool ours = !input.error;
    accepted += ours;
    if (ours != (verdict == "accept")) {
      ++disagreements;
      std::cout << "DISAGREE " << input.path << " " << input.type << " ours: "
                << (ours ? "accept" : "reject (" + input.error->message() + ")") << ", runtime: " << verdict
                << "\n  " << to_hex(input.payload) << "\n";
    }
  }
  std::cout << inputs.size() << " inputs compared (" << accepted << " accepted), " << disagreements
            << " disagreements; " << passed_over << " past a limit, with a wire-type mismatch or a varint too long not compared\n";
  return disagreements == 0 ? 0 : 1;
}
