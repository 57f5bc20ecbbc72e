// Reads a large list-tables reply (thousands of tables with their columns) into records and
// prints the throughput beside Python's json.loads on the very same bytes.
//
//   uc_record_reader_bench [ITERATIONS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fields.h"
#include "core/schema/json_reader.h"
#include "core/json/writer.h"
#include "uc/proto/records.gen.h"

#ifndef BCC_SOURCE_DIR
#error "BCC_SOURCE_DIR must name the source tree"
#endif

namespace {

// These two counts set the body size: 2000 tables, each with 20 columns plus storage, owner,
// properties and timestamp members.
constexpr int kTables = 2000;
constexpr int kColumnsPerTable = 20;

// Writes a JSON object holding a "tables" array and a "next_page_token" string. Each writer is
// closed innermost first (column, columns, properties, table, tables, reply), and each is closed
// before its parent writes its next key.
std::string list_tables_body() {
  std::string body;
  bcc::json::ObjectWriter reply(body);
  bcc::json::ArrayWriter tables(reply.key("tables"));
  for (int t = 0; t < kTables; ++t) {
    const std::string name = "table_" + std::to_string(t);
    bcc::json::ObjectWriter table(tables.element());
    bcc::json::append_string(table.key("name"), name);
    bcc::json::append_string(table.key("catalog_name"), "main");
    bcc::json::append_string(table.key("schema_name"), "analytics");
    bcc::json::append_string(table.key("table_type"), "MANAGED");
    bcc::json::append_string(table.key("data_source_format"), "DELTA");
    bcc::json::ArrayWriter columns(table.key("columns"));
    for (int c = 0; c < kColumnsPerTable; ++c) {
      bcc::json::ObjectWriter column(columns.element());
      bcc::json::append_string(column.key("name"), "column_" + std::to_string(c));
      bcc::json::append_string(column.key("type_text"), "bigint");
      // `type_json` is itself a JSON document stored as a string value, so quoting and escaping
      // are exercised on both the write and the read side.
      bcc::json::append_string(column.key("type_json"),
                               R"({"name":"column","type":"long","nullable":true,"metadata":{}})");
      bcc::json::append_string(column.key("type_name"), "LONG");
      bcc::json::append_integer(column.key("position"), c);
      bcc::json::append_bool(column.key("nullable"), true);
      // Every column comment carries a non-ASCII character, so the reader also handles text
      // outside ASCII.
      bcc::json::append_string(column.key("comment"), "a column with a comment \u00e9");
      column.close();
    }
    columns.close();
    bcc::json::append_string(table.key("storage_location"), "s3://bucket/warehouse/main/analytics/" + name);
    bcc::json::append_string(table.key("owner"), "someone@example.com");
    bcc::json::ObjectWriter properties(table.key("properties"));
    bcc::json::append_string(properties.key("delta.minReaderVersion"), "3");
    bcc::json::append_string(properties.key("delta.minWriterVersion"), "7");
    properties.close();
    bcc::json::append_string(table.key("full_name"), "main.analytics." + name);
    // `created_at` and `updated_at` hold the same number but go through different writer
    // functions, so the reader meets both forms.
    bcc::json::append_int64_string(table.key("created_at"), 1765700000000 + t);
    bcc::json::append_string(table.key("created_by"), "someone@example.com");
    bcc::json::append_integer(table.key("updated_at"), 1765700000000 + t);
    bcc::json::append_string(table.key("table_id"), "0f5c6a1e-5d0b-4c1e-9b1a-" + std::to_string(100000000000 + t));
    table.close();
  }
  tables.close();
  bcc::json::append_string(reply.key("next_page_token"), "token");
  reply.close();
  return body;
}

// Holds only the two members the benchmark reads; `read_reply` skips any other top-level key.
struct ListTablesReply {
  std::vector<bcc::uc::Table> tables;
  std::optional<std::string> next_page_token;
};

// Succeeds only for a JSON object whose members all read. "tables" fills `reply.tables` record by
// record through the schema list reader, "next_page_token" fills the optional text, and any other
// key has its value skipped. `finish_body` must also succeed after the members.
bool read_reply(std::string_view body, ListTablesReply& reply) {
  bcc::json::Reader reader(body);
  // The opening brace is checked with `peek` before `enter`, so a body that is not an object fails
  // at once.
  if (reader.peek() != '{' || !reader.enter()) return false;
  reader.advance();
  const bool ok = bcc::json::read_members(reader, [&](std::string_view key) {
    if (key == "tables") return reader.read_colon() && bcc::schema::read_json_list(reader, reply.tables);
    if (key == "next_page_token") return reader.read_colon() && bcc::json::read_optional_text(reader, reply.next_page_token);
    return reader.read_colon() && reader.skip_value();
  });
  return ok && reader.finish_body();
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults to 20 iterations when no argument is given.
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::string body = list_tables_body();

  std::size_t checksum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) {
    // A fresh reply is made on each iteration, so every run reads all 2000 tables into empty
    // vectors instead of appending to the previous run's.
    ListTablesReply reply;
    if (!read_reply(body, reply)) {
      std::fprintf(stderr, "reading the reply failed\n");
      return 1;
    }
    // Adds the table count and the last table's column count to the checksum: 2000 + 20 = 2020 per
    // run, or 40 400 over 20 runs. `back()` relies on the body always holding kTables tables.
    checksum += reply.tables.size() + reply.tables.back().columns.size();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // Counts megabytes as 10^6 bytes; for example, a 20 MB body read 20 times in 2 s gives 200 MB/s.
  const double megabytes = static_cast<double>(body.size()) * iterations / 1e6;

  // The same body is written for json_loads_timing.py, which is run with this path and the
  // iteration count, so both rates come from identical bytes.
  const std::string path = "/tmp/uc_record_reader_bench.json";
  std::ofstream(path, std::ios::binary) << body;
  std::printf("body: %zu bytes, %d tables of %d columns, %d iterations (checksum %zu)\n", body.size(), kTables,
              kColumnsPerTable, iterations, checksum);
  std::printf("%-36s %10s\n", "", "MB/s");
  std::printf("%-36s %10.1f\n", "records from JSON (C++)", megabytes / elapsed.count());
  // Flushing here keeps the C++ line ahead of the child process's output.
  std::fflush(stdout);
  const std::string command = std::string(BCC_PYTHON_EXECUTABLE) + " " BCC_SOURCE_DIR "/bench/json_loads_timing.py " +
                              path + " " + std::to_string(iterations);
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
