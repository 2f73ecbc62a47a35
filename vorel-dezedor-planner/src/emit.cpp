// Fragment emission: copies the analysed plan into fragments, cutting where placements differ.
#include "emit.hpp"

#include "collation_rule.hpp"

#include <algorithm>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/plan_refs.hpp>

namespace vorel::planner {
namespace {

using ir::PlanKind;
using ir::PlanNode;


PlannerError plan_build(const ir::PlanError& error) {
  return PlannerError::wrapped(PlannerErrorCode::plan_build, error.text());
}
PlannerError expr_build(const ir::ExprError& error) {
  return PlannerError::wrapped(PlannerErrorCode::expr_build, error.text());
}

bool same_backend(const Backend& a, const Backend& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

std::uint16_t clamp_depth(std::uint16_t depth, std::uint16_t most) { return std::clamp<std::uint16_t>(depth, 1, most); }

/// Whether the node is a chain of Filters ending in a Scan or an Input.
bool filter_chain_to_leaf(const ir::Plan& plan, PlanId id) {
  for (;;) {
    const PlanNode& node = plan.node(id);
    if (node.kind() == PlanKind::scan || node.kind() == PlanKind::input) return true;
    const auto* filter = node.get_if<ir::FilterNode>();
    if (filter == nullptr) return false;
    id = filter->input;
  }
}

}  // namespace

Result<EmitOutput> Emitter::run(PlanId root) {
  const Backend root_backend = node_backend(root, std::nullopt, false, 0);
  auto root_fragment = emit_fragment(root_backend, root, 0, {});
  if (!root_fragment) return std::unexpected(std::move(root_fragment.error()));

  // Database functions mean what the database holding the rows makes of them.
  for (const PlacementRecord& record : records_) {
    const PlanId node{record.node};
    if (record.kind == PlacementRecord::Kind::residual) {
      if (auto checked = check_db_calls(node, plan_.node(node).expr_roots(), *record.reason); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
    } else if (record.kind == PlacementRecord::Kind::split_filter) {
      if (const auto split = analysis_.split_filters.find(node); split != analysis_.split_filters.end()) {
        if (auto checked = check_db_calls(node, split->second.residual, *record.reason); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
      }
    }
  }

  for (std::uint32_t index = 0; index < fragments_.size(); ++index) {
    if (!fragments_[index] || !(fragments_[index]->database == residual_backend)) continue;
    if (auto checked = check_residual_collations(fragments_, index, cache_, origins_); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }

  EmitOutput output;
  output.root_fragment = *root_fragment;
  for (auto& slot : fragments_) {
    expect(slot.has_value(), "every reserved fragment is filled");
    output.fragments.push_back(std::move(*slot));
  }
  narrow_fragments(output.fragments, output.root_fragment, cache_);
  output.placement_records = std::move(records_);
  output.semi_joined = std::move(semi_joined_);
  return output;
}

Result<std::uint32_t> Emitter::emit_fragment(const Backend& backend, PlanId node, std::uint32_t flags,
                                             const std::vector<ExprId>& extra) {
  const auto index = std::uint32_t(fragments_.size());
  fragments_.emplace_back();
  OpenFragment open{ir::Plan(clamp_depth(plan_.max_depth(), 512), clamp_depth(plan_.exprs().max_depth(), 256)), {}, index};
  auto root = build_node(open, backend, node, flags);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!extra.empty()) {
    auto predicate = copy_predicates(open, backend, extra);
    if (!predicate) return std::unexpected(std::move(predicate.error()));
    auto filter = open.plan.add(ir::FilterNode{*root, *predicate});
    if (!filter) return std::unexpected(plan_build(filter.error()));
    root = *filter;
  }
  ir::Fragment fragment{std::move(open.plan), backend ? *backend : SharedText(residual_backend), std::move(open.bindings), *root};
  fragments_[index] = std::move(fragment);
  return index;
}

Backend Emitter::node_backend(PlanId node, const Backend& parent, bool has_parent, std::uint32_t flags) const {
  const Placement& placement = analysis_.placement(node);
  switch (placement.kind) {
    case PlacementKind::residual: return std::nullopt;
    case PlacementKind::follow: return has_parent ? parent : std::nullopt;
    case PlacementKind::on_backend: break;
  }
  if (!has_parent || (parent && *parent == placement.backend)) return placement.backend;
  // The node would start a backend fragment of its own below a parent that runs elsewhere.
  const auto row = row_types_.find(node);
  if (row == row_types_.end() || !flat_columns(row->second)) return std::nullopt;
  if ((flags & position::keyset_page) != 0) return std::nullopt;
  if ((flags & position::correlated) != 0 && !filter_chain_to_leaf(plan_, node)) return std::nullopt;
  if ((flags & position::combined) != 0 && carries_expand_counts(plan_, node)) return std::nullopt;
  return placement.backend;
}

Result<void> Emitter::check_db_calls(PlanId node, const std::vector<ExprId>& roots, const CutReason& reason) const {
  std::vector<ExprId> stack(roots.begin(), roots.end());
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ir::ExprNode& expr = plan_.exprs().node(id);
    if (const auto* call = expr.get_if<ir::DatabaseExpr>()) {
      // Report the reason that actually keeps the rows away from the database.
      CutReason found = reason;
      PlanId at = node;
      while (found.kind == CutReason::Kind::input_residual) {
        bool descended = false;
        for (const PlanId child : plan_.node(at).children()) {
          const Placement& placement = analysis_.placement(child);
          if (placement.kind == PlacementKind::residual) {
            found = *placement.reason;
            at = child;
            descended = true;
            break;
          }
        }
        if (!descended) break;
      }
      const std::string function = "db." + std::string(ir::op_name(call->op));
      return std::unexpected(PlannerError::database_semantics(ir::index(node), function,
                                                              kind_name(std::uint8_t(plan_.node(node).kind())), found));
    }
    for (const ExprId child : expr.children()) stack.push_back(child);
  }
  return {};
}

Result<PlanId> Emitter::build_node(OpenFragment& open, const Backend& backend, PlanId node, std::uint32_t flags) {
  expect(plan_.contains(node), "ids come only from the plan");
  const PlanNode& original = plan_.node(node);
  if (!backend) {
    if (original.kind() == PlanKind::filter && analysis_.split_filters.contains(node)) {
      auto split = split_residual_filter(open, node, flags);
      if (!split) return std::unexpected(std::move(split.error()));
      if (*split) return **split;
    }
    if (original.kind() == PlanKind::expand) return build_residual_expand(open, node, flags);
  }
  record_placement(node, open.index, backend, flags);

  std::vector<ir::PlanRef> refs;
  (void)ir::for_each_ref(original, [&](ir::PlanRef ref) {
    refs.push_back(ref);
    return true;
  });
  VarMap fresh;
  std::vector<std::uint32_t> made;
  std::size_t child_index = 0;
  for (const ir::PlanRef& ref : refs) {
    if (ref.kind == ir::PlanRef::Kind::expr) {
      auto copied = copy_expr(open, backend, ref.expr_id(), fresh);
      if (!copied) return std::unexpected(std::move(copied.error()));
      made.push_back(ir::index(*copied));
    } else {
      auto placed = place_child(open, backend, ref.plan_id(), child_flags(original, child_index++, flags));
      if (!placed) return std::unexpected(std::move(placed.error()));
      made.push_back(ir::index(*placed));
    }
  }
  PlanNode copy = original;
  std::size_t next = 0;
  (void)ir::for_each_ref_mut(
      copy, [&](PlanId& id) { id = PlanId(made[next++]); return true; },
      [&](ExprId& id) { id = ExprId(made[next++]); return true; });
  expect(next == made.size(), "for_each_ref and for_each_ref_mut visit in the same order");
  auto added = open.plan.add(std::move(copy));
  if (!added) return std::unexpected(plan_build(added.error()));
  if (auto recorded = record_origin(open, backend, node, *added); !recorded) return std::unexpected(std::move(recorded.error()));
  return *added;
}

Result<ExprId> Emitter::copy_predicates(OpenFragment& open, const Backend& backend, const std::vector<ExprId>& predicates) {
  std::vector<ExprId> copies;
  for (const ExprId predicate : predicates) {
    VarMap fresh;
    auto copied = copy_expr(open, backend, predicate, fresh);
    if (!copied) return std::unexpected(std::move(copied.error()));
    copies.push_back(*copied);
  }
  if (copies.size() == 1) return copies.front();
  auto conjunction = open.plan.exprs().add(ir::AndExpr{std::move(copies)});
  if (!conjunction) return std::unexpected(expr_build(conjunction.error()));
  return *conjunction;
}

void Emitter::record_placement(PlanId node, std::uint32_t fragment, const Backend& backend, std::uint32_t flags) {
  PlacementRecord record;
  record.kind_name = kind_name(std::uint8_t(plan_.node(node).kind()));
  record.node = ir::index(node);
  record.fragment = fragment;
  if (backend) {
    record.kind = PlacementRecord::Kind::on_backend;
    record.backend = *backend;
    records_.push_back(std::move(record));
    return;
  }
  record.kind = PlacementRecord::Kind::residual;
  const Placement& placement = analysis_.placement(node);
  switch (placement.kind) {
    case PlacementKind::residual: record.reason = placement.reason; break;
    case PlacementKind::follow: record.reason = CutReason::of(CutReason::Kind::no_backend); break;
    case PlacementKind::on_backend: {
      // Meant for a backend, but its parent runs elsewhere and it cannot start a fragment there.
      const auto row = row_types_.find(node);
      if (row == row_types_.end() || !flat_columns(row->second)) {
        record.reason = CutReason::of(CutReason::Kind::nested_output);
      } else if ((flags & position::keyset_page) != 0) {
        record.reason = CutReason::of(CutReason::Kind::keyset_order);
      } else if ((flags & position::combined) != 0 && carries_expand_counts(plan_, node)) {
        record.reason = CutReason::of(CutReason::Kind::expand_counts);
      } else {
        record.reason = CutReason::of(CutReason::Kind::correlated_path);
      }
      break;
    }
  }
  records_.push_back(std::move(record));
}

Result<void> Emitter::record_origin(OpenFragment& open, const Backend& backend, PlanId analysed, PlanId made) {
  origins_[{open.index, ir::index(made)}] = ir::index(analysed);
  if (!backend && plan_.node(analysed).kind() == PlanKind::filter) return semi_join_exists_filter(open, analysed, made);
  return {};
}

Result<PlanId> Emitter::place_child(OpenFragment& open, const Backend& backend, PlanId node, std::uint32_t flags) {
  const Backend child_backend = node_backend(node, backend, true, flags);
  if (!same_backend(backend, child_backend) || analysis_.forced_cuts.contains(node)) {
    return cut_child(open, child_backend, node, flags);
  }
  return build_node(open, backend, node, flags);
}

Result<PlanId> Emitter::cut_child(OpenFragment& open, const Backend& child_backend, PlanId node, std::uint32_t flags) {
  const bool scan_cut = child_backend && (flags & position::correlated) != 0 && (flags & position::expand_side) != 0 &&
                        filter_chain_to_leaf(plan_, node);
  auto fragment = emit_fragment(child_backend, node, flags, {});
  if (!fragment) return std::unexpected(std::move(fragment.error()));
  if (scan_cut) last_cut_scan_ = *fragment;
  return make_input_leaf(open, *fragment, node);
}

Result<PlanId> Emitter::make_input_leaf(OpenFragment& open, std::uint32_t fragment, PlanId node) {
  const auto row = row_types_.find(node);
  if (row == row_types_.end() || !row->second) return std::unexpected(PlannerError::no_row_type(ir::index(node)));
  ir::InputNode input;
  for (const ir::OutputColumn& column : *row->second) {
    const auto* type = std::get_if<ir::IrType>(&column.type);
    if (type == nullptr || (type->kind != ir::IrType::Kind::null && type->kind != ir::IrType::Kind::scalar)) {
      return std::unexpected(PlannerError::refused(ir::index(node), "a fragment boundary over nested rows"));
    }
    input.columns.push_back(ir::ColumnDecl{*type, std::nullopt, column.name, std::uint8_t(column.nullable ? 1 : 0)});
  }
  input.slot = std::uint32_t(open.bindings.size());
  open.bindings.push_back(ir::Binding::rows(input.slot, fragment));
  auto added = open.plan.add(std::move(input));
  if (!added) return std::unexpected(plan_build(added.error()));
  return *added;
}

Result<std::optional<PlanId>> Emitter::split_residual_filter(OpenFragment& open, PlanId node, std::uint32_t flags) {
  const auto entry = analysis_.split_filters.find(node);
  if (entry == analysis_.split_filters.end()) return std::optional<PlanId>();
  const SplitFilter& split = entry->second;
  const auto& filter = *plan_.node(node).get_if<ir::FilterNode>();
  const Backend input_backend = node_backend(filter.input, std::nullopt, true, flags);
  if (!input_backend || !(*input_backend == split.backend)) return std::optional<PlanId>();

  PlacementRecord record;
  record.kind = PlacementRecord::Kind::split_filter;
  record.reason = split.reason;
  record.backend = split.backend;
  record.pushed_count = split.pushed.size();
  record.residual_count = split.residual.size();
  record.fragment = std::uint32_t(fragments_.size());
  record.residual_fragment = open.index;
  record.kind_name = "Filter";
  record.node = ir::index(node);
  records_.push_back(std::move(record));

  auto pushed = emit_fragment(split.backend, filter.input, flags, split.pushed);
  if (!pushed) return std::unexpected(std::move(pushed.error()));
  auto leaf = make_input_leaf(open, *pushed, filter.input);
  if (!leaf) return std::unexpected(std::move(leaf.error()));
  auto predicate = copy_predicates(open, std::nullopt, split.residual);
  if (!predicate) return std::unexpected(std::move(predicate.error()));
  auto added = open.plan.add(ir::FilterNode{*leaf, *predicate});
  if (!added) return std::unexpected(plan_build(added.error()));
  if (auto recorded = record_origin(open, std::nullopt, node, *added); !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  return std::optional<PlanId>(*added);
}

Result<ExprId> Emitter::copy_expr(OpenFragment& open, const Backend& backend, ExprId id, VarMap& fresh) {
  const ir::ExprArena& arena = plan_.exprs();
  const ir::ExprNode& original = arena.node(id);
  if (backend && original.kind() == ir::ExprKind::exists) {
    if (const auto key = analysis_.decorrelated_keys.find(id); key != analysis_.decorrelated_keys.end()) {
      return decorrelate(open, *backend, *original.get_if<ir::ExistsExpr>(), key->second, arena.origin(id));
    }
  }
  std::optional<ir::VarId> bound;
  if (const auto* lambda = original.get_if<ir::LambdaExpr>(); lambda && lambda->predicate) {
    auto var = open.plan.exprs().add_var(arena.var(lambda->predicate->var).name);
    if (!var) return std::unexpected(expr_build(var.error()));
    fresh[ir::index(lambda->predicate->var)] = *var;
    bound = *var;
  }
  std::vector<ExprId> kids;
  for (const ExprId child : original.children()) {
    auto copied = copy_expr(open, backend, child, fresh);
    if (!copied) return std::unexpected(std::move(copied.error()));
    kids.push_back(*copied);
  }
  auto rebuilt = original.with_children(kids);
  expect(rebuilt.has_value(), "kids has one entry per child of the node");
  ir::ExprNode node = std::move(*rebuilt);
  if (auto* field = node.get_if<ir::FieldExpr>(); field && field->field.var) {
    if (const auto mapped = fresh.find(ir::index(*field->field.var)); mapped != fresh.end()) field->field.var = mapped->second;
  }
  if (auto* lambda = node.get_if<ir::LambdaExpr>(); lambda && lambda->predicate) {
    expect(bound.has_value(), "fresh is set for every lambda with a predicate above");
    lambda->predicate->var = *bound;
  }
  if (ir::SubPlan* sub = node.sub_plan()) {
    auto placed = place_child(open, backend, sub->plan, sub->keys.empty() ? 0 : position::correlated);
    if (!placed) return std::unexpected(std::move(placed.error()));
    sub->plan = *placed;
  }
  auto added = open.plan.exprs().add_with_origin(std::move(node), arena.origin(id));
  if (!added) return std::unexpected(expr_build(added.error()));
  return *added;
}

Result<ExprId> Emitter::decorrelate(OpenFragment& open, const SharedText& backend, const ir::ExistsExpr& exists,
                                    const std::optional<ir::Collation>& collation, const ir::Origin& origin) {
  // The backend cannot correlate: test the outer key against the inner keys of the whole
  // sub-plan instead, which the backend runs once.
  expect(!exists.sub_plan.keys.empty(), "analysis admits a sub-plan only with one key pair");
  const ir::KeyPair& pair = exists.sub_plan.keys.front();
  auto root = place_child(open, backend, exists.sub_plan.plan, 0);
  if (!root) return std::unexpected(std::move(root.error()));
  ir::ExprArena& exprs = open.plan.exprs();
  auto inner = exprs.add(ir::FieldExpr{ir::FieldRef{std::nullopt, {pair.inner}}});
  if (!inner) return std::unexpected(expr_build(inner.error()));
  auto project = open.plan.add(ir::ProjectNode{{ir::NamedExpr{pair.inner, *inner}}, *root});
  if (!project) return std::unexpected(plan_build(project.error()));
  auto outer = exprs.add(ir::FieldExpr{ir::FieldRef{std::nullopt, {pair.outer}}});
  if (!outer) return std::unexpected(expr_build(outer.error()));
  auto member = exprs.add(ir::InExpr{*outer, ir::SubPlan{*project, {}}, collation});
  if (!member) return std::unexpected(expr_build(member.error()));
  auto test = exprs.add_with_origin(ir::IsTrueExpr{*member}, origin);
  if (!test) return std::unexpected(expr_build(test.error()));
  return *test;
}

Result<EmitOutput> emit_fragments(const ir::Plan& plan, PlanId root, const ir::PlanColumns& row_types,
                                  const PlanAnalysis& analysis, const SourceCache& cache,
                                  const catalog::ServiceCatalog* catalog, std::uint32_t key_batch) {
  Emitter emitter(plan, row_types, analysis, cache, catalog, key_batch);
  return emitter.run(root);
}

}  // namespace vorel::planner
