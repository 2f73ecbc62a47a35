#include <vorel/sql/capabilities.hpp>

namespace vorel::sql {
namespace {

using planner::FilterFunction;
using planner::ScalarKind;

// Functions with no SQL form here: they read the row as collections or times.
constexpr FilterFunction unrendered[] = {
    FilterFunction::hassubset, FilterFunction::hassubsequence, FilterFunction::date, FilterFunction::time,
    FilterFunction::hour, FilterFunction::minute, FilterFunction::second, FilterFunction::fractionalseconds,
    FilterFunction::totaloffsetminutes, FilterFunction::totalseconds, FilterFunction::now,
    FilterFunction::mindatetime, FilterFunction::maxdatetime, FilterFunction::has};

planner::TypeSupport& support(planner::FilterCaps& filter, ScalarKind kind) {
  if (!filter.types) {
    filter.types.emplace();
    for (auto& entry : *filter.types) {
      entry = planner::TypeSupport{true, true, true, true, true, false};
    }
  }
  auto& entry = (*filter.types)[std::size_t(kind)];
  if (!entry) entry = planner::TypeSupport{};
  return *entry;
}

}  // namespace

planner::BackendCapabilities finalize_caps(const Dialect& dialect, planner::BackendCapabilities caps) {
  const auto& d = dialect.caps();
  // An ordered walk sorts by a path of sibling numbers: an array, or MariaDB's digit string.
  // SQLite has neither. Text and vector search and native sources have no SQL form here.
  if (!d.string_sort_path && d.scaled_decimals) caps.traverse_order = false;
  caps.search.reset();
  caps.native = false;
  if (caps.aggregate) caps.aggregate->ordered_first = false;
  if (caps.statement) {
    caps.statement->one_statement = caps.statement->one_statement && d.nested_read != 0;
    caps.statement->bind_budget = d.bind_budget;
  }
  if (caps.filter) {
    auto& filter = *caps.filter;
    for (auto fn : unrendered) filter.functions.erase(fn);
    filter.is_of = false;
    filter.lambda = false;
    filter.scalar_subquery = false;
    filter.cast = false;
    if (!d.regexp_operator) {
      filter.regex.reset();
    } else if (filter.regex) {
      filter.regex->flavours = {planner::RegexFlavour::pcre};
      filter.regex->case_modes = {planner::CaseMode::sensitive};
    }
    if (!d.double_modulo) filter.arithmetic_ops[std::size_t(ScalarKind::double_)].erase(planner::ArithOp::mod);
    if (d.int_division == IntDivision::none) {
      filter.arithmetic_ops[std::size_t(ScalarKind::int64)].erase(planner::ArithOp::div);
      filter.arithmetic_ops[std::size_t(ScalarKind::int64)].erase(planner::ArithOp::neg);
    }
    if (d.rounding_functions_missing) {
      filter.functions.erase(FilterFunction::round);
      filter.functions.erase(FilterFunction::ceiling);
      filter.functions.erase(FilterFunction::floor);
    }
    if (d.scaled_decimals) {
      // Decimal arithmetic, sums and averages run in the connection's exact decimal functions,
      // which fail where the residual executor fails. A division into a double reads no mantissa:
      // it stays with the residual executor.
      filter.arithmetic_ops[std::size_t(ScalarKind::decimal)].erase(planner::ArithOp::div_by);
      auto& decimal = support(filter, ScalarKind::decimal);
      decimal.arithmetic = true;
      decimal.avg = true;
      decimal.scaled = true;
    }
    if (d.int64_sum_native) {
      // The sum of 128-bit integers cannot report its overflow on these databases.
      support(filter, ScalarKind::uint128).sum = false;
    }
  }
  return caps;
}

}  // namespace vorel::sql
