// Where a fragment runs: in the caller's transaction, in a write transaction of its own, or on a
// read worker that streams its rows back.
#include <vorel/sql/read_workers.hpp>
#include <vorel/sql/session.hpp>

#include "session/lowered_run.hpp"
#include "session/prepare.hpp"
#include "session/streams.hpp"

namespace vorel::sql {
namespace {

ir::ExecError internal(const char* text) { return ir::ExecError::Internal{ir::SharedText(text)}; }

bool root_writes(const ir::Fragment& fragment) {
  switch (fragment.plan.node(fragment.root).kind()) {
    case ir::PlanKind::insert:
    case ir::PlanKind::update:
    case ir::PlanKind::delete_:
    case ir::PlanKind::upsert:
    case ir::PlanKind::invoke:
    case ir::PlanKind::check:
    case ir::PlanKind::batch: return true;
    default: return false;
  }
}

backend::RowStreamPtr collected(ReadResult result) { return std::make_unique<CollectedRows>(std::move(result)); }

// Fills the batch in hand and sends it when it holds 64 items; false once the consumer is gone.
class BatchSink {
 public:
  explicit BatchSink(BatchChannel& channel) : channel_(channel) { batch_.reserve(read_batch_rows); }

  bool push(residual::RowItem item) {
    batch_.push_back(std::move(item));
    if (batch_.size() < read_batch_rows) return true;
    RowBatch full = std::move(batch_);
    batch_ = RowBatch();
    batch_.reserve(read_batch_rows);
    return channel_.send(std::move(full));
  }
  /// Sends the last item with whatever the batch holds.
  void finish(residual::RowItem last) {
    batch_.push_back(std::move(last));
    (void)channel_.send(std::move(batch_));
  }

 private:
  BatchChannel& channel_;
  RowBatch batch_;
};

std::expected<residual::Trailer, ir::ExecError> run_job_read(ReadJob& job, BatchSink& sink) {
  auto prepared = prepare_plan(*job.session, job.fragment.plan, job.fragment.root, job.inputs, job.ctx);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  LowerCtx& lower = *(*prepared)->lower;
  auto read = lower_read(lower, job.fragment.root);
  if (!read) return std::unexpected(to_exec_error(read.error()));
  const bool snapshot = needs_snapshot(*read);
  if (snapshot) {
    if (auto begun = job.connection->begin_read(); !begun) return std::unexpected(std::move(begun.error()));
  }
  auto ran = run_lowered(*job.connection, *read, {}, snapshot,
                         [&](Row&& row) { return sink.push(residual::RowItem(std::move(row))); });
  if (!snapshot) return ran;
  if (!ran) {
    (void)job.connection->rollback();
    return ran;
  }
  if (auto committed = job.connection->commit(); !committed) return std::unexpected(std::move(committed.error()));
  return ran;
}

// The reads this thread started that are still running. Shared with the reads, which end on
// their workers, possibly after this thread has gone.
std::shared_ptr<std::atomic<std::size_t>>& reads_of_this_thread() {
  thread_local auto count = std::make_shared<std::atomic<std::size_t>>(0);
  return count;
}

}  // namespace

RunningRead RunningRead::start() {
  RunningRead read;
  read.count_ = reads_of_this_thread();
  read.count_->fetch_add(1, std::memory_order_relaxed);
  return read;
}

bool RunningRead::any_of_this_thread() noexcept { return reads_of_this_thread()->load(std::memory_order_relaxed) > 0; }

RunningRead& RunningRead::operator=(RunningRead&& other) noexcept {
  if (this != &other) {
    if (count_) count_->fetch_sub(1, std::memory_order_relaxed);
    count_ = std::move(other.count_);
  }
  return *this;
}

RunningRead::~RunningRead() {
  if (count_) count_->fetch_sub(1, std::memory_order_relaxed);
}

void run_read_job(ReadJob job) {
  BatchSink sink(*job.channel);
  auto outcome = run_job_read(job, sink);
  // The connection goes back before the last batch, so a consumer that sees the end of the
  // stream finds it in its pool.
  job.connection.reset();
  if (outcome) {
    sink.finish(residual::RowItem(std::move(*outcome)));
  } else {
    sink.finish(residual::RowItem(fragment_error(*job.session, std::move(outcome.error()), job.error_context)));
  }
  job.channel->close_sender();
}

std::expected<backend::RowStreamPtr, ir::ExecError> start_sql_read(std::shared_ptr<const SqlSession> session,
                                                                   const ir::Fragment& fragment,
                                                                   std::vector<backend::BoundInput> inputs,
                                                                   const backend::ExecContext& ctx,
                                                                   backend::Transaction* transaction) {
  ReadErrorContext context = read_error_context(fragment);
  if (transaction) {
    auto* own = dynamic_cast<SqlTransaction*>(transaction);
    if (!own || own->owner() != session->source.get()) return std::unexpected(internal("a transaction of another backend"));
    SessionConnection* connection = own->connection();
    if (!connection) return std::unexpected(internal("the transaction has ended"));
    auto result = run_sql_read(*session, *connection, own->locked_rows(), fragment, inputs, ctx);
    if (!result) return std::unexpected(fragment_error(*session, std::move(result.error()), context));
    return collected(std::move(*result));
  }
  if (ctx.lock.locks()) {
    return std::unexpected(ir::ExecError::Unsupported{ir::SharedText("a locked read runs inside a transaction")});
  }
  auto connection = session->source->checkout(ctx);
  if (!connection) return std::unexpected(fragment_error(*session, std::move(connection.error()), context));

  if (root_writes(fragment)) {
    if (auto begun = (*connection)->begin_write(std::nullopt); !begun) {
      return std::unexpected(fragment_error(*session, std::move(begun.error()), context));
    }
    std::vector<LockedRow> locked;
    auto result = run_sql_read(*session, **connection, locked, fragment, inputs, ctx);
    if (!result) {
      (void)(*connection)->rollback();
      return std::unexpected(fragment_error(*session, std::move(result.error()), context));
    }
    if (auto committed = (*connection)->commit(); !committed) {
      return std::unexpected(fragment_error(*session, std::move(committed.error()), context));
    }
    return collected(std::move(*result));
  }

  auto channel = std::make_shared<BatchChannel>(read_channel_batches);
  // A thread takes the rows of its reads in turn: while one of them runs, it may be waiting for
  // this thread to take its rows, so a further read must not queue behind it for a worker.
  const bool beside_own_read = RunningRead::any_of_this_thread();
  ReadJob job{.session = std::move(session),
              .fragment = fragment,
              .inputs = std::move(inputs),
              .ctx = ctx,
              .connection = std::move(*connection),
              .error_context = std::move(context),
              .channel = channel,
              .running = RunningRead::start()};
  // The job is dropped unrun when no worker can start; its connection goes back with it.
  auto dispatched = ReaderRegistry::process().dispatch(
      [job = std::make_shared<ReadJob>(std::move(job))]() mutable { run_read_job(std::move(*job)); }, beside_own_read);
  if (!dispatched) return std::unexpected(std::move(dispatched.error()));
  return std::make_unique<ChannelRows>(std::move(channel));
}

}  // namespace vorel::sql
