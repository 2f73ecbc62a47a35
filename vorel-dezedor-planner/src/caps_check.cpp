#include "caps_check.hpp"

#include <fmt/format.h>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/typing.hpp>

namespace vorel::planner {
namespace {

using ir::ExprId;
using ir::ExprKind;

/// Answers the typing's questions from the columns of the row an expression is evaluated against;
/// a nested row column is a struct whose fields are that row's columns.
class RowEnv final : public ir::TypeEnv {
 public:
  explicit RowEnv(const ir::ColumnList& row) : row_(row) {}

  std::optional<ir::TypedField> field_type(std::optional<std::string_view> struct_name, std::string_view field) override {
    const ir::OutputColumn* column = nullptr;
    if (!struct_name) {
      column = find(row_, field);
    } else if (const ir::OutputColumn* side = find(row_, *struct_name)) {
      if (const auto* nested = std::get_if<ir::NestedRow>(&side->type)) column = find(nested->columns, field);
    }
    if (column == nullptr) return std::nullopt;
    if (const auto* type = std::get_if<ir::IrType>(&column->type)) return ir::TypedField{*type, column->nullable};
    if (std::holds_alternative<ir::NestedRow>(column->type)) {
      return ir::TypedField{ir::IrType::structured(column->name), column->nullable};
    }
    return std::nullopt;
  }
  std::optional<ir::TypedField> subplan_column(ir::PlanId) override { return std::nullopt; }
  std::optional<ir::IrType> row_type() override { return std::nullopt; }
  std::optional<std::int64_t> enum_member(std::string_view, std::string_view) override { return std::nullopt; }
  std::optional<ir::Collation> field_collation(std::optional<std::string_view>, std::string_view) override {
    return std::nullopt;
  }

 private:
  static const ir::OutputColumn* find(const ir::ColumnList& columns, std::string_view name) {
    if (!columns) return nullptr;
    for (const ir::OutputColumn& column : *columns) {
      if (column.name == name) return &column;
    }
    return nullptr;
  }
  ir::ColumnList row_;
};

std::string type_text(const std::optional<ir::IrType>& type) { return type ? type->text() : std::string("?"); }

std::string_view arith_type_name(const std::optional<ir::IrType>& type) {
  if (!type || type->kind != ir::IrType::Kind::scalar) return "?";
  return key_name(ScalarKind(type->scalar.kind));
}

Check check_arith_op(const SourceList& sources, const std::optional<ir::IrType>& type, ArithOp op) {
  const bool known = type && type->kind == ir::IrType::Kind::scalar;
  const auto key = fmt::format("query.filter.arithmetic_ops[{}].{}", arith_type_name(type), key_name(op));
  return require_filter(sources, key, [&](const FilterCaps& filter) {
    return known && filter.arithmetic_ops[std::size_t(type->scalar.kind)].contains(op);
  });
}

Check check_in_list(const SourceList& sources, std::optional<std::size_t> length) {
  for (const SourceCaps& source : sources) {
    if (source.caps == nullptr || !source.caps->filter || !source.caps->filter->max_in_list) continue;
    if (!length || *length > *source.caps->filter->max_in_list) {
      return CutReason::missing("query.filter.max_in_list", *source.source);
    }
  }
  return std::nullopt;
}

std::optional<CollationUse> call_use(ir::Function function) {
  switch (function) {
    case ir::Function::hassubset:
    case ir::Function::hassubsequence: return CollationUse::equality;
    default: return CollationUse::substring;
  }
}

class ExprWalk {
 public:
  ExprWalk(const ir::ExprArena& arena, const ir::ExprTypes& types, const SourceList& sources)
      : arena_(arena), types_(types), sources_(sources) {}

  Check visit(ExprId id) {
    const ir::ExprNode& node = arena_.node(id);
    if (auto cut = own(id, node)) return cut;
    for (const ExprId child : node.children()) {
      if (auto cut = visit(child)) return cut;
    }
    return std::nullopt;
  }

 private:
  std::optional<ir::IrType> type_of(ExprId id) const { return types_.types.get(id); }

  Check collation(const std::optional<ir::Collation>& collation, CollationUse use) {
    if (!collation) return std::nullopt;
    return check_collation(sources_, *collation, use);
  }

  Check own(ExprId id, const ir::ExprNode& node) {
    using F = FilterCaps;
    switch (node.kind()) {
      case ExprKind::literal:
      case ExprKind::field:
      case ExprKind::and_:
      case ExprKind::or_:
      case ExprKind::not_:
      case ExprKind::is_null:
      case ExprKind::is_true:
      case ExprKind::param: return std::nullopt;
      case ExprKind::compare: {
        const auto& compare = *node.get_if<ir::CompareExpr>();
        const bool null_safe = compare.op == ir::CompareOp::not_distinct || compare.op == ir::CompareOp::distinct;
        if (auto cut = require_filter(sources_, "query.filter.comparison", [](const F& f) { return f.comparison; })) return cut;
        if (null_safe) {
          if (auto cut = require_filter(sources_, "query.filter.null_safe_comparison",
                                        [](const F& f) { return f.null_safe_comparison; })) {
            return cut;
          }
        }
        const bool ordering = compare.op == ir::CompareOp::lt || compare.op == ir::CompareOp::le ||
                              compare.op == ir::CompareOp::gt || compare.op == ir::CompareOp::ge;
        if (auto cut = check_type_use(sources_, type_of(compare.lhs), ordering ? "ordering" : "equality")) return cut;
        return collation(compare.collation, ordering ? CollationUse::ordering : CollationUse::equality);
      }
      case ExprKind::neg: return check_arith_op(sources_, type_of(node.get_if<ir::NegExpr>()->operand), ArithOp::neg);
      case ExprKind::arith: {
        const auto& arith = *node.get_if<ir::ArithExpr>();
        if (auto cut = check_type_use(sources_, type_of(arith.lhs), "arithmetic")) return cut;
        return check_arith_op(sources_, type_of(arith.lhs), ArithOp(std::uint8_t(arith.op)));
      }
      case ExprKind::in: {
        const auto& in = *node.get_if<ir::InExpr>();
        if (const auto* list = std::get_if<ir::InList>(&in.set)) {
          if (auto cut = check_in_list(sources_, list->items.size())) return cut;
        } else {
          if (auto cut = check_in_list(sources_, std::nullopt)) return cut;
        }
        if (std::holds_alternative<ir::SubPlan>(in.set)) {
          if (auto cut = require_filter(sources_, "query.filter.subquery", [](const F& f) { return f.subquery; })) return cut;
        }
        if (auto cut = check_type_use(sources_, type_of(in.needle), "equality")) return cut;
        return collation(in.collation, CollationUse::equality);
      }
      case ExprKind::regex: {
        const auto& regex = *node.get_if<ir::RegexExpr>();
        const auto flavour = RegexFlavour(std::uint8_t(regex.syntax));
        const auto mode = CaseMode(std::uint8_t(regex.case_mode));
        const auto key = fmt::format("query.filter.regex[{} {}]", key_name(flavour), key_name(mode));
        return require_filter(sources_, key, [&](const F& f) {
          return f.regex && f.regex->flavours.contains(flavour) && f.regex->case_modes.contains(mode);
        });
      }
      case ExprKind::call: {
        const auto& call = *node.get_if<ir::CallExpr>();
        const auto function = FilterFunction(std::uint8_t(call.func));
        if (auto cut = require_filter(sources_, fmt::format("query.filter.functions[{}]", key_name(function)),
                                      [&](const F& f) { return f.functions.contains(function); })) {
          return cut;
        }
        if (auto use = call_use(call.func)) return collation(call.collation, *use);
        return std::nullopt;
      }
      case ExprKind::case_: return require_filter(sources_, "query.filter.case", [](const F& f) { return f.case_; });
      case ExprKind::cast: {
        const auto& cast = *node.get_if<ir::CastExpr>();
        const auto from = type_of(cast.input);
        const bool to_text = cast.to.kind == ir::IrType::Kind::scalar && cast.to.scalar.kind == ir::ScalarKind::string;
        return require_filter(sources_, "query.filter.cast", [&](const F& f) {
          return f.cast || (to_text && from && from->kind == ir::IrType::Kind::scalar &&
                            f.text_casts.contains(ScalarKind(from->scalar.kind)));
        });
      }
      case ExprKind::is_of: return require_filter(sources_, "query.filter.is_of", [](const F& f) { return f.is_of; });
      case ExprKind::like: {
        if (auto cut = require_filter(sources_, "query.filter.like", [](const F& f) { return f.like; })) return cut;
        return collation(node.get_if<ir::LikeExpr>()->collation, CollationUse::like);
      }
      case ExprKind::lambda: return require_filter(sources_, "query.filter.lambda", [](const F& f) { return f.lambda; });
      case ExprKind::exists:
      case ExprKind::scalar_subquery: {
        const bool scalar = node.kind() == ExprKind::scalar_subquery;
        if (auto cut = scalar ? require_filter(sources_, "query.filter.scalar_subquery", [](const F& f) { return f.scalar_subquery; })
                              : require_filter(sources_, "query.filter.subquery", [](const F& f) { return f.subquery; })) {
          return cut;
        }
        const ir::SubPlan& sub = *node.sub_plan();
        if (sub.keys.empty()) return std::nullopt;
        if (auto cut = require_filter(sources_, "query.filter.correlated_subquery",
                                      [](const F& f) { return f.correlated_subquery; })) {
          return cut;
        }
        for (const ir::KeyPair& pair : sub.keys) {
          if (auto cut = collation(pair.collation, CollationUse::equality)) return cut;
        }
        return std::nullopt;
      }
      case ExprKind::enum_literal: return CutReason::of(CutReason::Kind::unresolved);
      case ExprKind::database: {
        const auto function = DatabaseFunction(std::uint8_t(node.get_if<ir::DatabaseExpr>()->op));
        return require_filter(sources_, fmt::format("query.filter.database[{}]", key_name(function)),
                              [&](const F& f) { return f.database_functions.contains(function); });
      }
    }
    (void)id;
    return std::nullopt;
  }

  const ir::ExprArena& arena_;
  const ir::ExprTypes& types_;
  const SourceList& sources_;
};

}  // namespace

Check require(const SourceList& sources, std::string_view key,
              const std::function<bool(const BackendCapabilities&)>& declares) {
  for (const SourceCaps& source : sources) {
    if (source.caps == nullptr || !declares(*source.caps)) return CutReason::missing(std::string(key), *source.source);
  }
  return std::nullopt;
}

Check require_filter(const SourceList& sources, std::string_view key, const std::function<bool(const FilterCaps&)>& declares) {
  return require(sources, key, [&](const BackendCapabilities& caps) { return caps.filter && declares(*caps.filter); });
}

Check check_collation(const SourceList& sources, const ir::Collation& collation, CollationUse use) {
  using Kind = ir::CollationName::Kind;
  if (collation.name.kind == Kind::unresolved) return CutReason::of(CutReason::Kind::unresolved);
  const bool named = collation.name.kind == Kind::named;
  const auto mode = CaseMode(std::uint8_t(collation.case_mode));
  const auto key = fmt::format("collations[{} {}].{}", named ? collation.name.name.view() : std::string_view("codepoint"),
                               key_name(mode), key_name(use));
  return require(sources, key, [&](const BackendCapabilities& caps) {
    if (!caps.collations) return false;
    const bool compare_name = named && !caps.collations->any_name;
    for (const CollationDecl& entry : caps.collations->entries) {
      const bool name_matches = compare_name ? (entry.name && *entry.name == collation.name.name) : !entry.name.has_value();
      if (name_matches && entry.case_modes.contains(mode) && entry.uses.contains(use)) return true;
    }
    return false;
  });
}

Check check_type_use(const SourceList& sources, const std::optional<ir::IrType>& type, std::string_view use) {
  const std::string_view key_use = (use == "sum" || use == "avg") ? std::string_view("arithmetic") : use;
  const auto key = fmt::format("query.filter.types[{}].{}", type_text(type), key_use);
  for (const SourceCaps& source : sources) {
    // Only filter sections that declare a types table restrict anything.
    if (source.caps == nullptr || !source.caps->filter || !source.caps->filter->types) continue;
    if (type && type->kind == ir::IrType::Kind::null) continue;
    if (!type || type->kind != ir::IrType::Kind::scalar) return CutReason::missing(key, *source.source);
    const auto& entry = (*source.caps->filter->types)[std::size_t(type->scalar.kind)];
    bool ok = false;
    if (entry) {
      if (use == "equality") ok = entry->equality;
      else if (use == "ordering") ok = entry->ordering;
      else if (use == "sum") ok = entry->sum || entry->arithmetic;
      else if (use == "avg") ok = entry->avg || entry->arithmetic;
      else ok = entry->arithmetic;
    }
    if (!ok) return CutReason::missing(key, *source.source);
  }
  return std::nullopt;
}

Check check_expr_caps(const ir::ExprArena& arena, ir::ExprId root, const ir::ColumnList& row, const SourceList& sources) {
  if (auto cut = require(sources, "query.filter", [](const BackendCapabilities& caps) { return caps.filter.has_value(); })) {
    return cut;
  }
  RowEnv env(row);
  const ir::ExprTypes types = ir::typing::type_of(arena, root, env);
  return ExprWalk(arena, types, sources).visit(root);
}

bool can_fail(const ir::ExprArena& arena, ir::ExprId root) {
  std::vector<ExprId> stack{root};
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    const ir::ExprNode& node = arena.node(id);
    if (node.kind() == ExprKind::neg) return true;
    if (const auto* arith = node.get_if<ir::ArithExpr>(); arith && arith->op != ir::ArithOp::div_by) return true;
    if (const auto* call = node.get_if<ir::CallExpr>(); call && call->func == ir::Function::substring) return true;
    for (const ExprId child : node.children()) stack.push_back(child);
  }
  return false;
}

}  // namespace vorel::planner
