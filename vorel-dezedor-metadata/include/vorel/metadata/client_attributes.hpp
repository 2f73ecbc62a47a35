#pragma once
// How the attributes of a definition travel as annotations of the own vocabulary: an attribute
// `pluralTitle` becomes the term `PluralTitle`, and what has no term of its own, or does not fit
// it, goes into the one `Attributes` object.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/metadata/csdl.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

struct RejectedPattern;

/// Where an attribute stands: on the data source, or on one of its fields.
enum class AttributeLevel : std::uint8_t { source, field };

/// The kind of value an attribute's term carries; no term at all is an empty optional.
enum class AttributeKind : std::uint8_t { boolean = 0, integer = 1, number = 2, collection = 3, text = 4, any = 5 };

/// Returns the term name of an attribute: its first character upper-cased by the full Unicode
/// mapping ("ß..." gives "SS...").
[[nodiscard]] std::string capitalize_first(std::string_view text);

/// Returns whether the name can be carried under a term of its own: a simple identifier that the
/// term rule gives back unchanged, and not one of the rule attributes published as rules.
[[nodiscard]] bool has_term_form(std::string_view name);

/// Returns the kind of the term that carries the attribute `name` at `level`, or nothing when the
/// attribute has no term of its own. The client terms decide first, whatever the level.
[[nodiscard]] std::optional<AttributeKind> client_attribute_term(AttributeLevel level, std::string_view name);

/// Returns whether a JSON value fits a term of `kind` as it stands.
[[nodiscard]] bool fits_attribute_kind(AttributeKind kind, const platform::Json& value);

/// Returns the value a term of `kind` carries for an attribute value written in a definition, or
/// nothing when it does not fit: a boolean kind also takes the texts "true" and "false".
[[nodiscard]] std::optional<platform::Json> fitting_term_value(AttributeKind kind, const platform::Json& value);

/// Returns whether the value is a boolean at the attribute's default, so that it is left out:
/// true for "can..." names, false for primaryKey, required, multiple, hidden, detail, frozen and
/// ignore; never for other names.
[[nodiscard]] bool json_bool_attribute(std::string_view name, const platform::Json& value);

/// Returns the value in the form two attribute values are compared in with plain equality:
/// "true"/"false" texts as booleans, numbers and numeric texts as "#num:" and their canonical
/// text, object members in byte order.
[[nodiscard]] platform::Json comparable_attribute_value(const platform::Json& value);

/// Returns the own-vocabulary annotation of `term` (unqualified) with `value`.
[[nodiscard]] CsdlAnnotation own_term_name(std::string_view term, AnnotationValue value);

/// Returns the own-vocabulary annotation of `term` (unqualified) holding a copy of a JSON value.
[[nodiscard]] CsdlAnnotation own_term_of_attribute(std::string_view term, const platform::Json& value);

/// Returns the one `Core.Description` annotation of a text.
[[nodiscard]] std::vector<CsdlAnnotation> core_description_annotations(std::string_view text);

/// Returns the attributes an own-vocabulary annotation stands for, as (name, value) pairs.
[[nodiscard]] std::vector<std::pair<std::string, platform::Json>> attributes_of_own_term(std::string_view term,
                                                                                         const platform::Json& value);

/// Returns false for a regexp validator of the field whose pattern is among the refused ones.
[[nodiscard]] bool keeps_validator(std::span<const RejectedPattern> refused, std::string_view data_source,
                                   std::string_view field, const platform::Json& validator);

/// Returns the definition type an Edm type implies ("integer" for Edm.Int32, "sequence" for a
/// generated Int64 key, "text" for anything unknown).
[[nodiscard]] std::string_view default_field_type(std::string_view edm_type, bool key_and_generated) noexcept;

}  // namespace vorel::metadata
