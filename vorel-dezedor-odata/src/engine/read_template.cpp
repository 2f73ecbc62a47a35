#include "engine/read_template.hpp"

#include <fmt/format.h>

#include <vorel/ir/explain.hpp>
#include <vorel/ir/fingerprint.hpp>
#include <vorel/odata/resource_path.hpp>
#include <vorel/planner/fragment_text.hpp>

namespace vorel::odata {
namespace {

bool same_value(const ir::Value& a, const ir::Value& b) { return a.kind() == b.kind() && a.eq(b); }

// Every field of a read shape, written out so two shapes compare as texts.
void shape_text(std::string& out, const ReadShape& shape) {
  out += fmt::format("node {} set {} type {} attached {} projected {} apply {} foreign {} member {} {} {}\n",
                     ir::index(shape.node), shape.set_name.view(), shape.type_text.value_or("-"),
                     shape.attached_expansions, shape.projected, shape.apply_output, shape.foreign_tags,
                     int(shape.member.kind), shape.member.property.view(), shape.member.raw_value);
  for (const auto& column : shape.columns) {
    out += fmt::format("column {} {} {} {} {} {}\n", column.property.name.view(), column.property.type.edm_name(),
                       column.property.list_valued, column.property.nullable, column.computed, column.visible);
  }
  for (const auto& key : shape.key_columns) out += fmt::format("key {}\n", key.view());
  for (const auto& navigation : shape.navigations) out += fmt::format("navigation {}\n", navigation.view());
  if (shape.token_columns) {
    for (const auto& [name, cell] : *shape.token_columns) out += fmt::format("token {} {}\n", name.view(), cell);
  }
  if (shape.rollup_columns) {
    for (const auto& name : *shape.rollup_columns) out += fmt::format("rollup {}\n", name.view());
  }
  for (const auto& [name, cell] : shape.hidden_flags) out += fmt::format("hidden {} {}\n", name.view(), cell);
  for (const auto& expansion : shape.expansions) {
    out += fmt::format("expansion {} {} {} {} {} {{\n", expansion.navigation, int(expansion.count),
                       expansion.count_column, expansion.count_position, expansion.collection);
    if (expansion.nested) shape_text(out, *expansion.nested);
    out += "}\n";
  }
}

// The parts of a prepared read that do not live in its plans.
std::string outline(const PreparedRead& read) {
  const LoweredRead& lowered = read.lowered;
  std::string out = fmt::format(
      "format {} {} {} {} {} kind {} root {} first {} page {} top {} skip {} count {} single {} raw {} segment {} json {} "
      "keyset {} fragments {} root_fragment {}\n",
      read.format.odata_version, read.format.max_page_size.value_or(0), read.format.ieee754_compatible,
      read.format.streaming, int(read.format.metadata), int(lowered.kind), ir::index(lowered.root),
      lowered.first_source ? std::int64_t(ir::index(*lowered.first_source)) : -1, lowered.page_size.value_or(0),
      lowered.top ? std::to_string(*lowered.top) : "-", lowered.skip, lowered.count, lowered.single_entity,
      read.raw_value, read.count_segment, read.count_json, read.keyset_column.value_or("-"), read.planned.fragments.size(),
      read.planned.root_fragment);
  out += fmt::format("set {} shape {} parent {}\n", read.set, read.shape_key ? std::to_string(*read.shape_key) : "-",
                     read.parent_path.has_value());
  for (const std::size_t position : lowered.cursor_positions) out += fmt::format("cursor {}\n", position);
  for (const auto& set : lowered.calculation_sets) out += fmt::format("calculation set {}\n", set);
  for (const ir::ExprId id : lowered.calculation_expressions) out += fmt::format("calculation {}\n", ir::index(id));
  for (const auto& fragment : read.planned.fragments) {
    out += fmt::format("fragment {} root {} setting {}\n", fragment.database.view(), ir::index(fragment.root),
                       fragment.source_setting);
    for (const auto& binding : fragment.bindings) {
      out += fmt::format("binding {} {} {} {}", int(binding.kind), binding.batch, binding.input, binding.from);
      for (const auto& key : binding.keys) out += fmt::format(" {}", key.view());
      out += '\n';
    }
  }
  out += fmt::format("placements {} warnings {}\n", read.planned.placement_records.size(), read.planned.warnings.size());
  shape_text(out, lowered.shape);
  return out;
}

// The sites of every slot in one plan: the literals equal to a slot's value.
bool find_sites(const ir::Plan& plan, std::uint32_t fragment, const std::vector<ir::Value>& values,
                std::vector<std::vector<SlotSite>>& sites) {
  const ir::ExprArena& arena = plan.exprs();
  for (std::size_t i = 0; i < arena.size(); ++i) {
    const ir::ExprId id{std::uint32_t(i)};
    const auto* literal = arena.node(id).get_if<ir::LiteralExpr>();
    if (literal == nullptr) continue;
    for (std::size_t slot = 0; slot < values.size(); ++slot) {
      if (same_value(literal->value, values[slot])) sites[slot].push_back(SlotSite{fragment, id});
    }
  }
  return true;
}

// Returns the slot whose site in this plan is `id`, if any.
std::optional<std::size_t> slot_at(const std::vector<std::vector<SlotSite>>& sites, std::uint32_t fragment, ir::ExprId id) {
  for (std::size_t slot = 0; slot < sites.size(); ++slot) {
    for (const SlotSite& site : sites[slot]) {
      if (site.fragment == fragment && site.expr == id) return slot;
    }
  }
  return std::nullopt;
}

// The plan's explain text with every site written as a parameter of its slot.
std::optional<std::string> plan_text(const ir::Plan& plan, ir::PlanId root, std::uint32_t fragment,
                                     const std::vector<std::vector<SlotSite>>& sites) {
  ir::Plan copy = plan;
  for (std::size_t slot = 0; slot < sites.size(); ++slot) {
    for (const SlotSite& site : sites[slot]) {
      if (site.fragment != fragment) continue;
      const auto& value = copy.exprs().node(site.expr).get_if<ir::LiteralExpr>()->value;
      ir::ParamExpr param{ir::ParamId(std::uint32_t(slot)), value.ir_type()};
      if (!copy.exprs().replace(site.expr, std::move(param))) return std::nullopt;
    }
  }
  std::string text;
  ir::StringSink sink(text);
  ir::explain_tree(sink, copy, root, 0);
  return text;
}

// Whether two plans of one shape differ only at the sites, where each holds its own slot value.
bool plans_match(const ir::Plan& a, const ir::Plan& b, ir::PlanId root, std::uint32_t fragment,
                 const std::vector<std::vector<SlotSite>>& sites, const std::vector<ir::Value>& a_values,
                 const std::vector<ir::Value>& b_values) {
  if (a.size() != b.size() || a.exprs().size() != b.exprs().size()) return false;
  for (std::size_t i = 0; i < a.exprs().size(); ++i) {
    const ir::ExprId id{std::uint32_t(i)};
    const ir::ExprNode& left = a.exprs().node(id);
    const ir::ExprNode& right = b.exprs().node(id);
    if (left.kind() != right.kind()) return false;
    const auto* left_literal = left.get_if<ir::LiteralExpr>();
    if (left_literal == nullptr) continue;
    const auto& right_value = right.get_if<ir::LiteralExpr>()->value;
    if (auto slot = slot_at(sites, fragment, id)) {
      if (!same_value(left_literal->value, a_values[*slot]) || !same_value(right_value, b_values[*slot])) return false;
    } else if (!same_value(left_literal->value, right_value)) {
      return false;
    }
  }
  auto left_shape = ir::fingerprint::of_plan(a, root);
  auto right_shape = ir::fingerprint::of_plan(b, root);
  if (!left_shape || !right_shape || left_shape->hash != right_shape->hash) return false;
  auto left_text = plan_text(a, root, fragment, sites);
  auto right_text = plan_text(b, root, fragment, sites);
  return left_text && right_text && *left_text == *right_text;
}

bool reads_match(const PreparedRead& a, const PreparedRead& b, const std::vector<std::vector<SlotSite>>& sites,
                 const std::vector<ir::Value>& a_values, const std::vector<ir::Value>& b_values) {
  if (outline(a) != outline(b)) return false;
  if (!plans_match(a.lowered.plan, b.lowered.plan, a.lowered.root, SlotSite::lowered_plan, sites, a_values, b_values)) {
    return false;
  }
  for (std::size_t i = 0; i < a.planned.fragments.size(); ++i) {
    const auto& left = a.planned.fragments[i];
    if (!plans_match(left.plan, b.planned.fragments[i].plan, left.root, std::uint32_t(i), sites, a_values, b_values)) {
      return false;
    }
  }
  return true;
}

// A regular-expression pattern is part of what a timed-out shape is blocked by; a slot there
// would let one blocked pattern stand for another.
bool holds_pattern_site(const ir::Plan& plan, const std::vector<std::vector<SlotSite>>& sites) {
  const ir::ExprArena& arena = plan.exprs();
  for (std::size_t i = 0; i < arena.size(); ++i) {
    const auto* regex = arena.node(ir::ExprId(std::uint32_t(i))).get_if<ir::RegexExpr>();
    if (regex && slot_at(sites, SlotSite::lowered_plan, regex->pattern)) return true;
  }
  return false;
}

// The leading segments of `path` joined as the parent path of a navigation read is written.
std::optional<std::string> leading_segments(std::string_view path, std::size_t count) {
  auto segments = split_path_segments(path);
  if (!segments || segments->size() < count) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    joined += '/';
    joined += (*segments)[i];
  }
  return joined;
}

// How many leading segments of the read's path make its parent path.
std::optional<std::size_t> parent_segment_count(const PreparedRead& read) {
  if (!read.parent_path) return std::nullopt;
  auto segments = split_path_segments(read.path);
  if (!segments) return std::nullopt;
  for (std::size_t count = 1; count <= segments->size(); ++count) {
    if (leading_segments(read.path, count) == read.parent_path) return count;
  }
  return std::nullopt;
}

}  // namespace

bool slot_takes(const ir::Value& kind, const ir::Value& value) {
  if (kind.kind() != value.kind()) return false;
  if (const auto* decimal = kind.get_if<ir::Decimal>()) return decimal->scale == value.get_if<ir::Decimal>()->scale;
  return true;
}

std::optional<ReadTemplate> build_read_template(const ODataEngine& engine, const EngineRequest& request,
                                                const ReadRunner* runner, const std::vector<LiteralSlot>& slots,
                                                const std::vector<ir::Value>& values, const PreparedRead& prepared) {
  std::vector<PreparedRead> sentinel_reads;
  std::vector<std::vector<ir::Value>> sentinel_values;
  for (std::size_t variant = 0; variant < 2; ++variant) {
    std::vector<std::string> texts;
    std::vector<ir::Value> chosen;
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
      const std::string_view raw =
          std::string_view(request.target).substr(slots[slot].begin, slots[slot].end - slots[slot].begin);
      auto text = sentinel_text(raw, slots[slot].look, slot, variant);
      if (!text) return std::nullopt;
      auto value = slot_value(*text);
      if (!value || !slot_takes(values[slot], *value)) return std::nullopt;
      texts.push_back(std::move(*text));
      chosen.push_back(std::move(*value));
    }
    EngineRequest sentinel = request;
    sentinel.target = replace_slots(request.target, slots, texts);
    auto read = execute_read(engine, sentinel, runner);
    if (!read) return std::nullopt;
    sentinel_reads.push_back(std::move(*read));
    sentinel_values.push_back(std::move(chosen));
  }
  const PreparedRead& first = sentinel_reads[0];
  std::vector<std::vector<SlotSite>> sites(slots.size());
  find_sites(first.lowered.plan, SlotSite::lowered_plan, sentinel_values[0], sites);
  for (std::size_t i = 0; i < first.planned.fragments.size(); ++i) {
    find_sites(first.planned.fragments[i].plan, std::uint32_t(i), sentinel_values[0], sites);
  }
  for (const auto& slot_sites : sites) {
    const bool lowered = std::any_of(slot_sites.begin(), slot_sites.end(),
                                     [](const SlotSite& site) { return site.fragment == SlotSite::lowered_plan; });
    if (!lowered) return std::nullopt;
  }
  if (holds_pattern_site(first.lowered.plan, sites)) return std::nullopt;
  if (!reads_match(first, sentinel_reads[1], sites, sentinel_values[0], sentinel_values[1])) return std::nullopt;
  if (!reads_match(first, prepared, sites, sentinel_values[0], values)) return std::nullopt;
  std::optional<std::size_t> parent_segments;
  if (first.parent_path) {
    parent_segments = parent_segment_count(first);
    if (!parent_segments) return std::nullopt;
    for (const PreparedRead* other : {static_cast<const PreparedRead*>(&sentinel_reads[1]), &prepared}) {
      if (leading_segments(other->path, *parent_segments) != other->parent_path) return std::nullopt;
    }
  }

  ReadTemplate shape{.read = std::move(sentinel_reads[0]), .sites = std::move(sites), .kinds = values,
                     .timeout = timeout_shape(prepared.lowered),
                     .parent_segments = parent_segments};
  shape.read.path.clear();
  shape.read.query.clear();
  shape.read.parent_path.reset();
  shape.read.guard.reset();
  return shape;
}

bool distinct_values(const std::vector<ir::Value>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      if (values[i].kind() == values[j].kind() && values[i].eq(values[j])) return false;
    }
  }
  return true;
}

std::optional<PreparedRead> bind_read_template(const ReadTemplate& shape, const std::vector<ir::Value>& values,
                                               std::string_view path, std::string_view query) {
  if (values.size() != shape.sites.size()) return std::nullopt;
  PreparedRead read = shape.read;
  read.path = std::string(path);
  read.query = std::string(query);
  if (shape.parent_segments) {
    read.parent_path = leading_segments(path, *shape.parent_segments);
    if (!read.parent_path) return std::nullopt;
  }
  for (std::size_t slot = 0; slot < values.size(); ++slot) {
    if (!slot_takes(shape.kinds[slot], values[slot])) return std::nullopt;
    for (const SlotSite& site : shape.sites[slot]) {
      ir::Plan& plan = site.fragment == SlotSite::lowered_plan ? read.lowered.plan : read.planned.fragments[site.fragment].plan;
      if (!plan.exprs().replace(site.expr, ir::LiteralExpr{values[slot]})) return std::nullopt;
    }
  }
  return read;
}

}  // namespace vorel::odata
