// Text the database compares under its own collation cannot be compared by the residual
// executor unless the source says the executor's comparison agrees for that use.
#include <set>

#include <vorel/ir/expr_arena.hpp>

#include "collation_rule.hpp"

namespace vorel::planner {
namespace {

using ir::PlanKind;

struct Site {
  ir::Collation collation;
  std::string_view place;
  CollationUse use;
  bool one_backend = false;
  std::optional<std::string> column;
};

std::optional<std::string> column_of_path(const ir::ExprArena& arena, ExprId id) {
  const auto* field = arena.node(id).get_if<ir::FieldExpr>();
  if (field == nullptr || field->field.path.empty()) return std::nullopt;
  return std::string(field->field.path.back().view());
}

std::optional<std::string> first_path(const ir::ExprArena& arena, std::initializer_list<ExprId> operands) {
  for (const ExprId id : operands) {
    if (auto column = column_of_path(arena, id)) return column;
  }
  return std::nullopt;
}

std::string_view compare_place(ir::CompareOp op) {
  switch (op) {
    case ir::CompareOp::eq:
    case ir::CompareOp::not_distinct: return "eq";
    case ir::CompareOp::ne:
    case ir::CompareOp::distinct: return "ne";
    case ir::CompareOp::lt: return "lt";
    case ir::CompareOp::le: return "le";
    case ir::CompareOp::gt: return "gt";
    case ir::CompareOp::ge: return "ge";
  }
  return "eq";
}

void expression_sites(const ir::ExprArena& arena, ExprId root, bool one_backend, std::vector<Site>& sites) {
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ir::ExprNode& node = arena.node(id);
    if (const auto* compare = node.get_if<ir::CompareExpr>(); compare && compare->collation) {
      const bool ordering = compare->op == ir::CompareOp::lt || compare->op == ir::CompareOp::le ||
                            compare->op == ir::CompareOp::gt || compare->op == ir::CompareOp::ge;
      sites.push_back({*compare->collation, compare_place(compare->op), ordering ? CollationUse::ordering : CollationUse::equality,
                       one_backend, first_path(arena, {compare->lhs, compare->rhs})});
    } else if (const auto* in = node.get_if<ir::InExpr>()) {
      if (in->collation) {
        sites.push_back({*in->collation, "in", CollationUse::equality, one_backend, column_of_path(arena, in->needle)});
      }
      if (const auto* sub = std::get_if<ir::SubPlan>(&in->set)) {
        for (const ir::KeyPair& pair : sub->keys) {
          if (pair.collation) sites.push_back({*pair.collation, "the navigation", CollationUse::equality, true, std::nullopt});
        }
      }
    } else if (const auto* call = node.get_if<ir::CallExpr>(); call && call->collation) {
      const bool subset = call->func == ir::Function::hassubset || call->func == ir::Function::hassubsequence;
      std::optional<std::string> column;
      for (const ExprId argument : call->args) {
        if ((column = column_of_path(arena, argument))) break;
      }
      sites.push_back({*call->collation, ir::function_name(call->func), subset ? CollationUse::equality : CollationUse::substring,
                       one_backend, column});
    } else if (const auto* like = node.get_if<ir::LikeExpr>(); like && like->collation) {
      sites.push_back({*like->collation, "like", CollationUse::like, one_backend, column_of_path(arena, like->input)});
    } else if (node.kind() == ir::ExprKind::exists || node.kind() == ir::ExprKind::scalar_subquery) {
      for (const ir::KeyPair& pair : node.sub_plan()->keys) {
        if (pair.collation) sites.push_back({*pair.collation, "the navigation", CollationUse::equality, true, std::nullopt});
      }
    }
    const auto children = node.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

std::vector<Site> node_sites(const ir::Plan& plan, const ir::PlanNode& node) {
  const ir::ExprArena& arena = plan.exprs();
  std::vector<Site> sites;
  auto sort_sites = [&](const std::vector<ir::SortKey>& keys, std::string_view place, bool one_backend) {
    for (const ir::SortKey& key : keys) {
      if (key.collation) sites.push_back({*key.collation, place, CollationUse::sort, one_backend, column_of_path(arena, key.expr)});
    }
  };
  if (const auto* expand = node.get_if<ir::ExpandNode>()) {
    for (const ir::KeyPair& pair : expand->navigation->keys) {
      if (pair.collation) sites.push_back({*pair.collation, "the navigation", CollationUse::equality, true, std::string(pair.outer.view())});
    }
  } else if (const auto* aggregate = node.get_if<ir::AggregateNode>()) {
    for (const ir::KeyExpr& key : aggregate->groups) {
      if (key.collation) sites.push_back({*key.collation, "groupby", CollationUse::equality, false, std::string(key.name.view())});
    }
    for (const ir::Measure& measure : aggregate->measures) {
      if (measure.collation) {
        const auto column = measure.arg ? column_of_path(arena, *measure.arg) : std::nullopt;
        if (measure.func.kind == ir::MeasureFn::Kind::min || measure.func.kind == ir::MeasureFn::Kind::max) {
          sites.push_back({*measure.collation, measure.func.kind == ir::MeasureFn::Kind::min ? "min" : "max",
                           CollationUse::ordering, false, column});
        } else {
          sites.push_back({*measure.collation, "a distinct aggregate", CollationUse::equality, false, column});
        }
      }
      sort_sites(measure.order, "an ordered aggregate", false);
    }
  } else if (const auto* window = node.get_if<ir::WindowNode>()) {
    for (const ir::PartitionKey& key : window->partition) {
      if (key.collation) sites.push_back({*key.collation, "a partition", CollationUse::equality, false, column_of_path(arena, key.expr)});
    }
    sort_sites(window->order, "a window order", false);
  } else if (const auto* sort = node.get_if<ir::SortNode>()) {
    sort_sites(sort->keys, "orderby", true);
  } else if (const auto* traverse = node.get_if<ir::TraverseNode>()) {
    if (traverse->spec->key_collation) {
      sites.push_back({*traverse->spec->key_collation, "the hierarchy", CollationUse::equality, false,
                       std::string(traverse->spec->key.view())});
    }
    if (traverse->spec->ranking) sort_sites(traverse->spec->ranking->siblings, "the sibling order", false);
  }
  const ExprId* join_condition = nullptr;
  if (const auto* join = node.get_if<ir::JoinNode>()) join_condition = &join->on;
  for (const ExprId root : node.expr_roots()) {
    expression_sites(arena, root, join_condition != nullptr && *join_condition == root, sites);
  }
  return sites;
}

struct FragmentReads {
  std::set<SourceKey> sources;
  std::set<std::string> backends;
};

void collect_reads(const std::vector<std::optional<ir::Fragment>>& fragments, std::uint32_t index, PlanId from,
                   FragmentReads& reads) {
  expect(fragments[index].has_value(), "fragments are built before they are read");
  const ir::Fragment& fragment = *fragments[index];
  for (const PlanId id : fragment.plan.subtree_ids(from)) {
    const ir::PlanNode& node = fragment.plan.node(id);
    if (const auto* scan = node.get_if<ir::ScanNode>()) {
      if (!(scan->source.database == residual_backend)) reads.backends.emplace(scan->source.database.view());
      reads.sources.insert(key_of(scan->source));
    } else if (const auto* input = node.get_if<ir::InputNode>()) {
      for (const ir::Binding& binding : fragment.bindings) {
        if (binding.input != input->slot) continue;
        expect(fragments[binding.from].has_value(), "fragments are built before they are read");
        const ir::Fragment& producer = *fragments[binding.from];
        if (!(producer.database == residual_backend)) reads.backends.emplace(producer.database.view());
        collect_reads(fragments, binding.from, producer.root, reads);
        break;
      }
    }
  }
}

}  // namespace

Result<void> check_residual_collations(const std::vector<std::optional<ir::Fragment>>& fragments, std::uint32_t index,
                                       const SourceCache& cache,
                                       const std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>& origins) {
  const ir::Fragment& fragment = *fragments[index];
  for (const PlanId id : fragment.plan.subtree_ids(fragment.root)) {
    const ir::PlanNode& node = fragment.plan.node(id);
    const std::vector<Site> sites = node_sites(fragment.plan, node);
    if (sites.empty()) continue;
    FragmentReads reads;
    collect_reads(fragments, index, id, reads);
    for (const Site& site : sites) {
      if (site.collation.name.kind != ir::CollationName::Kind::named) continue;
      if (reads.sources.empty() || (site.one_backend && reads.backends.size() >= 2)) continue;
      const SharedText& name = site.collation.name.name;
      bool failed = false;
      for (const SourceKey& source : reads.sources) {
        const BackendCapabilities* caps = cache.get(source);
        if (caps == nullptr || !caps->collations) continue;
        if (caps->collations->any_name) continue;
        bool listed = false;
        bool allowed = false;
        for (const CollationDecl& entry : caps->collations->entries) {
          if (!entry.name || !(*entry.name == name)) continue;
          listed = true;
          allowed = allowed || entry.residual_uses.contains(site.use);
        }
        if (listed && !allowed) {
          failed = true;
          break;
        }
      }
      if (!failed) continue;
      std::string display(name.view());
      for (const SourceKey& source : reads.sources) {
        const BackendCapabilities* caps = cache.get(source);
        if (caps == nullptr || !caps->collations) continue;
        const auto entry = std::find_if(caps->collations->entries.begin(), caps->collations->entries.end(),
                                        [&](const CollationDecl& e) { return e.name && *e.name == name && e.display; });
        if (entry != caps->collations->entries.end()) {
          display = std::string(entry->display->view());
          break;
        }
      }
      const auto origin = origins.find({index, ir::index(id)});
      const std::uint32_t node_id = origin != origins.end() ? origin->second : ir::index(id);
      return std::unexpected(PlannerError::collation_in_residual(node_id, display, site.place, site.column));
    }
  }
  return {};
}

}  // namespace vorel::planner
