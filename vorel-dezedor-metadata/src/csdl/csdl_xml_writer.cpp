#include <vorel/metadata/csdl_xml.hpp>

#include <array>
#include <utility>

#include <fmt/format.h>

#include <vorel/metadata/csdl.hpp>
#include <vorel/metadata/csdl_json.hpp>

#include "xml_line.hpp"

namespace vorel::metadata {
namespace {

constexpr std::string_view edmx_namespace = "http://docs.oasis-open.org/odata/ns/edmx";
constexpr std::string_view edm_namespace = "http://docs.oasis-open.org/odata/ns/edm";

// The standard vocabularies' terms are written with their namespace, not the document's alias,
// so a reader that does not resolve aliases still recognises them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> standard_aliases = {{
    {"Core.", "Org.OData.Core.V1."},
    {"Validation.", "Org.OData.Validation.V1."},
    {"Capabilities.", "Org.OData.Capabilities.V1."},
    {"Aggregation.", "Org.OData.Aggregation.V1."},
}};

// Every element of the document goes down as one line.
constexpr auto& line = append_xml_line;

std::string type_text(std::string_view type, bool collection) {
  return xml_escape(collection ? fmt::format("Collection({})", type) : std::string(type));
}

bool is_decimal_text(std::string_view number) { return number.find_first_of(".eE") != std::string_view::npos; }

std::string number_xml_attribute(std::string_view number) {
  return fmt::format("{}=\"{}\"", is_decimal_text(number) ? "Decimal" : "Int", number);
}

std::string number_xml_element(std::string_view number) {
  const std::string_view name = is_decimal_text(number) ? "Decimal" : "Int";
  return fmt::format("<{0}>{1}</{0}>", name, number);
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// "Read, Write" of Core.Permission gives "Core.Permission/Read Core.Permission/Write"; every
// member name is kept, an empty one included.
std::string enum_members_xml(const AnnotationValue& value) {
  std::string joined;
  std::string_view rest = value.text;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    if (!joined.empty()) joined.push_back(' ');
    joined += fmt::format("{}/{}", value.enum_type, name);
    if (comma == std::string_view::npos) return joined;
    rest.remove_prefix(comma + 1);
  }
}

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

std::optional<std::string> expression_xml_attribute(const AnnotationValue& value) {
  using Kind = AnnotationValue::Kind;
  switch (value.kind) {
    case Kind::tag:
      return std::string("Bool=\"true\"");
    case Kind::boolean:
      return fmt::format("Bool=\"{}\"", bool_text(value.boolean));
    case Kind::string:
      return fmt::format("String=\"{}\"", xml_escape(value.text));
    case Kind::number:
      return number_xml_attribute(value.text);
    case Kind::enum_member:
      return fmt::format("EnumMember=\"{}\"", enum_members_xml(value));
    case Kind::property_path:
      return fmt::format("PropertyPath=\"{}\"", xml_escape(value.text));
    case Kind::navigation_property_path:
      return fmt::format("NavigationPropertyPath=\"{}\"", xml_escape(value.text));
    case Kind::json:
      switch (value.json.kind()) {
        case platform::JsonKind::boolean:
          return fmt::format("Bool=\"{}\"", bool_text(*value.json.as_bool()));
        case platform::JsonKind::number:
          return number_xml_attribute(value.json.number_text());
        case platform::JsonKind::string:
          return fmt::format("String=\"{}\"", xml_escape(*value.json.if_string()));
        default:
          return std::nullopt;
      }
    case Kind::collection:
    case Kind::record:
    case Kind::dynamic:
      return std::nullopt;
  }
  return std::nullopt;
}

void write_annotations_xml(std::string& out, std::size_t indent, const std::vector<CsdlAnnotation>& annotations);

void write_json_value_xml(std::string& out, std::size_t indent, const platform::Json& value) {
  switch (value.kind()) {
    case platform::JsonKind::null:
      line(out, indent, "<Null/>");
      return;
    case platform::JsonKind::boolean:
      line(out, indent, fmt::format("<Bool>{}</Bool>", bool_text(*value.as_bool())));
      return;
    case platform::JsonKind::number:
      line(out, indent, number_xml_element(value.number_text()));
      return;
    case platform::JsonKind::string:
      line(out, indent, fmt::format("<String>{}</String>", xml_escape(*value.if_string())));
      return;
    case platform::JsonKind::array:
      line(out, indent, "<Collection>");
      for (const platform::Json& item : *value.if_array()) write_json_value_xml(out, indent + 2, item);
      line(out, indent, "</Collection>");
      return;
    case platform::JsonKind::object: {
      platform::JsonObject sorted = *value.if_object();
      sorted.sort_members_by_name();
      line(out, indent, "<Record>");
      for (const platform::JsonMember& member : sorted) {
        line(out, indent + 2, fmt::format("<PropertyValue Property=\"{}\">", xml_escape(member.name)));
        write_json_value_xml(out, indent + 4, member.value);
        line(out, indent + 2, "</PropertyValue>");
      }
      line(out, indent, "</Record>");
      return;
    }
  }
}

void write_expression_xml(std::string& out, std::size_t indent, const AnnotationValue& value) {
  using Kind = AnnotationValue::Kind;
  switch (value.kind) {
    case Kind::tag:
      line(out, indent, "<Bool>true</Bool>");
      return;
    case Kind::boolean:
      line(out, indent, fmt::format("<Bool>{}</Bool>", bool_text(value.boolean)));
      return;
    case Kind::string:
      line(out, indent, fmt::format("<String>{}</String>", xml_escape(value.text)));
      return;
    case Kind::number:
      line(out, indent, number_xml_element(value.text));
      return;
    case Kind::enum_member:
      line(out, indent, fmt::format("<EnumMember>{}</EnumMember>", enum_members_xml(value)));
      return;
    case Kind::property_path:
      line(out, indent, fmt::format("<PropertyPath>{}</PropertyPath>", xml_escape(value.text)));
      return;
    case Kind::navigation_property_path:
      line(out, indent, fmt::format("<NavigationPropertyPath>{}</NavigationPropertyPath>", xml_escape(value.text)));
      return;
    case Kind::collection:
      line(out, indent, "<Collection>");
      for (const AnnotationValue& item : value.items) write_expression_xml(out, indent + 2, item);
      line(out, indent, "</Collection>");
      return;
    case Kind::record:
      line(out, indent, "<Record>");
      for (const CsdlPropertyValue& member : value.record_values) {
        const std::string property = xml_escape(member.property);
        if (auto attribute = expression_xml_attribute(member.value)) {
          line(out, indent + 2, fmt::format("<PropertyValue Property=\"{}\" {}/>", property, *attribute));
        } else {
          line(out, indent + 2, fmt::format("<PropertyValue Property=\"{}\">", property));
          write_expression_xml(out, indent + 4, member.value);
          line(out, indent + 2, "</PropertyValue>");
        }
      }
      write_annotations_xml(out, indent + 2, value.record_annotations);
      line(out, indent, "</Record>");
      return;
    case Kind::json:
      write_json_value_xml(out, indent, value.json);
      return;
    case Kind::dynamic:
      if (!value.expression.empty()) write_dynamic_expression_xml(value.expression.front(), out, indent);
      return;
  }
}

std::string annotation_term_xml(std::string_view term) {
  for (const auto& [alias, full] : standard_aliases) {
    if (term.starts_with(alias)) return xml_escape(fmt::format("{}{}", full, term.substr(alias.size())));
  }
  return xml_escape(term);
}

void write_annotations_xml(std::string& out, std::size_t indent, const std::vector<CsdlAnnotation>& annotations) {
  for (const CsdlAnnotation& annotation : annotations) {
    std::string attributes = fmt::format("Term=\"{}\"", annotation_term_xml(annotation.term));
    if (annotation.qualifier) attributes += fmt::format(" Qualifier=\"{}\"", xml_escape(*annotation.qualifier));
    const std::optional<std::string> value_attribute = expression_xml_attribute(annotation.value);
    if (value_attribute) attributes += " " + *value_attribute;
    if (value_attribute && annotation.annotations.empty()) {
      line(out, indent, fmt::format("<Annotation {}/>", attributes));
      continue;
    }
    line(out, indent, fmt::format("<Annotation {}>", attributes));
    if (!value_attribute) write_expression_xml(out, indent + 2, annotation.value);
    write_annotations_xml(out, indent + 2, annotation.annotations);
    line(out, indent, "</Annotation>");
  }
}

// An element whose children are only its annotations: self-closing without them.
void element_with_annotations(std::string& out, std::size_t indent, std::string_view name,
                              const std::string& attributes, const std::vector<CsdlAnnotation>& annotations) {
  if (annotations.empty()) {
    line(out, indent, fmt::format("<{} {}/>", name, attributes));
    return;
  }
  line(out, indent, fmt::format("<{} {}>", name, attributes));
  write_annotations_xml(out, indent + 2, annotations);
  line(out, indent, fmt::format("</{}>", name));
}

void write_properties_xml(std::string& out, const std::vector<CsdlProperty>& properties) {
  for (const CsdlProperty& property : properties) {
    std::string attributes =
        fmt::format("Name=\"{}\" Type=\"{}\"", xml_escape(property.name), type_text(property.type, property.collection));
    if (!property.nullable) attributes += " Nullable=\"false\"";
    if (property.max_length) attributes += fmt::format(" MaxLength=\"{}\"", *property.max_length);
    if (property.precision) attributes += fmt::format(" Precision=\"{}\"", *property.precision);
    if (property.scale) attributes += fmt::format(" Scale=\"{}\"", *property.scale);
    if (property.default_value) {
      const platform::Json& value = *property.default_value;
      const std::string text = value.is_string() ? *value.if_string() : write_json_value_text(value);
      attributes += fmt::format(" DefaultValue=\"{}\"", xml_escape(text));
    }
    element_with_annotations(out, 8, "Property", attributes, property.annotations);
  }
}

void write_navigation_properties_xml(std::string& out, const std::vector<CsdlNavigationProperty>& navigations) {
  for (const CsdlNavigationProperty& navigation : navigations) {
    std::string attributes = fmt::format("Name=\"{}\" Type=\"{}\"", xml_escape(navigation.name),
                                         type_text(navigation.type, navigation.collection));
    if (!navigation.nullable && !navigation.collection) attributes += " Nullable=\"false\"";
    if (navigation.partner) attributes += fmt::format(" Partner=\"{}\"", xml_escape(*navigation.partner));
    if (navigation.referential_constraints.empty() && navigation.annotations.empty()) {
      line(out, 8, fmt::format("<NavigationProperty {}/>", attributes));
      continue;
    }
    line(out, 8, fmt::format("<NavigationProperty {}>", attributes));
    for (const CsdlReferentialConstraint& constraint : navigation.referential_constraints) {
      line(out, 10,
           fmt::format("<ReferentialConstraint Property=\"{}\" ReferencedProperty=\"{}\"/>",
                       xml_escape(constraint.property), xml_escape(constraint.referenced_property)));
    }
    write_annotations_xml(out, 10, navigation.annotations);
    line(out, 8, "</NavigationProperty>");
  }
}

void write_term_xml(std::string& out, const CsdlTerm& term) {
  std::string attributes = fmt::format("Name=\"{}\" Type=\"{}\"", xml_escape(term.name), type_text(term.type, term.collection));
  if (!term.applies_to.empty()) attributes += fmt::format(" AppliesTo=\"{}\"", fmt::join(term.applies_to, " "));
  line(out, 6, fmt::format("<Term {}>", attributes));
  line(out, 8, fmt::format("<Annotation Term=\"Core.Description\" String=\"{}\"/>", xml_escape(term.description)));
  line(out, 6, "</Term>");
}

void write_entity_type_xml(std::string& out, const CsdlEntityType& type) {
  line(out, 6, fmt::format("<EntityType Name=\"{}\">", xml_escape(type.name)));
  if (!type.key.empty()) {
    line(out, 8, "<Key>");
    for (const std::string& key : type.key) line(out, 10, fmt::format("<PropertyRef Name=\"{}\"/>", xml_escape(key)));
    line(out, 8, "</Key>");
  }
  write_properties_xml(out, type.properties);
  write_navigation_properties_xml(out, type.navigation_properties);
  write_annotations_xml(out, 8, type.annotations);
  line(out, 6, "</EntityType>");
}

void write_parameter_xml(std::string& out, const CsdlParameter& parameter) {
  std::string attributes = fmt::format("Name=\"{}\" Type=\"{}\"", xml_escape(parameter.name),
                                       type_text(parameter.type, parameter.collection));
  if (!parameter.nullable) attributes += " Nullable=\"false\"";
  if (!parameter.optional && parameter.annotations.empty()) {
    line(out, 8, fmt::format("<Parameter {}/>", attributes));
    return;
  }
  line(out, 8, fmt::format("<Parameter {}>", attributes));
  if (parameter.optional) {
    line(out, 10, "<Annotation Term=\"Core.OptionalParameter\">");
    if (parameter.default_value) {
      line(out, 12, "<Record>");
      line(out, 14, fmt::format("<PropertyValue Property=\"DefaultValue\" String=\"{}\"/>",
                                xml_escape(*parameter.default_value)));
      line(out, 12, "</Record>");
    } else {
      line(out, 12, "<Record/>");
    }
    line(out, 10, "</Annotation>");
  }
  write_annotations_xml(out, 10, parameter.annotations);
  line(out, 8, "</Parameter>");
}

void write_operation_xml(std::string& out, const CsdlOperation& operation) {
  const std::string_view element = operation.is_function ? "Function" : "Action";
  std::string attributes = fmt::format("Name=\"{}\"", xml_escape(operation.name));
  if (operation.binding) attributes += " IsBound=\"true\"";
  if (operation.is_composable) attributes += " IsComposable=\"true\"";
  if (!operation.binding && operation.parameters.empty() && !operation.return_type && operation.annotations.empty()) {
    line(out, 6, fmt::format("<{} {}/>", element, attributes));
    return;
  }
  line(out, 6, fmt::format("<{} {}>", element, attributes));
  if (operation.binding) {
    line(out, 8, fmt::format("<Parameter Name=\"_it\" Type=\"{}\"/>",
                             type_text(operation.binding->type, operation.binding->collection)));
  }
  for (const CsdlParameter& parameter : operation.parameters) write_parameter_xml(out, parameter);
  if (const auto& result = operation.return_type) {
    std::string return_attributes = fmt::format("Type=\"{}\"", type_text(result->type, result->collection));
    if (!result->nullable) return_attributes += " Nullable=\"false\"";
    line(out, 8, fmt::format("<ReturnType {}/>", return_attributes));
  }
  write_annotations_xml(out, 8, operation.annotations);
  line(out, 6, fmt::format("</{}>", element));
}

void write_container_xml(std::string& out, const CsdlSchema& schema, const CsdlEntityContainer& container) {
  line(out, 6, fmt::format("<EntityContainer Name=\"{}\">", xml_escape(container.name)));
  for (const std::string& name : container.function_imports) {
    const std::string escaped = xml_escape(name);
    line(out, 8,
         fmt::format("<FunctionImport Name=\"{}\" Function=\"{}.{}\" IncludeInServiceDocument=\"true\"/>", escaped,
                     xml_escape(schema.namespace_name), escaped));
  }
  for (const CsdlEntitySet& set : container.entity_sets) {
    const std::string attributes =
        fmt::format("Name=\"{}\" EntityType=\"{}\"", xml_escape(set.name), xml_escape(set.entity_type));
    if (set.navigation_property_bindings.empty()) {
      line(out, 8, fmt::format("<EntitySet {}/>", attributes));
      continue;
    }
    line(out, 8, fmt::format("<EntitySet {}>", attributes));
    for (const CsdlNavigationPropertyBinding& binding : set.navigation_property_bindings) {
      line(out, 10, fmt::format("<NavigationPropertyBinding Path=\"{}\" Target=\"{}\"/>", xml_escape(binding.path),
                                xml_escape(binding.target)));
    }
    line(out, 8, "</EntitySet>");
  }
  write_annotations_xml(out, 8, container.annotations);
  line(out, 6, "</EntityContainer>");
  // Entity-set annotations stand outside the container, targeted by path.
  for (const CsdlEntitySet& set : container.entity_sets) {
    if (set.annotations.empty()) continue;
    line(out, 6, fmt::format("<Annotations Target=\"{}.{}/{}\">", xml_escape(schema.namespace_name),
                             xml_escape(container.name), xml_escape(set.name)));
    write_annotations_xml(out, 8, set.annotations);
    line(out, 6, "</Annotations>");
  }
}

void write_schema_xml(const CsdlSchema& schema, std::string& out) {
  std::string attributes = fmt::format("Namespace=\"{}\"", xml_escape(schema.namespace_name));
  if (schema.alias) attributes += fmt::format(" Alias=\"{}\"", xml_escape(*schema.alias));
  line(out, 4, fmt::format("<Schema {} xmlns=\"{}\">", attributes, edm_namespace));
  for (const CsdlTerm& term : schema.terms) write_term_xml(out, term);
  for (const CsdlTypeDefinition& definition : schema.type_definitions) {
    std::string type_attributes = fmt::format("Name=\"{}\" UnderlyingType=\"{}\"", xml_escape(definition.name),
                                              xml_escape(definition.underlying_type));
    if (definition.max_length) type_attributes += fmt::format(" MaxLength=\"{}\"", *definition.max_length);
    element_with_annotations(out, 6, "TypeDefinition", type_attributes, definition.annotations);
  }
  for (const CsdlEntityType& type : schema.entity_types) write_entity_type_xml(out, type);
  for (const CsdlComplexType& type : schema.complex_types) {
    line(out, 6, fmt::format("<ComplexType Name=\"{}\">", xml_escape(type.name)));
    write_properties_xml(out, type.properties);
    write_annotations_xml(out, 8, type.annotations);
    line(out, 6, "</ComplexType>");
  }
  for (const CsdlSetFunction& function : schema.set_functions) {
    line(out, 6, fmt::format("<Function Name=\"{}\" IsComposable=\"true\">", xml_escape(function.name)));
    line(out, 8, fmt::format("<ReturnType Type=\"{}\"/>", type_text(function.entity_type, true)));
    write_annotations_xml(out, 8, function.annotations);
    line(out, 6, "</Function>");
  }
  for (const CsdlOperation& operation : schema.operations) write_operation_xml(out, operation);
  if (schema.entity_container) write_container_xml(out, schema, *schema.entity_container);
  line(out, 4, "</Schema>");
}

// Element texts of dynamic expressions keep their white space as it is; attribute values (and the
// texts written beside them) carry TAB, LF and CR as references so no reader normalises them away.
std::string escape_xml(std::string_view text, bool escape_white_space) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\t':
      case '\n':
      case '\r':
        if (escape_white_space) {
          out += c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
        } else {
          out.push_back(c);
        }
        break;
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string xml_escape(std::string_view text) { return escape_xml(text, true); }

std::string xml_escape_text(std::string_view text) { return escape_xml(text, false); }

std::string write_csdl_xml(const CsdlDocument& document) {
  std::string out;
  out.reserve(4096);
  line(out, 0, R"(<?xml version="1.0" encoding="utf-8"?>)");
  line(out, 0, fmt::format(R"(<edmx:Edmx Version="4.01" xmlns:edmx="{}">)", edmx_namespace));
  for (const CsdlReference& reference : document.references) {
    line(out, 2, fmt::format("<edmx:Reference Uri=\"{}\">", xml_escape(reference.xml_uri)));
    for (const CsdlInclude& include : reference.includes) {
      std::string attributes = fmt::format("Namespace=\"{}\"", xml_escape(include.namespace_name));
      if (include.alias) attributes += fmt::format(" Alias=\"{}\"", xml_escape(*include.alias));
      line(out, 4, fmt::format("<edmx:Include {}/>", attributes));
    }
    line(out, 2, "</edmx:Reference>");
  }
  line(out, 2, "<edmx:DataServices>");
  write_schema_xml(document.schema, out);
  line(out, 2, "</edmx:DataServices>");
  line(out, 0, "</edmx:Edmx>");
  return out;
}

}  // namespace vorel::metadata
