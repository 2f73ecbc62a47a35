#pragma once
// Running one planned read: its fragments run on their backends, held or streamed into one
// another, and the root fragment's rows come back as one pull stream.
#include <expected>
#include <memory>

#include <vorel/backend/backend.hpp>
#include <vorel/exec/row_stream.hpp>
#include <vorel/ir/fragment.hpp>

namespace vorel::exec {

/// A transaction the fragments of one backend run in, lent by the caller for the whole read.
struct UnitBinding {
  ir::SharedText backend;
  backend::Transaction* transaction = nullptr;  // null: no binding
};

/// Starts the read; held sources have run to their end, the root has yielded nothing yet. The
/// graph and the lookup must outlive the stream.
[[nodiscard]] std::expected<std::unique_ptr<ReadStream>, ir::ExecError> run_read_plan(
    const ir::FragmentGraph& graph, const backend::DatabaseLookup& lookup, const backend::ExecContext& ctx,
    UnitBinding unit = {});

/// Runs the read and returns all its rows and its trailer.
[[nodiscard]] std::expected<DrainedResult, ir::ExecError> run_read_collect(const ir::FragmentGraph& graph,
                                                                           const backend::DatabaseLookup& lookup,
                                                                           const backend::ExecContext& ctx,
                                                                           UnitBinding unit = {});

}  // namespace vorel::exec
