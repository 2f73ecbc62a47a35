#include "lower/lower_errors.hpp"

#include <fmt/format.h>

#include "lower/lowering_context.hpp"

namespace vorel::odata::lower {

namespace {

std::string located(std::string_view detail, const std::source_location& where) {
  return fmt::format("{} (at {}:{}:{})", detail, where.file_name(), where.line(), where.column());
}

}  // namespace

ODataError lowering_fault(std::string_view detail, std::source_location where) {
  return internal_error(located(detail, where));
}

ODataError ir_error_to_odata(const ir::ExprError& error, std::source_location where) {
  if (error.kind == ir::ExprError::Kind::depth_exceeded) return ODataError(400, "QueryTooExpensive", error.text());
  return lowering_fault(error.text(), where);
}

ODataError ir_build_error_to_odata(const ir::PlanError& error, std::source_location where) {
  if (error.kind == ir::PlanError::Kind::depth_exceeded) return ODataError(400, "QueryTooExpensive", error.text());
  if (error.kind == ir::PlanError::Kind::expr) return ir_error_to_odata(error.expr_error, where);
  return lowering_fault(error.text(), where);
}

ODataError with_source(ODataError error, std::string_view label, std::size_t start, std::size_t end) {
  error.ensure_extra().location = QueryLocation{std::string(label), start, end};
  return error;
}

ODataError map_parse_error(std::string_view label, const odata_query::QueryParseError& error) {
  using Kind = odata_query::QueryParseErrorKind;
  std::string message = fmt::format("{}: {} (at position {})", label, error.message, error.start);
  ODataError mapped;
  switch (error.kind) {
    case Kind::nesting:
    case Kind::limit:
      mapped = ODataError(400, "QueryTooExpensive", std::move(message));
      break;
    case Kind::not_supported:
      mapped = ODataError(501, "NotImplemented", std::move(message));
      break;
    default:
      mapped = ODataError(400, "InvalidQuery", std::move(message));
      break;
  }
  mapped = std::move(mapped).with_target(std::string(label));
  return with_source(std::move(mapped), label, error.start, error.end);
}

const catalog::EntitySet& set_in_slot(const LoweringContext& context, std::uint32_t slot) {
  return context.catalog.set_at(slot);
}

}  // namespace vorel::odata::lower
