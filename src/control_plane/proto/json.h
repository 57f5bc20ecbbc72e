// Control-plane JSON: the key forms of its records. Reply bodies are read by the
// lowerCamelCase JSON names or the declared snake_case names; request bodies are written with
// the lowerCamelCase names.
//
//   auto run = schema::read_json_body<Run>(body, control_plane::kReplyKeys);
#pragma once

#include "core/schema/json_reader.h"
#include "core/schema/json_writer.h"

namespace bcc::control_plane {

inline constexpr schema::KeyRule kReplyKeys = schema::KeyRule::kFieldOrJsonName;
inline constexpr schema::JsonKeys kRequestKeys = schema::JsonKeys::kJsonName;

}  // namespace bcc::control_plane
