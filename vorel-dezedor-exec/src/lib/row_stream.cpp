#include <algorithm>
#include <vorel/exec/row_stream.hpp>

#include <fmt/format.h>

#include "lib/exec_state.hpp"

namespace vorel::exec {

ir::ExecError statement_timeout() { return ir::ExecError::Timeout{}; }

ir::ExecError too_many_rows(std::uint64_t limit) {
  return ir::ExecError::QueryTooExpensive{ir::SharedText(fmt::format(
      "the request would hold more than {} rows in memory to answer it. Filter, sort or page it so the database does "
      "the work, narrow the request, or raise `limits.residual_rows`",
      limit))};
}

ReadStream::ReadStream(std::unique_ptr<ExecState> state, RowStreamPtr inner)
    : state_(std::move(state)), inner_(std::move(inner)) {}

ReadStream::~ReadStream() = default;

const std::vector<StreamedBinding>& ReadStream::streamed_bindings() const noexcept { return state_->streamed; }
const std::vector<BindingReport>& ReadStream::binding_reports() const noexcept { return state_->reports; }
const std::vector<ResidualBlocker>& ReadStream::residual_blockers() const noexcept { return state_->blockers; }

std::optional<RowItem> ReadStream::next() {
  if (!inner_) return std::nullopt;
  std::optional<RowItem> item = inner_->next();
  if (!item) {
    inner_.reset();
    return std::nullopt;
  }
  if (std::holds_alternative<ir::ExecError>(*item)) {
    inner_.reset();
    return item;
  }
  if (std::holds_alternative<Row>(*item)) {
    if (state_->tick_past_deadline()) {
      inner_.reset();
      return RowItem(statement_timeout());
    }
    return item;
  }
  inner_.reset();
  Trailer& own = std::get<Trailer>(*item);
  std::vector<SideRecord> merged;
  for (auto& records : state_->held_side_records) std::ranges::move(records, std::back_inserter(merged));
  state_->held_side_records.clear();
  {
    auto shared = state_->shared->lock();
    if (!shared.broken()) {
      for (auto& records : shared.value().side_records) std::ranges::move(records, std::back_inserter(merged));
      shared.value().side_records.clear();
    }
  }
  std::ranges::move(own.changes, std::back_inserter(merged));
  own.changes = std::move(merged);
  return item;
}

std::expected<DrainedResult, ir::ExecError> drain(RowStream& stream) {
  DrainedResult result;
  while (true) {
    std::optional<RowItem> item = stream.next();
    if (!item) return std::unexpected(ir::ExecError(ir::ExecError::Internal{ir::SharedText("the row stream ended without a trailer")}));
    if (auto* row = std::get_if<Row>(&*item)) {
      result.rows.push_back(std::move(*row));
    } else if (auto* trailer = std::get_if<Trailer>(&*item)) {
      result.trailer = std::move(*trailer);
      return result;
    } else {
      return std::unexpected(std::move(std::get<ir::ExecError>(*item)));
    }
  }
}

std::size_t advance_by(RowStream& stream, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (!stream.next()) return n - i;
  }
  return 0;
}

std::optional<RowItem> nth(RowStream& stream, std::size_t n) {
  if (advance_by(stream, n) != 0) return std::nullopt;
  return stream.next();
}

}  // namespace vorel::exec
