// A residual filter whose Exists reads a key-bounded fragment on another backend fetches its own
// rows by those keys.
#include "semi_join_parts.hpp"

#include <algorithm>

#include <vorel/catalog/service_catalog.hpp>

namespace vorel::planner {

using namespace semi;

Result<void> Emitter::semi_join_exists_filter(OpenFragment& open, PlanId analysed, PlanId made) {
  const ir::Plan& local = open.plan;
  const auto* filter = local.node(made).get_if<ir::FilterNode>();
  if (filter == nullptr) return {};
  auto input_binding = [&](PlanId id) -> const ir::Binding* {
    const auto* input = local.node(id).get_if<ir::InputNode>();
    if (input == nullptr || input->slot >= open.bindings.size()) return nullptr;
    const ir::Binding& binding = open.bindings[input->slot];
    return binding.kind == ir::BindingKind::input ? &binding : nullptr;
  };
  const ir::Binding* rows = input_binding(filter->input);
  if (rows == nullptr) return {};
  const std::uint32_t consumer = rows->from;

  std::vector<ExprId> conjuncts;
  if (const auto* conjunction = local.exprs().node(filter->predicate).get_if<ir::AndExpr>()) conjuncts = conjunction->items;
  else conjuncts.push_back(filter->predicate);
  for (const ExprId conjunct : conjuncts) {
    const auto* exists = local.exprs().node(conjunct).get_if<ir::ExistsExpr>();
    if (exists == nullptr || exists->sub_plan.keys.empty()) continue;
    const ir::Binding* sub_rows = input_binding(exists->sub_plan.plan);
    if (sub_rows == nullptr) continue;
    const std::uint32_t producer = sub_rows->from;
    if (!fragments_[consumer] || !fragments_[producer]) continue;
    const SharedText& consumer_backend = fragments_[consumer]->database;
    const SharedText& producer_backend = fragments_[producer]->database;
    if (consumer_backend == residual_backend || producer_backend == residual_backend || consumer_backend == producer_backend) {
      continue;
    }
    if (!bounded(producer)) continue;
    const auto& leaf = *local.node(exists->sub_plan.plan).get_if<ir::InputNode>();
    std::vector<SemiJoinKey> keys;
    for (const ir::KeyPair& pair : exists->sub_plan.keys) {
      const ir::ColumnDecl* column = column_named(leaf, pair.inner.view());
      // A key the producer's rows do not carry ends the search: later conjuncts read the same rows.
      if (column == nullptr) return {};
      std::optional<ir::Collation> collation = pair.collation;
      if (!collation && is_string(column->type)) collation = codepoint();
      keys.push_back(SemiJoinKey{*column, collation, pair.outer});
    }
    if (!can_semi_join(consumer_backend, consumer)) continue;
    if (auto attached = attach_semi_join(consumer, producer, keys); !attached) return attached;
    semi_joined_.insert(ir::index(analysed));
    return {};
  }
  return {};
}

bool Emitter::bounded(std::uint32_t fragment) const {
  const ir::Fragment& built = *fragments_[fragment];
  // A fragment that already fetches by keys returns a bounded number of rows.
  if (std::any_of(built.bindings.begin(), built.bindings.end(),
                  [](const ir::Binding& binding) { return binding.kind != ir::BindingKind::input; })) {
    return true;
  }
  std::vector<SharedText> bound;
  PlanId at = built.root;
  for (;;) {
    const PlanNode& node = built.plan.node(at);
    switch (node.kind()) {
      case PlanKind::filter: {
        const auto& filter = *node.get_if<ir::FilterNode>();
        std::vector<ExprId> conjuncts;
        if (const auto* conjunction = built.plan.exprs().node(filter.predicate).get_if<ir::AndExpr>()) conjuncts = conjunction->items;
        else conjuncts.push_back(filter.predicate);
        for (const ExprId conjunct : conjuncts) {
          const auto* compare = built.plan.exprs().node(conjunct).get_if<ir::CompareExpr>();
          if (compare == nullptr || (compare->op != ir::CompareOp::eq && compare->op != ir::CompareOp::not_distinct)) continue;
          auto value_side = [&](ExprId id) {
            const auto kind = built.plan.exprs().node(id).kind();
            return kind == ir::ExprKind::literal || kind == ir::ExprKind::param;
          };
          if (auto column = passed_column(built.plan.exprs(), compare->lhs); column && value_side(compare->rhs)) {
            bound.push_back(*column);
          } else if (auto other = passed_column(built.plan.exprs(), compare->rhs); other && value_side(compare->lhs)) {
            bound.push_back(*other);
          }
        }
        at = filter.input;
        continue;
      }
      case PlanKind::project:
      case PlanKind::sort:
      case PlanKind::count: at = node.children().front(); continue;
      case PlanKind::page: {
        const auto& page = *node.get_if<ir::PageNode>();
        const auto* offset = std::get_if<ir::OffsetPaging>(&page.paging);
        return offset == nullptr || offset->take.has_value();
      }
      case PlanKind::scan: {
        if (catalog_ == nullptr) return false;
        const auto& scan = *node.get_if<ir::ScanNode>();
        const auto shape = catalog_->find_set(catalog::SetKey{scan.source.set.view(), scan.source.database.view()});
        if (!shape || shape->keys.empty() || bound.empty()) return false;
        return std::all_of(shape->keys.begin(), shape->keys.end(), [&](const SharedText& key) {
          return std::find(bound.begin(), bound.end(), key) != bound.end();
        });
      }
      default: return false;
    }
  }
}

}  // namespace vorel::planner
