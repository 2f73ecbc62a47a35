#pragma once
// The CSDL JSON form of a document: one compact text with a fixed member order, so the same
// document always gives the same bytes. The model build reads it back to type rules against
// exactly what clients see.
#include <string>
#include <string_view>

namespace vorel::platform {
class Json;
}  // namespace vorel::platform

namespace vorel::metadata {

struct AnnotationValue;
struct CsdlDocument;
struct CsdlDynamicExpression;

/// Returns the CSDL JSON (version 4.01) text of the document; never fails.
[[nodiscard]] std::string write_csdl_json(const CsdlDocument& document);

/// Returns the text as a JSON string literal: `"` `\` and the control characters escaped
/// (\b \t \n \f \r, others as \u00xx), everything else copied as UTF-8.
[[nodiscard]] std::string json_string(std::string_view text);

/// Returns the compact JSON text of a value: object members in ascending key order, strings as
/// `json_string` writes them, numbers with the digits of their text.
[[nodiscard]] std::string write_json_value_text(const platform::Json& value);

/// Returns the JSON form of an annotation value.
[[nodiscard]] std::string write_expression_json(const AnnotationValue& value);

/// Returns the JSON form of a dynamic expression ({"$And":[...]}, {"$Path":"p"}, ...).
[[nodiscard]] std::string write_dynamic_expression_json(const CsdlDynamicExpression& expression);

}  // namespace vorel::metadata
