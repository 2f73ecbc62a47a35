#include <algorithm>
#include <vorel/exec/read_plan.hpp>

#include <fmt/format.h>

#include <vorel/backend/store_backend.hpp>
#include <set>
#include <vorel/residual/run.hpp>

#include "lib/exec_state.hpp"

namespace vorel::exec {
namespace {

ir::ExecError internal(std::string text) { return ir::ExecError::Internal{ir::SharedText(std::move(text))}; }

bool writes_or_controls(ir::PlanKind kind) {
  using K = ir::PlanKind;
  return kind == K::insert || kind == K::update || kind == K::delete_ || kind == K::upsert || kind == K::invoke ||
         kind == K::check || kind == K::batch;
}

bool is_zero_literal(const ir::Plan& plan, ir::ExprId id) {
  const auto* literal = plan.exprs().node(id).get_if<ir::LiteralExpr>();
  return literal && (literal->value == ir::Value::int64(0) || literal->value.kind() == ir::ValueKind::null);
}

// A Sort read directly by a Page that only limits needs only the first rows in order.
bool bounded_sort(const ir::Plan& plan, const std::vector<ir::PlanId>& subtree, ir::PlanId sort) {
  for (ir::PlanId id : subtree) {
    const auto* page = plan.node(id).get_if<ir::PageNode>();
    if (!page || page->input != sort) continue;
    const auto* offset = std::get_if<ir::OffsetPaging>(&page->paging);
    if (offset && offset->take && is_zero_literal(plan, offset->skip)) return true;
  }
  return false;
}

std::string_view blocker_name(ir::PlanKind kind) {
  switch (kind) {
    case ir::PlanKind::join: return "Join";
    case ir::PlanKind::aggregate: return "Aggregate";
    case ir::PlanKind::window: return "Window";
    case ir::PlanKind::sort: return "Sort";
    default: return {};
  }
}

void classify(ExecState& state) {
  const ir::FragmentGraph& graph = *state.graph;
  for (const ir::Fragment& fragment : graph.fragments) {
    for (const ir::Binding& binding : fragment.bindings) ++state.use_counts[binding.from];
  }
  for (std::uint32_t consumer = 0; consumer < graph.fragments.size(); ++consumer) {
    const ir::Fragment& fragment = graph.fragments[consumer];
    const std::vector<ir::PlanId> subtree = fragment.plan.subtree_ids(fragment.root);
    const bool scans = std::ranges::any_of(subtree, [&](ir::PlanId id) { return fragment.plan.node(id).kind() == ir::PlanKind::scan; });
    const bool residual = is_residual(fragment);
    std::optional<std::set<std::uint32_t>> streamable;
    if (residual && !scans) streamable = residual::streamable_inputs(fragment.plan, fragment.root);
    for (const ir::Binding& binding : fragment.bindings) {
      const ir::Fragment& source = graph.fragments[binding.from];
      const bool expands = subtree_has(source.plan, source.root, ir::PlanKind::expand);
      const bool writes = writes_or_controls(source.plan.node(source.root).kind());
      std::optional<BindingReason> reason;
      if (binding.kind == ir::BindingKind::semi_join) {
        reason = BindingReason::semi_join;
      } else if (state.use_counts[binding.from] >= 2) {
        reason = BindingReason::shared_source;
      } else if (!residual) {
        reason = BindingReason::backend_consumer;
      } else if (scans) {
        reason = BindingReason::consumer_scans;
      } else if (!streamable || !streamable->contains(binding.input)) {
        reason = BindingReason::not_streamable;
      } else if (expands) {
        reason = BindingReason::source_expands;
      } else if (writes) {
        reason = BindingReason::source_writes;
      }
      if (!reason) {
        state.streamed.push_back({binding.from, consumer, binding.input});
      } else {
        state.reports.push_back({std::nullopt, binding.from, consumer, binding.input, *reason});
      }
    }
    if (!residual) continue;
    for (ir::PlanId id : subtree) {
      const ir::PlanKind kind = fragment.plan.node(id).kind();
      const std::string_view name = blocker_name(kind);
      if (name.empty()) continue;
      state.blockers.push_back({name, consumer, std::uint32_t(id),
                                kind == ir::PlanKind::sort && bounded_sort(fragment.plan, subtree, id)});
    }
  }
}

ir::DateTimeOffset utc_now() {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
  const auto days = floor<std::chrono::days>(since_epoch);
  const auto rest = since_epoch - days;
  const auto whole = duration_cast<seconds>(rest);
  return ir::DateTimeOffset{.date = ir::Date{std::int32_t(days.count())},
                            .time = ir::TimeOfDay{std::uint32_t(whole.count()), std::uint32_t((rest - whole).count())}};
}

}  // namespace

bool is_residual(const ir::Fragment& fragment) noexcept { return fragment.database.view() == "residual"; }

bool subtree_has(const ir::Plan& plan, ir::PlanId root, ir::PlanKind kind) {
  for (ir::PlanId id : plan.subtree_ids(root)) {
    if (plan.node(id).kind() == kind) return true;
  }
  return false;
}

std::expected<std::unique_ptr<ReadStream>, ir::ExecError> run_read_plan(const ir::FragmentGraph& graph,
                                                                         const backend::DatabaseLookup& lookup,
                                                                         const backend::ExecContext& ctx,
                                                                         UnitBinding unit) {
  if (auto checked = graph.check(); !checked) {
    return std::unexpected(internal(fmt::format("malformed fragment graph: {}", checked.error().text())));
  }
  auto state = std::make_unique<ExecState>();
  state->ctx = ctx;
  if (!state->ctx.request_time) state->ctx.request_time = utc_now();
  state->residual = std::make_shared<const backend::StoreBackend>(residual::MemStore());
  state->graph = &graph;
  state->lookup = &lookup;
  state->unit = unit;
  classify(*state);
  state->deadline = backend::deadline_after(ctx.time_budget);
  state->row_limit = ctx.residual_rows;
  auto root = run_fragment(*state, graph.root, false);
  if (!root) return std::unexpected(std::move(root.error()));
  return std::make_unique<ReadStream>(std::move(state), std::move(*root));
}

std::expected<DrainedResult, ir::ExecError> run_read_collect(const ir::FragmentGraph& graph,
                                                             const backend::DatabaseLookup& lookup,
                                                             const backend::ExecContext& ctx, UnitBinding unit) {
  auto stream = run_read_plan(graph, lookup, ctx, unit);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return drain(**stream);
}

}  // namespace vorel::exec
