/*
 * Vends short-lived storage credentials from the catalog service for a URL path, a table, a volume
 * or a model version. Table and volume calls first look the entity up by name for its id and
 * storage location. They then POST a credential request through post_credential, which builds the
 * request from the request type's operation spec, sends it and reads the reply body as a
 * TemporaryCredential. When the returned credential has an empty url, fill_credential_url puts the
 * looked-up storage location there. Model-version calls check and split the full name locally and
 * use the lookup only for its storage location.
 */
#include "uc/client/temporary_credentials.h"

#include <vector>

#include "core/json/value.h"
#include "core/schema/json_reader.h"
#include "http/send.h"
#include "uc/client/client.h"
#include "uc/client/operations.h"

namespace bcc::uc {
namespace {

using uc_client::Error;

// The lookups address the entity by the caller's name, each name one path segment.
constexpr OperationSpec kTableLookup{"GET", "tables/{full_name}", SegmentRule::kComponent};
constexpr OperationSpec kVolumeLookup{"GET", "volumes/{name}", SegmentRule::kComponent};
// Both the dotted full name and the version number are substituted into this path.
constexpr OperationSpec kModelVersionLookup{"GET", "models/{full_name}/versions/{version}", SegmentRule::kComponent};

// Returned when the full name does not split into exactly three pieces at its dots; the check runs
// before any request is sent.
constexpr std::string_view kThreeLevelNameRequired = "full_name must be a three-level catalog.schema.model name";

// The credential request: a POST of the request record, its failure read from the reply.
template <class Request>
Expected<TemporaryCredential, Error> post_credential(runtime::Runtime& runtime, const UcClient& client,
                                                     const Request& request) {
  // The request type picks the method, path and body layout through its Operation spec; a build
  // failure is converted to the client error before anything is sent.
  auto builder = rest::build_request(client, Operation<Request>::kSpec, UcRest::kBodyKeys, Request::descriptor(),
                                     &request);
  if (!builder) return unexpected(UcRest::error(std::move(builder).error()));
  // A transport failure becomes a send-failure error; otherwise the reply, whatever its status,
  // has its body read as a credential.
  auto reply = http::send_raw(runtime, std::move(builder).value());
  if (!reply) return unexpected(Error::from_send_failure(std::move(reply).error()));
  return read_temporary_credential_reply(reply.value());
}

// An id that is not a UUID becomes a common InvalidIdentifier error that carries the UUID parse
// error.
Expected<uuid::Uuid, Error> parse_id(const std::string& id) {
  auto parsed = uuid::parse(id);
  if (!parsed) return unexpected(Error::common(uc_proto::Error::invalid_identifier(std::move(parsed).error())));
  return parsed.value();
}

// Vends the credential of a looked-up table or volume: its id must be a UUID, and its storage
// location fills an empty `url`.
template <class Request>
Expected<EntityCredential, Error> vend_for_entity(runtime::Runtime& runtime, const UcClient& client, Request request,
                                                  const std::string& id,
                                                  std::optional<std::string_view> storage_location) {
  // The id is checked before the POST, so an entity whose id does not parse never gets a
  // credential request sent for it.
  auto uuid = parse_id(id);
  if (!uuid) return unexpected(std::move(uuid).error());
  auto credential = post_credential(runtime, client, request);
  if (!credential) return unexpected(std::move(credential).error());
  // Only a successful credential is filled; the UUID goes back with it so callers need not parse
  // the id again.
  fill_credential_url(credential.value(), storage_location);
  return EntityCredential{std::move(credential).value(), uuid.value()};
}

// Cuts at every dot with no special cases: "a.b.c" gives three pieces, "a..b" gives "a", "" and
// "b", an empty name gives one empty piece, and a trailing dot adds an empty last piece.
std::vector<std::string> split_at_dots(const std::string& name) {
  std::vector<std::string> pieces(1);
  for (char c : name) {
    if (c == '.') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

}  // namespace

Expected<TemporaryCredential, Error> read_temporary_credential_reply(http::Response& reply) {
  auto body = reply.read_all();
  if (!body) return unexpected(Error::request_error(std::move(body).error()));
  auto value = json::parse_value(body.value());
  // Text that is not JSON is reported as MalformedResponse, the same kind as a JSON value that is
  // not a credential.
  if (!value) return unexpected(Error::malformed_response(std::move(value).error()));
  auto credential = schema::read_json_value<TemporaryCredential>(std::move(value).value());
  if (!credential) return unexpected(Error::malformed_response(std::move(credential).error()));
  return std::move(credential).value();
}

void fill_credential_url(TemporaryCredential& credential, std::optional<std::string_view> storage_location) {
  // A url the server returned is never overwritten, and a missing or empty storage location leaves
  // an empty url empty.
  if (credential.url.empty() && storage_location && !storage_location->empty()) {
    credential.url = std::string(*storage_location);
  }
}

Expected<PathCredential, Error> UcClient::temporary_path_credential(runtime::Runtime& runtime, std::string_view path,
                                                                    PathOperation operation,
                                                                    std::optional<bool> dry_run) const {
  auto url = url::Url::parse(path);
  if (!url) {
    return unexpected(Error::request_error(http::ClientError::builder("invalid URL: " +
                                                                      std::string(url::display_text(url.error())))));
  }
  // A URL with an empty host is refused before any request is sent, as a request error built from
  // a client builder error.
  if (url->host().empty()) return unexpected(Error::request_error(http::ClientError::builder("URL has no host")));
  // The request carries the parser's re-serialized URL, not the caller's text. The operation enum
  // is cast straight across, so both enums must keep matching numeric values.
  GenerateTemporaryPathCredentialsRequest request{
      .url = url->serialize(),
      .operation = static_cast<GenerateTemporaryPathCredentialsRequestOperation>(operation),
      .dry_run = dry_run};
  auto credential = post_credential(runtime, *this, request);
  if (!credential) return unexpected(std::move(credential).error());
  // The parsed URL goes back with the credential, so callers see the same normalized form that was
  // sent.
  return PathCredential{std::move(credential).value(), std::move(url).value()};
}

Expected<EntityCredential, Error> UcClient::temporary_table_credential(runtime::Runtime& runtime,
                                                                       const std::string& full_name,
                                                                       TableOperation operation) const {
  // Delta metadata, browse results and manifest capabilities are all turned off; only the id and
  // storage location of the reply are used.
  GetTableRequest lookup{.full_name = full_name,
                         .include_delta_metadata = false,
                         .include_browse = false,
                         .include_manifest_capabilities = false};
  auto table = rest::send<UcRest, Table>(runtime, *this, kTableLookup, lookup);
  if (!table) return unexpected(std::move(table).error());
  // A reply with no table id gives an empty id, which still has to pass parse_id in
  // vend_for_entity.
  std::string id = table->table_id.value_or("");
  GenerateTemporaryTableCredentialsRequest request{
      .table_id = id,
      .operation = static_cast<GenerateTemporaryTableCredentialsRequestOperation>(operation)};
  // The request is moved in by value; vend_for_entity checks the same id string it carries.
  return vend_for_entity(runtime, *this, std::move(request), id, table->storage_location);
}

Expected<EntityCredential, Error> UcClient::temporary_volume_credential(runtime::Runtime& runtime,
                                                                        const std::string& full_name,
                                                                        VolumeOperation operation) const {
  auto volume = rest::send<UcRest, Volume>(runtime, *this, kVolumeLookup,
                                          GetVolumeRequest{.name = full_name, .include_browse = false});
  if (!volume) return unexpected(std::move(volume).error());
  GenerateTemporaryVolumeCredentialsRequest request{
      .volume_id = volume->volume_id,
      .operation = static_cast<GenerateTemporaryVolumeCredentialsRequestOperation>(operation)};
  return vend_for_entity(runtime, *this, std::move(request), volume->volume_id, volume->storage_location);
}

Expected<TemporaryCredential, Error> UcClient::temporary_model_version_credential(
    runtime::Runtime& runtime, const std::string& full_name, std::int64_t version,
    ModelVersionOperation operation) const {
  // The name is checked locally: "main.default.model" gives three pieces and goes on, while
  // "main.default" or "a.b.c.d" fails with InvalidArgument before any lookup.
  auto pieces = split_at_dots(full_name);
  if (pieces.size() != 3) {
    return unexpected(Error::common(uc_proto::Error::invalid_argument(std::string(kThreeLevelNameRequired))));
  }
  // Unlike the table and volume paths, a failed lookup is not returned; it only leaves
  // storage_location unset, and the credential request still goes out.
  auto model_version = rest::send<UcRest, ModelVersion>(runtime, *this, kModelVersionLookup,
                                                        GetModelVersionRequest{.full_name = full_name, .version = version});
  std::optional<std::string> storage_location;
  if (model_version) storage_location = std::move(model_version->storage_location);

  // The credential request names the model by its three pieces, not by an id, and they are moved
  // out only after the lookup has used full_name.
  GenerateTemporaryModelVersionCredentialsRequest request{
      .catalog_name = std::move(pieces[0]),
      .schema_name = std::move(pieces[1]),
      .model_name = std::move(pieces[2]),
      .version = version,
      .operation =
          static_cast<GenerateTemporaryModelVersionCredentialsRequestOperation>(operation)};
  auto credential = post_credential(runtime, *this, request);
  if (!credential) return unexpected(std::move(credential).error());
  fill_credential_url(credential.value(), storage_location);
  return std::move(credential).value();
}

}  // namespace bcc::uc
