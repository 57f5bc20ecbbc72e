// Control-plane records as values: debug text, equality, copies and enumeration names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "control_plane/proto/records.gen.h"
#include "core/schema/debug_text.h"

namespace bcc::control_plane {
namespace {

using schema::debug_string;

// Tests the records as plain values. debug_string prints every declared field in order: strings
// quoted and escaped, unset optionals as None, unset message fields as MessageField::Unset,
// unnamed enum numbers as Unknown(n), bytes as number lists and credentials as [REDACTED]; unknown
// fields never print. Equality treats an unset message field as equal to an empty one but keeps
// optional scalar and oneof presence. It ignores map insertion order, respects list and
// unknown-field order, and uses IEEE comparison for numbers. Copies are deep, the default instance
// is one object, records survive being freed in another thread, and enum lookups are exact.
TEST(ControlPlaneDebugText, RecordsPrintEveryFieldInDeclarationOrder) {
  EXPECT_EQ(debug_string(InMemory{}), "InMemory");
  EXPECT_EQ(debug_string(RetryStrategy{}), "RetryStrategy { max_attempts: 0 }");
  EXPECT_EQ(debug_string(RetryStrategy{.max_attempts = 3}), "RetryStrategy { max_attempts: 3 }");
  EXPECT_EQ(debug_string(WorkspaceSources{}), "WorkspaceSources { paths: [] }");
  EXPECT_EQ(debug_string(Call{}),
            "Call { name: \"\", caller: None, run: \"\", position_in_caller: 0, function_call: MessageField::Unset, "
            "state: None, attempt_count: 0, latest_attempt: None, output: MessageField::Unset, error: None, "
            "create_time: MessageField::Unset, start_time: MessageField::Unset, update_time: MessageField::Unset, "
            "finish_time: MessageField::Unset, principal: MessageField::Unset, workload_credential: [REDACTED], "
            "sources: MessageField::Unset, volumes: {}, retry_strategy: MessageField::Unset }");
}

TEST(ControlPlaneDebugText, FieldKinds) {
  Call call;
  // A quote and a newline check that printed strings are escaped.
  call.name = "a\"b\n";
  call.state = static_cast<CallState>(7);
  call.workload_credential = "token";
  call.create_time = Timestamp{.seconds = -1, .nanos = 5};
  call.unknown_fields.push_back({.number = 11, .kind = proto::UnknownField::Kind::Varint, .scalar = 5});
  std::string text = debug_string(call);
  EXPECT_NE(text.find("name: \"a\\\"b\\n\""), std::string::npos) << text;
  EXPECT_NE(text.find("state: Some(Unknown(7))"), std::string::npos) << text;
  EXPECT_NE(text.find("create_time: MessageField::Set(Timestamp { seconds: -1, nanos: 5 })"), std::string::npos);
  // The credential's text must appear nowhere in the output.
  EXPECT_EQ(text.find("token"), std::string::npos);
  call.unknown_fields.clear();
  EXPECT_EQ(debug_string(call), text);  // unknown fields never print

  FunctionSpec spec;
  spec.payload = "hi";
  // Bytes print as decimal byte values, so "hi" becomes [104, 105].
  EXPECT_EQ(debug_string(spec),
            "FunctionSpec { id: \"\", payload: [104, 105], serialization_python_version: \"\", "
            "source: MessageField::Unset }");
  Execution execution;
  execution.provider = static_cast<ExecutionProvider>(-1);
  // rfind at position 0 checks that the text starts with this prefix.
  EXPECT_EQ(debug_string(execution).rfind("Execution { provider: Unknown(-1), ", 0), 0u);
}

TEST(ControlPlaneDebugText, CredentialsAreRedacted) {
  AwsCredentials aws;
  aws.access_key_id = "AKIA";
  aws.secret_access_key = "s3cr3t";
  aws.region = "eu";
  // access_key_id prints in full. Both secret fields print [REDACTED] even when unset, and
  // optional strings show as Some or None.
  EXPECT_EQ(debug_string(aws),
            "AwsCredentials { access_key_id: \"AKIA\", secret_access_key: [REDACTED], session_token: [REDACTED], "
            "region: Some(\"eu\"), endpoint: None, virtual_hosted_style: None }");
  Workspace workspace;
  EXPECT_NE(debug_string(workspace).find("managed_root_provider: None }"), std::string::npos);
  workspace.mutable_gcs().service_account_key = "key";
  // Redaction also applies inside a oneof member: the GCS member prints as [REDACTED] as a whole.
  EXPECT_NE(debug_string(workspace).find("managed_root_provider: Some(Gcs([REDACTED])) }"), std::string::npos)
      << debug_string(workspace);
}

TEST(ControlPlaneDebugText, JsonValues) {
  control_plane::Run run;
  ListValue& list = run.output.emplace_if_unset().mutable_list_value();
  list.values.emplace_back().set_number_value(1);
  list.values.emplace_back().set_string_value("x");
  EXPECT_NE(debug_string(run).find(
                "output: MessageField::Set(Value { kind: Some(ListValue(ListValue { values: [Value { kind: "
                "Some(NumberValue(1.0)) }, Value { kind: Some(StringValue(\"x\")) }] })) })"),
            std::string::npos)
      << debug_string(run);

  // A number printed inside a list gains .0 when integral, as 1 shows as 1.0. 1e16 and 1.5e-7
  // print with exponents while 1e-4 stays decimal, and NaN and both infinities print by name.
  const std::pair<double, const char*> numbers[] = {
      {0.25, "0.25"}, {-3.5, "-3.5"}, {1e16, "1e16"}, {1.5e-7, "1.5e-7"}, {1e-4, "0.0001"},
      {std::nan(""), "NaN"}, {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (auto [number, text] : numbers) {
    Value value;
    value.set_number_value(number);
    EXPECT_EQ(debug_string(value), std::string("Value { kind: Some(NumberValue(") + text + ")) }");
  }
  Value null_value;
  null_value.set_null_value(NullValue::kNullValue);
  EXPECT_EQ(debug_string(null_value), "Value { kind: Some(NullValue(NULL_VALUE)) }");
  EXPECT_EQ(debug_string(Value{}), "Value { kind: None }");
  Value with_struct;
  with_struct.mutable_struct_value().fields["k"].set_bool_value(true);
  EXPECT_EQ(debug_string(with_struct),
            "Value { kind: Some(StructValue(Struct { fields: {\"k\": Value { kind: Some(BoolValue(true)) }} })) }");
  ExecutionValue serialized;
  serialized.mutable_serialized().module = "m";
  EXPECT_EQ(debug_string(serialized),
            "ExecutionValue { kind: Some(Serialized(SerializedExecutionValue { module: \"m\", qualname: \"\", "
            "serialized_value: [] })) }");
}

TEST(ControlPlaneRecords, EqualityRules) {
  Call unset, empty_function_call;
  empty_function_call.function_call = FunctionCall{};
  // An empty message field equals an unset one, both for a nested record and for a zero Timestamp.
  EXPECT_EQ(unset, empty_function_call);
  control_plane::Run no_time, zero_time;
  zero_time.create_time = Timestamp{};
  EXPECT_EQ(no_time, zero_time);

  Call with_caller;
  with_caller.caller = "";
  // Optional scalars and oneof members keep presence: an empty caller, a false email_verified,
  // state 0 and an empty oneof member each differ from unset.
  EXPECT_NE(unset, with_caller);
  Principal verified_absent, verified_false;
  verified_false.email_verified = false;
  EXPECT_NE(verified_absent, verified_false);
  Call snapshotted;
  snapshotted.state = CallState::kStateSnapshotted;
  EXPECT_NE(unset, snapshotted);

  ExecutionValue none, empty_serialized;
  empty_serialized.mutable_serialized();
  EXPECT_NE(none, empty_serialized);
  Workspace no_provider, in_memory;
  in_memory.mutable_in_memory();
  EXPECT_NE(no_provider, in_memory);

  Call ab, ba;
  ab.volumes["a"] = "1";
  ab.volumes["b"] = "2";
  ba.volumes["b"] = "2";
  ba.volumes["a"] = "1";
  // Map equality ignores insertion order, but repeated fields compare element by element in order.
  EXPECT_EQ(ab, ba);
  FunctionSource pq, qp;
  pq.parameter_names = {"p", "q"};
  qp.parameter_names = {"q", "p"};
  EXPECT_NE(pq, qp);

  Call u1, u2;
  u1.unknown_fields.push_back({.number = 11, .kind = proto::UnknownField::Kind::Varint, .scalar = 1});
  u1.unknown_fields.push_back({.number = 12, .kind = proto::UnknownField::Kind::Varint, .scalar = 1});
  u2.unknown_fields = {u1.unknown_fields[1], u1.unknown_fields[0]};
  // Unknown fields compare as an ordered list, so the same two in swapped order differ, and any
  // unknown field differs from none.
  EXPECT_NE(u1, u2);
  EXPECT_NE(u1, Call{});

  Value nan;
  nan.set_number_value(std::nan(""));
  Value nan_copy = nan;
  // Numbers use IEEE comparison: NaN is unequal even to itself, and -0.0 equals 0.0.
  EXPECT_FALSE(nan == nan_copy);
  EXPECT_FALSE(nan == nan);
  Value negative_zero, positive_zero;
  negative_zero.set_number_value(-0.0);
  positive_zero.set_number_value(0.0);
  EXPECT_EQ(negative_zero, positive_zero);
}

TEST(ControlPlaneRecords, CopiesShareNothing) {
  Call source;
  for (int i = 0; i < 20; ++i) source.volumes["k" + std::to_string(i)] = "v";
  source.state = static_cast<CallState>(7);
  Call copy = source;
  EXPECT_EQ(copy, source);
  auto a = source.volumes.begin(), b = copy.volumes.begin();
  for (; a != source.volumes.end(); ++a, ++b) EXPECT_EQ(a->first, b->first);  // same order
  // Changing the copy leaves the source's value in place, so the copy shares no map storage.
  copy.volumes["k0"] = "changed";
  EXPECT_EQ(source.volumes["k0"], "v");
  // The unnamed state 7 is carried over unchanged.
  EXPECT_EQ(*copy.state, static_cast<CallState>(7));
}

TEST(ControlPlaneRecords, DefaultInstanceIsSharedAcrossThreads) {
  const Execution* seen[2] = {nullptr, nullptr};
  std::thread t1([&] { seen[0] = &Execution::default_instance(); });
  std::thread t2([&] { seen[1] = &Execution::default_instance(); });
  t1.join();
  t2.join();
  // Both threads see the same address, and that instance equals a default-constructed Execution.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(*seen[0], Execution{});
}

// Nested records and map entries come from blocks each thread keeps for its next records: a
// record made in one thread and freed in another, after the first has ended, leaves both sound.
TEST(ControlPlaneRecords, RecordsOutliveTheThreadThatMadeThem) {
  auto rows = [](int count) {
    ListValue list;
    for (int i = 0; i < count; ++i) {
      Struct& row = list.values.emplace_back().mutable_struct_value();
      row.fields["id"].set_number_value(i);
      row.fields["name"].set_string_value("row " + std::to_string(i));
      row.fields["tags"].mutable_list_value().values.emplace_back().set_string_value("a tag longer than sixteen");
    }
    return list;
  };
  ListValue made_elsewhere;
  std::thread maker([&] {
    // A list is built and freed inside the maker thread before the large one is made and assigned
    // out.
    ListValue freed_there = rows(100);
    made_elsewhere = rows(5000);
  });
  maker.join();
  // The maker thread has ended by now; its records are copied here and the originals freed here.
  ListValue copy = made_elsewhere;
  made_elsewhere = ListValue{};
  ListValue made_here = rows(5000);
  EXPECT_EQ(made_here, copy);
  // The opposite direction: a list made here is moved into another thread and freed there.
  std::thread freer([taken = std::move(made_here)]() mutable { taken = ListValue{}; });
  freer.join();
  // Rebuilding after all these frees checks that the copy still holds the same 5000 rows.
  EXPECT_EQ(copy, rows(5000));
}

TEST(ControlPlaneEnumerations, NamesAndLookup) {
  const schema::EnumDesc& call_state = enum_descriptor(CallState{});
  const schema::EnumDesc& attempt_state = enum_descriptor(AttemptState{});
  const schema::EnumDesc& run_state = enum_descriptor(RunState{});
  // Each enumeration has its own name table: STATE_SNAPSHOTTED is number 0 only in CallState, and
  // CallState has no STATE_UNSPECIFIED.
  EXPECT_EQ(call_state.find(std::string_view("STATE_UNSPECIFIED")), nullptr);
  EXPECT_EQ(call_state.find(std::string_view("STATE_SNAPSHOTTED"))->number, 0);
  EXPECT_EQ(attempt_state.find(std::string_view("STATE_SNAPSHOTTED")), nullptr);
  EXPECT_EQ(run_state.find(std::string_view("STATE_SNAPSHOTTED")), nullptr);
  EXPECT_EQ(attempt_state.find(std::string_view("STATE_FAILED_WITH_PLANNED_RETRY"))->number, 4);
  EXPECT_EQ(attempt_state.find(std::string_view("STATE_FAILED"))->number, 5);
  // Name lookup is exact, so a different case, a trailing space, a missing prefix, digits and the
  // empty string all miss.
  for (std::string_view miss : {"state_running", "STATE_RUNNING ", "RUNNING", "2", ""}) {
    EXPECT_EQ(run_state.find(miss), nullptr) << miss;
  }
  EXPECT_EQ(enum_descriptor(ExecutionProvider{}).find(std::string_view("EXECUTION_PROVIDER_BRAMBLECREST"))->number, 3);
  const schema::EnumDesc& workspace_state = enum_descriptor(WorkspaceState{});
  EXPECT_EQ(workspace_state.find(3)->name, "STATE_FAILED");
  // Number lookup returns null for numbers without a name, such as 7 and -1, which decoding still
  // keeps.
  EXPECT_EQ(workspace_state.find(4), nullptr);
  EXPECT_EQ(call_state.find(7), nullptr);
  EXPECT_EQ(call_state.find(-1), nullptr);
  EXPECT_EQ(enum_descriptor(InferenceEndpointStatus{}).find(6)->name, "INFERENCE_ENDPOINT_STATUS_FAILED");
}

}  // namespace
}  // namespace bcc::control_plane
