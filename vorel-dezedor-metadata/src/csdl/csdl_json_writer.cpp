#include <vorel/metadata/csdl_json.hpp>

#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vorel/metadata/csdl.hpp>
#include <vorel/platform/json_escape.hpp>

namespace vorel::metadata {
namespace {

// An object under construction: keys and finished value texts, in the order added.
using MemberList = std::vector<std::pair<std::string, std::string>>;

void push_member(MemberList& members, std::string key, std::string value) {
  members.emplace_back(std::move(key), std::move(value));
}

std::string object_text(const MemberList& members) {
  std::string text = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) text.push_back(',');
    text += json_string(members[i].first);
    text.push_back(':');
    text += members[i].second;
  }
  text.push_back('}');
  return text;
}

std::string array_text(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text.push_back(',');
    text += items[i];
  }
  text.push_back(']');
  return text;
}

std::string single_member_object(std::string_view key, const std::string& value) {
  return fmt::format("{{{}:{}}}", json_string(key), value);
}

void push_annotation_members(MemberList& members, const std::string& prefix,
                             const std::vector<CsdlAnnotation>& annotations) {
  for (const CsdlAnnotation& annotation : annotations) {
    std::string key = fmt::format("{}@{}", prefix, annotation.term);
    if (annotation.qualifier) key += "#" + *annotation.qualifier;
    push_member(members, key, write_expression_json(annotation.value));
    push_annotation_members(members, key, annotation.annotations);
  }
}

}  // namespace

std::string write_json_value_text(const platform::Json& value) {
  switch (value.kind()) {
    case platform::JsonKind::null:
      return "null";
    case platform::JsonKind::boolean:
      return *value.as_bool() ? "true" : "false";
    case platform::JsonKind::number:
      return std::string(value.number_text());
    case platform::JsonKind::string:
      return json_string(*value.if_string());
    case platform::JsonKind::array: {
      std::vector<std::string> items;
      for (const platform::Json& item : *value.if_array()) items.push_back(write_json_value_text(item));
      return array_text(items);
    }
    case platform::JsonKind::object: {
      platform::JsonObject sorted = *value.if_object();
      sorted.sort_members_by_name();
      MemberList members;
      for (const auto& member : sorted) push_member(members, member.name, write_json_value_text(member.value));
      return object_text(members);
    }
  }
  return "null";
}

namespace {

bool is_finite_number(std::string_view text) {
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(number);
}

std::string literal_json(const CsdlLiteral& literal) {
  using Kind = CsdlLiteral::Kind;
  switch (literal.kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return literal.boolean ? "true" : "false";
    case Kind::int_number:
    case Kind::decimal:
      return literal.text;
    case Kind::float_number:
      return is_finite_number(literal.text) ? literal.text : json_string(literal.text);
    default:
      return json_string(literal.text);
  }
}

void push_property_members(MemberList& members, const std::vector<CsdlProperty>& properties) {
  for (const CsdlProperty& property : properties) {
    MemberList object;
    if (property.collection) push_member(object, "$Collection", "true");
    if (property.type != "Edm.String") push_member(object, "$Type", json_string(property.type));
    if (property.nullable) push_member(object, "$Nullable", "true");
    if (property.max_length) push_member(object, "$MaxLength", std::to_string(*property.max_length));
    if (property.precision) push_member(object, "$Precision", std::to_string(*property.precision));
    if (property.scale) push_member(object, "$Scale", std::to_string(*property.scale));
    if (property.default_value) push_member(object, "$DefaultValue", write_json_value_text(*property.default_value));
    push_annotation_members(object, "", property.annotations);
    push_member(members, property.name, object_text(object));
  }
}

std::string navigation_text(const CsdlNavigationProperty& navigation) {
  MemberList object;
  push_member(object, "$Kind", json_string("NavigationProperty"));
  if (navigation.collection) push_member(object, "$Collection", "true");
  push_member(object, "$Type", json_string(navigation.type));
  if (navigation.nullable && !navigation.collection) push_member(object, "$Nullable", "true");
  if (navigation.partner) push_member(object, "$Partner", json_string(*navigation.partner));
  if (!navigation.referential_constraints.empty()) {
    MemberList constraints;
    for (const auto& constraint : navigation.referential_constraints) {
      push_member(constraints, constraint.property, json_string(constraint.referenced_property));
    }
    push_member(object, "$ReferentialConstraint", object_text(constraints));
  }
  push_annotation_members(object, "", navigation.annotations);
  return object_text(object);
}

std::string term_text(const CsdlTerm& term) {
  MemberList object;
  push_member(object, "$Kind", json_string("Term"));
  if (term.collection) push_member(object, "$Collection", "true");
  if (term.type != "Edm.String") push_member(object, "$Type", json_string(term.type));
  push_member(object, "$Nullable", "true");
  if (!term.applies_to.empty()) {
    std::vector<std::string> names;
    for (const std::string& name : term.applies_to) names.push_back(json_string(name));
    push_member(object, "$AppliesTo", array_text(names));
  }
  push_member(object, "@Core.Description", json_string(term.description));
  return object_text(object);
}

std::string entity_type_text(const CsdlEntityType& type) {
  MemberList object;
  push_member(object, "$Kind", json_string("EntityType"));
  if (!type.key.empty()) {
    std::vector<std::string> keys;
    for (const std::string& key : type.key) keys.push_back(json_string(key));
    push_member(object, "$Key", array_text(keys));
  }
  push_property_members(object, type.properties);
  for (const CsdlNavigationProperty& navigation : type.navigation_properties) {
    push_member(object, navigation.name, navigation_text(navigation));
  }
  push_annotation_members(object, "", type.annotations);
  return object_text(object);
}

std::string parameter_text(const CsdlParameter& parameter) {
  MemberList object;
  push_member(object, "$Name", json_string(parameter.name));
  push_member(object, "$Type", json_string(parameter.type));
  if (parameter.collection) push_member(object, "$Collection", "true");
  if (parameter.nullable) push_member(object, "$Nullable", "true");
  if (parameter.optional) {
    MemberList optional;
    if (parameter.default_value) push_member(optional, "DefaultValue", json_string(*parameter.default_value));
    push_member(object, "@Core.OptionalParameter", object_text(optional));
  }
  push_annotation_members(object, "", parameter.annotations);
  return object_text(object);
}

std::string operation_text(const CsdlOperation& operation) {
  MemberList object;
  push_member(object, "$Kind", json_string(operation.is_function ? "Function" : "Action"));
  if (operation.binding) push_member(object, "$IsBound", "true");
  if (operation.is_composable) push_member(object, "$IsComposable", "true");
  if (operation.binding || !operation.parameters.empty()) {
    std::vector<std::string> parameters;
    if (operation.binding) {
      MemberList binding;
      push_member(binding, "$Name", json_string("_it"));
      push_member(binding, "$Type", json_string(operation.binding->type));
      if (operation.binding->collection) push_member(binding, "$Collection", "true");
      parameters.push_back(object_text(binding));
    }
    for (const CsdlParameter& parameter : operation.parameters) parameters.push_back(parameter_text(parameter));
    push_member(object, "$Parameter", array_text(parameters));
  }
  if (operation.return_type) {
    MemberList result;
    push_member(result, "$Type", json_string(operation.return_type->type));
    if (operation.return_type->collection) push_member(result, "$Collection", "true");
    if (operation.return_type->nullable) push_member(result, "$Nullable", "true");
    push_member(object, "$ReturnType", object_text(result));
  }
  push_annotation_members(object, "", operation.annotations);
  return object_text(object);
}

std::string set_function_text(const CsdlSetFunction& function) {
  MemberList object;
  push_member(object, "$Kind", json_string("Function"));
  push_member(object, "$IsComposable", "true");
  MemberList result;
  push_member(result, "$Collection", "true");
  push_member(result, "$Type", json_string(function.entity_type));
  push_member(object, "$ReturnType", object_text(result));
  push_annotation_members(object, "", function.annotations);
  return object_text(object);
}

std::string container_text(const CsdlSchema& schema, const CsdlEntityContainer& container) {
  MemberList object;
  push_member(object, "$Kind", json_string("EntityContainer"));
  for (const std::string& name : container.function_imports) {
    MemberList function_import;
    push_member(function_import, "$Function", json_string(fmt::format("{}.{}", schema.namespace_name, name)));
    push_member(function_import, "$IncludeInServiceDocument", "true");
    push_member(object, name, object_text(function_import));
  }
  push_annotation_members(object, "", container.annotations);
  for (const CsdlEntitySet& set : container.entity_sets) {
    MemberList entity_set;
    push_member(entity_set, "$Collection", "true");
    push_member(entity_set, "$Type", json_string(set.entity_type));
    if (!set.navigation_property_bindings.empty()) {
      MemberList bindings;
      for (const auto& binding : set.navigation_property_bindings) {
        push_member(bindings, binding.path, json_string(binding.target));
      }
      push_member(entity_set, "$NavigationPropertyBinding", object_text(bindings));
    }
    push_annotation_members(entity_set, "", set.annotations);
    push_member(object, set.name, object_text(entity_set));
  }
  return object_text(object);
}

std::string schema_text(const CsdlSchema& schema) {
  MemberList object;
  if (schema.alias) push_member(object, "$Alias", json_string(*schema.alias));
  for (const CsdlTerm& term : schema.terms) push_member(object, term.name, term_text(term));
  for (const CsdlTypeDefinition& definition : schema.type_definitions) {
    MemberList type;
    push_member(type, "$Kind", json_string("TypeDefinition"));
    push_member(type, "$UnderlyingType", json_string(definition.underlying_type));
    if (definition.max_length) push_member(type, "$MaxLength", std::to_string(*definition.max_length));
    push_annotation_members(type, "", definition.annotations);
    push_member(object, definition.name, object_text(type));
  }
  for (const CsdlEntityType& type : schema.entity_types) push_member(object, type.name, entity_type_text(type));
  for (const CsdlComplexType& type : schema.complex_types) {
    MemberList complex;
    push_member(complex, "$Kind", json_string("ComplexType"));
    push_property_members(complex, type.properties);
    push_annotation_members(complex, "", type.annotations);
    push_member(object, type.name, object_text(complex));
  }
  // Overloads share one array member, standing where the name first occurs.
  std::vector<std::pair<std::string, std::vector<std::string>>> overloads;
  const auto add_overload = [&](const std::string& name, std::string text) {
    for (auto& [group, texts] : overloads) {
      if (group == name) {
        texts.push_back(std::move(text));
        return;
      }
    }
    overloads.push_back({name, {std::move(text)}});
  };
  for (const CsdlSetFunction& function : schema.set_functions) add_overload(function.name, set_function_text(function));
  for (const CsdlOperation& operation : schema.operations) add_overload(operation.name, operation_text(operation));
  for (const auto& [name, texts] : overloads) push_member(object, name, array_text(texts));
  if (schema.entity_container) {
    push_member(object, schema.entity_container->name, container_text(schema, *schema.entity_container));
  }
  return object_text(object);
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(std::max<std::size_t>(128, text.size() + 2));
  platform::append_json_string(text, out);
  return out;
}

std::string write_expression_json(const AnnotationValue& value) {
  using Kind = AnnotationValue::Kind;
  switch (value.kind) {
    case Kind::tag:
      return "true";
    case Kind::boolean:
      return value.boolean ? "true" : "false";
    case Kind::string:
    case Kind::enum_member:
      return json_string(value.text);
    case Kind::number:
      return value.text;
    case Kind::property_path:
      return single_member_object("$PropertyPath", json_string(value.text));
    case Kind::navigation_property_path:
      return single_member_object("$NavigationPropertyPath", json_string(value.text));
    case Kind::collection: {
      std::vector<std::string> items;
      for (const AnnotationValue& item : value.items) items.push_back(write_expression_json(item));
      return array_text(items);
    }
    case Kind::record: {
      MemberList members;
      for (const CsdlPropertyValue& member : value.record_values) {
        push_member(members, member.property, write_expression_json(member.value));
      }
      push_annotation_members(members, "", value.record_annotations);
      return object_text(members);
    }
    case Kind::json:
      return write_json_value_text(value.json);
    case Kind::dynamic:
      return value.expression.empty() ? "null" : write_dynamic_expression_json(value.expression.front());
  }
  return "null";
}

std::string write_dynamic_expression_json(const CsdlDynamicExpression& expression) {
  using Kind = CsdlDynamicExpression::Kind;
  const auto operands = [&](std::size_t from) {
    std::vector<std::string> items;
    for (std::size_t i = from; i < expression.operands.size(); ++i) {
      items.push_back(write_dynamic_expression_json(expression.operands[i]));
    }
    return array_text(items);
  };
  const auto operand = [&] {
    return expression.operands.empty() ? std::string("null") : write_dynamic_expression_json(expression.operands[0]);
  };
  switch (expression.kind) {
    case Kind::literal:
      return literal_json(expression.literal);
    case Kind::path:
      return single_member_object("$Path", json_string(expression.text));
    case Kind::property_path:
      return single_member_object("$PropertyPath", json_string(expression.text));
    case Kind::navigation_property_path:
      return single_member_object("$NavigationPropertyPath", json_string(expression.text));
    case Kind::binary_operator:
      return single_member_object("$" + expression.text, operands(0));
    case Kind::logical_not:
      return single_member_object("$Not", operand());
    case Kind::negate:
      return single_member_object("$Neg", operand());
    case Kind::conditional:
      return single_member_object("$If", operands(0));
    case Kind::in_list:
      return single_member_object("$In", fmt::format("[{},{}]", operand(), operands(1)));
    case Kind::apply:
      return fmt::format("{{{}:{},{}:{}}}", json_string("$Apply"), operands(0), json_string("$Function"),
                         json_string(expression.text));
  }
  return "null";
}

std::string write_csdl_json(const CsdlDocument& document) {
  MemberList members;
  push_member(members, "$Version", json_string("4.01"));
  const CsdlSchema& schema = document.schema;
  if (schema.entity_container) {
    push_member(members, "$EntityContainer",
                json_string(fmt::format("{}.{}", schema.namespace_name, schema.entity_container->name)));
  }
  if (!document.references.empty()) {
    MemberList references;
    for (const CsdlReference& reference : document.references) {
      std::vector<std::string> includes;
      for (const CsdlInclude& include : reference.includes) {
        MemberList object;
        push_member(object, "$Namespace", json_string(include.namespace_name));
        if (include.alias) push_member(object, "$Alias", json_string(*include.alias));
        includes.push_back(object_text(object));
      }
      MemberList reference_object;
      push_member(reference_object, "$Include", array_text(includes));
      push_member(references, reference.json_uri, object_text(reference_object));
    }
    push_member(members, "$Reference", object_text(references));
  }
  push_member(members, schema.namespace_name, schema_text(schema));
  return object_text(members);
}

}  // namespace vorel::metadata
