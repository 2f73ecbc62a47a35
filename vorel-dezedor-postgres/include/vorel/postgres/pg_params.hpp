#pragma once
// Statement parameters in the server's text format: every IR value is written as the text the
// server's input function of its type reads, and the statement is prepared with that type.
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/postgres/pg_group.hpp>

namespace vorel::postgres {

/// The text of a value: an internal error for null ("null has no text"), unsupported for nested
/// rows ("a nested row as a value") and for durations beyond 64-bit nanoseconds.
[[nodiscard]] std::expected<std::string, ir::ExecError> pg_value_text(const ir::Value& value);

/// The parameter type a value is bound under, such as int8 for an Int64 or text[] for a
/// collection of strings; none for nested rows.
[[nodiscard]] std::optional<std::uint32_t> pg_param_type(const ir::Value& value);

/// Converts a statement's parameter values, in placeholder order; the first failure ends it.
[[nodiscard]] std::expected<std::vector<TextParam>, ir::ExecError> pg_text_params(std::span<const ir::Value> values);

}  // namespace vorel::postgres
