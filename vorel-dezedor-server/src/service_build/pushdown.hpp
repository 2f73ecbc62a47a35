#pragma once
// What a virtual source declares it can evaluate itself (`pushdown`): comparisons on listed
// fields, sorting, pages, key batches, ordinal text comparison.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::server::service_build {

/// The comparison operators a filter may pass, in their code order.
enum class PushdownOp : std::uint8_t { eq, ne, lt, le, gt, ge, in, isnull };

struct PushdownFilter {
  std::set<std::string> fields;
  std::set<PushdownOp> ops;
  friend bool operator==(const PushdownFilter&, const PushdownFilter&) = default;
};

/// The settings of a `pushdown` mapping; the empty record is what a script declares for itself.
struct Pushdown {
  std::optional<PushdownFilter> filter;
  bool sort = false;
  bool paging = false;
  bool select = false;
  bool ordinal_collation = false;
  bool key_batches = false;
  friend bool operator==(const Pushdown&, const Pushdown&) = default;
};

/// A scalar column of a virtual source.
struct SourceColumn {
  std::string name;
  ir::ScalarType type;
};

/// Reads a `pushdown` value against the source's scalar columns; messages start with "pushdown: ".
[[nodiscard]] std::expected<Pushdown, std::string> read_pushdown(const platform::Json& value,
                                                                 std::span<const SourceColumn> columns);

/// Returns the settings that are accepted but cannot be used as written, in order.
[[nodiscard]] std::vector<std::string> pushdown_warnings(const Pushdown& pushdown, std::span<const SourceColumn> columns);

}  // namespace vorel::server::service_build
