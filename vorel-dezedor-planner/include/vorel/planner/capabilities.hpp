#pragma once
// What a backend declares it can run for one source. Backends build one record per source and
// share it read-only; the planner only reads it. Kept free of IR headers so backends can include
// it cheaply.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <vorel/ir/shared_text.hpp>

namespace vorel::planner {

using ir::SharedText;

/// A set of one-byte identifiers below 64, held as bits.
template <class E>
class IdSet {
 public:
  constexpr IdSet() = default;
  constexpr IdSet(std::initializer_list<E> items) {
    for (E item : items) insert(item);
  }
  /// Returns the set of the first `count` identifiers.
  [[nodiscard]] static constexpr IdSet first(std::size_t count) {
    IdSet set;
    set.bits_ = count >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << count) - 1;
    return set;
  }
  constexpr void insert(E item) { bits_ |= bit(item); }
  constexpr void erase(E item) { bits_ &= ~bit(item); }
  [[nodiscard]] constexpr bool contains(E item) const { return (bits_ & bit(item)) != 0; }
  [[nodiscard]] constexpr bool empty() const { return bits_ == 0; }
  friend constexpr bool operator==(const IdSet&, const IdSet&) = default;

 private:
  [[nodiscard]] static constexpr std::uint64_t bit(E item) { return std::uint64_t(1) << std::uint8_t(item); }
  std::uint64_t bits_ = 0;
};

enum class RegexFlavour : std::uint8_t { ecma_script, java, pcre };
enum class CaseMode : std::uint8_t { sensitive, ascii_insensitive, insensitive };
/// The IR's scalar kinds, in the IR's order.
enum class ScalarKind : std::uint8_t {
  boolean, int64, uint128, decimal, double_, string, date, time_of_day, date_time_offset, duration, guid, binary,
  json, enum_,
};
inline constexpr std::size_t scalar_kind_count = 14;
enum class ArithOp : std::uint8_t { add, sub, mul, div, div_by, mod, neg };
/// The canonical functions, in the IR's order.
enum class FilterFunction : std::uint8_t {
  concat, contains, startswith, endswith, indexof, length, substring, hassubset, hassubsequence, tolower,
  toupper, trim, date, time, year, month, day, hour, minute, second, fractionalseconds, totaloffsetminutes,
  totalseconds, now, mindatetime, maxdatetime, ceiling, floor, round, has,
};
inline constexpr std::size_t filter_function_count = 30;
/// The functions only a database evaluates ("db.add" ...), in the IR's order.
enum class DatabaseFunction : std::uint8_t {
  add, sub, mul, div, round, totext, tointeger, todouble, todate, todatetime, totime,
};
inline constexpr std::size_t database_function_count = 11;
enum class CollationUse : std::uint8_t { equality, ordering, substring, like, sort };

/// Returns the names capability keys use: "EcmaScript", "AsciiInsensitive", "timeofday", "divby",
/// "startswith", "totext", "Sort".
[[nodiscard]] std::string_view key_name(RegexFlavour value) noexcept;
[[nodiscard]] std::string_view key_name(CaseMode value) noexcept;
[[nodiscard]] std::string_view key_name(ScalarKind value) noexcept;
[[nodiscard]] std::string_view key_name(ArithOp value) noexcept;
[[nodiscard]] std::string_view key_name(FilterFunction value) noexcept;
[[nodiscard]] std::string_view key_name(DatabaseFunction value) noexcept;
[[nodiscard]] std::string_view key_name(CollationUse value) noexcept;

/// What a source supports for values of one scalar kind.
struct TypeSupport {
  bool equality = false;
  bool ordering = false;
  bool arithmetic = false;
  bool sum = false;     // Sum measures; falls back to `arithmetic`
  bool avg = false;     // Avg measures; falls back to `arithmetic`
  bool scaled = false;  // decimals are held as scaled integers
};

struct RegexSupport {
  IdSet<RegexFlavour> flavours;
  IdSet<CaseMode> case_modes;
};

/// Everything a source can evaluate inside an expression.
struct FilterCaps {
  std::optional<RegexSupport> regex;
  /// Absent: every type supports everything. Present: a kind without an entry supports nothing.
  std::optional<std::array<std::optional<TypeSupport>, scalar_kind_count>> types;
  std::optional<std::uint32_t> max_in_list;  // absent: no limit
  std::array<IdSet<ArithOp>, scalar_kind_count> arithmetic_ops{};
  IdSet<FilterFunction> functions;
  IdSet<ScalarKind> text_casts;  // casts to text allowed without `cast`
  IdSet<DatabaseFunction> database_functions;
  bool comparison = false;
  bool null_safe_comparison = false;
  bool like = false;
  bool is_of = false;
  bool case_ = false;
  bool cast = false;  // every cast
  bool lambda = false;
  bool subquery = false;
  bool scalar_subquery = false;
  bool correlated_subquery = false;
};

struct SortCaps {
  bool null_placement = false;
  bool computed_keys = false;
};
struct SearchCaps {
  bool text = false;
  bool vector = false;
};
struct PagingCaps {
  bool offset = false;
  bool keyset = false;
  bool nested = false;
};
struct AggregateCaps {
  bool group_by = false;
  bool distinct = false;
  bool filter = false;
  bool ordered_concat = false;
  bool ordered_first = false;
};

/// One collation a source can compare text under.
struct CollationDecl {
  std::optional<SharedText> display;  // the name messages show
  std::optional<SharedText> name;     // absent: the code-point comparison
  IdSet<CaseMode> case_modes;
  IdSet<CollationUse> uses;           // what the backend runs under it
  IdSet<CollationUse> residual_uses;  // what the residual executor may compare under it
};
struct CollationCaps {
  std::vector<CollationDecl> entries;
  bool any_name = false;  // the unnamed entries cover every collation name
};

/// Present only for backends that render statements.
struct StatementCaps {
  /// Column names of each index, in index column order; absent: no index information.
  std::optional<std::vector<std::vector<SharedText>>> lookup_indexes;
  std::optional<std::uint32_t> bind_budget;  // bound parameters per statement; absent: 60000
  bool one_statement = false;                // an expansion's nested rows come with their parents
  bool nested_paging = false;                // a page under a nested expansion, in that statement
};

/// The dialect's codes, and the byte the executor reads from each fragment of the source: a
/// plan spanning several backends gives each backend fragment `setting` when `second` is declared.
struct DialectCodes {
  std::vector<std::uint8_t> codes;
  std::uint8_t setting = 255;
  std::uint8_t second = 255;  // 255: not declared
};

struct MutationCaps {
  bool insert = false;
  bool insert_from_query = false;
  bool update = false;
  bool delete_ = false;
  bool upsert = false;
  bool by_criteria = false;
  bool returning = false;
  bool atomic_increment = false;
  bool check = false;
};
struct PreconditionCaps {
  bool expected_values = false;
  bool etag_version_column = false;
  bool etag_derived = false;
};
struct JoinCaps {
  bool inner = false;
  bool left = false;
  bool full = false;
  bool semi = false;
  bool anti = false;
};
struct RelationshipCaps {
  bool expand = false;
  bool nested_chain = false;
  std::optional<JoinCaps> joins;
};

/// The fixed declaration of what one backend runs for one entity set. An absent section declares
/// none of its members; a source that resolves to no record at all can do nothing.
struct BackendCapabilities {
  std::optional<FilterCaps> filter;
  std::optional<SortCaps> sort;
  std::optional<SearchCaps> search;
  bool computed_fields = false;
  bool window = false;
  bool union_ = false;
  bool native = false;
  bool values = false;
  bool semijoin_keys = false;  // runs an Input leaf fed with key rows by another fragment
  bool traverse = false;
  bool traverse_order = false;
  std::optional<PagingCaps> paging;
  bool count_exact = false;
  std::optional<AggregateCaps> aggregate;
  std::optional<CollationCaps> collations;
  std::optional<StatementCaps> statement;
  std::optional<DialectCodes> dialect_codes;
  std::optional<MutationCaps> mutation;
  std::optional<PreconditionCaps> preconditions;
  std::optional<RelationshipCaps> relationships;
};

/// A shared, immutable declaration; null means the source declared nothing.
using CapabilitiesRef = std::shared_ptr<const BackendCapabilities>;

/// The bound-parameter budget a statement has when its source declares none.
inline constexpr std::uint32_t default_bind_budget = 60000;

/// Returns what the server's own executor and in-memory store can run: everything except
/// database functions, text search, native sources and entity-tag preconditions. Its arithmetic
/// is empty: the evaluator lists what it computes, and whoever runs the evaluator adds that list.
[[nodiscard]] BackendCapabilities residual_capabilities();

/// Where a plan node runs: on the backend holding its rows, wherever its parent runs, or in the
/// server's residual executor.
enum class PlacementKind : std::uint8_t { on_backend, follow, residual };

}  // namespace vorel::planner
