#include <array>

#include <vorel/odata_query/criteria.hpp>

namespace vorel::odata_query {
namespace {

using enum CriteriaShape;

// The OpenAPI schema of the filter tree iterates this table, so its order is part of the output.
constexpr std::array<CriteriaOperator, 19> operators{{
    {"and", "and", list, CriteriaGroup::logical, CriteriaOp::and_},
    {"or", "or", list, CriteriaGroup::logical, CriteriaOp::or_},
    {"not", "not", negation, CriteriaGroup::logical, CriteriaOp::not_},
    {"eq", "eq", comparison, CriteriaGroup::equality, CriteriaOp::eq},
    {"ne", "ne", comparison, CriteriaGroup::equality, CriteriaOp::ne},
    {"gt", "gt", comparison, CriteriaGroup::ordering, CriteriaOp::gt},
    {"ge", "ge", comparison, CriteriaGroup::ordering, CriteriaOp::ge},
    {"lt", "lt", comparison, CriteriaGroup::ordering, CriteriaOp::lt},
    {"le", "le", comparison, CriteriaGroup::ordering, CriteriaOp::le},
    {"between", "between", range, CriteriaGroup::ordering, CriteriaOp::between},
    {"in", "in", membership, CriteriaGroup::equality, CriteriaOp::in},
    {"contains", "contains", text_function, CriteriaGroup::text, CriteriaOp::contains},
    {"startswith", "startswith", text_function, CriteriaGroup::text, CriteriaOp::startswith},
    {"endswith", "endswith", text_function, CriteriaGroup::text, CriteriaOp::endswith},
    {"like", "VorelData.like", pattern, CriteriaGroup::text, CriteriaOp::like},
    {"blank", "blank", blank_test, CriteriaGroup::text, CriteriaOp::blank},
    {"any", "any", navigation, CriteriaGroup::quantifier, CriteriaOp::any},
    {"all", "all", navigation, CriteriaGroup::quantifier, CriteriaOp::all},
    {"via", "via", navigation, CriteriaGroup::navigation, CriteriaOp::via},
}};

}  // namespace

std::span<const CriteriaOperator> criteria_operators() noexcept { return operators; }

const CriteriaOperator* find_criteria_operator(std::string_view name) noexcept {
  for (const auto& row : operators) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

const CriteriaOperator& criteria_operator(CriteriaOp op) noexcept { return operators[static_cast<std::size_t>(op)]; }

void push_path_segment(std::string& pointer, std::string_view segment) {
  pointer.push_back('/');
  for (const char c : segment) {
    if (c == '~') pointer += "~0";
    else if (c == '/') pointer += "~1";
    else pointer.push_back(c);
  }
}

}  // namespace vorel::odata_query
