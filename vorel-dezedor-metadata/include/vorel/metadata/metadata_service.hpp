#pragma once
// A published service as its requests see it: the engine and every document the service answers
// with, rendered once when the service is built and kept as text. After the service build has
// finished it, the record is only read, by any number of threads, without a lock.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/metadata/capability_probes.hpp>
#include <vorel/metadata/error.hpp>
#include <vorel/metadata/localised_variants.hpp>
#include <vorel/metadata/openapi.hpp>

namespace vorel::odata {
class ODataEngine;
}  // namespace vorel::odata

namespace vorel::metadata {

struct ServiceModel;

struct MetadataService {
  std::string service_url;  // the public root URL, never ending in "/"
  std::string csdl_json;
  std::string csdl_xml;
  std::string openapi;
  std::string second_csdl_json;  // the own vocabulary's document
  std::string second_csdl_xml;
  std::string service_document;
  std::vector<ProbeResult> navigation_probes;
  OpenApiAuth openapi_auth;
  std::shared_ptr<const odata::ODataEngine> engine;
  std::map<std::string, DocumentVariant, std::less<>> localised_variants;  // by ASCII lower-case tag
  std::map<std::string, std::string, std::less<>> keyless_sources;          // name to row type name
  std::map<std::string, std::vector<std::string>, std::less<>> keyless_orders;  // name to default order
  std::uint16_t expand_depth = 8;
  bool has_openapi = true;
};

/// What the service build found out about the service before its documents are written.
struct MetadataServiceInputs {
  std::string service_url;
  std::uint16_t expand_depth = 8;
  std::shared_ptr<const odata::ODataEngine> engine;
  std::vector<ProbeResult> navigation_probes;  // as the engine's probe reads produced them
  TrackedSourceLookup tracked_source;          // empty when the service has no change tracking
};

/// Renders every document of the service from its model: the service document, the CSDL JSON
/// and XML of its schema with the probed and change-tracking capabilities added, its OpenAPI
/// document without security members, and the CSDL of the own vocabulary. Refuses
/// (`unwritable_document`) a model whose XML would not be well formed.
[[nodiscard]] Result<MetadataService> build_metadata_service(const ServiceModel& model, MetadataServiceInputs inputs);

/// Adds or replaces the documents of one further language, built from that language's model with
/// the capabilities the main documents got; the tag is stored in ASCII lower case.
[[nodiscard]] Result<void> render_service_documents(MetadataService& service, std::string_view language,
                                                    const ServiceModel& language_model,
                                                    const TrackedSourceLookup& tracked_source);

/// Renders the OpenAPI texts of the service and of every variant again for `auth`, and keeps it
/// for variants added later; the CSDL texts stay as they are.
void render_openapi_document(MetadataService& service, const OpenApiAuth& auth);

/// Returns the texts the Accept-Language value (or the openapi command's `--language`) selects.
[[nodiscard]] DocumentTexts select_localised_variant(const MetadataService& service,
                                                     std::optional<std::string_view> list);

}  // namespace vorel::metadata
