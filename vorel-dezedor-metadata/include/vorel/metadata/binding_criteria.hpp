#pragma once
// The criteria and values of an operation binding, turned into `$filter` condition text over the
// set's own properties and fixed property values.
//
// A criterion value that names a request-context value ("$session.tenant") is never written into
// the condition as text: the condition holds a parameter alias ("@vorel_context_0") and the
// result lists what the alias stands for, so the request side binds it to a typed literal.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/metadata/error.hpp>
#include <vorel/metadata/model_operation.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// A property a binding may name; `type` is absent for a property without a primitive type.
struct BindingProperty {
  std::string name;
  std::optional<catalog::EdmType> type;
};

struct BindingCriteria {
  std::optional<std::string> condition;
  std::vector<ContextParameter> context_parameters;  // one per alias in `condition`, in order
  std::vector<FixedValue> fixed_values;              // at most one per property
};

/// What the binding readers need of the service: the names of its declared request-context
/// entries, and the access check that says whether a binding's access needs nothing beyond the
/// set's plain rules (an empty check counts every binding as not plain).
struct CriteriaContext {
  std::span<const std::string> context_names;
  std::function<bool(const platform::Json& binding)> binding_access_is_plain;
};

/// Translates a binding's `criteria` and `values` by its kind: fetch, update and remove get a
/// condition, add gets fixed values from its criteria, add and update from `values`, custom nothing.
[[nodiscard]] Result<BindingCriteria> translate_binding_criteria(const platform::Json& binding, OperationKind kind,
                                                                 std::span<const BindingProperty> properties,
                                                                 const CriteriaContext& context);

/// Translates one criterion (a logical criterion or a field criterion) into condition text;
/// context references become aliases appended to `parameters`.
[[nodiscard]] Result<std::string> criterion_condition(const platform::Json& criterion,
                                                      std::span<const BindingProperty> properties,
                                                      const CriteriaContext& context,
                                                      std::vector<ContextParameter>& parameters);

/// Reads a definition value as a value of a property's type; nothing when it does not convert
/// (a text beginning with "$", a list, an object, a text of the wrong shape).
[[nodiscard]] std::optional<ir::Value> json_to_property_value(const platform::Json& json,
                                                              const catalog::EdmType& type);

/// Writes a value as a `$filter` literal ('O''Brien', 2.0, 2024-02-29, 10:00:00+02:00). The text
/// is raw query text: a "%" inside a string is written "%25" so that it reads back unchanged.
[[nodiscard]] std::string value_literal(const ir::Value& value);

/// Returns the name of a declared request-context entry that a text refers to: an optional "$",
/// then "session." and a name without "." equal to an entry; nothing otherwise.
[[nodiscard]] std::optional<std::string> session_reference_name(std::span<const std::string> context_names,
                                                                std::string_view text);

}  // namespace vorel::metadata
