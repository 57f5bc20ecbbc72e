// URLs as the URL Standard parses, resolves and serialises them.
//
//   auto base = Url::parse("https://host/api");          // path "/api"
//   base->ensure_trailing_slash();                       // "/api/": relative paths land below it
//   auto url = base->join("catalogs/" + percent_encode(name, kComponentSet));
//   url->append_query_pair("force", "true");
//   std::string text = url->serialize();                 // "https://host/api/catalogs/x?force=true"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/url/error.h"
#include "core/url/host.h"

namespace bcc::url {

class Url {
 public:
  // Parses an absolute URL.
  static Expected<Url, ParseError> parse(std::string_view input);

  // Parses `input` with this URL as its base: a relative reference is resolved against it.
  // The base's query and fragment never carry over to a reference that has a path.
  Expected<Url, ParseError> join(std::string_view input) const;

  // The scheme in lower case, without the ":".
  std::string_view scheme() const { return scheme_; }
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  // Whether the URL has a host; the host may still be empty ("file:///x", "uc:///x").
  bool has_host() const { return host_.has_value(); }
  // The serialised host ("example.com", "10.0.0.1", "[::1]"); empty when there is none.
  std::string_view host() const { return host_ ? std::string_view(host_->text) : std::string_view(); }
  std::optional<HostKind> host_kind() const { return host_ ? std::optional(host_->kind) : std::nullopt; }
  // The port, unless it is absent or the default port of the scheme.
  std::optional<std::uint16_t> port() const { return port_; }
  // The path as stored, percent-encoded: "/a/b" or, for an opaque path, its text.
  std::string_view path() const { return path_; }
  // True for a URL whose path is opaque ("mailto:x"): it cannot serve as a base.
  bool has_opaque_path() const { return opaque_path_; }
  std::optional<std::string_view> query() const { return optional_view(query_); }
  std::optional<std::string_view> fragment() const { return optional_view(fragment_); }

  // Replaces the path, keeping the query and the fragment. The text is parsed as the path
  // setter of the URL Standard parses it: characters outside the path set are encoded and
  // dot segments resolved. An opaque path takes the text percent-encoded as it stands.
  void set_path(std::string_view path);

  // Makes the path end in "/" (through `set_path`) when it is empty or ends otherwise, so that
  // relative references joined to this URL land below its path instead of beside it.
  void ensure_trailing_slash();

  // Appends one key and value to the query in the application/x-www-form-urlencoded form,
  // opening the query with "?" or adding "&" after the pairs already there.
  void append_query_pair(std::string_view key, std::string_view value);

  // The URL as text.
  std::string serialize() const;

  bool operator==(const Url&) const = default;

 private:
  friend class Parser;

  static std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
  }

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  // A list path is held serialised: "/" before each segment, "" for no segment at all.
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace bcc::url
