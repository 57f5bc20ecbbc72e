#include "rest/operation.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/debug/debug_text.h"
#include "core/schema/access.h"
#include "core/text/ascii.h"
#include "core/url/percent_encoding.h"
#include "http/send.h"

namespace bcc::rest {
namespace {

using schema::Cardinality;
using schema::FieldDesc;
using schema::FieldKind;

// A request body starts with room for a small record.
constexpr std::size_t kBodyCapacity = 128;

bool method_has_body(std::string_view method) { return method != "GET" && method != "DELETE"; }

// A text in double quotes, each ASCII control character written as the debug text writes it
// ("\t", "\u{1}") so that a refusal reads on one line, every other character as it stands.
// Built piece by piece: GCC's optimiser misreads `"\"" + std::string(text)` at -O3 (-Wrestrict).
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      std::string escaped;
      debug::append_quoted(escaped, std::string_view(&c, 1));
      out.append(escaped, 1, escaped.size() - 2);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// What the URL parser strips from both ends of its input.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The URL parser resolves these segments ("%2e" is a dot) against the path before them.
bool is_dot_segment(std::string_view segment) {
  if (segment.empty() || segment.size() > 6 || (segment[0] != '.' && segment[0] != '%')) return false;
  for (std::string_view dots : {".", "%2e", "..", ".%2e", "%2e.", "%2e%2e"}) {
    if (text::equals_ascii_ignoring_case(segment, dots)) return true;
  }
  return false;
}

// Appends the text of one "{field}" by a rule that encodes it as one segment, or gives why it
// is refused.
std::optional<std::string> append_segment(std::string& path, const FieldDesc& field, const std::string& text,
                                          SegmentRule rule) {
  // An empty text would address the collection itself (a delete of "catalogs/"), and "." and
  // ".." would be resolved as dot segments.
  if (text.empty() || text == "." || text == "..") {
    return std::string(field.name) + " cannot be " + quoted(text) + " in a request path";
  }
  url::percent_encode(path, text, rule == SegmentRule::kUnreserved ? url::kNonUnreservedSet : url::kComponentSet);
  return std::nullopt;
}

// The template with each "{field}" replaced. Fills `path_fields` with the fields used, which
// a bodiless request leaves out of its query. A text placed verbatim is checked once the whole
// path stands, as it is the path's first and last characters that the URL parser strips.
Expected<std::string, Failure> format_path(const OperationSpec& spec, const schema::RecordDesc& desc,
                                           const void* request, std::vector<const FieldDesc*>& path_fields) {
  std::string path;
  // The verbatim texts that the path's first and last characters come from, if they do.
  const std::string* first_text = nullptr;
  const std::string* last_text = nullptr;
  auto append = [&](std::string_view piece, const std::string* text) {
    if (piece.empty()) return;
    if (path.empty()) first_text = text;
    last_text = text;
    path.append(piece);
  };
  std::string_view rest = spec.path;
  for (auto open = rest.find('{'); open != std::string_view::npos; open = rest.find('{')) {
    const auto close = rest.find('}', open);
    append(rest.substr(0, open), nullptr);
    // The generated operation tables name only text and 64-bit integer fields of their own
    // requests (the generator checks them); a spec written by hand is held to the same.
    const std::string_view name = rest.substr(open + 1, close - open - 1);
    const FieldDesc* found = desc.find_field(name);
    if (found == nullptr || found->cardinality != Cardinality::kImplicit ||
        (found->kind != FieldKind::kInt64 && found->kind != FieldKind::kString)) {
      return unexpected(Failure::path_refused("the path template names " + quoted(name) + ", which is no text or "
                                              "64-bit integer field of " + std::string(desc.name)));
    }
    const FieldDesc& field = *found;
    if (field.kind == FieldKind::kInt64) {
      append(std::to_string(schema::storage<std::int64_t>(request, field)), nullptr);
    } else if (spec.segments == SegmentRule::kVerbatim) {
      const std::string& text = schema::storage<std::string>(request, field);
      append(text, &text);
    } else if (auto refused = append_segment(path, field, schema::storage<std::string>(request, field),
                                             spec.segments)) {
      return unexpected(Failure::path_refused(std::move(*refused)));
    }
    path_fields.push_back(&field);
    rest.remove_prefix(close + 1);
  }
  append(rest, nullptr);
  if (spec.segments == SegmentRule::kVerbatim) {
    for (const FieldDesc* field : path_fields) {
      if (field->kind != FieldKind::kString) continue;
      const std::string& text = schema::storage<std::string>(request, *field);
      const PathPlace place{.starts_path = &text == first_text, .ends_path = &text == last_text};
      if (auto refused = refused_verbatim_text(text, place)) {
        return unexpected(Failure::path_refused(std::move(*refused)));
      }
    }
  }
  return path;
}

// A query field's value, or none when the field is unset: a plain text is always sent,
// an optional field when set; flags as "true" or "false", numbers in decimal, enumeration
// values by name (a number without a name in decimal).
std::optional<std::string> query_value(const schema::RecordDesc& desc, const void* request, const FieldDesc& field) {
  if (field.cardinality == Cardinality::kImplicit) return schema::storage<std::string>(request, field);
  if (!schema::has_value(desc, request, field)) return std::nullopt;
  switch (field.kind) {
    case FieldKind::kString: return *schema::storage<std::optional<std::string>>(request, field);
    case FieldKind::kBool: return *schema::storage<std::optional<bool>>(request, field) ? "true" : "false";
    case FieldKind::kInt32: return std::to_string(*schema::storage<std::optional<std::int32_t>>(request, field));
    default: {
      const void* storage = static_cast<const char*>(request) + field.offset;
      std::int32_t number = *schema::optional_enum_number(storage);
      const auto* value = field.enumeration->find(number);
      return value ? std::string(value->name) : std::to_string(number);
    }
  }
}

}  // namespace

std::optional<std::string> refused_verbatim_text(std::string_view text, PathPlace place) {
  auto refusal = [&](std::string_view character, std::string_view where = {}) {
    std::string reason = "the text " + quoted(text) + " cannot be placed in a request path: it holds ";
    reason += character;
    reason += where;
    return reason;
  };
  // One pass over the text (a request's path texts are checked on every call) for what the
  // URL parser reads in it: the first tab or line break, which it drops, "?" and "#", which
  // begin the query and the fragment.
  std::size_t line_break = std::string_view::npos;
  bool question_mark = false;
  bool number_sign = false;
  for (std::size_t index = 0; index < text.size() && line_break == std::string_view::npos; ++index) {
    switch (text[index]) {
      case '\t':
      case '\n':
      case '\r': line_break = index; break;
      case '?': question_mark = true; break;
      case '#': number_sign = true; break;
      default: break;
    }
  }
  if (line_break != std::string_view::npos) return refusal(quoted(text.substr(line_break, 1)));
  // The parser strips C0 controls and spaces from both ends of its input.
  if (place.starts_path && !text.empty() && is_c0_control_or_space(text.front())) {
    return refusal(quoted(text.substr(0, 1)), " at the start of the path");
  }
  if (place.ends_path && !text.empty() && is_c0_control_or_space(text.back())) {
    return refusal(quoted(text.substr(text.size() - 1)), " at the end of the path");
  }
  if (question_mark) return refusal(R"("?")");
  if (number_sign) return refusal(R"("#")");
  // It splits http(s) paths at "\" as well as "/".
  std::size_t segment_start = 0;
  for (std::size_t index = 0; index <= text.size(); ++index) {
    if (index < text.size() && text[index] != '/' && text[index] != '\\') continue;
    const std::string_view segment = text.substr(segment_start, index - segment_start);
    if (is_dot_segment(segment)) return refusal("the segment " + quoted(segment));
    segment_start = index + 1;
  }
  return std::nullopt;
}

std::optional<Failure> refused_path(const OperationSpec& spec, const schema::RecordDesc& desc, const void* request) {
  std::vector<const FieldDesc*> path_fields;
  auto path = format_path(spec, desc, request, path_fields);
  if (!path) return std::move(path).error();
  return std::nullopt;
}

Expected<http::HttpRequestBuilder, Failure> build_request(const RestClient& client, const OperationSpec& spec,
                                                          schema::JsonKeys body_keys, const schema::RecordDesc& desc,
                                                          const void* request) {
  std::vector<const FieldDesc*> path_fields;
  auto path = format_path(spec, desc, request, path_fields);
  if (!path) return unexpected(std::move(path).error());
  auto url = client.base_url().join(path.value());
  if (!url) return unexpected(Failure::malformed_url(url.error()));

  const bool has_body = method_has_body(spec.method);
  if (!has_body) {
    for (const FieldDesc& field : desc.fields) {
      if (std::find(path_fields.begin(), path_fields.end(), &field) != path_fields.end()) continue;
      if (auto value = query_value(desc, request, field)) url->append_query_pair(field.name, *value);
    }
  }
  auto builder = client.config().request(std::string(spec.method), url->serialize(), client.url_check());
  if (has_body && !builder.builder.has_error()) {
    std::string body;
    body.reserve(kBodyCapacity);
    if (auto failure = schema::write_json_object(body, desc, request, body_keys)) {
      return unexpected(Failure::body_refused(std::move(*failure)));
    }
    builder.header("content-type", "application/json").body(std::move(body));
  }
  return builder;
}

Expected<http::Response, Failure> send_request(runtime::Runtime& runtime, const RestClient& client,
                                               const OperationSpec& spec, schema::JsonKeys body_keys,
                                               const schema::RecordDesc& desc, const void* request) {
  auto builder = build_request(client, spec, body_keys, desc, request);
  if (!builder) return unexpected(std::move(builder).error());
  auto reply = http::send(runtime, std::move(builder).value());
  if (!reply) return unexpected(Failure::transport(std::move(reply).error()));
  return std::move(reply).value();
}

std::optional<Failure> read_reply(http::Response& reply, schema::KeyRule keys, const schema::RecordDesc& desc,
                                  void* record) {
  auto body = reply.read_all();
  if (!body) return Failure::unreadable_body(std::move(body).error());
  json::Reader reader(body.value());
  if (!schema::read_record(reader, desc, record, keys) || !reader.finish_body()) {
    return Failure::malformed_reply(reader.take_error());
  }
  return std::nullopt;
}

}  // namespace bcc::rest
