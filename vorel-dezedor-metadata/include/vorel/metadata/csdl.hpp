#pragma once
// The CSDL document of a service (and of the own vocabulary) as a plain tree of owned records.
// The JSON and XML writers print every list in the order it stands here, so builders append in
// the order the documents shall show. Every record copies deeply.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vorel/platform/json.hpp>

namespace vorel::metadata {

struct CsdlAnnotation;
struct CsdlPropertyValue;
struct CsdlDynamicExpression;

/// A typed constant of a dynamic expression; `text` is written as the producer gives it.
struct CsdlLiteral {
  enum class Kind : std::uint8_t {
    null,
    boolean,
    int_number,
    decimal,
    float_number,
    string,
    date,
    time_of_day,
    date_time_offset,
    duration,
    guid,
  };
  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;
  friend bool operator==(const CsdlLiteral&, const CsdlLiteral&) = default;
};

/// A dynamic expression. `text` is the path, the operator name ("And") or the function name;
/// `operands` hold: two for an operator, one for Not and Neg, condition, then and optional else
/// for If, the operand then the items for In, the arguments for Apply.
struct CsdlDynamicExpression {
  enum class Kind : std::uint8_t {
    literal,
    path,
    property_path,
    navigation_property_path,
    binary_operator,
    logical_not,
    negate,
    conditional,
    in_list,
    apply,
  };
  Kind kind = Kind::literal;
  CsdlLiteral literal;
  std::string text;
  std::vector<CsdlDynamicExpression> operands;
  friend bool operator==(const CsdlDynamicExpression&, const CsdlDynamicExpression&) = default;
};

/// The value of an annotation. Only the members of its kind are meaningful.
struct AnnotationValue {
  enum class Kind : std::uint8_t {
    tag,  // the term applied without a value: true
    boolean,
    string,
    number,  // `text` in JSON number syntax
    enum_member,  // `enum_type` and the member names in `text`, comma-separated
    property_path,
    navigation_property_path,
    collection,
    record,
    json,
    dynamic,
  };
  Kind kind = Kind::tag;
  bool boolean = false;
  std::string text;
  std::string enum_type;
  std::vector<AnnotationValue> items;             // collection
  std::vector<CsdlPropertyValue> record_values;   // record
  std::vector<CsdlAnnotation> record_annotations;  // record
  platform::Json json;                            // json
  std::vector<CsdlDynamicExpression> expression;  // dynamic: exactly one

  [[nodiscard]] static AnnotationValue make_tag();
  [[nodiscard]] static AnnotationValue make_bool(bool value);
  [[nodiscard]] static AnnotationValue make_string(std::string value);
  [[nodiscard]] static AnnotationValue make_number(std::string text);
  [[nodiscard]] static AnnotationValue make_enum_member(std::string type, std::string members);
  [[nodiscard]] static AnnotationValue make_property_path(std::string path);
  [[nodiscard]] static AnnotationValue make_navigation_property_path(std::string path);
  [[nodiscard]] static AnnotationValue make_collection(std::vector<AnnotationValue> items);
  [[nodiscard]] static AnnotationValue make_record(std::vector<CsdlPropertyValue> values,
                                                   std::vector<CsdlAnnotation> annotations = {});
  [[nodiscard]] static AnnotationValue make_json(platform::Json value);
  [[nodiscard]] static AnnotationValue make_dynamic(CsdlDynamicExpression expression);

  friend bool operator==(const AnnotationValue&, const AnnotationValue&);
};

/// One property value of a record annotation value.
struct CsdlPropertyValue {
  std::string property;
  AnnotationValue value;
  friend bool operator==(const CsdlPropertyValue&, const CsdlPropertyValue&) = default;
};

/// One applied term, qualified by a namespace alias of the document ("Core.Description").
struct CsdlAnnotation {
  std::string term;
  std::optional<std::string> qualifier;
  AnnotationValue value;
  std::vector<CsdlAnnotation> annotations;
  friend bool operator==(const CsdlAnnotation&, const CsdlAnnotation&) = default;
};

struct CsdlInclude {
  std::string namespace_name;
  std::optional<std::string> alias;
  friend bool operator==(const CsdlInclude&, const CsdlInclude&) = default;
};

/// One referenced vocabulary document.
struct CsdlReference {
  std::string json_uri;
  std::string xml_uri;
  std::vector<CsdlInclude> includes;
  friend bool operator==(const CsdlReference&, const CsdlReference&) = default;
};

struct CsdlTerm {
  std::string name;
  std::string type;
  bool collection = false;
  std::vector<std::string> applies_to;
  std::string description;  // always published as Core.Description
  friend bool operator==(const CsdlTerm&, const CsdlTerm&) = default;
};

struct CsdlTypeDefinition {
  std::string name;
  std::string underlying_type;
  std::optional<std::uint64_t> max_length;
  std::vector<CsdlAnnotation> annotations;
  friend bool operator==(const CsdlTypeDefinition&, const CsdlTypeDefinition&) = default;
};

/// A structural property. `type` names the element type; `collection` says whether it is a list.
struct CsdlProperty {
  std::string name;
  std::string type;
  bool collection = false;
  bool nullable = true;
  std::optional<std::uint64_t> max_length;
  std::optional<std::uint32_t> precision;
  std::optional<std::uint32_t> scale;
  std::optional<platform::Json> default_value;
  std::vector<CsdlAnnotation> annotations;
  friend bool operator==(const CsdlProperty&, const CsdlProperty&) = default;
};

struct CsdlReferentialConstraint {
  std::string property;
  std::string referenced_property;
  friend bool operator==(const CsdlReferentialConstraint&, const CsdlReferentialConstraint&) = default;
};

/// A (local field, target field) pair a navigation joins on; the model keeps it, the writers don't print it.
struct CsdlKeyPair {
  std::string field;
  std::string target_field;
  friend bool operator==(const CsdlKeyPair&, const CsdlKeyPair&) = default;
};

struct CsdlNavigationProperty {
  std::string name;
  std::string type;  // qualified target entity type
  bool collection = false;
  bool nullable = true;  // written only for single-valued navigations
  std::optional<std::string> partner;
  std::vector<CsdlReferentialConstraint> referential_constraints;
  std::vector<CsdlAnnotation> annotations;
  std::vector<CsdlKeyPair> key_pairs;
  friend bool operator==(const CsdlNavigationProperty&, const CsdlNavigationProperty&) = default;
};

struct CsdlEntityType {
  std::string name;
  std::vector<std::string> key;  // empty for the type of a keyless set
  std::vector<CsdlProperty> properties;
  std::vector<CsdlNavigationProperty> navigation_properties;
  std::vector<CsdlAnnotation> annotations;
  friend bool operator==(const CsdlEntityType&, const CsdlEntityType&) = default;
};

/// A type without key and without navigations; the row type of a keyless source is one.
struct CsdlComplexType {
  std::string name;
  std::vector<CsdlProperty> properties;
  std::vector<CsdlAnnotation> annotations;
  friend bool operator==(const CsdlComplexType&, const CsdlComplexType&) = default;
};

/// A keyless source, published as a composable function of its name returning a collection of
/// its row type, imported into the container under the same name.
struct CsdlSetFunction {
  std::string name;         // the data source ID
  std::string entity_type;  // the qualified row type
  std::vector<CsdlAnnotation> annotations;
  friend bool operator==(const CsdlSetFunction&, const CsdlSetFunction&) = default;
};

struct CsdlBinding {
  std::string type;
  bool collection = false;
  friend bool operator==(const CsdlBinding&, const CsdlBinding&) = default;
};

struct CsdlParameter {
  std::string name;
  std::string type;
  bool collection = false;
  bool nullable = true;
  bool optional = false;
  std::optional<std::string> default_value;
  std::vector<CsdlAnnotation> annotations;
  friend bool operator==(const CsdlParameter&, const CsdlParameter&) = default;
};

struct CsdlReturnType {
  std::string type;
  bool collection = false;
  bool nullable = true;
  friend bool operator==(const CsdlReturnType&, const CsdlReturnType&) = default;
};

/// A declared action or function; overloads share a name.
struct CsdlOperation {
  std::string name;
  bool is_function = false;
  bool is_composable = false;
  std::optional<CsdlBinding> binding;
  std::vector<CsdlParameter> parameters;  // without the binding parameter
  std::optional<CsdlReturnType> return_type;
  std::vector<CsdlAnnotation> annotations;
  friend bool operator==(const CsdlOperation&, const CsdlOperation&) = default;
};

struct CsdlNavigationPropertyBinding {
  std::string path;
  std::string target;
  friend bool operator==(const CsdlNavigationPropertyBinding&, const CsdlNavigationPropertyBinding&) = default;
};

struct CsdlEntitySet {
  std::string name;
  std::string entity_type;  // qualified
  std::vector<CsdlNavigationPropertyBinding> navigation_property_bindings;
  std::vector<CsdlAnnotation> annotations;
  friend bool operator==(const CsdlEntitySet&, const CsdlEntitySet&) = default;
};

struct CsdlEntityContainer {
  std::string name;  // qualified by the schema namespace wherever it is named
  std::vector<CsdlEntitySet> entity_sets;
  std::vector<std::string> function_imports;  // the set functions of keyless sources, by name
  std::vector<CsdlAnnotation> annotations;
  friend bool operator==(const CsdlEntityContainer&, const CsdlEntityContainer&) = default;
};

struct CsdlSchema {
  std::string namespace_name;
  std::optional<std::string> alias;
  std::vector<CsdlTerm> terms;
  std::vector<CsdlTypeDefinition> type_definitions;
  std::vector<CsdlEntityType> entity_types;
  std::vector<CsdlComplexType> complex_types;
  std::vector<CsdlSetFunction> set_functions;
  std::vector<CsdlOperation> operations;
  std::optional<CsdlEntityContainer> entity_container;
  friend bool operator==(const CsdlSchema&, const CsdlSchema&) = default;
};

/// One published service's document, or the own vocabulary's.
struct CsdlDocument {
  std::vector<CsdlReference> references;
  CsdlSchema schema;
  friend bool operator==(const CsdlDocument&, const CsdlDocument&) = default;
};

}  // namespace vorel::metadata
