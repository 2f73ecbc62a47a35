// Where every fragment meets its database: the backend found by name, locked reads checked, and
// the transaction chosen (the caller's, the thread's current unit's, or none).
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include <vorel/exec/unit.hpp>

#include "lib/exec_state.hpp"

namespace vorel::exec {
namespace {

ir::ExecError unsupported(std::string text) { return ir::ExecError::Unsupported{ir::SharedText(std::move(text))}; }

// Refusals that leave a transaction usable.
bool leaves_unit_usable(const ir::ExecError& error) {
  using K = ir::ExecError::Kind;
  const K kind = error.kind();
  return kind == K::unsupported || kind == K::precondition_failed || kind == K::query_too_expensive || kind == K::check_failed;
}

bool writes(const ir::Fragment& fragment) {
  for (ir::PlanId id : fragment.plan.subtree_ids(fragment.root)) {
    const ir::PlanKind kind = fragment.plan.node(id).kind();
    if (kind == ir::PlanKind::insert || kind == ir::PlanKind::update || kind == ir::PlanKind::delete_ ||
        kind == ir::PlanKind::upsert) {
      return true;
    }
  }
  return false;
}

std::optional<ir::ExecError> check_locked_read(const backend::Backend& backend,
                                               const ir::Fragment& fragment, bool explicit_transaction) {
  if (!explicit_transaction) {
    const auto unit = current_unit();
    if (!unit || unit->backend().view() != fragment.database.view()) {
      return unsupported("a locked read runs inside a transaction of its backend");
    }
  }
  for (ir::PlanId id : fragment.plan.subtree_ids(fragment.root)) {
    const auto* scan = fragment.plan.node(id).get_if<ir::ScanNode>();
    if (!scan) continue;
    const std::uint8_t form = backend.table_facts(scan->source)->row_lock;
    if (form == backend::TableFacts::no_row_lock || form == backend::TableFacts::undeclared_row_lock) {
      return unsupported(fmt::format("`{}` cannot lock the rows it reads", scan->source.set.view()));
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<RowStreamPtr, ir::ExecError> run_unit(ExecState& state, const ir::Fragment& fragment,
                                                    std::vector<backend::BoundInput> inputs) {
  std::shared_ptr<const backend::Backend> backend = state.lookup->find(fragment.database.view());
  if (!backend && is_residual(fragment)) backend = state.residual;
  if (!backend) {
    return std::unexpected(ir::ExecError(
        ir::ExecError::Internal{ir::SharedText(fmt::format("no backend named {}", fragment.database.view()))}));
  }
  backend::Transaction* explicit_transaction =
      state.unit.transaction && state.unit.backend.view() == fragment.database.view() ? state.unit.transaction : nullptr;

  const backend::ExecContext* ctx = &state.ctx;
  std::optional<backend::ExecContext> unlocked;
  if (state.ctx.lock.locks() && !is_residual(fragment)) {
    if (!fragment.bindings.empty()) {
      unlocked = state.ctx.without_lock();
      ctx = &*unlocked;
    } else if (auto refused = check_locked_read(*backend, fragment, explicit_transaction != nullptr)) {
      return std::unexpected(std::move(*refused));
    }
  }

  if (explicit_transaction) return backend->run(fragment, std::move(inputs), *ctx, explicit_transaction);
  const std::shared_ptr<Unit> unit = current_unit();
  if (!unit || unit->backend().view() != fragment.database.view()) {
    return backend->run(fragment, std::move(inputs), *ctx, nullptr);
  }
  if (auto failure = unit->failure()) return std::unexpected(unit_error_after_failure(*failure));
  std::expected<RowStreamPtr, ir::ExecError> result;
  {
    auto slot = unit->lock_transaction();
    if (!slot.value()) return std::unexpected(unit_transaction_finished());
    result = backend->run(fragment, std::move(inputs), *ctx, slot.value().get());
  }
  const bool recorded = !result && !leaves_unit_usable(result.error());
  if (recorded) unit->record_failure(result.error());
  if ((result || recorded) && writes(fragment)) unit->add_write();
  return result;
}

std::optional<ir::Fragment> cap_fragment_rows(const ExecState& state, const ir::Fragment& fragment) {
  if (is_residual(fragment)) return std::nullopt;
  if (std::ranges::any_of(fragment.bindings, [](const ir::Binding& b) { return b.kind == ir::BindingKind::semi_join; })) {
    return std::nullopt;
  }
  ir::PlanId at = fragment.root;
  while (true) {
    const ir::PlanNode& node = fragment.plan.node(at);
    using K = ir::PlanKind;
    bool walk_ends = false;
    switch (node.kind()) {
      case K::filter: at = node.get_if<ir::FilterNode>()->input; break;
      case K::count: at = node.get_if<ir::CountNode>()->input; break;
      case K::project: at = node.get_if<ir::ProjectNode>()->input; break;
      case K::sort: at = node.get_if<ir::SortNode>()->input; break;
      case K::expand: at = node.get_if<ir::ExpandNode>()->input; break;
      case K::search: at = node.get_if<ir::SearchNode>()->input; break;
      case K::window: at = node.get_if<ir::WindowNode>()->input; break;
      case K::page: {
        const auto* page = node.get_if<ir::PageNode>();
        const auto* offset = std::get_if<ir::OffsetPaging>(&page->paging);
        if (!offset || offset->take) return std::nullopt;
        at = page->input;
        break;
      }
      case K::scan:
      case K::input:
      case K::join:
      case K::aggregate:
      case K::union_: walk_ends = true; break;
      default: return std::nullopt;
    }
    if (walk_ends) break;
  }
  const std::shared_ptr<const backend::Backend> backend = state.lookup->find(fragment.database.view());
  if (!backend) return std::nullopt;
  for (ir::PlanId id : fragment.plan.subtree_ids(fragment.root)) {
    const auto* scan = fragment.plan.node(id).get_if<ir::ScanNode>();
    if (!scan) continue;
    const auto facts = backend->table_facts(scan->source);
    if (!facts->query || !facts->query->paging || !facts->query->paging->offset) return std::nullopt;
  }
  const std::uint64_t limit = state.ctx.residual_rows;
  if (limit >= std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  ir::Fragment capped = fragment;
  auto zero = capped.plan.exprs().add(ir::LiteralExpr{ir::Value::int64(0)});
  if (!zero) return std::nullopt;
  auto take = capped.plan.exprs().add(ir::LiteralExpr{ir::Value::int64(std::int64_t(limit + 1))});
  if (!take) return std::nullopt;
  auto page = capped.plan.add(ir::PageNode{ir::OffsetPaging{*zero, *take}, fragment.root});
  if (!page) return std::nullopt;
  capped.root = *page;
  return capped;
}

}  // namespace vorel::exec
