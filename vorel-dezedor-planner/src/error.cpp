#include <vorel/planner/error.hpp>

#include <fmt/format.h>

namespace vorel::planner {
namespace {

std::string node_text(std::uint32_t node) { return fmt::format("plan#{}", node); }

PlannerError make(PlannerErrorCode code, std::uint32_t node, std::string message,
                  std::optional<CutReason> reason = std::nullopt) {
  return PlannerError{code, std::move(message), node, std::move(reason)};
}

}  // namespace

std::string SourceKey::text() const { return fmt::format("{}@{}", set.view(), backend.view()); }

std::string CutReason::text() const {
  switch (kind) {
    case Kind::missing: return fmt::format("missing {} ({})", key, source.text());
    case Kind::input_residual: return "an input runs residually";
    case Kind::subplan_residual: return "a sub-plan runs residually";
    case Kind::mixed_backends: return "inputs on different backends";
    case Kind::no_backend: return "no backend below";
    case Kind::residual_source: return "residual-owned source";
    case Kind::server_operation: return "server operation";
    case Kind::nested_output: return "output has nested rows; cut below";
    case Kind::correlated_path: return "on a residual correlation path; cut below";
    case Kind::keyset_order: return "sorted input of a residual keyset page";
    case Kind::expand_counts: return "carries expand counts a node above would lose; cut below";
    case Kind::unresolved: return "unresolved collation or enum literal";
  }
  return {};
}

std::string CutReason::label() const {
  switch (kind) {
    case Kind::missing: return "missing:" + key;
    case Kind::input_residual: return "input_residual";
    case Kind::subplan_residual: return "subplan_residual";
    case Kind::mixed_backends: return "mixed_backends";
    case Kind::no_backend: return "no_backend";
    case Kind::residual_source: return "residual_source";
    case Kind::server_operation: return "server_operation";
    case Kind::nested_output: return "nested_output";
    case Kind::correlated_path: return "correlated_path";
    case Kind::keyset_order: return "keyset_order";
    case Kind::expand_counts: return "expand_counts";
    case Kind::unresolved: return "unresolved";
  }
  return {};
}

std::string joined_names(const std::vector<ir::SharedText>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name.view();
  }
  return out;
}

std::string collation_text(std::string_view collation, std::string_view place, const std::optional<std::string>& column) {
  const std::string subject = column ? fmt::format("`{}` uses", *column) : std::string("the text compared uses");
  const std::string operation =
      place.find(' ') != std::string_view::npos ? std::string(place) : fmt::format("`{}`", place);
  return fmt::format("{} the database collation `{}`; {} under it cannot run in the database for this request", subject,
                     collation, operation);
}

PlannerError PlannerError::must_run_on_backend(std::uint32_t node, std::string_view what, CutReason reason) {
  auto message = fmt::format("{}: {} must run on its backend, but {}", node_text(node), what, reason.text());
  return make(PlannerErrorCode::must_run_on_backend, node, std::move(message), std::move(reason));
}

PlannerError PlannerError::database_semantics(std::uint32_t node, std::string_view function, std::string_view what,
                                              CutReason reason) {
  auto message = fmt::format(
      "{}: {} has database semantics and must run in the database that holds the rows, but this {} would run in the "
      "residual executor ({})",
      node_text(node), function, what, reason.text());
  return make(PlannerErrorCode::database_semantics, node, std::move(message), std::move(reason));
}

PlannerError PlannerError::collation_in_residual(std::uint32_t node, std::string_view collation, std::string_view place,
                                                 const std::optional<std::string>& column) {
  return make(PlannerErrorCode::collation_in_residual, node,
              fmt::format("{}: {}", node_text(node), collation_text(collation, place, column)));
}

PlannerError PlannerError::unbounded_residual(std::uint32_t node, std::string_view label,
                                              const std::vector<ir::SharedText>& sets) {
  return make(PlannerErrorCode::unbounded_residual, node,
              fmt::format("{}: {} over {} would run in the residual executor over every row the backend returns",
                          node_text(node), label, joined_names(sets)));
}

PlannerError PlannerError::refused(std::uint32_t node, std::string_view text) {
  return make(PlannerErrorCode::message, node, fmt::format("{}: {}", node_text(node), text));
}

PlannerError PlannerError::single_backend(std::string_view first, const std::vector<ir::SharedText>& first_sets,
                                          std::string_view second, const std::vector<ir::SharedText>& second_sets) {
  // The planner joins rows of two backends only where a join, an expansion or a semi-join meets them.
  return make(PlannerErrorCode::single_backend, 0,
              fmt::format("the plan uses backends {} (sets {}) and {} (sets {}); only one backend can serve this part of "
                          "the request",
                          first, joined_names(first_sets), second, joined_names(second_sets)));
}

PlannerError PlannerError::no_row_type(std::uint32_t node) {
  return make(PlannerErrorCode::no_row_type, node,
              fmt::format("{} has no row type; plan the tree that was validated", node_text(node)));
}

PlannerError PlannerError::not_a_batch(std::uint32_t node) {
  return make(PlannerErrorCode::not_a_batch, node, fmt::format("{} is not a Batch", node_text(node)));
}

PlannerError PlannerError::is_a_batch(std::uint32_t node) {
  return make(PlannerErrorCode::is_a_batch, node,
              fmt::format("{} is a Batch; use Planner::plan_batch", node_text(node)));
}

PlannerError PlannerError::atomic_group_backends(std::uint32_t group, std::string_view first, std::string_view second) {
  return make(PlannerErrorCode::atomic_group_backends, 0,
              fmt::format("atomic group {} writes to backends {} and {}", group, first, second));
}

PlannerError PlannerError::atomic_group_no_transactions(std::uint32_t group, const SourceKey& source) {
  return make(PlannerErrorCode::atomic_group_no_transactions, 0,
              fmt::format("atomic group {} makes more than one write to {}, whose backend declares no transactions and "
                          "does not run whole groups",
                          group, source.text()));
}

PlannerError PlannerError::wrapped(PlannerErrorCode code, std::string text) { return make(code, 0, std::move(text)); }

}  // namespace vorel::planner
