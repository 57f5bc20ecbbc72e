// The steps the temporary-credential requests of `UcClient` share.
#pragma once

#include <optional>
#include <string_view>

#include "core/expected.h"
#include "http/client.h"
#include "uc/client/error.h"
#include "uc/proto/records.gen.h"

namespace bcc::uc {

// Reads the whole body of a credential reply as one JSON value (a repeated key keeps its
// last value) and the credential from it: `RequestError` when the body cannot be read,
// `MalformedResponse` when it is not a credential.
Expected<TemporaryCredential, uc_client::Error> read_temporary_credential_reply(http::Response& reply);

// An empty `url` of the credential becomes the storage location, when that is not empty.
void fill_credential_url(TemporaryCredential& credential, std::optional<std::string_view> storage_location);

}  // namespace bcc::uc
