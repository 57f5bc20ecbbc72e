/*
 * Exercises the generated record types of uc/proto/records.gen.h: shared default instances,
 * equality rules per field kind, oneof member switching, deep copies, and the record and
 * enumeration descriptors. Equality cases are written as rows of two edits applied to
 * default-constructed records. expect_equality runs each row in both orders and also checks that a
 * copy of the edited record equals it. The descriptor tests pin field order, wire and JSON names,
 * and the secret flags that other code reads through descriptors.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "uc/proto/records.gen.h"

namespace bcc::uc {
namespace {

// The default instance is one object returned by reference on every call, so equal addresses show
// it is shared. It also equals a freshly constructed record, unknown fields included.
TEST(UcRecords, DefaultRecordIsSharedAndEmpty) {
  const AzureAad& first = AzureAad::default_instance();
  EXPECT_EQ(&first, &AzureAad::default_instance());
  EXPECT_EQ(first.aad_token, "");
  EXPECT_TRUE(first.unknown_fields.empty());
  EXPECT_EQ(AzureAad(), first);

  const TemporaryCredential& credential = TemporaryCredential::default_instance();
  EXPECT_EQ(credential.expiration_time, 0);
  // kNone means no member of the credentials group is selected, which is distinct from selecting a
  // member that holds its default.
  EXPECT_EQ(credential.credentials_case(), TemporaryCredential::CredentialsCase::kNone);
  // An optional enum starts unset, not at its zero value. The equality cases below rely on that
  // difference.
  EXPECT_FALSE(Catalog::default_instance().catalog_type.has_value());
  // A plain, non-optional enum field starts at its zero-numbered enumerator.
  EXPECT_EQ(ModelVersion::default_instance().status, ModelVersionStatus::kModelVersionStatusUnspecified);
}

// One row: two records built from the default by two edits, and whether they are equal.
template <class R>
struct EqualityCase {
  // Label streamed into every failure message of the row.
  const char* what;
  // Each edit runs on its own default-constructed record, so an edit that does nothing leaves the
  // record at the default.
  std::function<void(R&)> left;
  std::function<void(R&)> right;
  // Expected result of both a == b and b == a.
  bool equal;
};

template <class R>
void expect_equality(const std::vector<EqualityCase<R>>& cases) {
  for (const auto& c : cases) {
    R a, b;
    c.left(a);
    c.right(b);
    EXPECT_EQ(a == b, c.equal) << c.what;
    // Comparing in both orders catches an operator== that only walks the left side, for example
    // only the left map's entries.
    EXPECT_EQ(b == a, c.equal) << c.what << " (swapped)";
    // Also checks the copy constructor for every edited state, including oneof and nested members.
    R copy = a;
    EXPECT_EQ(copy, a) << c.what << " (copy)";
  }
}

// Optional scalars keep unset apart from zero, false or empty. Maps compare by content, lists by
// order, and unknown fields count. Oneof groups compare by both the selected member and its value.
TEST(UcRecords, EqualityFollowsFieldKinds) {
  // A generic lambda, so one no-op edit serves every record type R.
  auto nothing = [](auto&) {};
  expect_equality<Catalog>({
      {"two defaults", nothing, nothing, true},
      {"unset vs empty optional text", nothing, [](Catalog& c) { c.owner = ""; }, false},
      {"empty optional texts", [](Catalog& c) { c.owner = ""; }, [](Catalog& c) { c.owner = ""; }, true},
      {"unset vs zero optional int64", nothing, [](Catalog& c) { c.created_at = 0; }, false},
      {"unset vs false optional bool", nothing, [](Catalog& c) { c.browse_only = false; }, false},
      {"unset vs value 0 optional enum", nothing,
       [](Catalog& c) { c.catalog_type = CatalogType::kCatalogTypeUnspecified; }, false},
      {"text differs", [](Catalog& c) { c.name = "a"; }, [](Catalog& c) { c.name = "b"; }, false},
      {"map insertion order",
       [](Catalog& c) { c.properties = {{"a", "1"}, {"b", "2"}, {"c", "3"}}; },
       [](Catalog& c) {
         // Inserting in the order c, a, b still equals the a, b, c initializer, because map
         // equality does not depend on insertion order.
         c.properties.emplace("c", "3");
         c.properties.emplace("a", "1");
         c.properties.emplace("b", "2");
       },
       true},
      {"map with one more entry", [](Catalog& c) { c.properties = {{"a", "1"}}; },
       [](Catalog& c) { c.properties = {{"a", "1"}, {"b", "2"}}; }, false},
      {"map value differs", [](Catalog& c) { c.properties = {{"a", "1"}}; },
       [](Catalog& c) { c.properties = {{"a", "2"}}; }, false},
  });
  // For a plain nested record, unset equals a default-constructed value. A nested list holding one
  // empty Dependency differs. Unnamed enum numbers such as 6 are kept and compared by number. One
  // unknown varint field (number 3, value 1) makes records unequal.
  expect_equality<Table>({
      {"unset nested vs default nested", nothing, [](Table& t) { t.view_dependencies = DependencyList(); }, true},
      {"unset nested vs nested holding one empty dependency", nothing,
       [](Table& t) { t.view_dependencies = DependencyList{.dependencies = {Dependency()}}; }, false},
      {"unnamed enum number vs the same number", [](Table& t) { t.table_type = static_cast<TableType>(6); },
       [](Table& t) { t.table_type = static_cast<TableType>(6); }, true},
      {"unnamed enum number vs named", [](Table& t) { t.table_type = static_cast<TableType>(6); },
       [](Table& t) { t.table_type = TableType::kView; }, false},
      {"list order",
       [](Table& t) { t.columns = {Column{.name = "a"}, Column{.name = "b"}}; },
       [](Table& t) { t.columns = {Column{.name = "b"}, Column{.name = "a"}}; }, false},
      {"unknown fields", nothing,
       [](Table& t) { t.unknown_fields.push_back({.number = 3, .kind = proto::UnknownField::Kind::Varint, .scalar = 1}); },
       false},
  });
  // Repeated text fields compare element by element, so {"x","y"} differs from {"y","x"}.
  expect_equality<PermissionsChange>({
      {"text list order", [](PermissionsChange& p) { p.add = {"x", "y"}; },
       [](PermissionsChange& p) { p.add = {"y", "x"}; }, false},
  });
  // Selecting alias with empty text is still a selection, so it differs from no selection. The
  // same text under different members also differs.
  expect_equality<FunctionArg>({
      {"unset group vs empty text member", nothing, [](FunctionArg& f) { f.set_alias(""); }, false},
      {"different members, same text", [](FunctionArg& f) { f.set_alias("c"); },
       [](FunctionArg& f) { f.set_constant("c"); }, false},
      {"same member, same text", [](FunctionArg& f) { f.set_constant("c"); },
       [](FunctionArg& f) { f.set_constant("c"); }, true},
  });
  // Unlike plain nested fields, selecting row_filter with a default record differs from an unset
  // group. Equal payloads under different members are unequal.
  expect_equality<PolicyInfo>({
      {"unset group vs default record member", nothing, [](PolicyInfo& p) { p.mutable_row_filter(); }, false},
      {"row filter vs equal column mask", [](PolicyInfo& p) { p.set_row_filter(FunctionRef{.function_name = "f"}); },
       [](PolicyInfo& p) { p.set_column_mask(FunctionRef{.function_name = "f"}); }, false},
  });
  // Same rule as Table's nested field: unset equals a default DataObject, but a named one does
  // not.
  expect_equality<DataObjectUpdate>({
      {"unset nested vs default DataObject", nothing, [](DataObjectUpdate& u) { u.data_object = DataObject(); }, true},
      {"unset nested vs named DataObject", nothing,
       [](DataObjectUpdate& u) { u.data_object = DataObject{.name = "t"}; }, false},
  });
}

// Setting azure_aad after gcp_oauth_token replaces the selection, and the accessor of the
// unselected member returns nullptr.
TEST(UcRecords, SettingAOneofMemberClearsTheOthers) {
  TemporaryCredential credential;
  credential.set_gcp_oauth_token(GcpOauthToken{.oauth_token = "g"});
  credential.set_azure_aad(AzureAad{.aad_token = "a"});
  EXPECT_EQ(credential.credentials_case(), TemporaryCredential::CredentialsCase::kAzureAad);
  EXPECT_EQ(credential.gcp_oauth_token(), nullptr);
  ASSERT_NE(credential.azure_aad(), nullptr);
  EXPECT_EQ(credential.azure_aad()->aad_token, "a");

  // A later selection of the earlier member starts it from the default.
  credential.mutable_gcp_oauth_token();
  // Switching back starts the member from the default, so the earlier "g" token is gone.
  EXPECT_EQ(credential.gcp_oauth_token()->oauth_token, "");

  // Clearing the group returns it to kNone.
  credential.clear_credentials();
  EXPECT_EQ(credential.credentials_case(), TemporaryCredential::CredentialsCase::kNone);
}

// Nested, oneof and map members are copied by value, so editing the copy leaves the original
// untouched.
TEST(UcRecords, CopyIsDeepAndKeepsPresence) {
  Credential original;
  original.aws_iam_role = AwsIamRoleConfig{.role_arn = "r"};
  original.azure_storage_key = AzureStorageKey();
  Credential copy = original;
  EXPECT_EQ(copy, original);
  ASSERT_TRUE(copy.azure_storage_key.has_value());  // set to the default record: still set
  copy.aws_iam_role->role_arn = "changed";
  EXPECT_EQ(original.aws_iam_role->role_arn, "r");

  PolicyInfo policy;
  policy.set_column_mask(FunctionRef{.function_name = "f", .using_ = {FunctionArg()}});
  PolicyInfo policy_copy = policy;
  EXPECT_EQ(policy_copy.function_case(), PolicyInfo::FunctionCase::kColumnMask);
  // mutable_column_mask returns a reference into the copy's own member.
  policy_copy.mutable_column_mask().function_name = "g";
  EXPECT_EQ(policy.column_mask()->function_name, "f");

  // Map entries are copied too. Reassigning "k" in the copy keeps "v" in the source.
  Secret secret{.values = {{"k", "v"}}};
  Secret secret_copy = secret;
  secret_copy.values["k"] = "w";
  EXPECT_EQ(secret.values.at("k"), "v");
}

// Fields are listed in declaration order. Index 3 carries its alt_name and doc, and its record
// pointer is the same object AzureAad::descriptor() returns.
TEST(UcRecords, DescriptorDescribesFieldsInDeclarationOrder) {
  const schema::RecordDesc& desc = TemporaryCredential::descriptor();
  EXPECT_EQ(desc.name, "TemporaryCredential");
  ASSERT_EQ(desc.fields.size(), 7u);
  EXPECT_EQ(desc.fields[0].name, "expiration_time");
  EXPECT_EQ(desc.fields[3].name, "azure_aad");
  EXPECT_EQ(desc.fields[3].alt_name, "AzureAad");
  EXPECT_EQ(desc.fields[3].doc, "Credentials for Azure Active Directory.");
  EXPECT_EQ(desc.fields[3].record, &AzureAad::descriptor());
  // The single oneof group is named after the record plus the group.
  ASSERT_EQ(desc.oneofs.size(), 1u);
  EXPECT_EQ(desc.oneofs[0].type_name, "TemporaryCredentialCredentials");
  // Field flags: aad_token is marked secret and has the camelCase JSON name "aadToken".
  EXPECT_TRUE(AzureAad::descriptor().fields[0].secret());
  EXPECT_EQ(AzureAad::descriptor().fields[0].json_name, "aadToken");
  // The descriptor keeps the wire name "using", while the C++ member is using_ because using is a
  // keyword.
  EXPECT_EQ(FunctionRef::descriptor().fields[1].name, "using");
  EXPECT_TRUE(Provider::descriptor().find_field("recipient_profile_str")->secret());
  // For a map, the flag marks its values as secret, not the whole field.
  EXPECT_TRUE(Connection::descriptor().find_field("options")->secret_map_values());
}

// Name lookup is per enumeration, exact and case-sensitive, with no trimming and no match on empty
// text. Lookup by number returns nullptr for numbers that have no name.
TEST(UcEnums, NamesRepeatAcrossEnumerationsAndGapsStayUnnamed) {
  const schema::EnumDesc& table_type = enum_descriptor(TableType{});
  EXPECT_EQ(table_type.find("MANAGED")->number, 1);
  EXPECT_EQ(enum_descriptor(VolumeType{}).find("MANAGED")->number, 2);
  EXPECT_EQ(enum_descriptor(RoutineBody{}).find("EXTERNAL")->number, 2);
  EXPECT_EQ(table_type.find(9)->name, "METRIC_VIEW");
  EXPECT_EQ(table_type.find(6), nullptr);
  EXPECT_EQ(table_type.find("managed"), nullptr);
  EXPECT_EQ(table_type.find(" MANAGED"), nullptr);
  EXPECT_EQ(table_type.find(""), nullptr);
  // Here number 0 is a real name, not an unspecified placeholder.
  EXPECT_EQ(enum_descriptor(HistoryStatus{}).find(0)->name, "DISABLED");
  EXPECT_EQ(enum_descriptor(DataObjectType{}).find("AGENT_SKILL")->number, 11);
  // Numbering has a gap at 3, so the number finds nothing while 11 is named.
  EXPECT_EQ(enum_descriptor(DataObjectType{}).find(3), nullptr);
  // The enumerator value itself is fixed at 18, independent of the descriptor.
  EXPECT_EQ(static_cast<int32_t>(ColumnTypeName::kNull), 18);
}

}  // namespace
}  // namespace bcc::uc
