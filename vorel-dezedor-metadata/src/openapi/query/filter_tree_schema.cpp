#include <algorithm>

#include <fmt/format.h>

#include <vorel/odata_query/criteria.hpp>

#include "openapi/query/query_steps.hpp"

namespace vorel::metadata::openapi::query {
namespace {

using odata_query::CriteriaGroup;
using odata_query::CriteriaShape;

constexpr std::string_view tree_description = "A filter tree: a node has an `op` and the members that operator takes.";

constexpr std::array<std::string_view, 8> numeric_types = {"Edm.Byte",  "Edm.SByte",  "Edm.Int16",  "Edm.Int32",
                                                          "Edm.Int64", "Edm.Single", "Edm.Double", "Edm.Decimal"};

std::string short_name(std::string_view type) {
  const std::size_t dot = type.rfind('.');
  return std::string(dot == std::string_view::npos ? type : type.substr(dot + 1));
}

// The operator names of the table are ASCII, so upper-casing the first byte is the whole mapping.
std::string capitalised(std::string_view op) {
  std::string text(op);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

bool is_numeric(std::string_view type) {
  return std::find(numeric_types.begin(), numeric_types.end(), type) != numeric_types.end();
}

std::vector<std::string> operator_names(CriteriaShape shape, std::initializer_list<CriteriaGroup> groups) {
  std::vector<std::string> names;
  for (const odata_query::CriteriaOperator& row : odata_query::criteria_operators()) {
    if (row.shape != shape) continue;
    if (std::find(groups.begin(), groups.end(), row.group) == groups.end()) continue;
    names.emplace_back(row.name);
  }
  return names;
}

Json string_enum_schema(const std::vector<std::string>& names) {
  return object_of({{"type", Json("string")}, {"enum", string_array(names)}});
}

Json define_object_schema(PathContext& context, const std::string& name,
                          std::vector<std::pair<std::string, Json>> members, const std::vector<std::string>& required,
                          std::string description) {
  JsonObject properties;
  for (auto& [member_name, value] : members) properties.set(std::move(member_name), std::move(value));
  Json schema = object_of({{"type", Json("object")},
                           {"required", string_array(required)},
                           {"additionalProperties", Json(false)},
                           {"description", Json(std::move(description))}});
  set_member(schema, "properties", Json(std::move(properties)));
  context.extra_schemas->insert_or_assign(name, std::move(schema));
  return schema_reference(name);
}

}  // namespace

std::string criteria_schema_name(const CriteriaSchemaSpec& spec) {
  return spec.type_name + ".Criteria" + spec.suffix + (spec.path_form ? ".Path" : "");
}

Json filter_tree_schema(PathContext& context, std::string_view set_name, const CriteriaSchemaSpec& spec) {
  const std::string root = criteria_schema_name(spec);
  const auto base = [&](std::string_view type) { return spec.type_name + ".Criteria" + spec.suffix + "." + short_name(type); };
  const auto field = [&](std::string_view type) { return spec.type_name + ".Field" + spec.suffix + "." + short_name(type); };
  JsonArray nodes;

  for (const odata_query::CriteriaOperator& row : odata_query::criteria_operators()) {
    if (row.group != CriteriaGroup::logical) continue;
    const std::string op(row.name);
    std::vector<std::pair<std::string, Json>> members = {{"op", string_enum_schema({op})}};
    std::vector<std::string> required = {"op"};
    if (row.shape == CriteriaShape::list) {
      members.emplace_back("args", object_of({{"type", Json("array")}, {"items", schema_reference(root)}}));
      required.emplace_back("args");
    } else {
      members.emplace_back("arg", schema_reference(root));
      required.emplace_back("arg");
    }
    nodes.push_back(define_object_schema(context, root + "." + capitalised(op), std::move(members), required,
                                         fmt::format("`{}` of criteria.", op)));
  }

  std::map<std::string, std::vector<std::string>, std::less<>> groups;
  for (StructuralProperty& property : structural_properties(context, set_name)) {
    if (spec.excluded.contains(property.name)) continue;
    groups[property.type].push_back(std::move(property.name));
  }
  for (const auto& [type, names] : groups) context.extra_schemas->insert_or_assign(field(type), string_enum_schema(names));

  const std::vector<std::string> equality = operator_names(CriteriaShape::comparison, {CriteriaGroup::equality});
  const std::vector<std::string> ordering = operator_names(CriteriaShape::comparison, {CriteriaGroup::ordering});
  for (const auto& [type, names] : groups) {
    const Json field_ref = schema_reference(field(type));
    const Json value = criteria_value_schema(context, type);
    const bool no_order = type == "Edm.Binary";
    const std::string label = short_name(type);
    nodes.push_back(define_object_schema(context, base(type) + ".Equality",
                                         {{"op", string_enum_schema(equality)}, {"field", field_ref}, {"value", value}},
                                         {"op", "field", "value"},
                                         fmt::format("Equality of a `{}` field with a value.", label)));
    std::vector<std::string> comparisons =
        no_order ? equality : operator_names(CriteriaShape::comparison, {CriteriaGroup::equality, CriteriaGroup::ordering});
    if (!no_order) {
      nodes.push_back(define_object_schema(context, base(type) + ".Ordering",
                                           {{"op", string_enum_schema(ordering)}, {"field", field_ref}, {"value", value}},
                                           {"op", "field", "value"},
                                           fmt::format("Order of a `{}` field against a value.", label)));
    }
    JsonArray comparable;
    for (const auto& [other, other_names] : groups) {
      if (other == type || (is_numeric(other) && is_numeric(type))) comparable.push_back(schema_reference(field(other)));
    }
    const Json first_comparable = comparable.front();
    Json other = comparable.size() == 1 ? first_comparable : object_of({{"anyOf", Json(std::move(comparable))}});
    nodes.push_back(define_object_schema(context, base(type) + ".CompareField",
                                         {{"op", string_enum_schema(comparisons)}, {"field", field_ref}, {"other", other}},
                                         {"op", "field", "other"},
                                         fmt::format("A `{}` field compared with another field.", label)));
    if (!no_order) {
      for (const std::string& op : operator_names(CriteriaShape::range, {CriteriaGroup::ordering})) {
        JsonArray branches;
        for (const auto& [low, high] : {std::pair<std::string_view, std::string_view>{"ge", "le"}, {"ge", "lt"},
                                        {"gt", "le"}, {"gt", "lt"}}) {
          JsonObject properties;
          properties.set("op", string_enum_schema({op}));
          properties.set("field", field_ref);
          properties.set(std::string(low), value);
          properties.set(std::string(high), value);
          Json branch = object_of({{"type", Json("object")},
                                   {"additionalProperties", Json(false)},
                                   {"required", string_array({"op", "field", std::string(low), std::string(high)})}});
          set_member(branch, "properties", Json(std::move(properties)));
          branches.push_back(std::move(branch));
        }
        const std::string name = base(type) + ".Between";
        context.extra_schemas->insert_or_assign(
            name, object_of({{"oneOf", Json(std::move(branches))},
                             {"description", Json(fmt::format("A `{}` field between two bounds, each inclusive (`ge`, "
                                                              "`le`) or exclusive (`gt`, `lt`).",
                                                              label))}}));
        nodes.push_back(schema_reference(name));
      }
    }
    for (const std::string& op : operator_names(CriteriaShape::membership, {CriteriaGroup::equality})) {
      nodes.push_back(define_object_schema(
          context, base(type) + ".In",
          {{"op", string_enum_schema({op})},
           {"field", field_ref},
           {"values", object_of({{"type", Json("array")}, {"items", value}})}},
          {"op", "field", "values"}, fmt::format("A `{}` field equal to one of the values.", label)));
    }
    if (type != "Edm.String") continue;
    const std::vector<std::string> text = operator_names(CriteriaShape::text_function, {CriteriaGroup::text});
    nodes.push_back(define_object_schema(
        context, base(type) + ".Text",
        {{"op", string_enum_schema(text)},
         {"field", field_ref},
         {"value", object_of({{"anyOf", Json(JsonArray{object_of({{"type", Json("string")}}), object_of({{"type", Json("null")}})})}})}},
        {"op", "field", "value"}, "A string field containing, starting with or ending with a string."));
    nodes.push_back(define_object_schema(context, base(type) + ".TextField",
                                         {{"op", string_enum_schema(text)}, {"field", field_ref}, {"other", first_comparable}},
                                         {"op", "field", "other"},
                                         "A string field containing, starting with or ending with another string field."));
    for (const odata_query::CriteriaOperator& row : odata_query::criteria_operators()) {
      const std::string op(row.name);
      if (row.shape == CriteriaShape::pattern) {
        nodes.push_back(define_object_schema(
            context, base(type) + "." + capitalised(op),
            {{"op", string_enum_schema({op})}, {"field", field_ref}, {"pattern", object_of({{"type", Json("string")}})}},
            {"op", "field", "pattern"}, "A string field matching a SQL `LIKE` pattern: `%`, `_` and backslash escapes."));
      } else if (row.shape == CriteriaShape::blank_test) {
        nodes.push_back(define_object_schema(context, base(type) + "." + capitalised(op),
                                             {{"op", string_enum_schema({op})}, {"field", field_ref}}, {"op", "field"},
                                             "A string field that is null or empty."));
      }
    }
  }

  for (const NavigationTarget& target : navigation_targets(context, set_name)) {
    if (spec.path_form && target.collection) continue;
    const std::string label = target.collection ? "Lambda" : "Via";
    std::vector<std::string> operators =
        target.collection ? operator_names(CriteriaShape::navigation, {CriteriaGroup::quantifier})
                          : operator_names(CriteriaShape::navigation, {CriteriaGroup::navigation});
    const std::string where = ensure_criteria_schema(context, target.target_set, !target.collection);
    nodes.push_back(define_object_schema(
        context, root + "." + label + "." + target.name,
        {{"op", string_enum_schema(operators)},
         {"field", object_of({{"type", Json("string")}, {"enum", string_array({target.name})}})},
         {"where", schema_reference(where)}},
        {"op", "field", "where"},
        fmt::format("Rows with {} related `{}`.", target.collection ? "a" : "the", target.name)));
  }
  return object_of({{"oneOf", Json(std::move(nodes))}, {"description", Json(tree_description)}});
}

std::string ensure_criteria_schema(PathContext& context, std::string_view set_name, bool path_form) {
  CriteriaSchemaSpec spec{.type_name = set_entity_type(context, set_name),
                          .suffix = set_schema_suffix(context, set_name),
                          .path_form = path_form};
  if (const auto set = context.container.find(set_name); set != context.container.end()) {
    if (query_option_supported(set->second, "$filter")) {
      spec.excluded = capability_path_set(set->second, "FilterRestrictions", "NonFilterableProperties");
    } else {
      for (StructuralProperty& property : structural_properties(context, set_name)) {
        spec.excluded.insert(std::move(property.name));
      }
    }
  }
  const std::string name = criteria_schema_name(spec);
  if (context.extra_schemas->contains(name)) return name;
  // The placeholder lets a navigation back to this set refer to the tree while it is built.
  context.extra_schemas->insert_or_assign(name, Json(nullptr));
  Json tree = filter_tree_schema(context, set_name, spec);
  context.extra_schemas->insert_or_assign(name, std::move(tree));
  return name;
}

}  // namespace vorel::metadata::openapi::query
