#pragma once
// The answers a service root gives from its stored documents: the service document, $metadata
// in CSDL XML or JSON, openapi.json, and the translation of keyless data-source calls (`Name()`)
// into reads the engine serves. Everything else under the root belongs to the engine.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorel::metadata {

struct MetadataService;

/// What the answers read of a request below a service root.
struct ServiceRootRequest {
  std::string_view target;  // path below the root, then optionally '?' and the query
  bool is_get = true;
  std::optional<std::string_view> accept;
  std::optional<std::string_view> accept_language;
  std::optional<std::string_view> odata_max_version;
};

/// A finished reply; header names are fixed texts, written in list order.
struct MetadataReply {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string_view, std::string>> headers;
  std::string body;
};

/// The request goes to the engine as it is.
struct PassToEngine {
  friend bool operator==(const PassToEngine&, const PassToEngine&) = default;
};

/// A keyless data source called as `Name()`: the engine reads `target` (the source as a set, with
/// its default order when the caller gave none), and its reply must name `context_url` as its
/// context and write next links below `next_link_base` (the call form) instead of the set's URL.
struct KeylessRead {
  std::string target;
  std::string context_url;
  std::string next_link_base;
  friend bool operator==(const KeylessRead&, const KeylessRead&) = default;
};

using ServiceRootAnswer = std::variant<MetadataReply, PassToEngine, KeylessRead>;

/// Answers a request of the service root from the service's stored texts, or says how the engine
/// is to serve it.
[[nodiscard]] ServiceRootAnswer answer_service_root(const MetadataService& service, const ServiceRootRequest& request);

/// Rewrites a metadata reply for a client whose OData-MaxVersion is 4.0: the OData-Version
/// header becomes "4.0", and the document's version text "4.01" becomes "4.0".
void downgrade_to_odata_40(std::optional<std::string_view> odata_max_version, MetadataReply& reply);

}  // namespace vorel::metadata
