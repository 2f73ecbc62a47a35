#include <vorel/metadata/metadata_service.hpp>

#include <fmt/format.h>

#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/csdl_json.hpp>
#include <vorel/metadata/csdl_xml.hpp>
#include <vorel/metadata/model_build.hpp>
#include <vorel/metadata/openapi.hpp>
#include <vorel/metadata/service_document.hpp>
#include <vorel/platform/ascii_case.hpp>

namespace vorel::metadata {
namespace {

struct CsdlTexts {
  std::string json;
  std::string xml;
};

// A definition may carry a control character into a name or a description; JSON can escape it,
// XML 1.0 cannot, so the service is refused rather than served a document no parser reads.
Result<CsdlTexts> write_documents(const CsdlDocument& document, std::string_view which) {
  CsdlTexts texts{write_csdl_json(document), write_csdl_xml(document)};
  if (auto refusal = find_unwritable_xml_text(texts.xml)) {
    return std::unexpected(Error{ErrorCode::unwritable_document,
                                 fmt::format("the CSDL XML of {} cannot be written: {}", which, *refusal)});
  }
  return texts;
}

CsdlDocument annotated_copy(const CsdlDocument& document, const MetadataService& service,
                            const TrackedSourceLookup& tracked_source) {
  CsdlDocument copy = document;
  publish_capability_restrictions(copy.schema, service.navigation_probes, service.expand_depth);
  publish_change_tracking(copy.schema, tracked_source);
  return copy;
}

}  // namespace

Result<MetadataService> build_metadata_service(const ServiceModel& model, MetadataServiceInputs inputs) {
  MetadataService service;
  service.service_url = std::move(inputs.service_url);
  service.service_document = write_service_document(service.service_url, model.catalog.sets(), model.document.schema);
  // Of two keyless sources with one name the later wins, as the map insertion below does.
  for (const CsdlSetFunction& function : model.document.schema.set_functions) {
    service.keyless_sources.insert_or_assign(function.name, function.entity_type);
    const catalog::EntitySet* set = nullptr;
    for (const catalog::EntitySet& candidate : model.catalog.sets()) {
      if (candidate.name.view() == function.name) {
        set = &candidate;
        break;
      }
    }
    if (set == nullptr) continue;
    std::vector<std::string> order;
    for (const catalog::CatalogProperty& property : set->properties) order.emplace_back(property.name.view());
    service.keyless_orders.insert_or_assign(function.name, std::move(order));
  }
  service.expand_depth = inputs.expand_depth;
  service.navigation_probes = std::move(inputs.navigation_probes);
  service.engine = std::move(inputs.engine);

  auto main = write_documents(annotated_copy(model.document, service, inputs.tracked_source), "the service");
  if (!main) return std::unexpected(std::move(main.error()));
  service.csdl_json = std::move(main->json);
  service.csdl_xml = std::move(main->xml);
  auto vocabulary = write_documents(model.own_vocabulary, "the own vocabulary");
  if (!vocabulary) return std::unexpected(std::move(vocabulary.error()));
  service.second_csdl_json = std::move(vocabulary->json);
  service.second_csdl_xml = std::move(vocabulary->xml);
  service.openapi = openapi_from_csdl_json(service.csdl_json, service.service_url, service.openapi_auth);
  service.has_openapi = true;
  return service;
}

Result<void> render_service_documents(MetadataService& service, std::string_view language,
                                      const ServiceModel& language_model, const TrackedSourceLookup& tracked_source) {
  std::string tag = platform::ascii_lower(language);
  auto texts = write_documents(annotated_copy(language_model.document, service, tracked_source),
                               fmt::format("the service in language `{}`", tag));
  if (!texts) return std::unexpected(std::move(texts.error()));
  std::string openapi = openapi_from_csdl_json(texts->json, service.service_url, service.openapi_auth);
  service.localised_variants.insert_or_assign(std::move(tag), DocumentVariant{.csdl_json = std::move(texts->json),
                                                                              .csdl_xml = std::move(texts->xml),
                                                                              .openapi = std::move(openapi)});
  return {};
}

void render_openapi_document(MetadataService& service, const OpenApiAuth& auth) {
  service.openapi = openapi_from_csdl_json(service.csdl_json, service.service_url, auth);
  for (auto& [tag, variant] : service.localised_variants) {
    variant.openapi = openapi_from_csdl_json(variant.csdl_json, service.service_url, auth);
  }
  service.openapi_auth = auth;
}

DocumentTexts select_localised_variant(const MetadataService& service, std::optional<std::string_view> list) {
  return select_localised_variant(service.localised_variants,
                                  DocumentTexts{service.csdl_json, service.csdl_xml, service.openapi}, list);
}

}  // namespace vorel::metadata
