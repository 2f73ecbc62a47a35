#include <vorel/metadata/csdl.hpp>

#include <utility>

namespace vorel::metadata {

AnnotationValue AnnotationValue::make_tag() { return {}; }

AnnotationValue AnnotationValue::make_bool(bool value) {
  AnnotationValue result;
  result.kind = Kind::boolean;
  result.boolean = value;
  return result;
}

namespace {
AnnotationValue text_value(AnnotationValue::Kind kind, std::string text) {
  AnnotationValue result;
  result.kind = kind;
  result.text = std::move(text);
  return result;
}
}  // namespace

AnnotationValue AnnotationValue::make_string(std::string value) { return text_value(Kind::string, std::move(value)); }
AnnotationValue AnnotationValue::make_number(std::string text) { return text_value(Kind::number, std::move(text)); }
AnnotationValue AnnotationValue::make_property_path(std::string path) {
  return text_value(Kind::property_path, std::move(path));
}
AnnotationValue AnnotationValue::make_navigation_property_path(std::string path) {
  return text_value(Kind::navigation_property_path, std::move(path));
}

AnnotationValue AnnotationValue::make_enum_member(std::string type, std::string members) {
  AnnotationValue result = text_value(Kind::enum_member, std::move(members));
  result.enum_type = std::move(type);
  return result;
}

AnnotationValue AnnotationValue::make_collection(std::vector<AnnotationValue> items) {
  AnnotationValue result;
  result.kind = Kind::collection;
  result.items = std::move(items);
  return result;
}

AnnotationValue AnnotationValue::make_record(std::vector<CsdlPropertyValue> values,
                                             std::vector<CsdlAnnotation> annotations) {
  AnnotationValue result;
  result.kind = Kind::record;
  result.record_values = std::move(values);
  result.record_annotations = std::move(annotations);
  return result;
}

AnnotationValue AnnotationValue::make_json(platform::Json value) {
  AnnotationValue result;
  result.kind = Kind::json;
  result.json = std::move(value);
  return result;
}

AnnotationValue AnnotationValue::make_dynamic(CsdlDynamicExpression expression) {
  AnnotationValue result;
  result.kind = Kind::dynamic;
  result.expression.push_back(std::move(expression));
  return result;
}

bool operator==(const AnnotationValue& left, const AnnotationValue& right) {
  return left.kind == right.kind && left.boolean == right.boolean && left.text == right.text &&
         left.enum_type == right.enum_type && left.items == right.items && left.record_values == right.record_values &&
         left.record_annotations == right.record_annotations && left.json == right.json &&
         left.expression == right.expression;
}

}  // namespace vorel::metadata
