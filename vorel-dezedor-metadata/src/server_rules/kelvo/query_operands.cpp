#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vorel/rules/rule_model.hpp>

#include "server_rules/kelvo/kelvo_lowering.hpp"

namespace vorel::metadata::kelvo {
namespace {

using rules::Cond;
using rules::RecordRef;
using rules::RelationStep;
using Refusal = std::unexpected<std::string>;

const std::string* text_of(const platform::Json* value) { return value == nullptr ? nullptr : value->if_string(); }

[[nodiscard]] Lowered<std::string> query_output(const platform::Json& query) {
  const auto* output = query.find("queryOutput");
  if (const auto* text = text_of(output)) return *text;
  if (const auto* list = output == nullptr ? nullptr : output->if_array(); list != nullptr && list->size() == 1) {
    const auto* text = list->front().if_string();
    return text == nullptr ? std::string() : *text;
  }
  return Refusal(std::string("a query without a single queryOutput"));
}

/// Returns the summary function text, nothing when the query names none.
[[nodiscard]] Lowered<std::optional<std::string>> summary_function(const platform::Json& query, std::string_view output) {
  const auto* functions = query.find("summaryFunctions");
  const auto* members = functions == nullptr ? nullptr : functions->if_object();
  if (members == nullptr) return std::optional<std::string>();
  const platform::Json* chosen = members->find(output);
  if (chosen == nullptr && members->size() == 1) chosen = &members->begin()->value;
  if (const auto* text = text_of(chosen)) return std::optional<std::string>(*text);
  return Refusal(std::string("a summaryFunction that is not a name"));
}

struct SummaryFunction {
  std::string_view name;
  rules::AggFn func;
};

constexpr std::array<SummaryFunction, 5> summary_functions = {{
    {"sum", rules::AggFn::sum},
    {"min", rules::AggFn::min},
    {"max", rules::AggFn::max},
    {"avg", rules::AggFn::average},
    {"count", rules::AggFn::count},
}};

}  // namespace

Lowered<RelatedRows> lower_related_query(const CriteriaScope& scope, const platform::Json& query) {
  if (scope.query_set) return Refusal(std::string("a query inside the criteria of a query"));
  if (!query.is_object()) return Refusal(std::string("a query that is not an object"));
  const auto* data_source = text_of(query.find("dataSource"));
  if (data_source == nullptr) return Refusal(std::string("a query without a dataSource"));

  RelatedRows rows{{}, {}, RecordRef::own(), std::nullopt};
  if (const auto* foreign_key = text_of(query.find("queryFK"))) {
    auto step = RelationStep::children(rules::SharedText(*data_source), rules::SharedText(*foreign_key));
    const auto navigation = scope.resolver.navigation_by_step(scope.current_set, step);
    if (!navigation || !navigation->many) {
      return Refusal(fmt::format("`{}` has no foreign key `{}` to `{}` (a to-many navigation property is needed)",
                                 *data_source, *foreign_key, scope.current_set));
    }
    rows.hops.push_back(std::move(step));
    rows.set = *data_source;
  } else {
    auto target = resolve_nav_hop(scope.resolver, scope.current_set, *data_source);
    if (!target) return Refusal(std::move(target.error()));
    const auto navigation = scope.resolver.navigation_by_step(scope.current_set, target->step);
    if (!navigation || !navigation->many) {
      return Refusal(fmt::format("`{}` is not a set of rows related to `{}`", *data_source, scope.current_set));
    }
    rows.hops.push_back(std::move(target->step));
    rows.set = std::move(target->set);
  }

  if (const auto* criteria = query.find("criteria")) {
    const CriteriaScope query_scope{rows.set, scope.resolver, scope.context_values, scope.current_set, std::nullopt};
    auto filter = lower_kelvo_condition(query_scope, *criteria);
    if (!filter) return Refusal(std::move(filter.error()));
    rows.filter = std::move(*filter);
  }
  return rows;
}

LoweredCondition lower_query_operand(const CriteriaScope& scope, const platform::Json& query, bool value_query) {
  if (!query.is_object()) return Refusal(std::string("a query that is not an object"));
  auto output = query_output(query);
  if (!output) return Refusal(std::move(output.error()));
  auto function = summary_function(query, *output);
  if (!function) return Refusal(std::move(function.error()));

  const auto* foreign_key = text_of(query.find("queryFK"));
  if (value_query && !*function && foreign_key != nullptr) {
    auto step = RelationStep::reference(rules::SharedText(*foreign_key));
    if (const auto navigation = scope.resolver.navigation_by_step(scope.current_set, step)) {
      const auto* data_source_text = text_of(query.find("dataSource"));
      const std::string_view data_source = data_source_text == nullptr ? std::string_view() : *data_source_text;
      if (navigation->target != data_source) {
        return Refusal(fmt::format("`{}` does not refer to `{}`", *foreign_key, data_source));
      }
      if (query.find("criteria") != nullptr) return Refusal(std::string("a valueQuery with criteria"));
      if (!scope.resolver.property_type_of(data_source, *output)) {
        return Refusal(fmt::format("`{}` has no property `{}`", data_source, *output));
      }
      return Cond{Cond::Path{{std::move(step)}, rules::SharedText(*output), RecordRef::own()}};
    }
  }

  auto rows = lower_related_query(scope, query);
  if (!rows) return Refusal(std::move(rows.error()));
  if (!*function) return Refusal(std::string("a query that returns several values"));
  const auto* summary = std::ranges::find(summary_functions, std::string_view(**function), &SummaryFunction::name);
  if (summary == summary_functions.end()) return Refusal(fmt::format("the summary function '{}'", **function));
  const auto type = scope.resolver.property_type_of(rows->set, *output);
  if (!type) return Refusal(fmt::format("`{}` has no property `{}`", rows->set, *output));
  const bool sums = summary->func == rules::AggFn::sum || summary->func == rules::AggFn::average;
  const bool orders = summary->func == rules::AggFn::min || summary->func == rules::AggFn::max;
  if (sums && !is_summable(type->type)) return Refusal(fmt::format("{} of `{}`, which is not a number", summary->name, *output));
  if (orders && !is_ordered(type->type)) return Refusal(fmt::format("{} of `{}`, which has no order", summary->name, *output));

  std::optional<rules::Box<Cond>> filter;
  if (rows->filter) filter.emplace(std::move(*rows->filter));
  return Cond{Cond::Aggregate{summary->func, std::move(rows->hops), rules::SharedText(*output), std::move(filter),
                              RecordRef::own()}};
}

}  // namespace vorel::metadata::kelvo
