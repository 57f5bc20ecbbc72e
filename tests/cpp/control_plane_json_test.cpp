// Control-plane JSON: reply records read by the control plane's rules, and records written
// as request bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "control_plane/proto/json.h"
#include "control_plane/proto/records.gen.h"

namespace bcc::control_plane {
namespace {

// Tests whether prefix occurs at position 0. An rfind that starts at 0 can only match there, so it
// never searches the rest of the text. The tests match error messages by their start, so extra
// detail after the expected text still passes.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Reads a reply body using the reply key set. On failure it records a non-fatal gtest failure with
// the body and the message, then returns a default record. The test keeps running and compares
// against that empty record.
template <class R>
R read_ok(std::string_view body) {
  auto result = schema::read_json_body<R>(body, kReplyKeys);
  if (!result) {
    ADD_FAILURE() << body << ": " << result.error().message;
    return R{};
  }
  return std::move(*result);
}

// Returns the reader's error message, or the marker "(read)" when the body was accepted. A test
// that expects an error then sees a mismatched message instead of stopping.
template <class R>
std::string read_error(std::string_view body) {
  auto result = schema::read_json_body<R>(body, kReplyKeys);
  if (result) return "(read)";
  return result.error().message;
}

// Pairs an accepted body with a function that fills a default Call with the fields the reader
// should produce. Any field the function leaves alone must also stay unset after reading.
struct CallCase {
  const char* body;
  std::function<void(Call&)> expected;
};

TEST(ControlPlaneJson, ReadsCalls) {
  // These cases cover the reader's rules. A null value reads as absent, and both camelCase and
  // snake_case keys are accepted. A u32 field also takes a numeric string, and an enum takes a
  // name or any integer. A JSON array fills fields by position, and unknown keys such as "Name" or
  // "root-call" are ignored. A null literal becomes a null_value, whereas a null serialized leaves
  // output set but empty.
  const CallCase cases[] = {
      {"{}", [](Call&) {}},
      {"[]", [](Call&) {}},
      {R"({"caller": null, "name": null})", [](Call&) {}},
      {R"({"caller": ""})", [](Call& c) { c.caller = ""; }},
      {R"({"positionInCaller": 4294967295, "attempt_count": "7"})",
       [](Call& c) {
         // 4294967295 is the largest u32; the next integer is refused in the error cases.
         c.position_in_caller = 4294967295u;
         c.attempt_count = 7;
       }},
      {R"({"state": null})", [](Call&) {}},
      {R"({"state": 0})", [](Call& c) { c.state = CallState::kStateSnapshotted; }},
      {R"({"state": "STATE_FAILED"})", [](Call& c) { c.state = CallState::kStateFailed; }},
      {R"({"state": 7})", [](Call& c) { c.state = static_cast<CallState>(7); }},
      {R"({"retryStrategy": {}})", [](Call& c) { c.retry_strategy = RetryStrategy{}; }},
      {R"({"retryStrategy": null})", [](Call&) {}},
      {R"({"retry_strategy": [7]})", [](Call& c) { c.retry_strategy = RetryStrategy{.max_attempts = 7}; }},
      {R"({"principal": {"userId": null}})", [](Call& c) { c.principal = Principal{}; }},
      {R"({"volumes": null, "sources": {"paths": null}})", [](Call& c) { c.sources = WorkspaceSources{}; }},
      {R"({"volumes": {"a": "1", "a": "2"}})", [](Call& c) { c.volumes["a"] = "2"; }},
      {R"({"Name": "x", "root-call": 1})", [](Call&) {}},
      {R"(["n", null, "r"])",
       [](Call& c) {
         // In the positional form, the first element is name and the third is run; the null in
         // between leaves its field unset.
         c.name = "n";
         c.run = "r";
       }},
      {R"({"createTime": "1970-01-01T01:00:01.5+01:00", "start_time": "0001-01-01T00:00:00Z"})",
       [](Call& c) {
         // The +01:00 offset is subtracted: 01:00:01.5 local time is 00:00:01.5 UTC, giving
         // seconds 1 and nanos 500000000. Year 1 maps to -62135596800, the same lower bound the
         // writer checks.
         c.create_time = Timestamp{.seconds = 1, .nanos = 500000000};
         c.start_time = Timestamp{.seconds = -62135596800, .nanos = 0};
       }},
      {R"({"output": {"literal": null}})",
       [](Call& c) { c.output.emplace_if_unset().mutable_literal().set_null_value(NullValue::kNullValue); }},
      {R"({"output": {"serialized": null}})", [](Call& c) { c.output = ExecutionValue{}; }},
      {R"({"output": {"serialized": ["m", "f", null]}})",
       [](Call& c) {
         // Inside serialized, a positional array fills module and then qualname, and its trailing
         // null sets nothing.
         SerializedExecutionValue& s = c.output.emplace_if_unset().mutable_serialized();
         s.module = "m";
         s.qualname = "f";
       }},
      {R"({"functionCall": {"function": {"payload": "+/8="}, "arguments": {"positional": [{}], "keyword": {"k": {"literal": 1}}}}})",
       [](Call& c) {
         // "+/8=" is standard base64 for the bytes FB FF. The next case reads the same bytes from
         // URL-safe "-_8" without padding, so both alphabets are accepted and padding is optional.
         FunctionCall& f = c.function_call.emplace_if_unset();
         f.function.emplace_if_unset().payload = "\xFB\xFF";
         ExecutionArguments& a = f.arguments.emplace_if_unset();
         // An empty object in positional reads as a default ExecutionValue.
         a.positional.emplace_back();
         a.keyword["k"].mutable_literal().set_number_value(1);
       }},
      {R"({"functionCall": {"function": {"payload": "-_8"}}})",
       [](Call& c) { c.function_call.emplace_if_unset().function.emplace_if_unset().payload = "\xFB\xFF"; }},
  };
  // Each expected Call starts from a default, so a case only names the fields it sets.
  for (const CallCase& c : cases) {
    Call expected;
    c.expected(expected);
    EXPECT_EQ(read_ok<Call>(c.body), expected) << c.body;
  }
}

// A body the reader must refuse, with the text its error message must start with.
struct ErrorCase {
  const char* body;
  const char* error;
};

TEST(ControlPlaneJson, RefusesMalformedCalls) {
  // Duplicates are detected after key spellings are merged, so function_call and functionCall
  // collide and the camelCase name is reported, even when both are null. Inside output, a repeated
  // literal is a oneof conflict, while a repeated output key is a duplicate field. The 20-element
  // positional array is refused as trailing characters.
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value"},
      {"null", "invalid type: null, expected struct Call"},
      {"{} x", "trailing characters"},
      {R"({"function_call": null, "functionCall": null})", "duplicate field `functionCall`"},
      {R"({"caller": null, "caller": "x"})", "duplicate field `caller`"},
      {R"({"positionInCaller": -1})", "invalid value: integer `-1`, expected a u32 as integer, string, float, or null"},
      {R"({"attemptCount": 4294967296})", "invalid value: integer `4294967296`, expected a u32 as integer, string, float, or null"},
      {R"({"name": 5})", "invalid type: integer `5`, expected a string or null"},
      {R"({"state": "STATE_UNSPECIFIED"})", "unknown variant `STATE_UNSPECIFIED`, there are no variants"},
      {R"({"createTime": "yesterday"})", "invalid RFC 3339 timestamp: yesterday"},
      {R"({"createTime": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"output": null, "output": {"literal": 1, "literal": 2}})", "duplicate field `output`"},
      {R"({"output": {"literal": 1, "literal": 2}})", "multiple oneof fields set for 'kind'"},
      {R"({"output": {"literal": 1, "serialized": {}}})", "multiple oneof fields set for 'kind'"},
      {R"({"output": []})", "invalid type: sequence, expected struct ExecutionValue"},
      {R"({"output": {"serialized": 5}})", "invalid type: integer `5`, expected struct SerializedExecutionValue"},
      {R"({"functionCall": {"arguments": {"positional": [null]}}})", "invalid type: null, expected struct ExecutionValue"},
      {R"({"functionCall": {"arguments": {"keyword": {"k": null}}}})", "invalid type: null, expected struct ExecutionValue"},
      {R"({"functionCall": {"function": {"payload": "a$=="}}})", "Invalid symbol 36, offset 1."},
      {R"({"functionCall": {"function": {"payload": "QUJDR"}}})", "Invalid input length: 5"},
      {R"({"functionCall": {"function": {"payload": 1}}})", "invalid type: integer `1`, expected a base64-encoded string, or null"},
      {R"(["n", null, "r", 0, null, null, 0, null, null, null, null, null, null, null, null, "", null, null, null, 1])",
       "trailing characters"},
  };
  // Only the start of each message is checked.
  for (const ErrorCase& c : cases) {
    EXPECT_PRED2(starts_with, read_error<Call>(c.body), c.error) << c.body;
  }
}

TEST(ControlPlaneJson, ReadsRunsWithTheirOutput) {
  // For Run, output is a free-form Value. An absent key leaves it unset, while null stores a
  // null_value, so the two records compare unequal.
  control_plane::Run absent = read_ok<control_plane::Run>("{}");
  control_plane::Run null_output = read_ok<control_plane::Run>(R"({"output": null})");
  EXPECT_FALSE(absent.output);
  ASSERT_TRUE(null_output.output);
  EXPECT_NE(null_output.output->null_value(), nullptr);
  EXPECT_NE(absent, null_output);

  // Inside a Value, -0.5e1 reads as the number -5. Run's state rejects STATE_SNAPSHOTTED, a name
  // that Call's state accepts.
  control_plane::Run run = read_ok<control_plane::Run>(R"({"output": {"a": [1, "x", true, {}, [], -0.5e1]}, "state": "STATE_FAILED"})");
  EXPECT_EQ(run.state, RunState::kStateFailed);
  const ListValue& list = *run.output->struct_value()->fields.at("a").list_value();
  ASSERT_EQ(list.values.size(), 6u);
  EXPECT_EQ(*list.values[0].number_value(), 1.0);
  EXPECT_EQ(*list.values[1].string_value(), "x");
  EXPECT_EQ(*list.values[5].number_value(), -5.0);
  EXPECT_PRED2(starts_with, read_error<control_plane::Run>(R"({"state": "STATE_SNAPSHOTTED"})"),
            "invalid value: string \"STATE_SNAPSHOTTED\", expected a known enum variant name");
}

TEST(ControlPlaneJson, ValuesShareTheNestingBudget) {
  // Builds {"output": ...} holding depth nested empty arrays.
  auto run_with_arrays = [](int depth) {
    return "{\"output\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  read_ok<control_plane::Run>(run_with_arrays(126));  // with the Run's object: 127 open
  // One more array means 128 opens in all, which exceeds the shared limit.
  EXPECT_PRED2(starts_with, read_error<control_plane::Run>(run_with_arrays(127)), "recursion limit exceeded");
  // 1e400 overflows a double and is refused rather than read as infinity.
  EXPECT_PRED2(starts_with, read_error<control_plane::Run>(R"({"output": 1e400})"), "number out of range");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it rounds to 9007199254740992.
  Value big = read_ok<Value>("9007199254740993");
  EXPECT_EQ(*big.number_value(), 9007199254740992.0);
}

TEST(ControlPlaneJson, WorkspaceRules) {
  // Unlike Call, Workspace lets a repeated key override an earlier one across both spellings. The
  // last value wins, and a trailing null clears id.
  Workspace repeated = read_ok<Workspace>(
      R"({"name": "a", "name": "b", "organizationId": "o1", "organization_id": "o2", "id": "x", "id": null,
          "createdBy": "camel", "created_by": "snake", "createdAt": "2020-01-01T00:00:00Z"})");
  EXPECT_EQ(repeated.name, "b");
  EXPECT_EQ(repeated.organization_id, "o2");
  EXPECT_FALSE(repeated.id);
  EXPECT_EQ(repeated.created_by, "snake");
  EXPECT_FALSE(repeated.created_at);

  // The provider entries form a oneof, and a null s3 does not count, so only gcs is set. A
  // provider also reads from an array, and in_memory accepts repeated keys. An array with an
  // element in_memory doesn't take is refused as trailing characters. Two s3 keys are a oneof
  // conflict, while two spellings of one key inside s3 are a duplicate field.
  Workspace gcs = read_ok<Workspace>(R"({"s3": null, "gcs": {}})");
  ASSERT_NE(gcs.gcs(), nullptr);
  EXPECT_NE(read_ok<Workspace>(R"({"local_filepath": ["/data"]})").local_filepath(), nullptr);
  EXPECT_NE(read_ok<Workspace>(R"({"inMemory": {"x": 1, "x": 2}})").in_memory(), nullptr);
  EXPECT_NE(read_ok<Workspace>(R"({"in_memory": []})").in_memory(), nullptr);
  EXPECT_EQ(read_error<Workspace>(R"({"inMemory": [1]})"), "trailing characters");
  EXPECT_PRED2(starts_with, read_error<Workspace>(R"({"s3": {}, "s3": {}})"), "multiple oneof fields set for 'managed_root_provider'");
  EXPECT_PRED2(starts_with, read_error<Workspace>(R"({"s3": {"access_key_id": "a", "accessKeyId": "b"}})"), "duplicate field `accessKeyId`");
  EXPECT_PRED2(starts_with, read_error<Workspace>("[]"), "invalid type: sequence, expected struct Workspace");
}

TEST(ControlPlaneJson, ReadsListItems) {
  // read_json_list reads the elements of the array at the reader's position; each element may be
  // an object or a positional array.
  json::Reader reader(R"([{"name": "a"}, ["b"]])");
  std::vector<Attempt> attempts;
  ASSERT_TRUE(schema::read_json_list(reader, attempts, kReplyKeys));
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[1].name, "b");
  // A null element fails the whole list, and the reader keeps the message for inspection.
  json::Reader null_element("[null]");
  std::vector<control_plane::Run> runs;
  EXPECT_FALSE(schema::read_json_list(null_element, runs, kReplyKeys));
  EXPECT_PRED2(starts_with, null_element.error().message, "invalid type: null, expected struct Run");
}

// Writes a record through its descriptor using the request key set. A failure returns its message
// prefixed with "error: " instead of JSON, so tests compare both outcomes as text.
template <class R>
std::string write(const R& record) {
  std::string out;
  auto failure = schema::write_json_object(out, R::descriptor(), &record, kRequestKeys);
  return failure ? "error: " + *failure : out;
}

TEST(ControlPlaneJson, WritesRequestBodies) {
  // Unset fields are omitted, and keys are written in camelCase.
  EXPECT_EQ(write(MarkAttemptClaimedRequest{}), "{}");
  EXPECT_EQ(write(MarkAttemptClaimedRequest{.name = "attempts/a", .invocation_id = "i-1"}),
            R"({"name":"attempts/a","invocationId":"i-1"})");
  CompleteAttemptRequest complete{.name = "attempts/a", .invocation_id = "i-1"};
  // An empty error string is still written. mutable_output then switches the oneof, so error
  // disappears and an empty output object is written.
  complete.set_error("");
  EXPECT_EQ(write(complete), R"({"name":"attempts/a","invocationId":"i-1","error":""})");
  complete.mutable_output();
  EXPECT_EQ(write(complete), R"({"name":"attempts/a","invocationId":"i-1","output":{}})");

  // Keys come out in a fixed order, not the order of assignment. The zero enum still writes its
  // name, and an empty retry strategy writes {}. "h" encodes with padding as "aA==", and 500 ms
  // becomes three fraction digits.
  Call call;
  call.state = CallState::kStateSnapshotted;
  call.retry_strategy = RetryStrategy{};
  call.create_time = Timestamp{.seconds = 1, .nanos = 500000000};
  call.function_call.emplace_if_unset().function.emplace_if_unset().payload = "h";
  EXPECT_EQ(write(call),
            R"({"functionCall":{"function":{"payload":"aA=="}},"state":"STATE_SNAPSHOTTED",)"
            R"("createTime":"1970-01-01T00:00:01.500Z","retryStrategy":{}})");

  Attempt attempt;
  // An enum value without a name is written as the integer 42, and version 7 is written as the
  // string "7".
  attempt.execution.emplace_if_unset().environment_secrets["s"] = SecretKeyRef{.secret = "x", .version = 7};
  attempt.execution->provider = static_cast<ExecutionProvider>(42);
  EXPECT_EQ(write(attempt), R"({"execution":{"provider":42,"environmentSecrets":{"s":{"secret":"x","version":"7"}}}})");
}

TEST(ControlPlaneJson, WritesTimesAndValues) {
  // Fraction digits come in groups of three: 1000 ns gives six digits and 1 ns gives nine.
  // 253402300799 is the last second of year 9999. Nanos or seconds outside their bounds fail the
  // write, and the message states the bounds.
  const std::pair<Timestamp, const char*> times[] = {
      {{.seconds = 0, .nanos = 1000}, R"("1970-01-01T00:00:00.000001Z")"},
      {{.seconds = 0, .nanos = 1}, R"("1970-01-01T00:00:00.000000001Z")"},
      {{.seconds = 253402300799, .nanos = 0}, R"("9999-12-31T23:59:59Z")"},
      {{.seconds = 0, .nanos = -1}, "error: invalid Timestamp: nanos -1 is outside [0, 999999999]"},
      {{.seconds = 0, .nanos = 1000000000}, "error: invalid Timestamp: nanos 1000000000 is outside [0, 999999999]"},
      {{.seconds = 253402300800, .nanos = 0},
       "error: invalid Timestamp: seconds 253402300800 is outside [-62135596800, 253402300799]"},
  };
  // The time sits inside a Call's update_time, so the test searches the output for the text rather
  // than matching the whole output.
  for (const auto& [time, text] : times) {
    Call call;
    call.update_time = time;
    std::string written = write(call);
    EXPECT_NE(written.find(text), std::string::npos) << written;
  }
  // Whole numbers keep a ".0". Exponent form is used from 1e16 up and below 1e-5, and -0.0 keeps
  // its sign. For example, 1e15 is written in full, 1e16 as 1e+16, 1e-5 as 0.00001 and 1e-6 as
  // 1e-6.
  const std::pair<double, const char*> numbers[] = {
      {3, "3.0"}, {1e16, "1e+16"}, {1e-6, "1e-6"}, {1e-5, "0.00001"}, {-0.0, "-0.0"}, {0.0, "0.0"},
      {12.5, "12.5"}, {1e15, "1000000000000000.0"}, {1.5e-7, "1.5e-7"}, {2.5e20, "2.5e+20"},
  };
  for (auto [number, text] : numbers) {
    ExecutionValue value;
    value.mutable_literal().set_number_value(number);
    EXPECT_EQ(write(value), std::string(R"({"literal":)") + text + "}");
  }
  ExecutionValue nested;
  ListValue& list = nested.mutable_literal().mutable_struct_value().fields["a"].mutable_list_value();
  // A NaN nested anywhere inside the value fails the whole write.
  list.values.emplace_back().set_number_value(std::nan(""));
  EXPECT_EQ(write(nested), "error: Value.number_value must be finite; NaN and Infinity are not valid JSON numbers");
  ExecutionValue empty_literal;
  // A literal with no kind set is written as null.
  empty_literal.mutable_literal();
  EXPECT_EQ(write(empty_literal), R"({"literal":null})");
  ExecutionValue structure;
  structure.mutable_literal().mutable_struct_value().fields["k"].mutable_list_value();
  EXPECT_EQ(write(structure), R"({"literal":{"k":[]}})");

  // What is read is written back the same.
  Call read = read_ok<Call>(R"({"output":{"literal":{"a":[1.5,"x",null,false]}}})");
  EXPECT_EQ(write(read), R"({"output":{"literal":{"a":[1.5,"x",null,false]}}})");
}

}  // namespace
}  // namespace bcc::control_plane
