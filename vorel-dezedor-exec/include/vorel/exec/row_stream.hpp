#pragma once
// The stream of one planned read: rows pulled one at a time from the root fragment, the
// deadline compared with the clock on every 256th row, and one trailer that gathers the side
// records of every fragment of the read.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include <vorel/backend/backend.hpp>

namespace vorel::exec {

using backend::DrainedResult;
using backend::Row;
using backend::RowItem;
using backend::RowStream;
using backend::RowStreamPtr;
using backend::Trailer;
/// What producers attach to their trailers for the read's consumers; only moved here.
using SideRecord = residual::TargetChanges;

/// A binding whose source rows flow straight into a residual fragment.
struct StreamedBinding {
  std::uint32_t source = 0;
  std::uint32_t consumer = 0;
  std::uint32_t input = 0;
  friend bool operator==(const StreamedBinding&, const StreamedBinding&) = default;
};

/// Why a binding is held in memory rather than streamed.
enum class BindingReason : std::uint8_t {
  shared_source,         // two or more bindings read the source
  backend_consumer,      // the consumer is a database fragment
  consumer_scans,        // the residual consumer reads tables of its own
  not_streamable,        // the residual executor cannot take this input as a stream
  source_expands,        // the source holds an Expand
  source_writes,         // the source's root is a write or control node
  semi_join,             // a semi-join binding
};

struct BindingReport {
  std::optional<std::uint64_t> rows_held;  // set once the source is held
  std::uint32_t source = 0;
  std::uint32_t consumer = 0;
  std::uint32_t input = 0;
  BindingReason reason{};
};

/// An operator of a residual fragment that needs all its input before it yields.
struct ResidualBlocker {
  std::string_view op;  // "Join", "Aggregate", "Window" or "Sort"
  std::uint32_t fragment = 0;
  std::uint32_t node = 0;
  bool bounded = false;  // a Sort read by a Page with only a limit
};

struct ExecState;

class ReadStream final : public RowStream {
 public:
  explicit ReadStream(std::unique_ptr<ExecState> state, RowStreamPtr inner);
  ~ReadStream() override;

  /// Returns the next row, the trailer (with every fragment's side records) or an error; ends
  /// for ever after any of them, and on a timeout found on every 256th row.
  [[nodiscard]] std::optional<RowItem> next() override;

  [[nodiscard]] const std::vector<StreamedBinding>& streamed_bindings() const noexcept;
  [[nodiscard]] const std::vector<BindingReport>& binding_reports() const noexcept;
  [[nodiscard]] const std::vector<ResidualBlocker>& residual_blockers() const noexcept;

 private:
  std::unique_ptr<ExecState> state_;
  RowStreamPtr inner_;
};

/// Pulls a stream to its trailer; fails with its error, or when it ends without a trailer.
[[nodiscard]] std::expected<DrainedResult, ir::ExecError> drain(RowStream& stream);
/// Pulls and drops up to `n` items; returns how many of them the stream no longer had.
std::size_t advance_by(RowStream& stream, std::size_t n);
/// Drops `n` items and returns the next, or nothing when the stream ended first.
[[nodiscard]] std::optional<RowItem> nth(RowStream& stream, std::size_t n);

/// The timeout error of a read whose deadline passed.
[[nodiscard]] ir::ExecError statement_timeout();
/// The error of a read that would hold more than `limit` rows.
[[nodiscard]] ir::ExecError too_many_rows(std::uint64_t limit);

}  // namespace vorel::exec
