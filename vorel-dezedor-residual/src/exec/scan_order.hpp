#pragma once
// Serving a Sort from a stored table's own order: a Sort whose keys are plain columns of the
// rows a Scan reads (through nodes that keep those rows in order) needs no buffer when the
// table's rows can be walked in that order. The walk is the table itself when its rows already
// stand in that order (the usual case for the key order), else a permutation built once per
// table version and kept on its row list.
#include <cstdint>
#include <optional>

#include <vorel/ir/validate.hpp>
#include <vorel/residual/correlate.hpp>
#include <vorel/residual/operator.hpp>
#include <vorel/residual/program.hpp>

namespace vorel::residual {

class ResidualContext;

/// Finds whether the Sort `sort` can be served by the order of the table its input scans; the
/// table's key (from `columns`) decides whether the order counts as the table's key order.
[[nodiscard]] std::optional<ScanOrder> find_scan_order(const ResidualProgram& program, ir::PlanId sort,
                                                       ir::SchemaSource& columns);

/// Finds whether the Filter `filter` fixes leading key columns of the table it scans directly.
/// The conjuncts of a filter read directly over a scan, or nothing for any other filter.
[[nodiscard]] std::optional<std::vector<ir::ExprId>> scan_filter_conjuncts(const ResidualProgram& program,
                                                                         ir::PlanId filter);
[[nodiscard]] std::optional<KeyLookup> find_key_lookup(const ResidualProgram& program, ir::PlanId filter,
                                                       ir::SchemaSource& columns);

/// The selections under which the Filter's scan reads only the rows its key values can match,
/// or nothing when they cannot be found that way (the scan then reads every row).
[[nodiscard]] Result<std::optional<Selections>> select_by_key(const ResidualProgram& program, const KeyLookup& lookup,
                                                              const Selections& selections, ResidualContext& ctx);

/// The columns of the scanned rows that the predicate of the Filter `filter` reads, when it
/// stands right over a Scan and reads nothing but single columns of the row (no whole row, no
/// sub-plan).
[[nodiscard]] std::optional<std::vector<std::uint64_t>> filter_columns(const ResidualProgram& program,
                                                                       ir::PlanId filter);

/// The row positions of `rows` in `order`: null when the list already stands in that order.
/// Nothing when the order cannot be served: a comparison failed (the Sort then reports it), or
/// the list keeps as many other orders as it may and `order` is not the table's key order.
[[nodiscard]] std::optional<Positions> ordered_positions(const RowList& rows, const ScanOrder& order);

/// How many orders other than the table's key order one row list keeps at most.
inline constexpr std::size_t max_kept_orders = 4;

/// The selections under which the Sort's input yields its rows in the Sort's order, or nothing
/// when it cannot (the Sort then runs). Fails when the scanned rows cannot be read.
[[nodiscard]] Result<std::optional<Selections>> select_in_order(const ResidualProgram& program, const ScanOrder& order,
                                                                const Selections& selections, ResidualContext& ctx);

}  // namespace vorel::residual
