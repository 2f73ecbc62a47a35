#pragma once
// The attribute vocabulary of the Kelvo definition dialect: the attributes a DataSource and a
// field may carry, each with the kind of value it takes.
#include <optional>
#include <span>
#include <string_view>

#include <vorel/metadata/client_attributes.hpp>

namespace vorel::metadata {

struct ListedAttribute {
  std::string_view name;
  AttributeKind kind;
};

/// Returns the attributes known at `level`, in their stored order; a name appears once.
[[nodiscard]] std::span<const ListedAttribute> listed_attributes(AttributeLevel level) noexcept;

/// Returns the kind the attribute list of `level` gives `name`; nothing for an unlisted name.
[[nodiscard]] std::optional<AttributeKind> listed_attribute_kind(AttributeLevel level, std::string_view name) noexcept;

/// Returns whether a text attribute of this name takes any JSON value (titles, hints, formulas...).
[[nodiscard]] bool is_free_form_attribute(std::string_view name) noexcept;

/// Returns whether the name never gets a term of its own (`ID`, `name`, `fields`, ...): the CSDL
/// expresses it, or it is the definition's structure.
[[nodiscard]] bool is_structural_attribute(std::string_view name) noexcept;

}  // namespace vorel::metadata
