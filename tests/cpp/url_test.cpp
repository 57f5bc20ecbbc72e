#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/url/percent_encoding.h"
#include "core/url/redact.h"
#include "core/url/url.h"

namespace bcc::url {
namespace {

using Outcome = std::variant<std::string, ParseError>;

Outcome outcome_of(const Expected<Url, ParseError>& parsed) {
  if (!parsed) return parsed.error();
  return parsed->serialize();
}

std::string describe(const Outcome& outcome) {
  if (const auto* text = std::get_if<std::string>(&outcome)) return *text;
  return std::string("error ") + std::string(debug_name(std::get<ParseError>(outcome)));
}

struct ParseCase {
  const char* input;
  Outcome expected;
};

TEST(UrlParse, WithoutBaseSerialisesOrFails) {
  const ParseCase cases[] = {
        // Scheme and host case, default ports, dot segments, trimming.
      ParseCase{"HTTPS://EXAMPLE.com/a/./b/../c", "https://example.com/a/c"},
      ParseCase{"http://host:80/", "http://host/"}, ParseCase{"http://host:8080", "http://host:8080/"},
      ParseCase{"http://h:0000000080/x", "http://h/x"}, ParseCase{"wss://h:443", "wss://h/"},
      ParseCase{" \x01http://host/\t a\n ", "http://host/%20a"}, ParseCase{"http://h\\a\\b", "http://h/a/b"},
      ParseCase{"http://h/%2e/a/%2E%2e/b", "http://h/b"}, ParseCase{"http://h/a/..", "http://h/"},
      ParseCase{"http://h/a/.", "http://h/a/"},
        // Percent-encoding of path, query, fragment and userinfo.
      ParseCase{"http://h/a b/{x}`\"<>^", "http://h/a%20b/%7Bx%7D%60%22%3C%3E^"},
      ParseCase{"http://h/\xC3\xA9", "http://h/%C3%A9"}, ParseCase{"http://h/p?q r'#f g`", "http://h/p?q%20r%27#f%20g%60"},
      ParseCase{"uc://h/p?'", "uc://h/p?'"}, ParseCase{"http://user:pa ss@host/", "http://user:pa%20ss@host/"},
      ParseCase{"http://a@b@host/", "http://a%40b@host/"}, ParseCase{"http://:@host/", "http://host/"},
        // International domain names.
      ParseCase{"http://B\xC3\xBC" "cher.example/", "http://xn--bcher-kva.example/"},
      ParseCase{"http://xn--bcher-kva.example/", "http://xn--bcher-kva.example/"},
      ParseCase{"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de/"}, ParseCase{"http://EXAMPLE.%63om/", "http://example.com/"},
      ParseCase{"http://a\xE2\x80\x8D" "b/", ParseError::IdnaError}, ParseCase{"http://%ff/", ParseError::IdnaError},
      ParseCase{"http://\xC2\xAD/", ParseError::IdnaError},
        // IPv4 addresses.
      ParseCase{"http://0x7f.1/", "http://127.0.0.1/"}, ParseCase{"http://4294967295/", "http://255.255.255.255/"},
      ParseCase{"http://0300.0250.0.1./", "http://192.168.0.1/"}, ParseCase{"http://4294967296/", ParseError::InvalidIpv4Address},
      ParseCase{"http://192.168.0.257/", ParseError::InvalidIpv4Address},
      ParseCase{"http://1.2.3.4.5/", ParseError::InvalidIpv4Address},
      ParseCase{"http://1..2/", ParseError::InvalidIpv4Address}, ParseCase{"http://foo.09/", ParseError::InvalidIpv4Address},
        // IPv6 addresses.
      ParseCase{"http://[::1]:8080/", "http://[::1]:8080/"}, ParseCase{"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      ParseCase{"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"}, ParseCase{"http://[1:0:2:0:3:0:4:0]/", "http://[1:0:2:0:3:0:4:0]/"},
      ParseCase{"http://[::FFFF:192.168.0.1]/", "http://[::ffff:c0a8:1]/"}, ParseCase{"uc://[::]/x", "uc://[::]/x"},
      ParseCase{"http://[1::2::3]/", ParseError::InvalidIpv6Address}, ParseCase{"http://[::1/", ParseError::InvalidIpv6Address},
      ParseCase{"http://[1:2:3:4:5:6:7:8:9]/", ParseError::InvalidIpv6Address},
      ParseCase{"http://[::1.2.3]/", ParseError::InvalidIpv6Address}, ParseCase{"http://[::01.2.3.4]/", ParseError::InvalidIpv6Address},
      ParseCase{"http://[g::]/", ParseError::InvalidIpv6Address},
        // Hosts that are refused, ports that are refused.
      ParseCase{"http://a b/", ParseError::InvalidDomainCharacter}, ParseCase{"http://a<b/", ParseError::InvalidDomainCharacter},
      ParseCase{"http://a%25b/", ParseError::InvalidDomainCharacter}, ParseCase{"uc://a^b/", ParseError::InvalidDomainCharacter},
      ParseCase{"http:///", ParseError::EmptyHost}, ParseCase{"http://:80/", ParseError::EmptyHost},
      ParseCase{"http://user@/", ParseError::EmptyHost}, ParseCase{"http://h:65536/", ParseError::InvalidPort},
      ParseCase{"http://h:99999999999999999999/", ParseError::InvalidPort}, ParseCase{"http://h:8a/", ParseError::InvalidPort},
      ParseCase{"uc://h:65535/", "uc://h:65535/"},
        // No scheme.
      ParseCase{"relative/path", ParseError::RelativeUrlWithoutBase}, ParseCase{"", ParseError::RelativeUrlWithoutBase},
      ParseCase{"127.0.0.1:8080", ParseError::RelativeUrlWithoutBase}, ParseCase{"1http://h/", ParseError::RelativeUrlWithoutBase},
        // Other schemes: opaque hosts and paths, empty authority, file URLs.
      ParseCase{"localhost:8080", "localhost:8080"}, ParseCase{"mailto:User@Example.com ", "mailto:User@Example.com"},
      ParseCase{"S3://Bucket/key with space", "s3://Bucket/key%20with%20space"}, ParseCase{"uc:///Volumes/a", "uc:///Volumes/a"},
      ParseCase{"uc:/Volumes/a", "uc:/Volumes/a"}, ParseCase{"uc://", "uc://"}, ParseCase{"uc:///", "uc:///"},
      ParseCase{"web+x:/..//p", "web+x:/.//p"}, ParseCase{"file:///C|/x", "file:///C:/x"},
      ParseCase{"file://localhost/etc", "file:///etc"}, ParseCase{"file:/x/../../y", "file:///y"},
      ParseCase{"file://Host.Example/x", "file://host.example/x"},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(describe(outcome_of(Url::parse(c.input))), describe(c.expected)) << "input: " << c.input;
  }
}

struct JoinCase {
  const char* base;
  const char* input;
  Outcome expected;
};

TEST(UrlParse, WithBaseResolvesAgainstIt) {
  const JoinCase cases[] = {
      JoinCase{"https://h/api/", "catalogs", "https://h/api/catalogs"},
      JoinCase{"https://h/api/", "catalogs/a%2Fb%3F", "https://h/api/catalogs/a%2Fb%3F"},
      JoinCase{"https://h/api/?x=1#frag", "catalogs", "https://h/api/catalogs"},
      JoinCase{"https://h/api/?x=1#frag", "", "https://h/api/?x=1"},
      JoinCase{"https://h/api/?x=1", "?q", "https://h/api/?q"}, JoinCase{"https://h/api/", "#f", "https://h/api/#f"},
      JoinCase{"https://h/api", "v1/runs/r1", "https://h/v1/runs/r1"},
      JoinCase{"https://h:8443/api/", "v1/runs/r1/calls/c1:cancel", "https://h:8443/api/v1/runs/r1/calls/c1:cancel"},
      JoinCase{"https://h/api/", "v1/runs//cancel", "https://h/api/v1/runs//cancel"},
      JoinCase{"https://h/api/", "v1/x?a b#c d", "https://h/api/v1/x?a%20b#c%20d"},
      JoinCase{"https://h/a/b/", "../x", "https://h/a/x"}, JoinCase{"https://h/a/", "../../../x", "https://h/x"},
      JoinCase{"https://h/a/", "./x/.", "https://h/a/x/"}, JoinCase{"https://h/a/", "/abs", "https://h/abs"},
      JoinCase{"https://h/a/", "//other/x", "https://other/x"}, JoinCase{"https://h/a/", "\\\\other\\x", "https://other/x"},
      JoinCase{"https://h/a/", "http:foo", "http://foo/"}, JoinCase{"http://h/a/", "http:foo", "http://h/a/foo"},
      JoinCase{"https://h/a/", "s3://b/k", "s3://b/k"}, JoinCase{"uc://h/a/", "x/../y", "uc://h/a/y"},
      JoinCase{"uc:///a/", "b", "uc:///a/b"}, JoinCase{"uc:/a/", "b", "uc:/a/b"},
      JoinCase{"file:///C:/a/b", "..", "file:///C:/"}, JoinCase{"file:///C:/a", "/x", "file:///C:/x"},
      JoinCase{"file:///a/b", "c", "file:///a/c"}, JoinCase{"file:///a/b", "", "file:///a/b"},
      JoinCase{"mailto:x", "a", ParseError::RelativeUrlWithCannotBeABaseBase},
      JoinCase{"mailto:x?y", "#f", "mailto:x?y#f"}, JoinCase{"localhost:8080/", "v1", ParseError::RelativeUrlWithCannotBeABaseBase},
      JoinCase{"https://h/", "http://[::1", ParseError::InvalidIpv6Address},
  };
  for (const JoinCase& c : cases) {
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base) << c.base;
    EXPECT_EQ(describe(outcome_of(base->join(c.input))), describe(c.expected)) << c.base << " + " << c.input;
  }
}

TEST(UrlComponents, ExposesWhatTheParserStored) {
  auto url = Url::parse("https://u:p@[::1]:8443/a%20b?q=1#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p");
  EXPECT_EQ(url->host(), "[::1]");
  EXPECT_EQ(url->host_kind(), HostKind::Ipv6);
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a%20b");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "f");

  auto empty_authority = Url::parse("uc:///Volumes");
  ASSERT_TRUE(empty_authority);
  EXPECT_TRUE(empty_authority->has_host());
  EXPECT_EQ(empty_authority->host(), "");
  auto no_authority = Url::parse("uc:/Volumes");
  ASSERT_TRUE(no_authority);
  EXPECT_FALSE(no_authority->has_host());
  auto opaque = Url::parse("uc:Volumes/a");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->path(), "Volumes/a");
}

struct SetPathCase {
  const char* url;
  const char* path;
  const char* expected;
};

TEST(UrlSetPath, ReplacesOnlyThePath) {
  const SetPathCase cases[] = {SetPathCase{"https://h/a?x=1#f", "/a/", "https://h/a/?x=1#f"},
                                         SetPathCase{"https://h/a%20b", "/a%20b/", "https://h/a%20b/"},
                                         SetPathCase{"https://h", "", "https://h/"},
                                         SetPathCase{"uc://h", "/", "uc://h/"},
                                         SetPathCase{"https://h/", "a b/../c", "https://h/c"},
                                         SetPathCase{"https://h/", "/a?b#c", "https://h/a%3Fb%23c"},
                                         SetPathCase{"mailto:x", "x/", "mailto:x/"},
                                         SetPathCase{"localhost:8080", "8080/", "localhost:8080/"},
  };
  for (const SetPathCase& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    url->set_path(c.path);
    EXPECT_EQ(url->serialize(), c.expected) << c.url << " with path " << c.path;
  }
}

TEST(UrlSetPath, TrailingSlashIsAddedOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/a/b", "https://h/a/b/"},       {"https://h/a/", "https://h/a/"},
      {"https://h/a?x=1#f", "https://h/a/?x=1#f"}, {"https://h", "https://h/"},
      {"uc://h", "uc://h/"},                       {"https://h/a%20b", "https://h/a%20b/"},
      {"mailto:x", "mailto:x/"},                   {"file:///C:", "file:///C:/"},
  };
  for (const auto& [text, expected] : cases) {
    auto url = Url::parse(text);
    ASSERT_TRUE(url) << text;
    url->ensure_trailing_slash();
    EXPECT_EQ(url->serialize(), expected) << text;
    Url again = *url;
    again.ensure_trailing_slash();
    EXPECT_EQ(again, *url) << text;
  }
}

TEST(QueryPairs, AppendInFormEncoding) {
  auto url = Url::parse("https://h/p#frag");
  ASSERT_TRUE(url);
  url->append_query_pair("force", "true");
  EXPECT_EQ(url->serialize(), "https://h/p?force=true#frag");
  url->append_query_pair("a b", "x&y=z/\xC3\xA9*-._~+%");
  EXPECT_EQ(url->serialize(), "https://h/p?force=true&a+b=x%26y%3Dz%2F%C3%A9*-._%7E%2B%25#frag");
  url->append_query_pair("page_token", "");
  EXPECT_EQ(url->query(), "force=true&a+b=x%26y%3Dz%2F%C3%A9*-._%7E%2B%25&page_token=");

  auto empty_query = Url::parse("https://h/p?");
  ASSERT_TRUE(empty_query);
  empty_query->append_query_pair("k", "v");
  EXPECT_EQ(empty_query->serialize(), "https://h/p?k=v");
}

TEST(PercentEncoding, EncodesTheBytesOfEachSet) {
  const std::string text = "a/b?c#d\\e%f g!'()*-._~\xC3\xA9:@$&+,;=[]^|`{}<>\"\x01\x7F";
  EXPECT_EQ(percent_encode(text, kComponentSet),
            "a%2Fb%3Fc%23d%5Ce%25f%20g!'()*-._~%C3%A9%3A%40%24%26%2B%2C%3B%3D%5B%5D%5E%7C%60%7B%7D%3C%3E%22%01%7F");
  EXPECT_EQ(percent_encode(text, kNonUnreservedSet),
            "a%2Fb%3Fc%23d%5Ce%25f%20g%21%27%28%29%2A-._~%C3%A9%3A%40%24%26%2B%2C%3B%3D%5B%5D%5E%7C%60%7B%7D%3C%3E%22%01%7F");
  EXPECT_EQ(percent_encode(text, kPathSet),
            "a/b%3Fc%23d\\e%f%20g!'()*-._~%C3%A9:@$&+,;=[]^|%60%7B%7D%3C%3E%22%01%7F");
  EXPECT_EQ(percent_encode("%2e", kComponentSet), "%252e");
}

TEST(PercentEncoding, DecodesOnlyCompleteEscapes) {
  EXPECT_EQ(percent_decode("a%20b%2fc%2Fd"), "a b/c/d");
  EXPECT_EQ(percent_decode("%"), "%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%zz%41"), "%zzA");
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  EXPECT_EQ(percent_decode("%FF"), "\xFF");
}

TEST(ParseErrorTexts, AreTheFixedDescriptions) {
  const std::pair<ParseError, const char*> texts[] = {
      {ParseError::EmptyHost, "empty host"},
      {ParseError::IdnaError, "invalid international domain name"},
      {ParseError::InvalidPort, "invalid port number"},
      {ParseError::InvalidIpv4Address, "invalid IPv4 address"},
      {ParseError::InvalidIpv6Address, "invalid IPv6 address"},
      {ParseError::InvalidDomainCharacter, "invalid domain character"},
      {ParseError::RelativeUrlWithoutBase, "relative URL without a base"},
      {ParseError::RelativeUrlWithCannotBeABaseBase, "relative URL with a cannot-be-a-base base"},
      {ParseError::SetHostOnCannotBeABaseUrl, "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set"},
      {ParseError::Overflow, "URLs more than 4 GB are not supported"},
  };
  for (const auto& [error, text] : texts) EXPECT_EQ(display_text(error), text);
  EXPECT_EQ(debug_name(ParseError::RelativeUrlWithoutBase), "RelativeUrlWithoutBase");
}

TEST(RedactPassword, HidesOnlyThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://alice:secret@127.0.0.1:9/a?b#c", "http://alice:[REDACTED]@127.0.0.1:9/a?b#c"},
      {"https://:secret@host", "https://:[REDACTED]@host"},
      {"http://alice:se:cr%40et@host/", "http://alice:[REDACTED]@host/"},
      {"http://al@ice:secret@host/", "http://al@ice:[REDACTED]@host/"},
      {"uc://alice:secret@ho st/Tables/a", "uc://alice:[REDACTED]@ho st/Tables/a"},
      {"http:\\\\alice:secret@host\\x", "http:\\\\alice:[REDACTED]@host\\x"},
      {"http:alice:secret@host", "http:alice:[REDACTED]@host"},
      {"http://alice@host/", "http://alice@host/"},
      {"http://alice:@host/", "http://alice:@host/"},
      {"http://host:8080/a@b:c", "http://host:8080/a@b:c"},
      {"http://host/?q=a:b@c", "http://host/?q=a:b@c"},
      {"not a url: a:b@c", "not a url: a:b@c"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(redact_password(input), expected) << input;
}

}  // namespace
}  // namespace bcc::url
