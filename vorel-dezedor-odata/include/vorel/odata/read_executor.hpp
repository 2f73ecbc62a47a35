#pragma once
// The read side of the engine: a read request checked, authorised, negotiated, paged and
// planned into a prepared read; its rows run by the backend layer; the answer written as OData
// JSON, collected or streamed.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <vorel/ir/exec_error.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/exec_context.hpp>
#include <vorel/odata/format_negotiation.hpp>
#include <vorel/odata/lower.hpp>
#include <vorel/odata/timeout_block.hpp>
#include <vorel/planner/planner.hpp>
#include <vorel/residual/row.hpp>

namespace vorel::odata {

/// Runs planned reads across the backends; the backend layer supplies it to the service build.
class ReadRunner {
 public:
  virtual ~ReadRunner() = default;
  /// Gives the source resolver the planner asks for this engine's sets, or null for the
  /// default description of every source.
  [[nodiscard]] virtual std::unique_ptr<planner::SourceResolver> source_resolver(const ODataEngine& engine) const = 0;
  /// Returns whether the backend of a set can continue a read after a cursor of key values.
  [[nodiscard]] virtual bool continues_after_cursor(const ODataEngine& /*engine*/, std::string_view /*set*/) const {
    return false;
  }
  /// Counts changes of what reads are planned against (the backends bound, their
  /// capabilities); a read prepared under another generation is prepared again.
  [[nodiscard]] virtual std::uint64_t generation() const noexcept { return 0; }
  /// Starts the rows of a planned read; they end with a trailer.
  [[nodiscard]] virtual std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> run_read(
      const ODataEngine& engine, const LoweredRead& read, const planner::PlannedQuery& planned,
      const ExecContext& context) const = 0;
  /// The same for a planned read the caller no longer needs: a runner may keep its fragments
  /// instead of copying them.
  [[nodiscard]] virtual std::expected<std::unique_ptr<residual::RowStream>, ir::ExecError> run_owned_read(
      const ODataEngine& engine, const LoweredRead& read, planner::PlannedQuery planned,
      const ExecContext& context) const {
    return run_read(engine, read, planned, context);
  }
};

/// A checked, authorised and planned read, ready to run.
struct PreparedRead {
  NegotiatedFormat format;
  LoweredRead lowered;
  planner::PlannedQuery planned;
  std::string path;   // the URL path, as received
  std::string query;  // the raw query text, without "?"
  std::optional<std::string> keyset_column;  // the set's keyset order column
  bool raw_value = false;
  bool count_segment = false;
  bool count_json = false;  // the client takes JSON but no text for a count
  std::shared_ptr<const ShapeGuard> guard;  // present when the engine blocks timed-out shapes
  // For the plan-shape statistics: when preparing began, how long planning took, the set read.
  std::chrono::steady_clock::time_point started{};
  std::uint64_t planning_ns = 0;
  std::string set;
  std::optional<std::uint64_t> shape_key;  // computed when shape blocks or statistics need it
  // A read through a navigation answers only for an entity that exists: the path of that
  // entity, read first by key.
  std::optional<std::string> parent_path;
};

/// Where the read starts; the anchor lets a probe read start after one entity of a set.
struct ReadStart {
  const ReadAnchor* anchor = nullptr;
  bool client = true;  // false: the engine's own probe reads run without authorisation
};

/// Turns one read request into a prepared read, or refuses it with one error.
[[nodiscard]] Result<PreparedRead> execute_read(const ODataEngine& engine, const EngineRequest& request,
                                                const ReadRunner* runner, ReadStart start = {});

/// What a timed-out read is blocked by besides its caller.
struct TimeoutShape {
  std::vector<std::string> patterns;  // regular-expression patterns, sorted, without duplicates
  std::optional<std::uint64_t> shape_id;
};

/// Returns the timeout shape of a lowered read.
[[nodiscard]] TimeoutShape timeout_shape(const LoweredRead& lowered);

/// Checks a prepared read against the engine's timeout blocks: the guard that records a
/// time-out of this shape, none when the engine blocks nothing, or 429 for a blocked shape.
[[nodiscard]] Result<std::shared_ptr<const ShapeGuard>> guard_read(const ODataEngine& engine, const EngineRequest& request,
                                                                   const LoweredRead& lowered,
                                                                   const planner::PlannedQuery& planned);
/// The same for a read whose timeout shape is known.
[[nodiscard]] Result<std::shared_ptr<const ShapeGuard>> guard_read(const ODataEngine& engine, const EngineRequest& request,
                                                                   const TimeoutShape& shape,
                                                                   const planner::PlannedQuery& planned);

/// Runs a prepared read and answers it: entities, properties, raw values and counts collected,
/// collections streamed unless the client asked for streaming with a count.
[[nodiscard]] ReadOutcome answer_read(const ODataEngine& engine, const EngineRequest& request, PreparedRead read,
                                      const ReadRunner& runner);

/// Returns the read execution the service build attaches; without a runner, reads are prepared
/// and checked but answer 501.
/// Client reads of one shape (same target apart from key and $filter literals, same format
/// headers, caller and request context) share one prepared read, kept in a cache of at most
/// `cache_capacity` shapes (0: none) that lives as long as the read execution.
[[nodiscard]] std::shared_ptr<const ReadExecution> make_read_execution(std::shared_ptr<const ReadRunner> runner,
                                                                       std::size_t cache_capacity = 256);

/// What the prepared-read cache of a read execution made here holds and did.
struct PreparedReadStats {
  std::size_t entries = 0;
  std::uint64_t hits = 0;        // reads served from a kept prepared read
  std::uint64_t misses = 0;      // reads prepared afresh
  std::uint64_t templates = 0;   // shapes whose literals are shared
};

/// Returns the cache counts of a read execution made by `make_read_execution` (zeros otherwise).
[[nodiscard]] PreparedReadStats prepared_read_stats(const ReadExecution& execution);

}  // namespace vorel::odata
