// The handle through which every Unity Catalog operation reaches the service, and the
// handle of one resource: its name parts beside a client.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/runtime/runtime.h"
#include "core/url/url.h"
#include "core/uuid/uuid.h"
#include "http/config.h"
#include "rest/client.h"
#include "uc/client/error.h"
#include "uc/proto/records.gen.h"

namespace bcc::uc {

// What a temporary credential may be used for: the operations a request may ask for,
// numbered as the request's operation values.
enum class PathOperation { kRead = 1, kReadWrite = 2, kCreateTable = 3 };
enum class TableOperation { kRead = 1, kReadWrite = 2 };
enum class VolumeOperation { kRead = 1, kWrite = 2 };
enum class ModelVersionOperation { kRead = 1, kReadWrite = 2 };

// A credential vended for a path, with the path as the URL that was sent.
struct PathCredential {
  TemporaryCredential credential;
  url::Url url;
};

// A credential vended for a table or a volume, with the entity's id.
struct EntityCredential {
  TemporaryCredential credential;
  uuid::Uuid id;
};

// The REST client of the Unity Catalog service (see rest/client.h), with the temporary
// credentials it vends.
class UcClient : public rest::RestClient {
 public:
  using rest::RestClient::RestClient;

  // The client of a temporary-credential client: the same handle.
  static UcClient new_for_credentials(http::HttpConfig config, url::Url base_url) {
    return UcClient(std::move(config), std::move(base_url));
  }

  UcClient clone_client() const { return *this; }

  // Temporary credentials, vended afresh on every call; each blocks the calling thread.
  // Failures of the credential request itself are read from the service's error reply.

  // For `path`, an absolute URL with a host (else `RequestError`, nothing sent).
  Expected<PathCredential, uc_client::Error> temporary_path_credential(runtime::Runtime& runtime,
                                                                        std::string_view path,
                                                                        PathOperation operation,
                                                                        std::optional<bool> dry_run) const;
  // For the table or volume of a full name, looked up first for its id (which must be a
  // UUID) and its storage location, which fills an empty `url` of the credential.
  Expected<EntityCredential, uc_client::Error> temporary_table_credential(runtime::Runtime& runtime,
                                                                           const std::string& full_name,
                                                                           TableOperation operation) const;
  Expected<EntityCredential, uc_client::Error> temporary_volume_credential(runtime::Runtime& runtime,
                                                                            const std::string& full_name,
                                                                            VolumeOperation operation) const;
  // For a version of the registered model "catalog.schema.model". The version is looked up
  // for its storage location, as a best effort: a failed lookup only leaves `url` as sent.
  Expected<TemporaryCredential, uc_client::Error> temporary_model_version_credential(
      runtime::Runtime& runtime, const std::string& full_name, std::int64_t version,
      ModelVersionOperation operation) const;

};

// One resource: `kNames` name parts (the resource's name; catalog and schema; or catalog,
// schema and name) followed by the client it is reached through.
template <std::size_t kNames>
struct ResourceClient {
  std::array<std::string, kNames> names;
  UcClient client;

  // The names joined with ".": the resource's full name.
  std::string full_name() const {
    std::string joined = names[0];
    for (std::size_t index = 1; index < kNames; ++index) joined.append(".").append(names[index]);
    return joined;
  }
};

}  // namespace bcc::uc
