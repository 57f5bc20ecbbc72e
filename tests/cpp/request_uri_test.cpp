#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/url/request_uri.h"
#include "core/url/url.h"

namespace bcc::url {
namespace {

std::string verdict(std::string_view text) {
  const auto error = request_uri_error(text);
  return error ? std::string(display_text(*error)) : "ok";
}

TEST(RequestUri, AcceptsTheRequestForms) {
  for (const char* text : {"/", "*", "/a/b?c=d#frag", "/\"{}|", "http://h", "HTTPS://h:1/x", "h:8080",
                           "foo://u%20v:p@h/", "http://[fe80::1]:8080/p?q=[x]", "a+b.c-d://h/", "://h/"}) {
    EXPECT_EQ(verdict(text), "ok") << text;
  }
}

TEST(RequestUri, RefusesWithTheReason) {
  const std::string long_scheme(65, 's');
  const std::string longest_scheme(64, 's');
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "empty string"},
      {"/" + std::string(65533, 'a'), "ok"},
      {"/" + std::string(65534, 'a'), "uri too long"},
      {long_scheme + "://h/", "scheme too long"},
      {longest_scheme + "://h/", "ok"},
      // Without an authority after the scheme, or with text after a bare authority.
      {"mailto:x/", "invalid format"},
      {"file:///tmp/", "invalid format"},
      {"foo:/x/", "invalid format"},
      // Characters outside the sets of the authority, the path and the query.
      {"foo://a{b/", "invalid uri character"},
      {"a:b c/", "invalid uri character"},
      {"http://h/a b", "invalid uri character"},
      {"http://h/?a<b", "invalid uri character"},
      {"x", "ok"},
      {"{", "invalid uri character"},
      // A "%" outside the user information, unbalanced brackets, a second port colon, an empty
      // host after "@".
      {"foo://a%41b/", "invalid authority"},
      {"http://[::1/", "invalid authority"},
      {"http://::1]/", "invalid authority"},
      {"http://h:1:2/", "invalid authority"},
      {"http://u@/", "invalid authority"},
      {"http://1:2:3:4:5:6:7:8:9:0/", "invalid authority"},
  };
  for (const auto& [text, reason] : cases) EXPECT_EQ(verdict(text), reason) << text.substr(0, 80);
}

TEST(RequestUri, SomeParsedUrlsAreNoRequestUris) {
  const struct {
    const char* input;
    const char* reason;
  } cases[] = {
      {"mailto:someone@example.com", "invalid format"},
      {"file:///srv/files", "invalid format"},
      {"urn:isbn:0451450523", "invalid authority"},  // read as an authority with two port colons
      {"https://example.com/api?x=1#f", "ok"},
  };
  for (const auto& [input, reason] : cases) {
    auto parsed = Url::parse(input);
    ASSERT_TRUE(parsed) << input;
    parsed->ensure_trailing_slash();
    EXPECT_EQ(verdict(parsed->serialize()), reason) << input;
  }
}

}  // namespace
}  // namespace bcc::url
