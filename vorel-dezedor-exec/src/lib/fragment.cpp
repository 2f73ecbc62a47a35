// Running one fragment of a read: its bindings provided as live streams or held rows, then the
// fragment started on the residual executor, through the semi-join loop, or on its backend.
#include <algorithm>
#include <fmt/format.h>

#include <vorel/backend/store_backend.hpp>
#include <vorel/platform/span.hpp>
#include <vorel/residual/run.hpp>
#include <vorel/residual/table_source.hpp>

#include "lib/exec_state.hpp"

namespace vorel::exec {
namespace {

ir::ExecError internal(std::string text) { return ir::ExecError::Internal{ir::SharedText(std::move(text))}; }

// Keeps the first error a streamed source reports, so that the residual failure it causes can
// be answered with it.
void remember_error(ExecShared& shared, const ir::ExecError& error) {
  auto reports = shared.lock();
  if (!reports.broken() && !reports.value().first_error) reports.value().first_error = error;
}

// Feeds a source's rows into a residual fragment, counting them against the read's row limit.
class StreamedBindingStream final : public RowStream {
 public:
  StreamedBindingStream(const ExecState& state, RowStreamPtr source)
      : deadline_(state.deadline),
        rows_seen_(state.rows_held),
        row_limit_(state.row_limit),
        row_tick_(state.row_tick),
        source_(std::move(source)),
        shared_(state.shared) {}

  std::optional<RowItem> next() override {
    std::optional<RowItem> item = source_->next();
    if (!item) return item;
    if (std::holds_alternative<Row>(*item)) {
      const bool check = (row_tick_ & 0xFFu) == 0xFFu;
      ++row_tick_;
      if (check && deadline_ && *deadline_ < Clock::now()) {
        *item = statement_timeout();
      } else if (++rows_seen_ > row_limit_) {
        *item = too_many_rows(row_limit_);
      } else {
        return item;
      }
    }
    if (auto* trailer = std::get_if<Trailer>(&*item)) {
      auto reports = shared_->lock();
      if (!reports.broken()) reports.value().side_records.push_back(std::move(trailer->changes));
      trailer->changes.clear();
      return item;
    }
    remember_error(*shared_, std::get<ir::ExecError>(*item));
    return item;
  }

 private:
  std::optional<Clock::time_point> deadline_;
  std::uint64_t rows_seen_;
  std::uint64_t row_limit_;
  std::uint32_t row_tick_;
  RowStreamPtr source_;
  std::shared_ptr<ExecShared> shared_;
};

// A residual fragment's stream: its failure caused by a streamed source is answered with the
// source's own error.
class ResidualStream final : public RowStream {
 public:
  ResidualStream(RowStreamPtr run, std::shared_ptr<ExecShared> shared) : run_(std::move(run)), shared_(std::move(shared)) {}

  std::optional<RowItem> next() override {
    std::optional<RowItem> item = run_->next();
    if (!item || !std::holds_alternative<ir::ExecError>(*item)) return item;
    auto reports = shared_->lock();
    if (!reports.broken() && reports.value().first_error) {
      *item = std::move(*reports.value().first_error);
      reports.value().first_error.reset();
    }
    return item;
  }

 private:
  RowStreamPtr run_;
  std::shared_ptr<ExecShared> shared_;
};

// Hands a held result to one binding: a copy while other bindings still read it, the rows
// themselves for the last reader when nobody else holds them.
backend::BoundInput take_held(ExecState& state, std::uint32_t source, std::shared_ptr<Materialized> held,
                              std::uint32_t input) {
  std::uint64_t& uses = state.use_counts[source];
  const std::uint64_t before = uses;
  if (uses > 0) --uses;
  auto copy_out = [&](const Materialized& m) {
    return backend::BoundInput{.input = input, .rows = m.rows, .total_count = m.count, .expand_counts = m.expand_counts};
  };
  if (before >= 2) return copy_out(*held);
  state.held.erase(source);
  if (held.use_count() == 1) {
    return backend::BoundInput{.input = input,
                               .rows = std::move(held->rows),
                               .total_count = held->count,
                               .expand_counts = std::move(held->expand_counts)};
  }
  return copy_out(*held);
}

std::expected<RowStreamPtr, ir::ExecError> start_residual(ExecState& state, const ir::Fragment& fragment,
                                                          std::vector<backend::BoundInput> inputs,
                                                          std::vector<residual::StreamedSource> streams) {
  auto tables = std::make_shared<const residual::TableMap>();
  auto provider = std::make_shared<residual::TableSource>(tables);
  auto ctx = residual::context_from_request(provider, backend::residual_request(state.ctx, std::move(inputs)));
  if (!ctx) return std::unexpected(ctx.error().to_exec_error());
  auto run = residual::run_residual(tables, fragment.plan, fragment.root, std::move(*ctx), std::move(streams));
  if (!run) return std::unexpected(run.error().to_exec_error());
  return std::make_unique<ResidualStream>(std::move(*run), state.shared);
}

}  // namespace

std::expected<RowStreamPtr, ir::ExecError> run_fragment(ExecState& state, std::uint32_t index, bool hold) {
  if (index >= state.graph->fragments.size()) return std::unexpected(internal(fmt::format("{} is not in the graph", index)));
  const ir::Fragment& fragment = state.graph->fragments[index];
  const ir::Binding* semi_join = nullptr;
  std::vector<backend::BoundInput> inputs;
  std::vector<residual::StreamedSource> streams;
  for (const ir::Binding& binding : fragment.bindings) {
    if (binding.kind == ir::BindingKind::semi_join) {
      if (semi_join || is_residual(fragment)) {
        return std::unexpected(internal(fmt::format("{}: a semi-join binding on a residual fragment, or two of them", index)));
      }
      semi_join = &binding;
      continue;
    }
    const bool streamed = std::ranges::any_of(state.streamed, [&](const StreamedBinding& s) {
      return s.consumer == index && s.input == binding.input;
    });
    if (streamed) {
      auto source = run_fragment(state, binding.from, false);
      if (!source) return std::unexpected(std::move(source.error()));
      streams.emplace_back(std::make_unique<StreamedBindingStream>(state, std::move(*source)), binding.input);
      continue;
    }
    auto held = hold_fragment(state, binding.from);
    if (!held) return std::unexpected(std::move(held.error()));
    inputs.push_back(take_held(state, binding.from, std::move(*held), binding.input));
  }

  std::optional<platform::EnteredSpan> entered;
  if (platform::log_enabled("vorel_dezedor_observe::spans", platform::LogLevel::info)) {
    entered.emplace(platform::Span("vorel_dezedor.execute.fragment",
                                   {{"fragment", std::uint64_t(index)}, {"backend", std::string(fragment.database.view())}}));
  }
  if (!streams.empty()) return start_residual(state, fragment, std::move(inputs), std::move(streams));
  if (semi_join) return run_fragment_graph(state, index, fragment, std::move(inputs), *semi_join);
  if (hold) {
    if (std::optional<ir::Fragment> capped = cap_fragment_rows(state, fragment)) {
      return run_unit(state, *capped, std::move(inputs));
    }
  }
  return run_unit(state, fragment, std::move(inputs));
}

std::expected<std::shared_ptr<Materialized>, ir::ExecError> hold_fragment(ExecState& state, std::uint32_t index) {
  if (const auto found = state.held.find(index); found != state.held.end()) return found->second;
  auto stream = run_fragment(state, index, true);
  if (!stream) return std::unexpected(std::move(stream.error()));
  auto held = std::make_shared<Materialized>();
  while (true) {
    std::optional<RowItem> item = (*stream)->next();
    if (!item) return std::unexpected(internal(fmt::format("the row stream of {} ended without a trailer", index)));
    if (auto* row = std::get_if<Row>(&*item)) {
      if (state.tick_past_deadline()) return std::unexpected(statement_timeout());
      if (++state.rows_held > state.row_limit) return std::unexpected(too_many_rows(state.row_limit));
      held->rows.push_back(std::move(*row));
      continue;
    }
    if (auto* error = std::get_if<ir::ExecError>(&*item)) return std::unexpected(std::move(*error));
    Trailer& trailer = std::get<Trailer>(*item);
    state.held_side_records.push_back(std::move(trailer.changes));
    for (BindingReport& report : state.reports) {
      if (report.source == index) report.rows_held = held->rows.size();
    }
    held->count = trailer.count;
    held->expand_counts = std::move(trailer.expand_counts);
    state.held.insert_or_assign(index, held);
    return held;
  }
}

}  // namespace vorel::exec
