#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/planner/source_key.hpp>

namespace vorel::planner {

/// Why a plan node runs in the residual executor rather than on a backend.
struct CutReason {
  enum class Kind : std::uint8_t {
    missing, input_residual, subplan_residual, mixed_backends, no_backend, residual_source, server_operation,
    nested_output, correlated_path, keyset_order, expand_counts, unresolved,
  };
  Kind kind = Kind::input_residual;
  std::string key;     // missing: the capability key
  SourceKey source;    // missing: the first source lacking it

  [[nodiscard]] static CutReason missing(std::string key, SourceKey source) {
    return CutReason{Kind::missing, std::move(key), std::move(source)};
  }
  [[nodiscard]] static CutReason of(Kind kind) { return CutReason{kind, {}, {}}; }
  /// Returns the display text, such as "missing query.native (Orders@main)".
  [[nodiscard]] std::string text() const;
  /// Returns the text observability reports it under, such as "missing:query.native".
  [[nodiscard]] std::string label() const;
  friend bool operator==(const CutReason&, const CutReason&) = default;
};

enum class PlannerErrorCode : std::uint8_t {
  must_run_on_backend, database_semantics, collation_in_residual, unbounded_residual, message, single_backend,
  no_row_type, not_a_batch, is_a_batch, atomic_group_backends, atomic_group_no_transactions, plan_build,
  expr_build, graph_check,
};

/// Why a plan cannot be planned. The read path answers the first four kinds that say which part
/// of a request cannot run where its rows are (database semantics, collation, unbounded residual,
/// single backend) as not implemented, everything else as an internal error.
struct PlannerError {
  PlannerErrorCode code{};
  std::string message;
  std::uint32_t node = 0;  // the plan node concerned, where there is one
  std::optional<CutReason> reason;

  [[nodiscard]] static PlannerError must_run_on_backend(std::uint32_t node, std::string_view what, CutReason reason);
  [[nodiscard]] static PlannerError database_semantics(std::uint32_t node, std::string_view function,
                                                       std::string_view what, CutReason reason);
  /// `column` absent: the subject is "the text compared".
  [[nodiscard]] static PlannerError collation_in_residual(std::uint32_t node, std::string_view collation,
                                                          std::string_view place, const std::optional<std::string>& column);
  [[nodiscard]] static PlannerError unbounded_residual(std::uint32_t node, std::string_view label,
                                                       const std::vector<ir::SharedText>& sets);
  [[nodiscard]] static PlannerError refused(std::uint32_t node, std::string_view text);
  [[nodiscard]] static PlannerError single_backend(std::string_view first, const std::vector<ir::SharedText>& first_sets,
                                                   std::string_view second, const std::vector<ir::SharedText>& second_sets);
  [[nodiscard]] static PlannerError no_row_type(std::uint32_t node);
  [[nodiscard]] static PlannerError not_a_batch(std::uint32_t node);
  [[nodiscard]] static PlannerError is_a_batch(std::uint32_t node);
  [[nodiscard]] static PlannerError atomic_group_backends(std::uint32_t group, std::string_view first, std::string_view second);
  [[nodiscard]] static PlannerError atomic_group_no_transactions(std::uint32_t group, const SourceKey& source);
  /// Wraps an IR arena or fragment-graph failure, keeping its own text.
  [[nodiscard]] static PlannerError wrapped(PlannerErrorCode code, std::string text);
};

template <class T>
using Result = std::expected<T, PlannerError>;

/// Returns the collation sentence: "`Name` uses the database collation `de`; `orderby` under it
/// cannot run in the database for this request".
[[nodiscard]] std::string collation_text(std::string_view collation, std::string_view place,
                                         const std::optional<std::string>& column);

/// Returns the names joined by ", ".
[[nodiscard]] std::string joined_names(const std::vector<ir::SharedText>& names);

}  // namespace vorel::planner
