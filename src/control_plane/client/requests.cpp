#include "control_plane/client/requests.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/schema/access.h"
#include "http/send.h"

namespace bcc::control_plane {
namespace {

using schema::FieldDesc;
using Error = ControlPlaneClientError;

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
  return lowered;
}

// The URL parser resolves these segments ("%2e" is a dot) against the path before them. It
// also strips C0 controls and spaces from the end of its input, so a segment that ends the
// path is a dot segment with those after it too.
bool is_dot_segment(std::string_view segment) {
  while (!segment.empty() && static_cast<unsigned char>(segment.back()) <= ' ') segment.remove_suffix(1);
  const std::string lowered = lower_ascii(segment);
  return lowered == "." || lowered == "%2e" || lowered == ".." || lowered == ".%2e" || lowered == "%2e." ||
         lowered == "%2e%2e";
}

// The parser drops tabs and line breaks anywhere in its input and splits http(s) paths at
// "\" as well as "/", so a text is checked as the parser will read it.
std::string as_parsed(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') kept += c;
  }
  return kept;
}

// Built piece by piece: GCC's optimiser misreads `"\"" + std::string(text)` at -O3 (-Wrestrict).
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// The template with each "{field}" replaced by that text field, or the refusal.
Expected<std::string, Error> format_path(std::string_view path_template, const schema::RecordDesc& desc,
                                         const void* request, std::vector<const FieldDesc*>& path_fields) {
  std::string path;
  std::string_view rest = path_template;
  for (auto open = rest.find('{'); open != std::string_view::npos; open = rest.find('{')) {
    const auto close = rest.find('}', open);
    path.append(rest.substr(0, open));
    const FieldDesc& field = *desc.find_field(rest.substr(open + 1, close - open - 1));
    const std::string& text = schema::storage<std::string>(request, field);
    if (auto refusal = refused_path_text(text)) return unexpected(Error::malformed_url(std::move(*refusal)));
    path.append(text);
    path_fields.push_back(&field);
    rest.remove_prefix(close + 1);
  }
  path.append(rest);
  return path;
}

// A query field's value when it is set: an optional text or 32-bit integer.
std::optional<std::string> query_value(const schema::RecordDesc& desc, const void* request, const FieldDesc& field) {
  if (!schema::has_value(desc, request, field)) return std::nullopt;
  if (field.kind == schema::FieldKind::kInt32) {
    return std::to_string(*schema::storage<std::optional<std::int32_t>>(request, field));
  }
  return *schema::storage<std::optional<std::string>>(request, field);
}

}  // namespace

ResourceClient::ResourceClient(url::Url base_url, http::HttpConfig config)
    : base_url_(std::move(base_url)), config_(std::move(config)) {
  base_url_.ensure_trailing_slash();
}

std::optional<std::string> refused_path_text(std::string_view text) {
  const std::string parsed = as_parsed(text);
  for (std::string_view delimiter : {"?", "#"}) {
    if (parsed.find(delimiter) != std::string::npos) {
      return "the text " + quoted(text) + " cannot be placed in a request path: it holds " + quoted(delimiter);
    }
  }
  std::string_view rest = parsed;
  while (true) {
    const auto end = rest.find_first_of("/\\");
    const std::string_view segment = rest.substr(0, end);
    if (is_dot_segment(segment)) {
      return "the text " + quoted(text) + " cannot be placed in a request path: it holds the segment " +
             quoted(segment);
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

Expected<http::HttpRequestBuilder, Error> build_request(const ResourceClient& client, const RequestSpec& spec,
                                                        const schema::RecordDesc& desc, const void* request) {
  std::vector<const FieldDesc*> path_fields;
  auto path = format_path(spec.path, desc, request, path_fields);
  if (!path) return unexpected(std::move(path).error());
  auto url = client.base_url().join(path.value());
  if (!url) return unexpected(Error::malformed_url(std::string(url::display_text(url.error()))));

  const bool has_body = spec.method == "POST";
  if (!has_body) {
    for (const FieldDesc& field : desc.fields) {
      if (std::find(path_fields.begin(), path_fields.end(), &field) != path_fields.end()) continue;
      if (auto value = query_value(desc, request, field)) url->append_query_pair(field.name, *value);
    }
  }
  auto builder = client.config().request(std::string(spec.method), url->serialize());
  if (has_body && !builder.builder.has_error()) {
    std::string body;
    body.reserve(128);
    if (auto failure = schema::write_json_object(body, desc, request, schema::JsonKeys::kJsonName)) {
      // Refused like a request the HTTP client would not build: nothing is sent.
      return unexpected(Error::http(http::HttpError::client_error(http::ClientError::builder(std::move(*failure)))));
    }
    builder.header("content-type", "application/json").body(std::move(body));
  }
  return builder;
}

Expected<http::Response, Error> exchange(runtime::Runtime& runtime, const ResourceClient& client,
                                         const RequestSpec& spec, const schema::RecordDesc& desc,
                                         const void* request) {
  auto builder = build_request(client, spec, desc, request);
  if (!builder) return unexpected(std::move(builder).error());
  auto reply = http::send(runtime, std::move(builder).value());
  if (!reply) return unexpected(Error::http(std::move(reply).error()));
  return std::move(reply).value();
}

}  // namespace bcc::control_plane
