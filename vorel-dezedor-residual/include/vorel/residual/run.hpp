#pragma once
// How the rest of the server hands a plan to the residual executor: reads over streamed backend
// rows, small plans run to the end in one call, and any plan, writes included, on a MemStore.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <vorel/ir/plan.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/error.hpp>
#include <vorel/residual/mem_store.hpp>
#include <vorel/residual/operator.hpp>
#include <vorel/residual/program.hpp>
#include <vorel/residual/row.hpp>

namespace vorel::residual {

/// The result of a run, pulled one item at a time: rows, then exactly one trailer, then the end.
/// A read streams from its operator tree; a write or a check hands out rows that are ready.
class ResidualRowStream final : public RowStream {
 public:
  /// Streams the rows of `root`; the stream keeps the program and the context alive.
  ResidualRowStream(SharedProgram program, std::unique_ptr<ResidualContext> ctx, OperatorPtr root);
  /// Hands out ready rows, then a trailer carrying `changes`.
  ResidualRowStream(std::vector<Row> rows, std::vector<TargetChanges> changes);

  /// Returns the next row, the trailer or a failure (converted for the execution layer), or
  /// nothing after the trailer or a failure.
  [[nodiscard]] std::optional<RowItem> next() override;
  /// Returns the next item with the failure as the residual error it is.
  [[nodiscard]] Result<std::optional<std::variant<Row, Trailer>>> next_item();
  /// Pulls and drops up to `n` items; returns how many were left unskipped at the end.
  std::size_t skip(std::size_t n);
  /// Skips `n` items, then returns the next one.
  [[nodiscard]] std::optional<RowItem> nth(std::size_t n);

 private:
  [[nodiscard]] Result<Trailer> finish_trailer();

  bool finished_ = false;
  std::uint64_t ordinal_ = 0;
  SharedProgram program_;
  std::unique_ptr<ResidualContext> ctx_;
  OperatorPtr root_;
  std::optional<std::vector<Row>> buffered_;
  std::size_t next_buffered_ = 0;
  std::vector<TargetChanges> changes_;
  std::vector<ExpandCount> expand_counts_;
};

/// A producer of rows for one Input leaf, by its input number.
using StreamedSource = std::pair<std::unique_ptr<RowStream>, std::uint32_t>;

/// Returns the Input numbers whose leaves one pass in order can read: reached from the root
/// through single-reader nodes, and carried by exactly one Input leaf.
[[nodiscard]] std::set<std::uint32_t> streamable_inputs(const ir::Plan& plan, ir::PlanId root);

/// Pulls and drops the rest of a streamed input so that its trailer is recorded.
[[nodiscard]] Result<void> drain_streamed_input(ResidualContext& ctx, std::uint32_t input, ir::PlanId node);

/// Runs the read-only part of a plan over rows that backends stream in. `ctx` holds the bound
/// Input rows, parameters and limits; `tables` answers Scans (an empty map for none).
[[nodiscard]] Result<std::unique_ptr<ResidualRowStream>> run_residual(SharedTableMap tables, const ir::Plan& plan,
                                                                      ir::PlanId root, ResidualContext ctx,
                                                                      std::vector<StreamedSource> streams);

/// All rows of a small read-only plan, with its trailer.
struct FullResult {
  Trailer trailer;
  std::vector<Row> rows;
};
[[nodiscard]] Result<FullResult> run_residual_stream(SharedTableMap tables, const ir::Plan& plan, ir::PlanId root,
                                                     ResidualContext ctx);

/// Returns the name under which every service registers its residual backend.
[[nodiscard]] const ir::SharedText& residual_backend_text();

}  // namespace vorel::residual
