#include <vorel/catalog/resolve_error.hpp>

#include <fmt/format.h>

namespace vorel::catalog {

std::string ResolveError::text() const {
  switch (kind) {
    case Kind::operation_invalid:
      return fmt::format("`{}` operation `{}`: {}", set.view(), name.view(), message);
    case Kind::navigation_target_missing:
      return fmt::format("`{}`: the navigation `{}` targets `{}`, which is not an entity set of the catalog", set.view(),
                         name.view(), target.view());
    case Kind::link_table_missing:
      return fmt::format("`{}`: the navigation `{}` goes through the link table `{}`, which is not an entity set of the catalog",
                         set.view(), name.view(), target.view());
    case Kind::union_member_missing:
      return fmt::format("`{}`: the union member `{}` is not an entity set of the catalog", set.view(), name.view());
    case Kind::keyset_ordering_missing:
      return fmt::format("`{}`: the keyset ordering `{}` is not a property of the set", set.view(), name.view());
    case Kind::keyset_ordering_type:
      return fmt::format("`{}`: the keyset ordering `{}` is {}, and a keyset cursor is an Int64", set.view(), name.view(),
                         first_type.diagnostic_text());
    case Kind::keyset_ordering_nullable:
      return fmt::format("`{}`: the keyset ordering `{}` is nullable, and a keyset cursor needs a value in every row",
                         set.view(), name.view());
    case Kind::relation_kind_mismatch:
      return fmt::format(
          "`{}`: the navigation `{}` relates `{}.{}` ({}) to `{}.{}` ({}), which cannot be compared; both sides of a "
          "relation must hold the same kind of value",
          set.view(), name.view(), first_set.view(), first_property.view(), first_type.edm_name(), second_set.view(),
          second_property.view(), second_type.edm_name());
    case Kind::property_invalid:
      return fmt::format("`{}.{}`: {}", set.view(), name.view(), message);
  }
  return message;
}

}  // namespace vorel::catalog
