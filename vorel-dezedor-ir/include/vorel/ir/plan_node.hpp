#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <vorel/ir/expr.hpp>
#include <vorel/ir/ids.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::ir {

enum class JoinKind : std::uint8_t { inner, left, full, semi, anti };
enum class SortDirection : std::uint8_t { asc, desc };
enum class NullsOrder : std::uint8_t { first, last };
enum class Cardinality : std::uint8_t { one, many };
enum class TextMode : std::uint8_t { boolean, plain };
enum class VectorMetric : std::uint8_t { cosine, dot_product, euclidean };
enum class CountMode : std::uint8_t { exact, none };
enum class TraverseDirection : std::uint8_t { up, down };
enum class TraverseOrder : std::uint8_t { pre, post };
enum class Returning : std::uint8_t { full, keys, nothing };
enum class CheckKind : std::uint8_t { forbidden, invalid };
enum class OnError : std::uint8_t { stop, continue_ };

/// Returns the variant name as the canonical texts write it ("Inner", "DotProduct", "Continue").
[[nodiscard]] std::string_view variant_name(JoinKind value) noexcept;
[[nodiscard]] std::string_view variant_name(SortDirection value) noexcept;
[[nodiscard]] std::string_view variant_name(NullsOrder value) noexcept;
[[nodiscard]] std::string_view variant_name(Cardinality value) noexcept;
[[nodiscard]] std::string_view variant_name(TextMode value) noexcept;
[[nodiscard]] std::string_view variant_name(VectorMetric value) noexcept;
[[nodiscard]] std::string_view variant_name(CountMode value) noexcept;
[[nodiscard]] std::string_view variant_name(TraverseDirection value) noexcept;
[[nodiscard]] std::string_view variant_name(TraverseOrder value) noexcept;
[[nodiscard]] std::string_view variant_name(Returning value) noexcept;
[[nodiscard]] std::string_view variant_name(CheckKind value) noexcept;
[[nodiscard]] std::string_view variant_name(OnError value) noexcept;

struct MeasureFn {
  enum class Kind : std::uint8_t { count, sum, avg, min, max, concat, first };
  Kind kind = Kind::count;
  SharedText separator;  // concat only
};

struct WindowFn {
  enum class Kind : std::uint8_t { row_number, rank, dense_rank, lag, lead, aggregate };
  Kind kind = Kind::row_number;
  std::uint32_t offset = 0;  // lag and lead
  MeasureFn measure;         // aggregate
};

struct EtagSet {
  bool any = true;                // the wildcard; otherwise the listed tags
  std::vector<SharedText> tags;
};

struct SourceRef {
  SharedText set;
  SharedText database;
};

struct NamedExpr { SharedText name; ExprId expr{}; };
struct ColumnDecl { IrType type; std::optional<Collation> collation; SharedText name; std::uint8_t flag = 0; };
struct SortKey { std::optional<Collation> collation; ExprId expr{}; SortDirection direction{}; NullsOrder nulls{}; };
struct PartitionKey { std::optional<Collation> collation; ExprId expr{}; };
struct KeyExpr { std::optional<Collation> collation; SharedText name; ExprId expr{}; };
struct KeyField { std::optional<Collation> collation; SharedText name; };
struct Measure {
  std::optional<Collation> collation;
  MeasureFn func;
  std::optional<ExprId> arg;
  std::optional<ExprId> filter;
  SharedText name;
  std::vector<SortKey> order;
  bool distinct = false;
};
struct WindowItem { WindowFn func; std::optional<ExprId> arg; SharedText name; };
struct Navigation { SharedText name; SourceRef target; std::vector<KeyPair> keys; Cardinality cardinality{}; };
struct NestedInsert { Navigation navigation; std::uint32_t parent_row = 0; PlanId plan{}; };
struct Increment { SharedText field; std::int64_t by = 0; };
struct CheckRule {
  SharedText name;
  SharedText code;
  std::vector<NamedExpr> params;
  std::optional<SharedText> target;
  std::optional<SharedText> message;
  ExprId when{};
  CheckKind kind{};
};
struct BatchBinding { SharedText field; std::uint32_t param = 0; };
struct BatchDependency { std::vector<BatchBinding> bindings; std::uint32_t op = 0; std::uint32_t after = 0; };

struct TextSearch { TextMode mode{}; SharedText query; std::vector<SharedText> columns; };
struct VectorSearch { VectorMetric metric{}; SharedText column; std::vector<float> vector; };
using SearchSpec = std::variant<TextSearch, VectorSearch>;

struct OffsetPaging { ExprId skip{}; std::optional<ExprId> take; };
/// Keyset paging: `after` holds one value per sort key; nothing means the first page.
struct TokenPaging { ExprId take{}; std::optional<std::vector<ExprId>> after; };
using Paging = std::variant<OffsetPaging, TokenPaging>;

struct IfPrecondition { ExprId expr{}; };
struct IfMatch { EtagSet tags; };
struct IfNoneMatch { EtagSet tags; };
using Precondition = std::variant<IfPrecondition, IfMatch, IfNoneMatch>;

struct ByKeySelector { std::vector<KeyExpr> keys; };
struct WhereSelector { ExprId condition{}; };
using WriteSelector = std::variant<ByKeySelector, WhereSelector>;

struct TraverseRanking { TraverseOrder order{}; SharedText rank; std::vector<SortKey> siblings; };
struct TraverseSpec {
  SharedText key;
  std::optional<Collation> key_collation;
  SharedText from;
  SharedText via;
  SharedText target;
  TraverseDirection direction{};
  std::optional<std::uint32_t> max_distance;
  bool keep_start = false;
  std::optional<TraverseRanking> ranking;
};

/// An owned, out-of-line part of a node, copied with it.
template <class T>
class Boxed {
 public:
  Boxed() : value_(std::make_unique<T>()) {}
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: boxes implicitly
  Boxed(const Boxed& other) : value_(std::make_unique<T>(*other.value_)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = std::make_unique<T>(*other.value_);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  T& operator*() const noexcept { return *value_; }
  T* operator->() const noexcept { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

struct ScanNode { SourceRef source; };
struct NativeNode { SourceRef source; std::vector<NamedExpr> params; std::vector<ColumnDecl> columns; };
struct ValuesNode { std::vector<ColumnDecl> columns; std::vector<std::vector<ExprId>> rows; };
struct InputNode { std::vector<ColumnDecl> columns; std::uint32_t slot = 0; };
struct FilterNode { PlanId input{}; ExprId predicate{}; };
struct ProjectNode { std::vector<NamedExpr> columns; PlanId input{}; };
struct JoinNode { SharedText outer_alias; SharedText inner_alias; PlanId outer{}; PlanId inner{}; ExprId on{}; JoinKind kind{}; };
struct ExpandNode { Boxed<Navigation> navigation; SharedText name; PlanId input{}; PlanId each{}; std::uint32_t slot = 0; };
struct AggregateNode { std::vector<KeyExpr> groups; std::vector<Measure> measures; PlanId input{}; };
struct WindowNode {
  std::vector<PartitionKey> partition;
  std::vector<SortKey> order;
  std::vector<WindowItem> functions;
  PlanId input{};
};
struct UnionNode { std::vector<PlanId> inputs; };
struct SearchNode { Boxed<SearchSpec> spec; SharedText score; PlanId input{}; };
struct SortNode { std::vector<SortKey> keys; PlanId input{}; };
struct PageNode { Paging paging; PlanId input{}; };
struct CountNode { PlanId input{}; CountMode mode{}; };
struct TraverseNode { std::optional<ExprId> root; Boxed<TraverseSpec> spec; PlanId hierarchy{}; PlanId start{}; };
struct InsertNode { SourceRef target; std::vector<NestedInsert> nested; PlanId source{}; Returning returning{}; };
struct UpdateNode {
  std::optional<Precondition> precondition;
  SourceRef target;
  std::vector<NamedExpr> set;
  std::vector<Increment> increments;
  WriteSelector selector;
  Returning returning{};
};
struct DeleteNode { std::optional<Precondition> precondition; SourceRef target; WriteSelector selector; };
struct UpsertNode { SourceRef target; std::vector<KeyField> key; PlanId source{}; Returning returning{}; };
struct InvokeNode {
  std::optional<PlanId> default_plan;
  SharedText operation;
  std::optional<SourceRef> binding;
  std::vector<NamedExpr> args;
  std::vector<ColumnDecl> columns;
};
struct CheckNode { std::optional<ExprId> row; std::vector<CheckRule> rules; PlanId input{}; };
struct BatchNode {
  std::vector<PlanId> ops;
  std::vector<BatchDependency> dependencies;
  std::vector<std::vector<std::uint32_t>> atomic;
  OnError on_error{};
};

enum class PlanKind : std::uint8_t {
  scan, native, values, input, filter, project, join, expand, aggregate, window, union_, search, sort, page,
  count, traverse, insert, update, delete_, upsert, invoke, check, batch,
};

/// One operator of a plan; children and expression roots are ids into the same plan.
class PlanNode {
 public:
  using Storage = std::variant<ScanNode, NativeNode, ValuesNode, InputNode, FilterNode, ProjectNode, JoinNode,
                               ExpandNode, AggregateNode, WindowNode, UnionNode, SearchNode, SortNode, PageNode,
                               CountNode, TraverseNode, InsertNode, UpdateNode, DeleteNode, UpsertNode, InvokeNode,
                               CheckNode, BatchNode>;

  template <class T>
    requires std::is_constructible_v<Storage, T&&>
  PlanNode(T&& node) : storage_(std::forward<T>(node)) {}  // NOLINT: nodes convert implicitly

  [[nodiscard]] PlanKind kind() const noexcept { return PlanKind(storage_.index()); }
  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
  [[nodiscard]] Storage& storage() noexcept { return storage_; }
  template <class T>
  [[nodiscard]] const T* get_if() const noexcept { return std::get_if<T>(&storage_); }
  template <class T>
  [[nodiscard]] T* get_if() noexcept { return std::get_if<T>(&storage_); }

  /// Returns the child plan nodes in visiting order.
  [[nodiscard]] std::vector<PlanId> children() const;
  /// Returns the expression roots in visiting order.
  [[nodiscard]] std::vector<ExprId> expr_roots() const;

 private:
  Storage storage_;
};

[[nodiscard]] bool is_write(PlanKind kind) noexcept;

}  // namespace vorel::ir
