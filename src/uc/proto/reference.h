// Catalog URLs: the text by which callers name a volume (and a path inside it), a table, or a
// storage location of a cloud or web scheme.
//
//   vol+dbfs:/Volumes/<catalog>/<schema>/<volume>[/<path>]
//   uc:///Volumes/<catalog>/<schema>/<volume>[/<path>]
//   uc:///Tables/<catalog>/<schema>/<table>
//   s3://bucket/key, abfss://..., https://..., file:///...  (kept whole)
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/expected.h"
#include "core/url/url.h"
#include "uc/proto/error.h"

namespace bcc::uc {

struct UcReference {
  // Names are percent-decoded; `path` is the raw text of the segments after the volume name,
  // joined by "/", empty when the URL names the volume itself.
  struct Volume {
    std::string catalog;
    std::string schema;
    std::string volume;
    std::string path;
    bool operator==(const Volume&) const = default;
  };
  struct Table {
    std::string catalog;
    std::string schema;
    std::string table;
    bool operator==(const Table&) const = default;
  };
  struct Path {
    url::Url url;
    bool operator==(const Path&) const = default;
  };

  std::variant<Volume, Table, Path> value;

  // Every failure is `InvalidArgument` with a message naming the input and the fault.
  static Expected<UcReference, uc_proto::Error> parse(std::string_view input);

  bool operator==(const UcReference&) const = default;
};

}  // namespace bcc::uc
