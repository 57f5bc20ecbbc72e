#include <gtest/gtest.h>

#include "uc/proto/records.gen.h"

namespace bcc::uc {
namespace {

TEST(UcRecords, DefaultRecordIsSharedAndEmpty) {
  const AzureAad& first = AzureAad::default_instance();
  EXPECT_EQ(&first, &AzureAad::default_instance());
  EXPECT_EQ(first.aad_token, "");
  EXPECT_TRUE(first.unknown_fields.empty());
  EXPECT_EQ(AzureAad(), first);
}

TEST(UcRecords, EqualityComparesFieldsAndUnknownFields) {
  GcpOauthToken a{.oauth_token = "t"};
  GcpOauthToken b{.oauth_token = "t"};
  EXPECT_EQ(a, b);
  b.oauth_token = "u";
  EXPECT_NE(a, b);
  b.oauth_token = "t";
  b.unknown_fields.push_back({.number = 3, .kind = proto::UnknownField::Kind::Varint, .scalar = 1});
  EXPECT_NE(a, b);
}

TEST(UcRecords, CopyIsIndependent) {
  AzureAad original{.aad_token = "secret"};
  AzureAad copy = original;
  EXPECT_EQ(copy, original);
  copy.aad_token = "other";
  EXPECT_EQ(original.aad_token, "secret");
}

TEST(UcRecords, DescriptorDescribesFields) {
  const schema::RecordDesc& desc = AzureAad::descriptor();
  EXPECT_EQ(desc.name, "AzureAad");
  ASSERT_EQ(desc.fields.size(), 1u);
  EXPECT_EQ(desc.fields[0].name, "aad_token");
  EXPECT_EQ(desc.fields[0].json_name, "aadToken");
  EXPECT_TRUE(desc.fields[0].secret());
  EXPECT_EQ(desc.fields[0].kind, schema::FieldKind::kString);
}

}  // namespace
}  // namespace bcc::uc
