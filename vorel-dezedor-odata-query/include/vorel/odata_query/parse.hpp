#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/odata_query/apply.hpp>
#include <vorel/odata_query/error.hpp>

namespace vorel::odata_query {

/// Limits and inputs of one option parse; the defaults suit a rule condition.
struct ParseLimits {
  std::map<std::string, std::string, std::less<>> aliases;  // name without "@" -> raw value text
  std::uint64_t max_list_items = 10000;
  std::uint64_t max_nodes = 100000;
  /// Answers whether a qualified name names an enumeration type; empty: no name does.
  std::function<bool(std::string_view)> type_resolver;
  std::uint16_t max_depth = 64;
};

enum class QueryOptionKind : std::uint8_t { filter, order_by, apply, compute };

struct OrderItem {
  ir::ExprId expr{};
  bool descending = false;
};

/// The parsed value of one option: the $filter root, the $orderby items, the $apply
/// transformations or the $compute items.
using ParsedOption = std::variant<ir::ExprId, std::vector<OrderItem>, std::vector<Transformation>,
                                  std::vector<ComputeItem>>;

/// Parses the raw (percent-encoded) value of one option into `arena`. Nodes added before a
/// failure stay in the arena.
[[nodiscard]] Result<ParsedOption> parse_query_option(ir::ExprArena& arena, std::string_view raw_text,
                                                      const ParseLimits& limits, QueryOptionKind kind);

struct ParsedFilter {
  std::unique_ptr<ir::ExprArena> arena;
  ir::ExprId root{};
};

/// Parses a filter-style text into a fresh arena.
[[nodiscard]] Result<ParsedFilter> parse_filter(std::string_view raw_text, const ParseLimits& limits = {});

}  // namespace vorel::odata_query
