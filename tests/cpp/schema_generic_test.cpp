// The generic record algorithms on the kinds that catalog records do not use: bytes,
// double, unsigned 64-bit, maps of records. The record and its table are written by hand
// here the way the generator writes them.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "core/schema/debug_text.h"
#include "core/schema/equality.h"
#include "core/schema/json_writer.h"
#include "core/schema/nested.h"
#include "core/schema/record_ops.h"
#include "core/schema/string_map.h"
#include "core/proto/unknown_fields.h"

// As in the generated tables: newer standard libraries make records that hold these members
// non-standard-layout, and GCC gives their member offsets all the same.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace bcc::schema {
namespace {

struct Sample {
  std::string data{};
  double ratio{};
  uint64_t big{};
  StringMap<Sample> children{};
  proto::UnknownFields unknown_fields{};

  static const RecordDesc& descriptor();
  static const Sample& default_instance() { return default_record<Sample>(); }
  friend bool operator==(const Sample& a, const Sample& b) { return equal(descriptor(), &a, &b); }
};

extern const RecordDesc kSampleRecord;
const FieldDesc kSampleFields[] = {
    {.name = "data", .json_name = "data", .number = 1, .offset = offsetof(Sample, data), .kind = FieldKind::kBytes},
    {.name = "ratio", .json_name = "ratio", .number = 2, .offset = offsetof(Sample, ratio), .kind = FieldKind::kDouble},
    {.name = "big", .json_name = "big", .number = 3, .offset = offsetof(Sample, big), .kind = FieldKind::kUint64},
    {.name = "children", .json_name = "children", .number = 4, .offset = offsetof(Sample, children),
     .kind = FieldKind::kRecord, .cardinality = Cardinality::kMap, .record = &kSampleRecord},
};
const uint16_t kSampleOrder[] = {0, 1, 2, 3};
const RecordDesc kSampleRecord{"Sample", "", "", kSampleFields, {}, kSampleOrder,
                               offsetof(Sample, unknown_fields), &record_ops<Sample>, WellKnown::kNone};
const RecordDesc& Sample::descriptor() { return kSampleRecord; }

TEST(SchemaGeneric, JsonOfBytesDoublesAndRecordMaps) {
  Sample sample{.data = std::string("\xfb\xff", 2), .ratio = 0.5, .big = 18446744073709551615u};
  sample.children["k"].data = "hi!";
  std::string out;
  write_json_object(out, Sample::descriptor(), &sample, JsonKeys::kJsonName);
  EXPECT_EQ(out, R"({"data":"+/8=","ratio":0.5,"big":"18446744073709551615","children":{"k":{"data":"aGkh"}}})");
}

TEST(SchemaGeneric, RecordMapsCompareByKey) {
  Sample a, b;
  a.children["x"].ratio = 1;
  a.children["y"];
  b.children["y"];
  b.children["x"].ratio = 1;
  EXPECT_EQ(a, b);
  b.children["x"].ratio = 2;
  EXPECT_NE(a, b);
  b.children.erase("x");
  b.children["z"].ratio = 1;
  EXPECT_NE(a, b);
}

TEST(SchemaGeneric, DebugTextOfBytesAndDoubles) {
  Sample sample{.data = "hi", .ratio = 1};
  EXPECT_EQ(debug_string(sample), "Sample { data: [104, 105], ratio: 1.0, big: 0, children: {} }");
}

}  // namespace
}  // namespace bcc::schema
