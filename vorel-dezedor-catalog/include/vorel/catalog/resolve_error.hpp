#pragma once
#include <cstdint>
#include <string>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/ir/shared_text.hpp>

namespace vorel::catalog {

/// Why a catalog could not be resolved.
struct ResolveError {
  enum class Kind : std::uint8_t {
    operation_invalid, navigation_target_missing, link_table_missing, union_member_missing, keyset_ordering_missing,
    keyset_ordering_type, keyset_ordering_nullable, relation_kind_mismatch, property_invalid,
  };
  Kind kind{};
  ir::SharedText set;
  ir::SharedText name;    // the operation, navigation, union member or property
  ir::SharedText target;  // the navigation target or the link table
  ir::SharedText first_set, first_property, second_set, second_property;  // relation_kind_mismatch
  EdmType first_type, second_type;  // keyset_ordering_type: first_type; relation_kind_mismatch: both
  std::string message;              // operation_invalid, property_invalid

  /// Returns the message, such as "`Orders`: the union member `Old` is not an entity set of the catalog".
  [[nodiscard]] std::string text() const;
};

}  // namespace vorel::catalog
