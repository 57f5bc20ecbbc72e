/*
 * Checks UcReference::parse on accepted and refused inputs. describe flattens each outcome into
 * one string, so every case is a plain pair of input and expected text. An accepted input is one
 * of three alternatives. A Volume holds catalog, schema, volume and the remaining path; a Table
 * holds exactly three names. A Path keeps any other accepted scheme as a parsed URL. Refusals must
 * all be InvalidArgument errors and are compared by their display text.
 */
#include <gtest/gtest.h>

#include <string>

#include "uc/proto/reference.h"

namespace bcc::uc {
namespace {

// A parse outcome as one comparable line: "volume a|b|c|path", "table a|b|t", "path <url>", or
// "error <display text>".
std::string describe(std::string_view input) {
  // The result is false on failure and carries error(). Otherwise ->value is a variant of the
  // three reference forms.
  auto parsed = UcReference::parse(input);
  if (!parsed) {
    // Any other error kind fails here, with the input attached, while describe still returns the
    // text.
    EXPECT_EQ(parsed.error().kind(), uc_proto::Error::Kind::InvalidArgument) << input;
    return "error " + parsed.error().display_text();
  }
  // A volume without a remainder has an empty path, so the line ends in "|", as in "volume
  // main|default|raw|".
  if (const auto* volume = std::get_if<UcReference::Volume>(&parsed->value)) {
    return "volume " + volume->catalog + "|" + volume->schema + "|" + volume->volume + "|" + volume->path;
  }
  if (const auto* table = std::get_if<UcReference::Table>(&parsed->value)) {
    return "table " + table->catalog + "|" + table->schema + "|" + table->table;
  }
  // Anything that is neither Volume nor Table must be Path. Otherwise std::get throws
  // std::bad_variant_access and the test fails.
  return "path " + std::get<UcReference::Path>(parsed->value).url.serialize();
}

// In uc URLs, the securable kind and the scheme ignore case, names keep their case, and empty
// segments are dropped. Names are percent-decoded while the volume remainder stays encoded.
// "a/../b/c/d" resolves to b|c|d, and query and fragment are dropped. vol+dbfs keeps "..", "?" and
// "#" literally. Other schemes are normalized: lowercase scheme, default port removed.
TEST(UcReferenceParse, AcceptedForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"uc:///Volumes/main/default/raw", "volume main|default|raw|"},
      {"uc:///Volumes/main/default/raw/a/b.csv", "volume main|default|raw|a/b.csv"},
      {"uc:///volumes/Main/Default/Raw", "volume Main|Default|Raw|"},
      {"uc:///VOLUMES/a/b/c", "volume a|b|c|"},
      {"uc:///Tables/main/default/t", "table main|default|t"},
      {"uc:///tAbLeS/main/default/t", "table main|default|t"},
      {"uc:/Volumes/a/b/c", "volume a|b|c|"},
      {"uc:///Volumes//a//b///c//", "volume a|b|c|"},
      {"uc:///Volumes/a%20b/s/v/x%20y", "volume a b|s|v|x%20y"},
      {"uc:///Volumes/a%2Fb/s+t/v", "volume a/b|s+t|v|"},
      {"uc:///Volumes/%C3%A9/%/v", "volume \xC3\xA9|%|v|"},
      {"uc:///Volumes/a/../b/c/d", "volume b|c|d|"},
      {"uc:///Volumes/a b/c/d", "volume a b|c|d|"},
      {"uc:///Volumes/a/b/c/d?x=1#frag", "volume a|b|c|d"},
      {"UC:///Tables/a/b/c", "table a|b|c"},
      {"vol+dbfs:/Volumes/a/b/c/d", "volume a|b|c|d"},
      {"vol+dbfs:Volumes/a/b/c", "volume a|b|c|"},
      {"vol+dbfs:///Volumes/a/b/c", "volume a|b|c|"},
      {"vol+dbfs:/Volumes/a/../b/c", "volume a|..|b|c"},
      {"vol+dbfs:/Volumes/a/b/c/d?x#y", "volume a|b|c|d?x#y"},
      {"vol+dbfs:/Volumes/a/b/c?x", "volume a|b|c?x|"},
      {"vol+dbfs:/Volumes/a%20b/c/d/e%20f", "volume a b|c|d|e%20f"},
      {"S3://bucket/key", "path s3://bucket/key"},
      {"s3a://b/k", "path s3a://b/k"},
      {"gs://b/k", "path gs://b/k"},
      {"gcs://b/k", "path gcs://b/k"},
      {"abfss://c@acct.dfs.core.windows.net/p", "path abfss://c@acct.dfs.core.windows.net/p"},
      {"abfs://c@a/p", "path abfs://c@a/p"},
      {"az://c/p", "path az://c/p"},
      {"azure://c/p", "path azure://c/p"},
      {"adl://a/p", "path adl://a/p"},
      {"r2://b/k", "path r2://b/k"},
      {"HTTPS://Example.COM:443/a b", "path https://example.com/a%20b"},
      {"http://h/x", "path http://h/x"},
      {"file:///tmp/x", "path file:///tmp/x"},
  };
  // Each mismatch is reported with its input, so one bad case does not hide the rest.
  for (const auto& [input, expected] : cases) EXPECT_EQ(describe(input), expected) << input;
}

// Messages name the scheme and echo the input. vol+dbfs with Tables and three names gets its own
// message, while two names report the uc Tables template. Percent errors show the segment, and the
// index counts decoded bytes: the "x" before "%E2%82" puts the bad sequence at index 1. Only
// lowercase vol+dbfs is recognized, unlike "UC:".
TEST(UcReferenceParse, RefusedForms) {
  const std::pair<std::string, std::string> cases[] = {
      {"uc:///Tables/main/default",
       "invalid uc URL `uc:///Tables/main/default`: `uc:///Tables/<catalog>/<schema>/<table>` requires exactly three "
       "name segments"},
      {"uc:///Tables/main/default/t/x",
       "invalid uc URL `uc:///Tables/main/default/t/x`: `uc:///Tables/<catalog>/<schema>/<table>` requires exactly "
       "three name segments"},
      {"uc:///Volumes/main/default",
       "invalid uc URL `uc:///Volumes/main/default`: `uc:///Volumes/<catalog>/<schema>/<volume>[/<path>]` requires "
       "all three names"},
      {"uc://host/Volumes/a/b/c",
       "invalid uc URL `uc://host/Volumes/a/b/c`: `uc` URLs must use an empty authority (e.g. `uc:///Volumes/...`), "
       "got host `host`"},
      {"uc://[::1]/Volumes/a/b/c",
       "invalid uc URL `uc://[::1]/Volumes/a/b/c`: `uc` URLs must use an empty authority (e.g. `uc:///Volumes/...`), "
       "got host `[::1]`"},
      {"uc:Volumes/a/b/c", "invalid uc URL `uc:Volumes/a/b/c`: expected an absolute path, got `Volumes/a/b/c`"},
      {"uc://", "invalid uc URL `uc://`: expected an absolute path, got ``"},
      {"uc:///", "invalid uc URL `uc:///`: empty path; expected `/Volumes/...` or `/Tables/...`"},
      {"uc:///Models/a/b/c",
       "invalid uc URL `uc:///Models/a/b/c`: unknown securable kind `Models`; expected `Volumes` or `Tables` "
       "(case-insensitive)"},
      {"uc:///Volume/a/b/c",
       "invalid uc URL `uc:///Volume/a/b/c`: unknown securable kind `Volume`; expected `Volumes` or `Tables` "
       "(case-insensitive)"},
      {"uc:///Volumes/%FF/b/c",
       "invalid uc URL `uc:///Volumes/%FF/b/c`: invalid percent-encoding in `%FF`: invalid utf-8 sequence of 1 bytes "
       "from index 0"},
      {"uc:///Volumes/a/x%E2%82/c",
       "invalid uc URL `uc:///Volumes/a/x%E2%82/c`: invalid percent-encoding in `x%E2%82`: incomplete utf-8 byte "
       "sequence from index 1"},
      {"uc:///Volumes/a/x%E2%82y/c",
       "invalid uc URL `uc:///Volumes/a/x%E2%82y/c`: invalid percent-encoding in `x%E2%82y`: invalid utf-8 sequence "
       "of 2 bytes from index 1"},
      {"uc:///Tables/%C0%80/%FF/t",
       "invalid uc URL `uc:///Tables/%C0%80/%FF/t`: invalid percent-encoding in `%C0%80`: invalid utf-8 sequence of "
       "1 bytes from index 0"},
      {"vol+dbfs:/Tables/a/b/c",
       "invalid vol+dbfs URL `vol+dbfs:/Tables/a/b/c`: expected `vol+dbfs:/Volumes/<catalog>/<schema>/<volume>[/<path>]`"},
      {"vol+dbfs:/Tables/a/b",
       "invalid vol+dbfs URL `vol+dbfs:/Tables/a/b`: `uc:///Tables/<catalog>/<schema>/<table>` requires exactly three "
       "name segments"},
      {"vol+dbfs:", "invalid vol+dbfs URL `vol+dbfs:`: empty path; expected `/Volumes/...` or `/Tables/...`"},
      {"vol+dbfs:/Volumes/a/b",
       "invalid vol+dbfs URL `vol+dbfs:/Volumes/a/b`: `uc:///Volumes/<catalog>/<schema>/<volume>[/<path>]` requires "
       "all three names"},
      {"vol+dbfs:/Volumes/a/%FF/c",
       "invalid vol+dbfs URL `vol+dbfs:/Volumes/a/%FF/c`: invalid percent-encoding in `%FF`: invalid utf-8 sequence "
       "of 1 bytes from index 0"},
      {"VOL+DBFS:/Volumes/a/b/c",
       "unsupported URL scheme `vol+dbfs` (expected `uc`, `vol+dbfs`, or a cloud scheme like `s3`/`gs`/`abfss`)"},
      {"ftp://host/x",
       "unsupported URL scheme `ftp` (expected `uc`, `vol+dbfs`, or a cloud scheme like `s3`/`gs`/`abfss`)"},
      {"relative/path", "could not parse `relative/path`: relative URL without a base"},
      {"", "could not parse ``: relative URL without a base"},
      {"https://exa mple.com/", "could not parse `https://exa mple.com/`: invalid domain character"},
      {"s3://b:99999/k", "could not parse `s3://b:99999/k`: invalid port number"},
  };
  // display_text prefixes every message with "Invalid Argument: ".
  for (const auto& [input, message] : cases) EXPECT_EQ(describe(input), "error Invalid Argument: " + message) << input;
}

// Unlike the https case in AcceptedForms, this host keeps its case. Only the scheme is lowercased,
// and "%2F", the query and the fragment survive both path() and serialize().
TEST(UcReferenceParse, PathKeepsTheParsedUrl) {
  auto parsed = UcReference::parse("S3://Bucket/a%2Fb/c?x=1#f");
  ASSERT_TRUE(parsed);
  const url::Url& url = std::get<UcReference::Path>(parsed->value).url;
  EXPECT_EQ(url.scheme(), "s3");
  EXPECT_EQ(url.host(), "Bucket");
  EXPECT_EQ(url.path(), "/a%2Fb/c");
  EXPECT_EQ(url.serialize(), "s3://Bucket/a%2Fb/c?x=1#f");
}

}  // namespace
}  // namespace bcc::uc
