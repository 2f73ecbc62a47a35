#include "build/model_json.hpp"

#include <fmt/format.h>

#include <vorel/catalog/property_value.hpp>

namespace vorel::metadata::testing {
namespace {

using platform::Json;
using platform::JsonArray;
using platform::JsonObject;

Json annotation_value_json(const AnnotationValue& value);

Json annotations_json(const std::vector<CsdlAnnotation>& annotations) {
  JsonArray list;
  for (const CsdlAnnotation& annotation : annotations) {
    JsonObject object{{"term", annotation.term}, {"value", annotation_value_json(annotation.value)}};
    if (annotation.qualifier) object.push_back("qualifier", *annotation.qualifier);
    list.push_back(Json(std::move(object)));
  }
  return Json(std::move(list));
}

Json annotation_value_json(const AnnotationValue& value) {
  using Kind = AnnotationValue::Kind;
  switch (value.kind) {
    case Kind::tag:
      return Json(true);
    case Kind::boolean:
      return Json(value.boolean);
    case Kind::string:
      return Json(value.text);
    case Kind::number:
      return Json(fmt::format("#{}", value.text));
    case Kind::property_path:
      return Json(JsonObject{{"$PropertyPath", value.text}});
    case Kind::navigation_property_path:
      return Json(JsonObject{{"$NavigationPropertyPath", value.text}});
    case Kind::collection: {
      JsonArray items;
      for (const AnnotationValue& item : value.items) items.push_back(annotation_value_json(item));
      return Json(std::move(items));
    }
    case Kind::record: {
      JsonObject record;
      for (const CsdlPropertyValue& member : value.record_values) {
        record.push_back(member.property, annotation_value_json(member.value));
      }
      return Json(std::move(record));
    }
    case Kind::json:
      return Json(JsonObject{{"$Json", value.json}});
    default:
      return Json("(other)");
  }
}

Json names_json(const std::vector<ir::SharedText>& names) {
  JsonArray list;
  for (const ir::SharedText& name : names) list.push_back(Json(name.view()));
  return Json(std::move(list));
}

Json document_json(const CsdlDocument& document) {
  JsonArray references;
  for (const CsdlReference& reference : document.references) {
    references.push_back(Json(reference.includes.empty() ? std::string() : *reference.includes[0].alias));
  }
  JsonArray types;
  for (const CsdlEntityType& type : document.schema.entity_types) {
    JsonArray key;
    for (const std::string& name : type.key) key.push_back(Json(name));
    JsonArray properties;
    for (const CsdlProperty& property : type.properties) {
      JsonObject object{{"name", property.name}, {"type", property.type}, {"nullable", property.nullable}};
      if (property.default_value) object.push_back("default", *property.default_value);
      if (!property.annotations.empty()) object.push_back("annotations", annotations_json(property.annotations));
      properties.push_back(Json(std::move(object)));
    }
    JsonArray navigations;
    for (const CsdlNavigationProperty& navigation : type.navigation_properties) {
      JsonObject object{{"name", navigation.name}, {"type", navigation.type}, {"collection", navigation.collection}};
      if (navigation.partner) object.push_back("partner", *navigation.partner);
      JsonArray constraints;
      for (const auto& constraint : navigation.referential_constraints) {
        constraints.push_back(Json(fmt::format("{}={}", constraint.property, constraint.referenced_property)));
      }
      if (!constraints.empty()) object.push_back("constraints", Json(std::move(constraints)));
      if (!navigation.annotations.empty()) object.push_back("annotations", annotations_json(navigation.annotations));
      navigations.push_back(Json(std::move(object)));
    }
    JsonObject type_object{{"name", type.name},
                           {"key", Json(std::move(key))},
                           {"properties", Json(std::move(properties))},
                           {"navigations", Json(std::move(navigations))}};
    if (!type.annotations.empty()) type_object.push_back("annotations", annotations_json(type.annotations));
    types.push_back(Json(std::move(type_object)));
  }
  JsonArray sets;
  if (document.schema.entity_container) {
    for (const CsdlEntitySet& set : document.schema.entity_container->entity_sets) {
      JsonArray bindings;
      for (const auto& binding : set.navigation_property_bindings) {
        bindings.push_back(Json(fmt::format("{}->{}", binding.path, binding.target)));
      }
      sets.push_back(Json(JsonObject{{"name", set.name},
                                     {"type", set.entity_type},
                                     {"bindings", Json(std::move(bindings))},
                                     {"annotations", annotations_json(set.annotations)}}));
    }
  }
  JsonArray row_types;
  for (const CsdlComplexType& type : document.schema.complex_types) row_types.push_back(Json(type.name));
  // An operation as "name(binding type) -> return type"; its parameters are the builders' tests'.
  JsonArray operations;
  for (const CsdlOperation& operation : document.schema.operations) {
    const std::string bound = operation.binding ? operation.binding->type : std::string();
    const std::string returns = operation.return_type ? operation.return_type->type : std::string("none");
    operations.push_back(Json(fmt::format("{}({}) -> {}", operation.name, bound, returns)));
  }
  // The container's own annotations by term; their values are the service extensions' tests'.
  JsonArray container_terms;
  if (document.schema.entity_container) {
    for (const CsdlAnnotation& annotation : document.schema.entity_container->annotations) {
      container_terms.push_back(Json(annotation.term));
    }
  }
  return Json(JsonObject{{"namespace", document.schema.namespace_name},
                         {"references", Json(std::move(references))},
                         {"entityTypes", Json(std::move(types))},
                         {"rowTypes", Json(std::move(row_types))},
                         {"entitySets", Json(std::move(sets))},
                         {"operations", Json(std::move(operations))},
                         {"containerAnnotations", Json(std::move(container_terms))}});
}

std::string_view etag_kind(catalog::EtagMode::Kind kind) {
  switch (kind) {
    case catalog::EtagMode::Kind::none:
      return "none";
    case catalog::EtagMode::Kind::columns:
      return "columns";
    case catalog::EtagMode::Kind::native:
      return "native";
    case catalog::EtagMode::Kind::sql:
      return "sql";
    case catalog::EtagMode::Kind::foreign:
      return "foreign";
  }
  return "?";
}

Json catalog_json(const catalog::ServiceCatalog& catalog) {
  JsonArray sets;
  for (const catalog::EntitySet& set : catalog.sets()) {
    JsonArray defaults;
    for (const auto& [name, value] : set.column_defaults) {
      defaults.push_back(Json(fmt::format("{}={}", name.view(), catalog::value_message_text(value))));
    }
    JsonArray refusals;
    for (const catalog::WriteRefusal& refusal : set.write_refusals) refusals.push_back(Json(refusal.message));
    JsonArray options;
    for (const catalog::QueryOptionKind option : set.refused_options) options.push_back(Json(catalog::option_text(option)));
    JsonArray navigations;
    for (const catalog::CatalogNavigation& navigation : set.navigations) {
      navigations.push_back(Json(fmt::format("{}->{}{}", navigation.name.view(), navigation.target.view(),
                                             navigation.link ? fmt::format(" via {}", navigation.link->table.view()) : "")));
    }
    sets.push_back(Json(JsonObject{
        {"name", set.name.view()},
        {"etag", Json(JsonObject{{"kind", etag_kind(set.etag.kind)}, {"columns", names_json(set.etag.columns)}})},
        {"computed", names_json(set.computed_properties)},
        {"defaults", Json(std::move(defaults))},
        {"refusedWrites", Json(std::move(refusals))},
        {"refusedOptions", Json(std::move(options))},
        {"keysetOrder", set.keyset_ordering ? Json(set.keyset_ordering->view()) : Json(nullptr)},
        {"navigations", Json(std::move(navigations))},
    }));
  }
  return Json(std::move(sets));
}

}  // namespace

Json model_json(const ServiceModel& model) {
  JsonArray diagnostics;
  for (const ModelDiagnostic& diagnostic : model.diagnostics) {
    diagnostics.push_back(Json(fmt::format("{}|{}|{}|{}", diagnostic.data_source, diagnostic.field.value_or("-"),
                                           model_diagnostic_kind_name(diagnostic.kind), diagnostic.message)));
  }
  JsonArray client_diagnostics;
  for (const ClientDiagnostic& diagnostic : model.client_diagnostics) {
    client_diagnostics.push_back(Json(fmt::format("{}|{}|{}|{}", diagnostic.data_source, diagnostic.field.value_or("-"),
                                                  diagnostic.attribute, diagnostic.message)));
  }
  return Json(JsonObject{{"document", document_json(model.document)},
                         {"catalog", catalog_json(model.catalog)},
                         {"diagnostics", Json(std::move(diagnostics))},
                         {"clientDiagnostics", Json(std::move(client_diagnostics))}});
}

std::vector<std::string> json_differences(const Json& expected, const Json& actual, const std::string& path) {
  if (expected.kind() != actual.kind()) {
    return {fmt::format("{}: expected {}, got {}", path, platform::to_json_text(expected), platform::to_json_text(actual))};
  }
  std::vector<std::string> differences;
  if (const JsonObject* object = expected.if_object()) {
    for (const auto& member : *object) {
      const Json* other = actual.find(member.name);
      if (other == nullptr) {
        differences.push_back(fmt::format("{}.{}: missing", path, member.name));
        continue;
      }
      auto inner = json_differences(member.value, *other, fmt::format("{}.{}", path, member.name));
      differences.insert(differences.end(), inner.begin(), inner.end());
    }
    for (const auto& member : *actual.if_object()) {
      if (expected.find(member.name) == nullptr) differences.push_back(fmt::format("{}.{}: unexpected", path, member.name));
    }
    return differences;
  }
  if (const JsonArray* array = expected.if_array()) {
    const JsonArray& other = *actual.if_array();
    for (std::size_t i = 0; i < std::max(array->size(), other.size()); ++i) {
      const std::string at = fmt::format("{}[{}]", path, i);
      if (i >= array->size()) {
        differences.push_back(fmt::format("{}: unexpected {}", at, platform::to_json_text(other[i])));
      } else if (i >= other.size()) {
        differences.push_back(fmt::format("{}: missing {}", at, platform::to_json_text((*array)[i])));
      } else {
        auto inner = json_differences((*array)[i], other[i], at);
        differences.insert(differences.end(), inner.begin(), inner.end());
      }
    }
    return differences;
  }
  if (!(expected == actual)) {
    differences.push_back(
        fmt::format("{}: expected {}, got {}", path, platform::to_json_text(expected), platform::to_json_text(actual)));
  }
  return differences;
}

}  // namespace vorel::metadata::testing
