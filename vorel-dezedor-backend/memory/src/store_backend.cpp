#include <vorel/backend/store_backend.hpp>

#include <fmt/format.h>

#include <vorel/ir/plan.hpp>
#include <vorel/residual/capabilities.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/run.hpp>

namespace vorel::backend {
namespace {

using residual::SourceRefLess;

bool same_source(const ir::SourceRef& a, const ir::SourceRef& b) noexcept {
  return a.set.view() == b.set.view() && a.database.view() == b.database.view();
}

ir::ExecError internal(std::string text) { return ir::ExecError::Internal{ir::SharedText(std::move(text))}; }

// Replaces each table reference the node carries; returns the first reference without a table.
std::optional<ir::SourceRef> map_node(ir::PlanNode& node, const TableBindings& bindings, bool& changed) {
  std::optional<ir::SourceRef> missing;
  auto map = [&](ir::SourceRef& ref) {
    if (missing) return;
    const auto found = bindings.find(ref);
    if (found == bindings.end()) {
      missing = ref;
      return;
    }
    ref = found->second;
    changed = true;
  };
  std::visit(
      [&](auto& n) {
        using T = std::remove_cvref_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ir::ScanNode>) {
          map(n.source);
        } else if constexpr (std::is_same_v<T, ir::ExpandNode>) {
          map(n.navigation->target);
        } else if constexpr (std::is_same_v<T, ir::InsertNode>) {
          map(n.target);
          for (auto& nested : n.nested) map(nested.navigation.target);
        } else if constexpr (std::is_same_v<T, ir::UpdateNode> || std::is_same_v<T, ir::DeleteNode> ||
                             std::is_same_v<T, ir::UpsertNode>) {
          map(n.target);
        } else if constexpr (std::is_same_v<T, ir::InvokeNode>) {
          if (n.binding) map(*n.binding);
        }
      },
      node.storage());
  return missing;
}

// A write's change records and failed preconditions name tables; the service knows them by its
// entity sets, so the stream names them back.
class MappedStream final : public RowStream {
 public:
  MappedStream(RowStreamPtr inner, TableBindings bindings) : inner_(std::move(inner)), bindings_(std::move(bindings)) {}

  std::optional<RowItem> next() override {
    auto item = inner_->next();
    if (!item) return item;
    if (auto* error = std::get_if<ir::ExecError>(&*item)) {
      *item = map_back(*error);
    } else if (auto* trailer = std::get_if<Trailer>(&*item)) {
      map_back(trailer->changes);
    }
    return item;
  }

 private:
  ir::ExecError map_back(const ir::ExecError& error) const {
    const auto* failed = error.get_if<ir::ExecError::PreconditionFailed>();
    if (!failed) return error;
    for (const auto& [set, table] : bindings_) {
      if (table.set.view() == failed->set.view() && table.database.view() == failed->backend.view()) {
        return ir::ExecError::PreconditionFailed{set.set, set.database};
      }
    }
    return error;
  }

  void map_back(std::vector<residual::TargetChanges>& changes) const {
    std::vector<residual::TargetChanges> named;
    for (const auto& record : changes) {
      for (const auto& [set, table] : bindings_) {
        if (!same_source(table, record.target)) continue;
        residual::TargetChanges copy = record;
        copy.target = set;
        named.push_back(std::move(copy));
      }
    }
    changes = std::move(named);
  }

  RowStreamPtr inner_;
  TableBindings bindings_;
};

}  // namespace

residual::ResidualRequest residual_request(const ExecContext& ctx, std::vector<BoundInput> inputs) {
  residual::ResidualRequest request;
  request.limits.residual_rows = ctx.residual_rows;
  request.limits.max_in_set = ctx.max_in_set;
  request.limits.max_insert_rows = ctx.max_insert_rows;
  request.limits.max_traverse_nodes = ctx.max_traverse_nodes;
  request.limits.max_traverse_rows = ctx.max_traverse_rows;
  request.limits.max_traverse_depth = ctx.max_traverse_depth;
  if (ctx.time_budget != std::chrono::nanoseconds::max()) request.limits.time_budget = ctx.time_budget;
  request.params = ctx.params;
  request.now = ctx.request_time;
  request.inputs = std::move(inputs);
  return request;
}

namespace {
static_assert(std::uint8_t(residual::DeclaredArith::div_by) == std::uint8_t(planner::ArithOp::div_by) &&
                  std::uint8_t(residual::DeclaredArith::neg) == std::uint8_t(planner::ArithOp::neg),
              "the evaluator lists its arithmetic in the capability declaration's order");
static_assert(std::uint8_t(ir::ScalarKind::duration) == std::uint8_t(planner::ScalarKind::duration) &&
                  std::uint8_t(ir::ScalarKind::enum_) == std::uint8_t(planner::ScalarKind::enum_),
              "the capability declaration indexes by the IR's scalar kinds");

// The evaluator's own list decides which arithmetic the planner may leave to it.
planner::BackendCapabilities residual_backend_capabilities() {
  planner::BackendCapabilities caps = planner::residual_capabilities();
  for (std::size_t k = 0; k < planner::scalar_kind_count; ++k) {
    const residual::ArithOpSet ops = residual::residual_arithmetic_ops(ir::ScalarKind(k));
    auto& declared = caps.filter->arithmetic_ops[k];
    for (std::uint8_t o = 0; o <= std::uint8_t(residual::DeclaredArith::neg); ++o) {
      if (residual::has_op(ops, residual::DeclaredArith(o))) declared.insert(planner::ArithOp(o));
    }
  }
  return caps;
}
}  // namespace

planner::CapabilitiesRef shared_residual_capabilities() {
  static const planner::CapabilitiesRef caps =
      std::make_shared<const planner::BackendCapabilities>(residual_backend_capabilities());
  return caps;
}

planner::CapabilitiesRef empty_capabilities() {
  static const planner::CapabilitiesRef caps = std::make_shared<const planner::BackendCapabilities>();
  return caps;
}

std::expected<void, ir::ExecError> StoreTransaction::commit() {
  if (auto done = transaction_.commit(); !done) return std::unexpected(done.error().to_exec_error());
  return {};
}

std::expected<void, ir::ExecError> StoreTransaction::rollback() {
  transaction_.rollback();
  return {};
}

std::expected<ir::Plan, ir::ExecError> map_fragment_tables(const ir::Plan& plan, ir::PlanId,
                                                           const TableBindings& bindings) {
  ir::Plan copy = plan;
  for (std::size_t i = 0; i < copy.size(); ++i) {
    const ir::PlanId id{std::uint32_t(i)};
    ir::PlanNode node = copy.node(id);
    bool changed = false;
    if (auto missing = map_node(node, bindings, changed)) {
      return std::unexpected(internal(fmt::format("the memory database has no table for {}", residual::source_text(*missing))));
    }
    if (!changed) continue;
    if (auto replaced = copy.replace(id, std::move(node)); !replaced) {
      return std::unexpected(internal(fmt::format("mapping a fragment to tables: {}", replaced.error().text())));
    }
  }
  return copy;
}

planner::CapabilitiesRef StoreBackend::capabilities(const ir::SourceRef& table) const {
  if (!bindings_ || bindings_->contains(table)) return shared_residual_capabilities();
  return empty_capabilities();
}

std::shared_ptr<const TableFacts> StoreBackend::table_facts(const ir::SourceRef& table) const {
  // A read in a store transaction sees one snapshot and a commit fails when a table it read
  // changed, which is the store's way of locking what it reads. A table the backend does not
  // hold has no query capabilities and declares no lock form.
  static const auto known = std::make_shared<const TableFacts>(
      TableFacts{.transactions = std::nullopt, .query = shared_residual_capabilities(), .row_lock = 3});
  static const auto unknown = std::make_shared<const TableFacts>(
      TableFacts{.transactions = std::nullopt, .query = nullptr, .row_lock = TableFacts::undeclared_row_lock});
  if (!bindings_ || bindings_->contains(table)) return known;
  return unknown;
}

std::expected<RowStreamPtr, ir::ExecError> StoreBackend::run(const ir::Fragment& fragment, std::vector<BoundInput> inputs,
                                                             const ExecContext& ctx, Transaction* transaction) const {
  residual::MemTransaction* store_transaction = nullptr;
  if (transaction) {
    auto* own = dynamic_cast<StoreTransaction*>(transaction);
    if (!own) return std::unexpected(ir::ExecError::Unsupported{ir::SharedText("a transaction from another backend")});
    store_transaction = &own->store_transaction();
  }
  const residual::ResidualRequest request = residual_request(ctx, std::move(inputs));
  if (!bindings_) {
    auto stream = store_.run(fragment.plan, fragment.root, request, store_transaction);
    if (!stream) return std::unexpected(std::move(stream.error()));
    return RowStreamPtr(std::move(*stream));
  }
  auto mapped = map_fragment_tables(fragment.plan, fragment.root, *bindings_);
  if (!mapped) return std::unexpected(std::move(mapped.error()));
  auto stream = store_.run(*mapped, fragment.root, request, store_transaction);
  if (!stream) {
    // A failure at start names a table the same way a failure while rows flow does.
    const ir::ExecError& error = stream.error();
    if (const auto* failed = error.get_if<ir::ExecError::PreconditionFailed>()) {
      for (const auto& [set, table] : *bindings_) {
        if (table.set.view() == failed->set.view() && table.database.view() == failed->backend.view()) {
          return std::unexpected(ir::ExecError(ir::ExecError::PreconditionFailed{set.set, set.database}));
        }
      }
    }
    return std::unexpected(error);
  }
  return std::make_unique<MappedStream>(std::move(*stream), *bindings_);
}

std::expected<TransactionPtr, ir::ExecError> StoreBackend::begin(const ExecContext&, std::optional<IsolationLevel>) const {
  return std::make_unique<StoreTransaction>(store_.begin());
}

}  // namespace vorel::backend
