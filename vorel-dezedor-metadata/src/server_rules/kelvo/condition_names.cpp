#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vorel/metadata/binding_criteria.hpp>
#include <vorel/rules/rule_model.hpp>

#include "server_rules/kelvo/kelvo_lowering.hpp"

namespace vorel::metadata::kelvo {
namespace {

using rules::Cond;
using rules::RecordRef;
using rules::RelationStep;
using Refusal = std::unexpected<std::string>;

struct AggregateName {
  std::string_view piece;
  std::string_view function;
  rules::AggFn func;
};

constexpr std::array<AggregateName, 5> aggregate_names = {{
    {"#sum", "sum", rules::AggFn::sum},
    {"#min", "min", rules::AggFn::min},
    {"#max", "max", rules::AggFn::max},
    {"#avg", "avg", rules::AggFn::average},
    {"#count", "count", rules::AggFn::count},
}};

struct ResolvedHops {
  std::vector<RelationStep> steps;
  std::string reached;
  bool last_many = false;
};

[[nodiscard]] Lowered<ResolvedHops> resolve_hops(const rules::NameResolver& resolver, std::string_view start,
                                   std::span<const std::string_view> pieces) {
  ResolvedHops out{{}, std::string(start), false};
  for (const auto piece : pieces) {
    auto target = resolve_nav_hop(resolver, out.reached, piece);
    if (!target) return Refusal(std::move(target.error()));
    const auto navigation = resolver.navigation_by_step(out.reached, target->step);
    out.last_many = navigation && navigation->many;
    out.steps.push_back(std::move(target->step));
    out.reached = std::move(target->set);
  }
  return out;
}

std::optional<RecordRef> record_qualifier(std::string_view segment) {
  if (segment == "storedRecord") return RecordRef::of(rules::Record::stored);
  if (segment == "submittedRecord" || segment == "values") return RecordRef::of(rules::Record::submitted);
  if (segment == "mergedRecord") return RecordRef::of(rules::Record::merged);
  return std::nullopt;
}

[[nodiscard]] Lowered<ResolvedName> resolve_aggregate(const CriteriaScope& scope, std::string_view written, RecordRef root,
                                        std::span<const std::string_view> pieces) {
  const std::string_view function_piece = pieces.back();
  const auto* aggregate = std::ranges::find(aggregate_names, function_piece, &AggregateName::piece);
  if (aggregate == aggregate_names.end()) return Refusal(fmt::format("the aggregate '{}' (no such function)", written));
  const bool counts = aggregate->func == rules::AggFn::count;
  if (pieces.size() < (counts ? 2u : 3u)) {
    return Refusal(fmt::format("the aggregate '{}' needs a field name before #{}", written, aggregate->function));
  }
  if (scope.query_set) return Refusal(fmt::format("the aggregate '{}' inside a query's criteria", written));

  const bool has_property = pieces.size() >= 3;
  const auto hop_pieces = pieces.first(pieces.size() - (has_property ? 2 : 1));
  auto hops = resolve_hops(scope.resolver, scope.current_set, hop_pieces);
  if (!hops) return Refusal(std::move(hops.error()));
  if (!hops->last_many) {
    return Refusal(fmt::format("the aggregate '{}' (it must reach a set of related rows)", written));
  }
  if (!has_property) return ResolvedName(Cond{Cond::Count{std::move(hops->steps), root}});

  const std::string_view property = pieces[pieces.size() - 2];
  const auto type = scope.resolver.property_type_of(hops->reached, property);
  if (!type) {
    return Refusal(fmt::format("the aggregate '{}': `{}` has no property `{}`", written, hops->reached, property));
  }
  const bool sums = aggregate->func == rules::AggFn::sum || aggregate->func == rules::AggFn::average;
  const bool orders = aggregate->func == rules::AggFn::min || aggregate->func == rules::AggFn::max;
  if (sums && !is_summable(type->type)) {
    return Refusal(fmt::format("the aggregate '{}' (`{}` is not a number)", written, property));
  }
  if (orders && !is_ordered(type->type)) {
    return Refusal(fmt::format("the aggregate '{}' (`{}` has no order)", written, property));
  }
  return ResolvedName(Cond{Cond::Aggregate{aggregate->func, std::move(hops->steps), rules::SharedText(property),
                                           std::nullopt, root}});
}

}  // namespace

bool is_summable(const ir::ScalarType& type) noexcept {
  return type.kind == ir::ScalarKind::int64 || type.kind == ir::ScalarKind::decimal ||
         type.kind == ir::ScalarKind::double_;
}

bool is_ordered(const ir::ScalarType& type) noexcept {
  return type.kind != ir::ScalarKind::binary && type.kind != ir::ScalarKind::json;
}

std::vector<std::string_view> split_str_by_char(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

Lowered<NavTarget> resolve_nav_hop(const rules::NameResolver& resolver, std::string_view data_source,
                                   std::string_view hop) {
  if (const std::size_t colon = hop.find(':'); colon != std::string_view::npos) {
    const std::string_view key = hop.substr(0, colon);
    const std::string_view target = hop.substr(colon + 1);
    auto step = RelationStep::reference(rules::SharedText(key));
    const auto navigation = resolver.navigation_by_step(data_source, step);
    if (!navigation || navigation->target != target) {
      return Refusal(fmt::format("`{}` has no foreign key `{}` to `{}`", data_source, key, target));
    }
    return NavTarget{std::move(step), std::string(target)};
  }
  const auto navigations = resolver.navigations(data_source);
  const auto matches = [&](bool many) {
    return std::ranges::count_if(navigations, [&](const rules::RuleNavigation& n) {
      return n.target == hop && n.many == many;
    });
  };
  const bool to_one = matches(false) > 0;
  const auto chosen = to_one ? matches(false) : matches(true);
  if (chosen == 0) {
    return Refusal(fmt::format(
        "`{}` has no relationship to `{}` in `$metadata` (a to-many one needs its navigation property)", data_source,
        hop));
  }
  if (chosen > 1) {
    return Refusal(fmt::format("`{}` has several relationships to `{}`; name the foreign key (`fk:{}`)", data_source,
                               hop, hop));
  }
  const auto found = std::ranges::find_if(navigations, [&](const rules::RuleNavigation& n) {
    return n.target == hop && n.many == !to_one;
  });
  return NavTarget{found->step, std::string(found->target.view())};
}

Lowered<ResolvedName> resolve_condition_name(const CriteriaScope& scope, std::string_view written) {
  const std::string_view name = written.starts_with('$') ? written.substr(1) : written;

  if (name == "auth.userId" || name == "auth.currentUser.userId") return ResolvedName(Cond{Cond::UserId{}});
  if (name == "auth.roles") return ResolvedName(RolesFact{});
  if (name == "context.operationType") return ResolvedName(OperationTypeFact{});
  if (name == "context.operationId") {
    return Refusal(std::string("`context.operationId`: no published request fact names it"));
  }
  constexpr std::string_view current_user = "auth.currentUser.";
  if (name.starts_with(current_user) && name.substr(current_user.size()).find('.') == std::string_view::npos) {
    return ResolvedName(Cond{Cond::Claim{std::string(name.substr(current_user.size()))}});
  }
  if (auto context = session_reference_name(scope.context_values, written)) {
    return ResolvedName(Cond{Cond::Context{std::move(*context)}});
  }
  if (name.starts_with("auth.") || name.starts_with("context.")) {
    return Refusal(fmt::format("the reference '{}'", written));
  }

  const bool in_query = scope.query_set.has_value();
  RecordRef root = in_query ? RecordRef::element() : RecordRef::own();
  std::string_view rest = name;
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
    const std::string_view segment = name.substr(0, dot);
    if (segment == "criteria") {
      return Refusal(std::string("a request-criteria value (`RequestFilterValue`, not offered: OQ-24)"));
    }
    if (const auto qualifier = record_qualifier(segment)) {
      if (in_query) {
        return Refusal(
            fmt::format("'{}' inside a query's criteria (the criteria are about the related row)", written));
      }
      root = *qualifier;
      rest = name.substr(dot + 1);
    }
  }

  const auto pieces = split_str_by_char(rest);
  if (pieces.back().starts_with('#')) return resolve_aggregate(scope, written, root, pieces);

  const std::string_view start = in_query ? *scope.query_set : scope.current_set;
  auto hops = resolve_hops(scope.resolver, start, std::span(pieces).first(pieces.size() - 1));
  if (!hops) return Refusal(std::move(hops.error()));
  return ResolvedName(Cond{Cond::Path{std::move(hops->steps), rules::SharedText(pieces.back()), root}});
}

}  // namespace vorel::metadata::kelvo
