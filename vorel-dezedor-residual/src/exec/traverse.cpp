// The hierarchy walk: drains the hierarchy and start inputs, walks level by level from the start
// keys, and hands out the reached rows with their distance (and rank, for an ordered walk).
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include <vorel/residual/compare.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/eval.hpp>
#include <vorel/residual/key_hash.hpp>

#include "exec/operators.hpp"

namespace vorel::residual {
namespace {

Error limit_error(std::string message, std::string_view field) {
  return Error::too_expensive(fmt::format("{} (limit `limits.{}`)", message, field));
}

struct Walk {
  const SharedProgram& program;
  ir::PlanId node;
  const ir::TraverseNode& traverse;
  ResidualContext& ctx;
  std::uint8_t case_mode = 255;

  std::vector<Row> rows;
  std::vector<std::optional<KeyValue>> node_keys;
  KeyMap<std::vector<std::size_t>> key_index;
  KeyMap<std::vector<KeyValue>> neighbours;
  std::vector<KeyValue> start_keys;
  KeyValueSet start_set;
  KeyMap<std::uint32_t> reached;
  std::vector<std::pair<std::size_t, std::uint32_t>> picks;

  Result<std::optional<KeyValue>> key_of(const ir::Value& value) { return key_of_value(value, case_mode, false, false); }

  Result<std::vector<std::int64_t>> rank_walk() {
    const auto& spec = *traverse.spec;
    const std::string not_a_tree = fmt::format(
        "Traverse {}: an ordered walk reaches a node key held by more than one row, so the nodes do not form a tree",
        node_text(node));
    for (const KeyValue& key : start_keys) {
      if (reached.contains(key)) {
        return std::unexpected(Error::evaluation(fmt::format(
            "Traverse {}: an ordered walk reaches a start node again (a start node below another, or a cycle through "
            "it), so the nodes do not form a tree",
            node_text(node))));
      }
    }
    for (const KeyValue& key : start_keys) {
      if (key_index[key].size() >= 2) return std::unexpected(Error::evaluation(not_a_tree));
    }
    for (const auto& [key, distance] : reached) {
      const auto found = key_index.find(key);
      if (found != key_index.end() && found->second.size() >= 2) return std::unexpected(Error::evaluation(not_a_tree));
    }
    const auto& siblings = spec.ranking->siblings;
    EvalScope scope(*program);
    std::vector<std::vector<ir::Value>> key_rows(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (auto ticked = ctx.tick(); !ticked) return std::unexpected(std::move(ticked.error()));
      for (const auto& sibling : siblings) {
        auto value = eval_expr(scope, sibling.expr, EvalRow::of(rows[i]), ctx);
        if (!value) return std::unexpected(std::move(value.error()));
        key_rows[i].push_back(std::move(*value));
      }
    }
    std::vector<std::uint8_t> codes;
    for (const auto& sibling : siblings) codes.push_back(program->tables.collation_of(sibling.expr));
    const std::vector<KeyOrder> orders = key_orders(siblings, codes);
    auto key_column = column_position(*program, traverse.hierarchy, spec.key.view());
    if (!key_column) return std::unexpected(std::move(key_column.error()));
    const std::uint8_t tie_mode = case_mode == 255 ? 0 : case_mode;
    std::optional<Error> slot;
    const auto before = [&](std::size_t i, std::size_t j) {
      auto order = compare_key_rows(key_rows[i], key_rows[j], orders);
      if (!order) {
        if (!slot) slot = std::move(order.error());
        return false;
      }
      if (*order != PartialOrdering::equal) return *order == PartialOrdering::less;
      auto tie = compare_total(rows[i][*key_column], rows[j][*key_column], tie_mode);
      if (!tie) {
        if (!slot) slot = std::move(tie.error());
        return false;
      }
      return *tie == PartialOrdering::less;
    };
    std::vector<std::size_t> start_rows;
    for (const KeyValue& key : start_keys) start_rows.push_back(key_index[key].front());
    std::stable_sort(start_rows.begin(), start_rows.end(), before);
    std::vector<std::pair<std::size_t, bool>> stack;
    for (auto it = start_rows.rbegin(); it != start_rows.rend(); ++it) stack.emplace_back(*it, false);
    std::vector<std::size_t> emission;
    const bool pre = spec.ranking->order == ir::TraverseOrder::pre;
    std::vector<std::size_t> children;
    while (!stack.empty()) {
      const auto [row, emit] = stack.back();
      stack.pop_back();
      if (emit) {
        emission.push_back(row);
        continue;
      }
      if (auto ticked = ctx.tick(); !ticked) return std::unexpected(std::move(ticked.error()));
      children.clear();
      if (node_keys[row]) {
        if (const auto found = neighbours.find(*node_keys[row]); found != neighbours.end()) {
          for (const KeyValue& child : found->second) {
            if (reached.contains(child)) children.push_back(key_index[child].front());
          }
        }
      }
      if (children.size() >= 2) std::stable_sort(children.begin(), children.end(), before);
      if (pre) emission.push_back(row);
      else stack.emplace_back(row, true);
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, false);
    }
    if (slot) return std::unexpected(std::move(*slot));
    std::vector<std::int64_t> rank_of(rows.size(), 0);
    std::int64_t next_rank = 1;
    for (const std::size_t row : emission) {
      const bool is_start = node_keys[row] && start_set.contains(*node_keys[row]);
      if (is_start && !spec.keep_start) continue;
      rank_of[row] = next_rank++;
    }
    std::vector<std::int64_t> ranks;
    ranks.reserve(picks.size());
    for (const auto& [row, distance] : picks) {
      if (rank_of[row] == 0) return std::unexpected(Error::internal(node, "a picked row the walk did not rank"));
      ranks.push_back(rank_of[row]);
    }
    return ranks;
  }

  Result<OperatorPtr> run(const Selections& selections) {
    const auto& spec = *traverse.spec;
    const auto& codes = key_codes(*program, node);
    case_mode = code_at(codes, 0);
    auto key_column = column_position(*program, traverse.hierarchy, spec.key.view());
    if (!key_column) return std::unexpected(std::move(key_column.error()));
    auto parent_column = column_position(*program, traverse.hierarchy, spec.via.view());
    if (!parent_column) return std::unexpected(std::move(parent_column.error()));
    auto start_column = column_position(*program, traverse.start, spec.from.view());
    if (!start_column) return std::unexpected(std::move(start_column.error()));

    const std::string hierarchy_holder = fmt::format("hierarchy rows of Traverse {}", node_text(node));
    {
      auto input = build_operator(program, traverse.hierarchy, selections, ctx);
      if (!input) return input;
      for (;;) {
        auto row = (*input)->next(ctx);
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        if (auto charged = ctx.charge_rows(1, hierarchy_holder); !charged) return std::unexpected(std::move(charged.error()));
        // Rows handed in from outside may be narrower than their type says; the walk reads its
        // key columns by position, so such a row is refused instead of read past its end.
        if ((*row)->values.size() <= std::max(*key_column, *parent_column)) {
          return std::unexpected(Error::evaluation("row is narrower than its type"));
        }
        rows.push_back(std::move((*row)->values));
      }
    }
    const std::uint64_t hierarchy_count = rows.size();

    std::optional<KeyValue> root_key;
    if (traverse.root) {
      EvalScope scope(*program);
      auto value = eval_expr(scope, *traverse.root, EvalRow::none(), ctx);
      if (!value) return std::unexpected(std::move(value.error()));
      auto key = key_of(*value);
      if (!key) return std::unexpected(std::move(key.error()));
      root_key = std::move(*key);
    }
    node_keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto key = key_of(rows[i][*key_column]);
      if (!key) return std::unexpected(std::move(key.error()));
      if (*key) key_index[**key].push_back(i);
      node_keys.push_back(std::move(*key));
    }
    const bool down = spec.direction == ir::TraverseDirection::down;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto parent = key_of(rows[i][*parent_column]);
      if (!parent) return std::unexpected(std::move(parent.error()));
      if (!*parent || !node_keys[i] || (root_key && key_values_equal(*root_key, **parent))) continue;
      if (down) {
        neighbours[**parent].push_back(*node_keys[i]);
      } else if (key_index.contains(**parent)) {
        neighbours[*node_keys[i]].push_back(**parent);
      }
    }
    {
      auto input = build_operator(program, traverse.start, selections, ctx);
      if (!input) return input;
      for (;;) {
        auto row = (*input)->next(ctx);
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        const Row& values = (*row)->values;
        if (*start_column >= values.size()) return std::unexpected(Error::evaluation("row is narrower than its type"));
        auto key = key_of(values[*start_column]);
        if (!key) return std::unexpected(std::move(key.error()));
        if (*key && key_index.contains(**key) && start_set.insert(**key).second) start_keys.push_back(std::move(**key));
      }
    }
    const ResidualLimits& limits = ctx.limits;
    if (start_keys.size() > limits.max_traverse_nodes) {
      return std::unexpected(limit_error(
          fmt::format("a hierarchy walk starts from more than {} keys", limits.max_traverse_nodes), "max_traverse_nodes"));
    }
    const std::uint32_t max_distance = spec.max_distance.value_or(std::numeric_limits<std::uint32_t>::max());
    std::vector<KeyValue> frontier = start_keys, next_frontier;
    std::uint64_t unreached_starts = start_keys.size();
    for (std::uint32_t level = 0; !frontier.empty() && level < max_distance; ++level) {
      if (auto ticked = ctx.tick(); !ticked) return std::unexpected(std::move(ticked.error()));
      next_frontier.clear();
      for (const KeyValue& key : frontier) {
        const auto found = neighbours.find(key);
        if (found == neighbours.end()) continue;
        for (const KeyValue& neighbour : found->second) {
          if (reached.try_emplace(neighbour, level + 1).second) {
            if (start_set.contains(neighbour)) --unreached_starts;
            next_frontier.push_back(neighbour);
          }
        }
      }
      if (level >= limits.max_traverse_depth) {
        const bool counts = std::any_of(next_frontier.begin(), next_frontier.end(), [&](const KeyValue& key) {
          return !spec.keep_start || start_keys.empty() || !start_set.contains(key);
        });
        if (counts) {
          return std::unexpected(limit_error(
              fmt::format("a hierarchy walk reaches a node more than {} steps away; give a maximum distance or raise it",
                          limits.max_traverse_depth),
              "max_traverse_depth"));
        }
      }
      if (reached.size() + unreached_starts > limits.max_traverse_nodes) {
        return std::unexpected(limit_error(
            fmt::format("a hierarchy walk reaches more than {} keys", limits.max_traverse_nodes), "max_traverse_nodes"));
      }
      std::swap(frontier, next_frontier);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!node_keys[i]) continue;
      std::optional<std::uint32_t> distance;
      if (spec.keep_start && start_set.contains(*node_keys[i])) {
        distance = 0;
      } else if (const auto found = reached.find(*node_keys[i]); found != reached.end()) {
        distance = found->second;
      }
      if (!distance) continue;
      if (picks.size() >= limits.max_traverse_rows) {
        return std::unexpected(limit_error(
            fmt::format("a hierarchy walk outputs more than {} rows", limits.max_traverse_rows), "max_traverse_rows"));
      }
      picks.emplace_back(i, *distance);
    }
    std::vector<std::int64_t> ranks;
    if (spec.ranking) {
      auto ranked = rank_walk();
      if (!ranked) return std::unexpected(std::move(ranked.error()));
      ranks = std::move(*ranked);
    }
    std::vector<std::pair<std::int64_t, Row>> out;
    out.reserve(picks.size());
    for (std::size_t p = 0; p < picks.size(); ++p) {
      Row row = std::move(rows[picks[p].first]);
      row.push_back(ir::Value::int64(picks[p].second));
      if (spec.ranking) row.push_back(ir::Value::int64(ranks[p]));
      out.emplace_back(spec.ranking ? ranks[p] : 0, std::move(row));
    }
    if (spec.ranking) {
      std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    rows.clear();
    std::vector<Row> output;
    output.reserve(out.size());
    for (auto& [rank, row] : out) output.push_back(std::move(row));
    auto result = std::make_shared<const RowList>(std::move(output));
    ctx.release_rows(hierarchy_count);
    if (auto charged = ctx.charge_rows(result->size(), fmt::format("rows of Traverse {}", node_text(node))); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
    return make_rows_cursor(std::move(result));
  }
};

}  // namespace

Result<OperatorPtr> walk_hierarchy(const SharedProgram& program, ir::PlanId node, const Selections& selections,
                                   ResidualContext& ctx) {
  Walk walk{program, node, *program->plan.node(node).get_if<ir::TraverseNode>(), ctx};
  return walk.run(selections);
}

}  // namespace vorel::residual
