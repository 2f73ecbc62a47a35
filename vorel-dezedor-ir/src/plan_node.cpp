#include <vorel/ir/plan_node.hpp>

#include <vorel/ir/plan_refs.hpp>

namespace vorel::ir {

std::string_view variant_name(JoinKind value) noexcept {
  static constexpr std::string_view names[] = {"Inner", "Left", "Full", "Semi", "Anti"};
  return names[std::size_t(value)];
}
std::string_view variant_name(SortDirection value) noexcept { return value == SortDirection::asc ? "Asc" : "Desc"; }
std::string_view variant_name(NullsOrder value) noexcept { return value == NullsOrder::first ? "First" : "Last"; }
std::string_view variant_name(Cardinality value) noexcept { return value == Cardinality::one ? "One" : "Many"; }
std::string_view variant_name(TextMode value) noexcept { return value == TextMode::boolean ? "Boolean" : "Plain"; }
std::string_view variant_name(VectorMetric value) noexcept {
  static constexpr std::string_view names[] = {"Cosine", "DotProduct", "Euclidean"};
  return names[std::size_t(value)];
}
std::string_view variant_name(CountMode value) noexcept { return value == CountMode::exact ? "Exact" : "None"; }
std::string_view variant_name(TraverseDirection value) noexcept { return value == TraverseDirection::up ? "Up" : "Down"; }
std::string_view variant_name(TraverseOrder value) noexcept { return value == TraverseOrder::pre ? "Pre" : "Post"; }
std::string_view variant_name(Returning value) noexcept {
  static constexpr std::string_view names[] = {"Full", "Keys", "Nothing"};
  return names[std::size_t(value)];
}
std::string_view variant_name(CheckKind value) noexcept { return value == CheckKind::forbidden ? "Forbidden" : "Invalid"; }
std::string_view variant_name(OnError value) noexcept { return value == OnError::stop ? "Stop" : "Continue"; }

std::vector<PlanId> PlanNode::children() const {
  std::vector<PlanId> ids;
  for_each_ref(*this, [&](PlanRef ref) {
    if (ref.kind == PlanRef::Kind::node) ids.push_back(ref.plan_id());
    return true;
  });
  return ids;
}

std::vector<ExprId> PlanNode::expr_roots() const {
  std::vector<ExprId> ids;
  for_each_ref(*this, [&](PlanRef ref) {
    if (ref.kind == PlanRef::Kind::expr) ids.push_back(ref.expr_id());
    return true;
  });
  return ids;
}

bool is_write(PlanKind kind) noexcept {
  return kind == PlanKind::insert || kind == PlanKind::update || kind == PlanKind::delete_ || kind == PlanKind::upsert;
}

}  // namespace vorel::ir
