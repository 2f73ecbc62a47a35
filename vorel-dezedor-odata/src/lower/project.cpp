// $select and $expand: the columns a read carries and shows, and the expansions attached to it.
#include <deque>

#include <fmt/format.h>

#include "lower/apply.hpp"
#include "lower/collection.hpp"
#include "lower/lower_errors.hpp"
#include "lower/nav_joins.hpp"
#include "lower/predicate.hpp"
#include "lower/set_source.hpp"

namespace vorel::odata::lower {

namespace {

void add_unique(std::vector<ir::SharedText>& names, const ir::SharedText& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

bool contains(const std::vector<ir::SharedText>& names, const ir::SharedText& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view trim_space(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

ODataError expand_error_target(ODataError error) {
  auto& extra = error.ensure_extra();
  if (extra.location) {
    extra.location->option = "$expand";
  } else {
    extra.location = QueryLocation{"$expand", 0, 0};
  }
  return error;
}

struct NotedExpansion {
  const ExpandItem* item;
  const catalog::CatalogNavigation* navigation;
  const catalog::EntitySet* target;
};

// The parent-side columns an expansion correlates on.
std::vector<ir::SharedText> parent_key_columns(const catalog::CatalogNavigation& navigation) {
  std::vector<ir::SharedText> names;
  if (navigation.link) {
    for (const auto& pair : navigation.link->source_pairs) names.push_back(pair.first);
  } else {
    for (const auto& pair : navigation.key_pairs) names.push_back(pair.first);
  }
  return names;
}

// The node a read's rows come from: down the row inputs to the source.
ir::PlanId source_of(const ir::Plan& plan, ir::PlanId id) {
  while (true) {
    const auto& node = plan.node(id);
    if (node.kind() == ir::PlanKind::union_) return id;
    if (const auto* join = node.get_if<ir::JoinNode>()) {
      id = join->outer;
      continue;
    }
    auto children = node.children();
    if (children.empty()) return id;
    id = children.front();
  }
}

// Reads the link table joined with the target in place of the target's scan under `child`.
Result<void> read_through_link(LoweringContext& context, const catalog::CatalogNavigation& navigation,
                               const catalog::EntitySet& target, ir::PlanId child) {
  auto& plan = context.plan;
  const ir::PlanId source = source_of(plan, child);
  const auto* scan = plan.node(source).get_if<ir::ScanNode>();
  if (scan == nullptr || !(scan->source.set == target.name) || !(scan->source.database == target.database)) {
    return std::unexpected(not_implemented(fmt::format("`{}` cannot be read through a link table", target.name.view())));
  }
  const auto& link = *navigation.link;
  const auto& table = set_in_slot(context, link.table_slot);
  ir::PlanNode moved = plan.node(source);
  if (auto released = plan.replace(source, ir::ValuesNode{}); !released) {
    return std::unexpected(ir_build_error_to_odata(released.error()));
  }
  VOREL_LOWER_PLAN(target_read, plan.add(std::move(moved)));
  auto table_read = lower_set_source(context, table);
  if (!table_read) return std::unexpected(std::move(table_read.error()));
  auto& arena = plan.exprs();
  const ir::SharedText link_side("$l"), target_side("$r");
  std::vector<ir::ExprId> conditions;
  for (const auto& pair : link.target_pairs) {
    auto left = add_path_ref(arena, {link_side, pair.first});
    if (!left) return std::unexpected(std::move(left.error()));
    auto right = add_path_ref(arena, {target_side, pair.second});
    if (!right) return std::unexpected(std::move(right.error()));
    auto collation = target.property_collation(pair.second.view(), context.default_collation());
    VOREL_LOWER_EXPR(equal, arena.add(ir::CompareExpr{ir::CompareOp::eq, *left, *right, std::move(collation)}));
    conditions.push_back(equal);
  }
  ir::ExprId on = conditions.front();
  if (conditions.size() > 1) {
    VOREL_LOWER_EXPR(all, arena.add(ir::AndExpr{std::move(conditions)}));
    on = all;
  }
  VOREL_LOWER_PLAN(join, plan.add(ir::JoinNode{link_side, target_side, *table_read, target_read, on, ir::JoinKind::inner}));
  std::vector<ir::NamedExpr> columns;
  std::vector<ir::SharedText> names;
  for (const auto& property : target.properties) {
    auto ref = add_path_ref(arena, {target_side, property.name});
    if (!ref) return std::unexpected(std::move(ref.error()));
    columns.push_back({property.name, *ref});
    names.push_back(property.name);
  }
  for (const auto& pair : link.source_pairs) {
    if (contains(names, pair.second)) {
      return std::unexpected(not_implemented(fmt::format("`{}` cannot be read through a link table", target.name.view())));
    }
    auto ref = add_path_ref(arena, {link_side, pair.second});
    if (!ref) return std::unexpected(std::move(ref.error()));
    columns.push_back({pair.second, *ref});
    names.push_back(pair.second);
  }
  if (auto replaced = plan.replace(source, ir::ProjectNode{std::move(columns), join}); !replaced) {
    return std::unexpected(ir_build_error_to_odata(replaced.error()));
  }
  return {};
}

Result<ir::PlanId> attach_expansion(LoweringContext& context, ir::PlanId parent, const catalog::EntitySet& parent_set,
                                    const catalog::CatalogNavigation& navigation, const catalog::EntitySet& target,
                                    bool many, ir::PlanId child, ir::SharedText name) {
  if (auto checked = check_correlatable(target); !checked) return std::unexpected(std::move(checked.error()));
  std::vector<ir::KeyPair> keys;
  if (!navigation.link) {
    auto pairs = navigation_key_pairs(context, parent_set, navigation, target.properties, false);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    keys = std::move(*pairs);
  } else {
    if (auto read = read_through_link(context, navigation, target, child); !read) return std::unexpected(std::move(read.error()));
    const auto& table = set_in_slot(context, navigation.link->table_slot);
    auto pairs = link_key_pairs(context, parent_set, table.properties, navigation.link->source_pairs, false);
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    keys = std::move(*pairs);
  }
  std::uint32_t slot = 0;
  for (std::size_t i = 0; i < context.plan.size(); ++i) {
    if (const auto* expand = context.plan.node(ir::PlanId(i)).get_if<ir::ExpandNode>()) {
      slot = std::max(slot, expand->slot + 1);
    }
  }
  // Through a link table the nested rows are the link table's rows joined with the target, so
  // the correlation reads the link table.
  ir::SourceRef correlated{target.name, target.database};
  if (navigation.link) {
    const auto& table = set_in_slot(context, navigation.link->table_slot);
    correlated = ir::SourceRef{table.name, table.database};
  }
  ir::Navigation link{navigation.name, std::move(correlated), std::move(keys),
                      many ? ir::Cardinality::many : ir::Cardinality::one};
  VOREL_LOWER_PLAN(expand, context.plan.add(ir::ExpandNode{std::move(link), std::move(name), parent, child, slot}));
  return expand;
}

// The count of an expanded collection as its own expansion "{navigation}@count".
Result<ir::PlanId> attach_count_column(LoweringContext& context, ir::PlanId parent, const catalog::EntitySet& set,
                                       const NotedExpansion& noted) {
  const auto& target = *noted.target;
  auto base = lower_set_source(context, target);
  if (!base) return std::unexpected(std::move(base.error()));
  ir::PlanId node = *base;
  {
    ScopeGuard guard(context, LoweringScope{.set = target, .source = *base});
    auto shaped =
        lower_compute_and_filter(context, {node, target}, noted.item->options.compute, noted.item->options.filter, true);
    if (!shaped) return std::unexpected(std::move(shaped.error()));
    node = shaped->node;
    if (auto joined = join_scope_navigations(context); !joined) return std::unexpected(std::move(joined.error()));
  }
  ir::Measure count;
  count.func.kind = ir::MeasureFn::Kind::count;
  count.name = ir::SharedText("count");
  VOREL_LOWER_PLAN(aggregate, context.plan.add(ir::AggregateNode{{}, {std::move(count)}, node}));
  return attach_expansion(context, parent, set, *noted.navigation, target, false, aggregate,
                          ir::SharedText(fmt::format("{}@count", noted.navigation->name.view())));
}

}  // namespace

Result<std::vector<SelectItem>> parse_select(std::string_view text) {
  auto decoded = percent_decode_utf8(text);
  if (!decoded) return std::unexpected(invalid_query("malformed $select").with_target("$select"));
  std::vector<SelectItem> items;
  std::string_view rest = *decoded;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view item = trim_space(rest.substr(0, comma));
    if (item.empty()) return std::unexpected(invalid_query("$select has an empty item").with_target("$select"));
    if (item == "*") {
      items.push_back({true, {}});
    } else if (item.find_first_of("/(.") != std::string_view::npos) {
      return std::unexpected(
          not_implemented(fmt::format("$select item `{}`: paths, nested options and operations are not supported", item))
              .with_target("$select"));
    } else {
      items.push_back({false, std::string(item)});
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return items;
}

Result<std::vector<std::size_t>> keyset_column_positions(const ReadShape& shape,
                                                         const std::vector<ir::SharedText>& columns) {
  std::vector<std::size_t> positions;
  for (const auto& name : columns) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < shape.columns.size() && !found; ++i) {
      if (shape.columns[i].property.name == name) found = i;
    }
    if (!found) return std::unexpected(lowering_fault(fmt::format("the cursor column `{}` is not in the rows", name.view())));
    positions.push_back(*found);
  }
  return positions;
}

Result<ReadShape> lower_select_expand(LoweringContext& context, const catalog::EntitySet& set, ir::PlanId input,
                                      const RequestOptions& options, std::uint16_t level, bool apply_output,
                                      bool project_explicitly) {
  std::vector<ir::SharedText> visible;
  bool projected = false;
  std::optional<std::vector<SelectItem>> selection;
  if (options.select) {
    auto items = parse_select(*options.select);
    if (!items) return std::unexpected(std::move(items.error()));
    const bool star = std::any_of(items->begin(), items->end(), [](const SelectItem& item) { return item.star; });
    if (!star) selection = std::move(*items);
  }
  if (selection) {
    for (const auto& item : *selection) {
      const auto* property = catalog::find_property_by_name(set.properties, item.name);
      if (property != nullptr && !item.name.starts_with('$')) {
        add_unique(visible, property->name);
        continue;
      }
      if (!item.name.starts_with('$') && catalog::find_navigation_by_name(set.navigations, item.name)) continue;
      return std::unexpected(
          invalid_query(fmt::format("$select: `{}` is not a property of `{}`", item.name, set.name.view()))
              .with_target(item.name)
              .with_option("$select"));
    }
    if (context.limits().select_keys) {
      for (const auto& key : set.keys) {
        if (!key.view().starts_with('$')) add_unique(visible, key);
      }
    }
    projected = true;
    project_explicitly = true;
  } else if (apply_output) {
    for (const auto& property : set.properties) {
      if (!property.name.view().starts_with('$')) visible.push_back(property.name);
    }
    projected = true;
  }

  std::vector<NotedExpansion> noted;
  std::deque<ExpandItem> every;  // the items "*" stands for
  for (const auto& written : options.expand) {
    if (written.name == "*") {
      for (const auto& navigation : set.navigations) {
        ExpandItem& item = every.emplace_back(written);
        item.name = std::string(navigation.name.view());
        noted.push_back({&item, &navigation, &set_in_slot(context, navigation.target_slot)});
      }
      continue;
    }
    const ExpandItem& item = written;
    const auto* navigation = catalog::find_navigation_by_name(set.navigations, item.name);
    if (navigation == nullptr) {
      return std::unexpected(invalid_query(fmt::format("$expand: `{}` is not a navigation property of `{}`", item.name,
                                                       set.name.view()))
                                 .with_target(item.name)
                                 .with_option("$expand"));
    }
    noted.push_back({&item, navigation, &set_in_slot(context, navigation->target_slot)});
  }

  const auto tokens = set.etag_columns();
  std::vector<ir::SharedText> hidden;
  auto hide = [&](const ir::SharedText& name) {
    if (!contains(visible, name)) add_unique(hidden, name);
  };
  if (apply_output) {
    for (const auto& property : set.properties) {
      if (property.name.view().starts_with('$')) hide(property.name);
    }
  }
  if (projected) {
    for (const auto& expansion : noted) {
      for (const auto& name : parent_key_columns(*expansion.navigation)) hide(name);
    }
    if (!apply_output) {
      if (tokens) {
        for (const auto& name : *tokens) hide(name);
      }
      if (set.keyset_ordering) hide(*set.keyset_ordering);
      for (const auto& key : set.keys) {
        if (!key.view().starts_with('$') && catalog::find_property_by_name(set.properties, key.view())) hide(key);
      }
      if (level == 1 && context.keyset_columns) {
        for (const auto& name : *context.keyset_columns) hide(name);
      }
    }
  }

  ReadShape shape;
  auto describe = [&](const ir::SharedText& name, bool shown) -> Result<void> {
    auto property = set.property_info(name.view());
    if (!property) return std::unexpected(lowering_fault(fmt::format("`{}` is not a column of `{}`", name.view(), set.name.view())));
    shape.columns.push_back({std::move(*property), false, shown});
    return {};
  };
  if (projected) {
    for (const auto& name : visible) {
      if (auto done = describe(name, true); !done) return std::unexpected(std::move(done.error()));
    }
    for (const auto& name : hidden) {
      if (auto done = describe(name, false); !done) return std::unexpected(std::move(done.error()));
    }
  } else {
    for (const auto& property : set.properties) shape.columns.push_back({property, false, true});
    if (tokens) {
      for (const auto& name : *tokens) {
        if (catalog::find_property_by_name(set.properties, name.view())) continue;
        if (auto done = describe(name, false); !done) return std::unexpected(std::move(done.error()));
      }
    }
  }
  if (!apply_output && tokens) {
    std::vector<std::pair<ir::SharedText, std::size_t>> references;
    for (const auto& name : *tokens) {
      for (std::size_t i = 0; i < shape.columns.size(); ++i) {
        if (shape.columns[i].property.name == name) {
          references.emplace_back(name, i);
          break;
        }
      }
    }
    shape.token_columns = std::move(references);
  }

  ir::PlanId node = input;
  if (project_explicitly) {
    std::vector<ir::NamedExpr> columns;
    for (const auto& column : shape.columns) {
      auto ref = add_column_ref(context.plan.exprs(), column.property.name);
      if (!ref) return std::unexpected(std::move(ref.error()));
      columns.push_back({column.property.name, *ref});
    }
    VOREL_LOWER_PLAN(project, context.plan.add(ir::ProjectNode{std::move(columns), node}));
    node = project;
  }

  std::vector<std::size_t> count_columns;
  for (std::size_t index = 0; index < noted.size(); ++index) {
    const auto& expansion = noted[index];
    const ExpandItem& item = *expansion.item;
    const auto& navigation = *expansion.navigation;
    const RequestOptions& nested_options = item.options;
    if (item.count) {
      if (!navigation.many) {
        return std::unexpected(
            invalid_query(fmt::format("$expand={}/$count: `{}` is single-valued", item.name, item.name)).with_target(item.name));
      }
      shape.expansions.push_back({nullptr, item.name, ExpandCount::column, false, 0, true});
      count_columns.push_back(index);
      continue;
    }
    if (!navigation.many && (nested_options.count || nested_options.orderby || nested_options.top || nested_options.skip)) {
      return std::unexpected(
          invalid_query(fmt::format("`{}` is single-valued: only $filter, $select and $expand apply to it", item.name))
              .with_target(item.name));
    }
    // $levels repeats the same navigation below the expanded rows, one level fewer each time.
    RequestOptions repeated;
    const RequestOptions* lowered_options = &nested_options;
    if (nested_options.levels) {
      const std::uint32_t limit = context.engine.settings().expand_limit;
      const std::uint32_t remaining = limit > level ? limit - level : 0;
      std::uint32_t wanted = remaining;
      if (const auto* count = std::get_if<std::uint32_t>(&nested_options.levels->value)) wanted = std::min(*count, remaining);
      repeated = nested_options;
      repeated.levels.reset();
      if (wanted > 1 && catalog::find_navigation_by_name(expansion.target->navigations, item.name)) {
        ExpandItem again = item;
        again.options.levels = ExpandLevels{wanted - 1};
        repeated.expand.push_back(std::move(again));
      }
      lowered_options = &repeated;
    }
    auto nested = lower_collection_options(
        context, CollectionLevel{.set = expansion.target, .options = lowered_options, .level = std::uint16_t(level + 1)});
    if (!nested) return std::unexpected(expand_error_target(std::move(nested.error())));
    auto attached = attach_expansion(context, node, set, navigation, *expansion.target, navigation.many, nested->node,
                                     navigation.name);
    if (!attached) return std::unexpected(expand_error_target(std::move(attached.error())));
    node = *attached;
    ++shape.attached_expansions;
    const bool counted = nested_options.count.value_or(false);
    ExpandCount mode = ExpandCount::none;
    if (nested_options.top) {
      if (counted) mode = ExpandCount::column;
    } else if (counted) {
      mode = nested_options.skip ? ExpandCount::column : ExpandCount::from_rows;
    }
    shape.expansions.push_back(
        {std::make_shared<ReadShape>(std::move(*nested)), item.name, mode, false, 0, navigation.many});
    if (mode == ExpandCount::column) count_columns.push_back(index);
  }
  for (std::size_t index : count_columns) {
    auto attached = attach_count_column(context, node, set, noted[index]);
    if (!attached) return std::unexpected(expand_error_target(std::move(attached.error())));
    node = *attached;
    // The expansion records follow the noted items one to one.
    shape.expansions[index].count_column = true;
    shape.expansions[index].count_position = shape.attached_expansions;
    ++shape.attached_expansions;
  }

  shape.node = node;
  for (const auto& key : set.keys) {
    if (!key.view().starts_with('$')) shape.key_columns.push_back(key);
  }
  for (const auto& navigation : set.navigations) shape.navigations.push_back(navigation.name);
  const auto& type_names = context.engine.settings().entity_type_names;
  if (auto found = type_names.find(set.name.view()); found != type_names.end()) shape.type_text = found->second;
  shape.set_name = set.name;
  shape.foreign_tags = set.etag.kind == catalog::EtagMode::Kind::foreign;
  shape.projected = projected;
  shape.apply_output = apply_output;
  return shape;
}

}  // namespace vorel::odata::lower
