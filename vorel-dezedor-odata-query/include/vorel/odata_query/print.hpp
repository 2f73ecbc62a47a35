#pragma once
#include <expected>
#include <optional>
#include <string>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/fwd.hpp>

namespace vorel::odata_query {

/// A printer's refusal: a short lower-case phrase naming what has no OData form.
using PrintResult = std::expected<std::string, std::string>;

/// Prints an IR filter as $filter text that reads back into the same tree, or refuses.
[[nodiscard]] PrintResult print_filter(const ir::ExprArena& arena, ir::ExprId root);

/// Appends a value as an OData literal; on refusal returns the reason and `out` is to be dropped.
[[nodiscard]] std::expected<void, std::string> print_literal(const ir::Value& value, std::string& out);

/// Appends the Edm name of a cast or isof target.
[[nodiscard]] std::expected<void, std::string> print_edm_type(const ir::IrType& type,
                                                              std::optional<ir::IntWidth> width, std::string& out);

}  // namespace vorel::odata_query
