#pragma once
// A compiled rule published in the service's CSDL document as an annotation whose value is the
// rule's condition and whose qualifier is the rule's id, so clients see what the server enforces.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <vorel/metadata/csdl.hpp>
#include <vorel/rules/rule.hpp>

namespace vorel::rules {
class NameResolver;
}

namespace vorel::metadata {

/// Prints a condition of an entity as a CSDL dynamic expression, or gives why it cannot.
using RuleExpressionPrinter = std::function<std::expected<AnnotationValue, std::string>(
    const rules::Cond& condition, std::string_view entity, const rules::NameResolver& resolver)>;

/// Places the rule's annotation in the document, or returns the reason it has no published form
/// (the rule stays enforced). Only an ApplyWhen rule may have changed the document when it fails.
[[nodiscard]] std::expected<void, std::string> publish_rule(CsdlDocument& document, const rules::NameResolver& resolver,
                                                           const rules::Rule& rule,
                                                           const RuleExpressionPrinter& print_expression);

}  // namespace vorel::metadata
