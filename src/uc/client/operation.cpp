#include "uc/client/operation.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json/record_reader.h"
#include "core/schema/access.h"
#include "core/schema/json_writer.h"
#include "core/url/percent_encoding.h"
#include "http/send.h"

namespace bcc::uc {
namespace {

using schema::Cardinality;
using schema::FieldDesc;
using schema::FieldKind;
using uc_client::Error;

bool method_has_body(std::string_view method) { return method != "GET" && method != "DELETE"; }

// An empty name would address the collection itself (a delete of "catalogs/"), and "." and
// ".." would be resolved as dot segments.
bool refused_segment(std::string_view name) { return name.empty() || name == "." || name == ".."; }

// Appends one name part of a path, or gives the error that refuses it.
std::optional<Error> append_segment(std::string& path, const FieldDesc& field, const void* request, SegmentRule rule) {
  if (field.kind == FieldKind::kInt64) {
    path += std::to_string(schema::storage<std::int64_t>(request, field));
    return std::nullopt;
  }
  const std::string& name = schema::storage<std::string>(request, field);
  if (refused_segment(name)) {
    return Error::common(
        uc_proto::Error::invalid_argument(std::string(field.name) + " cannot be \"" + name + "\" in a request path"));
  }
  url::percent_encode(path, name, rule == SegmentRule::kUnreserved ? url::kNonUnreservedSet : url::kComponentSet);
  return std::nullopt;
}

// The template with each "{field}" replaced by its name part. Fills `path_fields` with the
// fields used, which a bodiless request leaves out of its query.
std::optional<Error> format_path(const OperationSpec& spec, const schema::RecordDesc& desc, const void* request,
                                 std::string& path, std::vector<const FieldDesc*>& path_fields) {
  std::string_view rest = spec.path;
  for (auto open = rest.find('{'); open != std::string_view::npos; open = rest.find('{')) {
    auto close = rest.find('}', open);
    path.append(rest.substr(0, open));
    // The operation tables name only fields of their own requests.
    const FieldDesc& field = *desc.find_field(rest.substr(open + 1, close - open - 1));
    if (auto refused = append_segment(path, field, request, spec.segments)) return refused;
    path_fields.push_back(&field);
    rest.remove_prefix(close + 1);
  }
  path.append(rest);
  return std::nullopt;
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

Expected<http::HttpRequestBuilder, Error> build_request(const UcClient& client, const OperationSpec& spec,
                                                        const schema::RecordDesc& desc, const void* request) {
  std::string path;
  std::vector<const FieldDesc*> path_fields;
  if (auto refused = format_path(spec, desc, request, path, path_fields)) return unexpected(std::move(*refused));
  auto url = client.base_url().join(path);
  if (!url) return unexpected(Error::malformed_url(url.error()));

  const bool has_body = method_has_body(spec.method);
  if (!has_body) {
    for (const FieldDesc& field : desc.fields) {
      if (std::find(path_fields.begin(), path_fields.end(), &field) != path_fields.end()) continue;
      if (auto value = query_value(desc, request, field)) url->append_query_pair(field.name, *value);
    }
  }
  auto builder = client.config().request(std::string(spec.method), url->serialize());
  if (has_body) {
    std::string body;
    // Only well-known values can fail to be written, and no Unity Catalog record holds one.
    (void)schema::write_json_object(body, desc, request, schema::JsonKeys::kFieldName);
    builder.header("content-type", "application/json").body(std::move(body));
  }
  return builder;
}

Expected<http::Response, Error> exchange(runtime::Runtime& runtime, const UcClient& client, const OperationSpec& spec,
                                         const schema::RecordDesc& desc, const void* request) {
  auto builder = build_request(client, spec, desc, request);
  if (!builder) return unexpected(std::move(builder).error());
  auto reply = http::send(runtime, std::move(builder).value());
  if (!reply) return unexpected(Error::from_http_error(std::move(reply).error()));
  return std::move(reply).value();
}

std::optional<Error> read_reply(http::Response& reply, const schema::RecordDesc& desc, void* record) {
  auto body = reply.read_all();
  if (!body) return Error::request_error(std::move(body).error());
  json::Reader reader(body.value());
  if (!json::read_record(reader, desc, record) || !reader.finish_body()) {
    return Error::malformed_response(reader.take_error());
  }
  return std::nullopt;
}

}  // namespace bcc::uc
