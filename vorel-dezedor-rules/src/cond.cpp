#include <vorel/rules/cond.hpp>

#include <algorithm>

namespace vorel::rules {

Cond make_const(ir::Value value) { return Cond{Cond::Const{std::move(value)}}; }

Cond make_compare(CompareOp op, Cond lhs, Cond rhs) {
  return Cond{Cond::Compare{op, Box<Cond>(std::move(lhs)), Box<Cond>(std::move(rhs))}};
}

Cond make_not(Cond operand) { return Cond{Cond::Not{Box<Cond>(std::move(operand))}}; }

namespace {

void visit_pre_order(const Cond& node, std::vector<std::string>& names);

void visit_all(const std::vector<Cond>& nodes, std::vector<std::string>& names) {
  for (const auto& node : nodes) visit_pre_order(node, names);
}

void visit_pre_order(const Cond& node, std::vector<std::string>& names) {
  std::visit(
      [&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Cond::Context>) {
          if (std::ranges::find(names, kind.name) == names.end()) names.push_back(kind.name);
        } else if constexpr (std::is_same_v<Kind, Cond::Aggregate>) {
          if (kind.filter) visit_pre_order(**kind.filter, names);
        } else if constexpr (std::is_same_v<Kind, Cond::Quantifier>) {
          visit_pre_order(*kind.body, names);
        } else if constexpr (std::is_same_v<Kind, Cond::Not> || std::is_same_v<Kind, Cond::Neg>) {
          visit_pre_order(*kind.operand, names);
        } else if constexpr (std::is_same_v<Kind, Cond::And> || std::is_same_v<Kind, Cond::Or>) {
          visit_all(kind.members, names);
        } else if constexpr (std::is_same_v<Kind, Cond::Compare> || std::is_same_v<Kind, Cond::Arith>) {
          visit_pre_order(*kind.lhs, names);
          visit_pre_order(*kind.rhs, names);
        } else if constexpr (std::is_same_v<Kind, Cond::In>) {
          visit_pre_order(*kind.value, names);
          visit_all(kind.list, names);
        } else if constexpr (std::is_same_v<Kind, Cond::Case>) {
          visit_pre_order(*kind.cond, names);
          visit_pre_order(*kind.then, names);
          if (kind.otherwise) visit_pre_order(**kind.otherwise, names);
        } else if constexpr (std::is_same_v<Kind, Cond::MatchesPattern>) {
          visit_pre_order(*kind.value, names);
        } else if constexpr (std::is_same_v<Kind, Cond::Func>) {
          visit_all(kind.args, names);
        }
      },
      node.node);
}

}  // namespace

void collect_context_names(const Cond& tree, std::vector<std::string>& names) { visit_pre_order(tree, names); }

}  // namespace vorel::rules
