// Output narrowing: a backend fragment returns only the columns its readers use.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <vorel/ir/expr_arena.hpp>

#include "planning.hpp"

namespace vorel::planner {
namespace {

using ir::PlanKind;

/// What readers need of their input: every column (nothing held) or exactly these.
using ColumnNeed = std::optional<std::set<std::string>>;
const ColumnNeed all_columns = std::nullopt;
ColumnNeed no_columns() { return std::set<std::string>{}; }

void absorb(ColumnNeed& into, const ColumnNeed& need) {
  if (!into) return;
  if (!need) {
    into.reset();
    return;
  }
  into->insert(need->begin(), need->end());
}

void add(ColumnNeed& need, std::string_view name) {
  if (need) need->emplace(name);
}

using NeedMap = std::map<std::uint32_t, ColumnNeed>;

class NeedWalk {
 public:
  explicit NeedWalk(const ir::Plan& plan) : plan_(plan), arena_(plan.exprs()) {}

  void propagate(PlanId id, ColumnNeed need, const std::vector<SharedText>& extra) {
    const ir::PlanNode& node = plan_.node(id);
    const auto children = node.children();
    switch (node.kind()) {
      case PlanKind::input: {
        if (need && !extra.empty()) {
          for (const SharedText& name : extra) need->emplace(name.view());
        }
        auto [slot, inserted] = map_.try_emplace(node.get_if<ir::InputNode>()->slot, no_columns());
        absorb(slot->second, need);
        return;
      }
      case PlanKind::page:
        if (std::holds_alternative<ir::TokenPaging>(node.get_if<ir::PageNode>()->paging)) {
          propagate(children.front(), all_columns, {});
          for (const ExprId root : node.expr_roots()) {
          ColumnNeed everything = all_columns;
          walk_subplans(root, everything);
        }
          return;
        }
        [[fallthrough]];
      case PlanKind::filter:
      case PlanKind::count:
      case PlanKind::sort: propagate(children.front(), child_need(node, std::move(need)), extra); return;
      case PlanKind::project:
      case PlanKind::aggregate: propagate(children.front(), child_need(node, no_columns()), extra); return;
      case PlanKind::window: {
        if (need) {
          for (const ir::WindowItem& item : node.get_if<ir::WindowNode>()->functions) need->erase(std::string(item.name.view()));
        }
        propagate(children.front(), child_need(node, std::move(need)), extra);
        return;
      }
      case PlanKind::expand: {
        const auto& expand = *node.get_if<ir::ExpandNode>();
        if (need) {
          need->erase(std::string(expand.name.view()));
          for (const ir::KeyPair& pair : expand.navigation->keys) need->emplace(pair.outer.view());
        }
        propagate(expand.input, std::move(need), extra);
        std::vector<SharedText> inner;
        for (const ir::KeyPair& pair : expand.navigation->keys) inner.push_back(pair.inner);
        propagate(expand.each, all_columns, inner);
        return;
      }
      default:
        for (const PlanId child : children) propagate(child, all_columns, {});
        for (const ExprId root : node.expr_roots()) {
          ColumnNeed everything = all_columns;
          walk_subplans(root, everything);
        }
        return;
    }
  }

  NeedMap take() { return std::move(map_); }

 private:
  ColumnNeed child_need(const ir::PlanNode& node, ColumnNeed need) {
    for (const ExprId root : node.expr_roots()) {
      add_expr_columns(root, need);
      walk_subplans(root, need);
    }
    return need;
  }

  void add_expr_columns(ExprId root, ColumnNeed& need) const {
    std::vector<ExprId> stack{root};
    while (!stack.empty()) {
      const ExprId id = stack.back();
      stack.pop_back();
      const ir::ExprNode& node = arena_.node(id);
      if (const auto* field = node.get_if<ir::FieldExpr>(); field && !field->field.var) {
        if (field->field.path.empty()) need.reset();
        else add(need, field->field.path.front().view());
      }
      for (const ExprId child : node.children()) stack.push_back(child);
    }
  }

  void walk_subplans(ExprId root, ColumnNeed& need) {
    std::vector<ExprId> stack{root};
    while (!stack.empty()) {
      const ExprId id = stack.back();
      stack.pop_back();
      const ir::ExprNode& node = arena_.node(id);
      if (const ir::SubPlan* sub = node.sub_plan()) {
        ColumnNeed inner = node.kind() == ir::ExprKind::exists ? no_columns() : all_columns;
        std::vector<SharedText> inner_keys;
        for (const ir::KeyPair& pair : sub->keys) {
          add(need, pair.outer.view());
          inner_keys.push_back(pair.inner);
        }
        propagate(sub->plan, std::move(inner), inner_keys);
      }
      for (const ExprId child : node.children()) stack.push_back(child);
    }
  }

  const ir::Plan& plan_;
  const ir::ExprArena& arena_;
  NeedMap map_;
};

/// The first Input node of the fragment, in subtree order, that reads `slot`.
std::optional<PlanId> leaf(const ir::Fragment& fragment, std::uint32_t slot) {
  for (const PlanId id : fragment.plan.subtree_ids(fragment.root)) {
    const auto* input = fragment.plan.node(id).get_if<ir::InputNode>();
    if (input != nullptr && input->slot == slot) return id;
  }
  return std::nullopt;
}

bool narrowable(const ir::Fragment& fragment, const SourceCache& cache) {
  for (const PlanId id : fragment.plan.subtree_ids(fragment.root)) {
    const ir::PlanNode& node = fragment.plan.node(id);
    if (node.kind() == PlanKind::expand) return false;
    if (node.kind() == PlanKind::scan || node.kind() == PlanKind::native) {
      if (cache.get(*source_of(node)) == nullptr) return false;
    }
  }
  return true;
}

/// Rewrites the producer's root to return only `retained`; false when the plan refused a node.
bool narrow_root(ir::Fragment& producer, const std::vector<ir::ColumnDecl>& leaf_columns,
                 const std::set<std::string>& retained) {
  ir::Plan& plan = producer.plan;
  if (const auto* project = plan.node(producer.root).get_if<ir::ProjectNode>()) {
    ir::ProjectNode copy = *project;
    std::erase_if(copy.columns, [&](const ir::NamedExpr& item) { return !retained.contains(std::string(item.name.view())); });
    return plan.replace(producer.root, std::move(copy)).has_value();
  }
  ir::ProjectNode project;
  for (const ir::ColumnDecl& column : leaf_columns) {
    if (!retained.contains(std::string(column.name.view()))) continue;
    auto path = plan.exprs().add(ir::FieldExpr{ir::FieldRef{std::nullopt, {column.name}}});
    if (!path) return false;
    project.columns.push_back({column.name, *path});
  }
  project.input = producer.root;
  auto added = plan.add(std::move(project));
  if (!added) return false;
  producer.root = *added;
  return true;
}

}  // namespace

void narrow_fragments(std::vector<ir::Fragment>& fragments, std::uint32_t root, const SourceCache& cache) {
  std::vector<ColumnNeed> needs(fragments.size(), no_columns());
  needs[root] = all_columns;
  for (const ir::Fragment& fragment : fragments) {
    std::optional<NeedMap> map;
    if (fragment.database == residual_backend) {
      NeedWalk walk(fragment.plan);
      walk.propagate(fragment.root, all_columns, {});
      map = walk.take();
    }
    for (const ir::Binding& binding : fragment.bindings) {
      ColumnNeed need = all_columns;
      if (binding.kind == ir::BindingKind::semi_join) {
        need = no_columns();
        for (const SharedText& key : binding.keys) need->emplace(key.view());
      } else if (map) {
        if (const auto found = map->find(binding.input); found != map->end()) need = found->second;
      }
      absorb(needs[binding.from], need);
    }
  }

  for (std::uint32_t index = 0; index < fragments.size(); ++index) {
    if (!needs[index]) continue;
    ir::Fragment& producer = fragments[index];
    if (producer.database == residual_backend || !narrowable(producer, cache)) continue;
    std::optional<std::vector<ir::ColumnDecl>> leaf_columns;
    for (const ir::Fragment& consumer : fragments) {
      for (const ir::Binding& binding : consumer.bindings) {
        if (binding.kind != ir::BindingKind::input || binding.from != index) continue;
        if (const auto found = leaf(consumer, binding.input)) {
          leaf_columns = consumer.plan.node(*found).get_if<ir::InputNode>()->columns;
        }
        break;
      }
      if (leaf_columns) break;
    }
    if (!leaf_columns) continue;
    const std::set<std::string>& wanted = *needs[index];
    std::set<std::string> retained;
    if (const auto* project = producer.plan.node(producer.root).get_if<ir::ProjectNode>()) {
      for (const ir::NamedExpr& item : project->columns) {
        if (wanted.contains(std::string(item.name.view())) || producer.plan.exprs().node(item.expr).kind() != ir::ExprKind::field) {
          retained.emplace(item.name.view());
        }
      }
    } else {
      for (const ir::ColumnDecl& column : *leaf_columns) {
        if (wanted.contains(std::string(column.name.view()))) retained.emplace(column.name.view());
      }
    }
    if (retained.size() == leaf_columns->size()) continue;
    // A producer still returns one column per row, so its rows can be counted.
    if (retained.empty() && !leaf_columns->empty()) retained.emplace(leaf_columns->front().name.view());
    if (!narrow_root(producer, *leaf_columns, retained)) continue;
    for (ir::Fragment& consumer : fragments) {
      for (const ir::Binding& binding : consumer.bindings) {
        if (binding.kind != ir::BindingKind::input || binding.from != index) continue;
        const auto found = leaf(consumer, binding.input);
        if (!found) continue;
        ir::InputNode narrowed = *consumer.plan.node(*found).get_if<ir::InputNode>();
        std::erase_if(narrowed.columns, [&](const ir::ColumnDecl& column) { return !retained.contains(std::string(column.name.view())); });
        auto replaced = consumer.plan.replace(*found, std::move(narrowed));
        expect(replaced.has_value(), "the leaf was found in this fragment by `leaf` just above");
      }
    }
  }
}

}  // namespace vorel::planner
