#pragma once
// The conversions of IR builder failures and parse failures into the engine's errors.
#include <source_location>
#include <string>
#include <string_view>

#include <vorel/ir/error.hpp>
#include <vorel/odata/error.hpp>
#include <vorel/odata_query/error.hpp>

namespace vorel::odata::lower {

/// An expression arena failure: its depth limit is the client's (400 QueryTooExpensive), any
/// other an invariant of the lowering (500, logged with the call site).
[[nodiscard]] ODataError ir_error_to_odata(const ir::ExprError& error,
                                           std::source_location where = std::source_location::current());
/// A plan arena failure, converted the same way; a wrapped expression failure as above.
[[nodiscard]] ODataError ir_build_error_to_odata(const ir::PlanError& error,
                                                 std::source_location where = std::source_location::current());
/// The engine's internal error, logged with the call site.
[[nodiscard]] ODataError lowering_fault(std::string_view detail,
                                        std::source_location where = std::source_location::current());
/// The error of a failed option: "{label}: {message} (at position {start})", targeted at the label.
[[nodiscard]] ODataError map_parse_error(std::string_view label, const odata_query::QueryParseError& error);
/// Records the option and the byte span an error concerns.
[[nodiscard]] ODataError with_source(ODataError error, std::string_view label, std::size_t start, std::size_t end);

/// Unwraps an arena result or returns its converted failure from the enclosing function.
#define VOREL_LOWER_EXPR(var, expression)                                    \
  auto var##_result = (expression);                                          \
  if (!var##_result) return std::unexpected(ir_error_to_odata(var##_result.error())); \
  auto var = *var##_result

#define VOREL_LOWER_PLAN(var, expression)                                         \
  auto var##_result = (expression);                                               \
  if (!var##_result) return std::unexpected(ir_build_error_to_odata(var##_result.error())); \
  auto var = *var##_result

}  // namespace vorel::odata::lower
