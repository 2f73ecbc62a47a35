#include "caps_check.hpp"

#include <algorithm>
#include <limits>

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

bool is_scalar(const std::optional<ir::IrType>& type, ir::ScalarKind kind) {
  return type && type->kind == ir::IrType::Kind::scalar && type->scalar.kind == kind;
}

/// The scale a decimal expression has in the database, when it is known while planning.
std::optional<std::uint8_t> decimal_scale(const ir::ExprArena& arena, const ir::ExprTypes& types, ExprId id) {
  const auto type = types.types.get(id);
  if (!type || type->kind != ir::IrType::Kind::scalar) return std::nullopt;
  if (type->scalar.kind == ir::ScalarKind::int64) return 0;
  if (type->scalar.kind != ir::ScalarKind::decimal) return std::nullopt;
  const ir::ExprNode& node = arena.node(id);
  if (const auto* literal = node.get_if<ir::LiteralExpr>()) {
    const auto* decimal = literal->value.get_if<ir::Decimal>();
    if (decimal == nullptr || decimal->mantissa > ir::UInt128(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return decimal->scale;
  }
  if (node.kind() == ExprKind::field) return type->scalar.scale;
  if (const auto* neg = node.get_if<ir::NegExpr>()) return decimal_scale(arena, types, neg->operand);
  if (const auto* arith = node.get_if<ir::ArithExpr>()) {
    const auto left = decimal_scale(arena, types, arith->lhs);
    const auto right = decimal_scale(arena, types, arith->rhs);
    if (!left || !right) return std::nullopt;
    if (arith->op == ir::ArithOp::mul) return std::uint8_t(std::min(28, *left + *right));
    return std::max(*left, *right);
  }
  return std::nullopt;
}

/// Functions whose arguments are dates, times or numbers the database computes with.
bool computes_with_arguments(ir::Function function) {
  const auto id = std::uint8_t(function);
  return (id >= std::uint8_t(ir::Function::date) && id <= std::uint8_t(ir::Function::totalseconds)) ||
         function == ir::Function::ceiling || function == ir::Function::floor || function == ir::Function::round ||
         function == ir::Function::has;
}

class ExprWalk {
 public:
  ExprWalk(const ir::ExprArena& arena, const ir::ExprTypes& types, const SourceList& sources, const KeyCandidates* candidates)
      : arena_(arena), types_(types), sources_(sources), candidates_(candidates) {}

  Check visit(ExprId id) {
    const ir::ExprNode& node = arena_.node(id);
    if (auto cut = scaled_decimal(id, node)) return cut;
    if (auto cut = own(id, node)) return cut;
    if (node.kind() == ExprKind::exists || node.kind() == ExprKind::scalar_subquery) return std::nullopt;
    for (const ExprId child : node.children()) {
      if (auto cut = visit(child)) return cut;
    }
    return std::nullopt;
  }

 private:
  using F = FilterCaps;

  std::optional<ir::IrType> type_of(ExprId id) const { return types_.types.get(id); }

  Check flag(std::string_view key, bool F::*member) const {
    return require_filter(sources_, key, [member](const F& f) { return f.*member; });
  }

  Check collation(const std::optional<ir::Collation>& collation, CollationUse use) const {
    if (!collation) return std::nullopt;
    return check_collation(sources_, *collation, use);
  }

  Check arith_op(const std::optional<ir::IrType>& type, ArithOp op) const {
    const bool known = type && type->kind == ir::IrType::Kind::scalar;
    const auto key = fmt::format("query.filter.arithmetic_ops[{}].{}", arith_type_name(type), key_name(op));
    if (!known) {
      if (sources_.empty()) return std::nullopt;
      return CutReason::missing(key, *sources_.front().source);
    }
    return require_filter(sources_, key, [&](const F& f) { return f.arithmetic_ops[std::size_t(type->scalar.kind)].contains(op); });
  }

  Check in_list_size(std::optional<std::size_t> length) const {
    for (const SourceCaps& source : sources_) {
      if (source.caps == nullptr || !source.caps->filter || !source.caps->filter->max_in_list) continue;
      if (!length || *length > *source.caps->filter->max_in_list) {
        return CutReason::missing("query.filter.max_in_list", *source.source);
      }
    }
    return std::nullopt;
  }

  bool variable_decimal(ExprId id) const {
    const auto kind = arena_.node(id).kind();
    return is_scalar(type_of(id), ir::ScalarKind::decimal) && kind != ExprKind::literal && kind != ExprKind::param;
  }

  /// Decimals held as scaled integers cannot be computed exactly in some shapes.
  Check scaled_decimal(ExprId id, const ir::ExprNode& node) const {
    std::optional<std::string_view> reason;
    auto read_as_double = [&](ExprId left, ExprId right) {
      const bool doubles = is_scalar(type_of(left), ir::ScalarKind::double_) || is_scalar(type_of(right), ir::ScalarKind::double_);
      if (doubles && (variable_decimal(left) || variable_decimal(right))) reason = "a stored decimal read as a double";
    };
    if (const auto* compare = node.get_if<ir::CompareExpr>()) {
      read_as_double(compare->lhs, compare->rhs);
    } else if (const auto* arith = node.get_if<ir::ArithExpr>()) {
      read_as_double(arith->lhs, arith->rhs);
    } else if (const auto* in = node.get_if<ir::InExpr>()) {
      if (const auto* list = std::get_if<ir::InList>(&in->set)) {
        bool doubles = is_scalar(type_of(in->needle), ir::ScalarKind::double_);
        bool decimals = variable_decimal(in->needle);
        for (const ExprId item : list->items) {
          doubles = doubles || is_scalar(type_of(item), ir::ScalarKind::double_);
          decimals = decimals || variable_decimal(item);
        }
        if (doubles && decimals) reason = "a stored decimal read as a double";
      } else if (const auto* collection = std::get_if<ir::InCollection>(&in->set)) {
        const auto type = type_of(collection->collection);
        if (type && type->kind == ir::IrType::Kind::collection && !type->struct_element &&
            type->scalar.kind == ir::ScalarKind::double_ && variable_decimal(in->needle)) {
          reason = "a stored decimal read as a double";
        }
      } else if (is_scalar(type_of(in->needle), ir::ScalarKind::decimal)) {
        reason = "a decimal compared with the rows of a sub-query";
      }
    } else if (const auto* choice = node.get_if<ir::CaseExpr>(); choice && is_scalar(type_of(id), ir::ScalarKind::decimal)) {
      std::optional<std::uint8_t> previous;
      for (const ir::CaseArm& arm : choice->arms) {
        const auto arm_type = type_of(arm.then);
        if (arm_type && arm_type->kind == ir::IrType::Kind::null) continue;
        const auto scale = decimal_scale(arena_, types_, arm.then);
        if (!scale) {
          reason = "a decimal case arm whose scale is not known while planning";
          break;
        }
        if (previous && *previous != *scale) {
          reason = "a decimal case whose arms have different scales";
          break;
        }
        previous = scale;
      }
    }
    if (!reason) return std::nullopt;
    for (const SourceCaps& source : sources_) {
      if (source.caps == nullptr || !source.caps->filter || !source.caps->filter->types) continue;
      const auto& entry = (*source.caps->filter->types)[std::size_t(ScalarKind::decimal)];
      if (entry && entry->scaled) {
        return CutReason::missing(fmt::format("query.filter.types[decimal].scaled ({})", *reason), *source.source);
      }
    }
    return std::nullopt;
  }

  Check own(ExprId id, const ir::ExprNode& node) const {
    switch (node.kind()) {
      case ExprKind::literal:
      case ExprKind::field:
      case ExprKind::param:
        if (is_scalar(type_of(id), ir::ScalarKind::uint128)) return check_type_use(sources_, type_of(id), "equality");
        return std::nullopt;
      case ExprKind::and_:
      case ExprKind::or_:
      case ExprKind::not_:
      case ExprKind::is_null: return std::nullopt;
      case ExprKind::is_true: return flag("query.filter.null_safe_comparison", &F::null_safe_comparison);
      case ExprKind::compare: {
        const auto& compare = *node.get_if<ir::CompareExpr>();
        const bool null_safe = compare.op == ir::CompareOp::not_distinct || compare.op == ir::CompareOp::distinct;
        if (auto cut = null_safe ? flag("query.filter.null_safe_comparison", &F::null_safe_comparison)
                                 : flag("query.filter.comparison", &F::comparison)) {
          return cut;
        }
        const bool ordering = compare.op == ir::CompareOp::lt || compare.op == ir::CompareOp::le ||
                              compare.op == ir::CompareOp::gt || compare.op == ir::CompareOp::ge;
        auto operand = type_of(compare.lhs);
        if (!operand || operand->kind == ir::IrType::Kind::null) operand = type_of(compare.rhs);
        if (auto cut = check_type_use(sources_, operand, ordering ? "ordering" : "equality")) return cut;
        return collation(compare.collation, ordering ? CollationUse::ordering : CollationUse::equality);
      }
      case ExprKind::neg: return arith_op(type_of(node.get_if<ir::NegExpr>()->operand), ArithOp::neg);
      case ExprKind::arith: return arith_op(type_of(id), ArithOp(std::uint8_t(node.get_if<ir::ArithExpr>()->op)));
      case ExprKind::in: {
        const auto& in = *node.get_if<ir::InExpr>();
        if (const auto* list = std::get_if<ir::InList>(&in.set)) {
          if (auto cut = flag("query.filter.comparison", &F::comparison)) return cut;
          if (auto cut = in_list_size(list->items.size())) return cut;
        } else if (const auto* collection = std::get_if<ir::InCollection>(&in.set)) {
          const ir::ExprNode& items = arena_.node(collection->collection);
          const auto* literal = items.get_if<ir::LiteralExpr>();
          const auto* values = literal != nullptr ? literal->value.get_if<ir::CollectionValue>() : nullptr;
          if (values != nullptr || items.kind() == ExprKind::param) {
            if (auto cut = flag("query.filter.comparison", &F::comparison)) return cut;
            if (auto cut = in_list_size(values != nullptr ? std::optional<std::size_t>(values->items.size()) : std::nullopt)) {
              return cut;
            }
          } else if (auto cut = flag("query.filter.lambda", &F::lambda)) {
            return cut;
          }
        } else {
          if (auto cut = flag("query.filter.subquery", &F::subquery)) return cut;
          if (!std::get<ir::SubPlan>(in.set).keys.empty()) {
            if (auto cut = flag("query.filter.correlated_subquery", &F::correlated_subquery)) return cut;
          }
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
        if (computes_with_arguments(call.func)) {
          const std::string_view use = call.func == ir::Function::has ? "equality" : "arithmetic";
          for (const ExprId argument : call.args) {
            if (auto cut = check_type_use(sources_, type_of(argument), use)) return cut;
          }
        }
        const bool subset = call.func == ir::Function::hassubset || call.func == ir::Function::hassubsequence;
        return collation(call.collation, subset ? CollationUse::equality : CollationUse::substring);
      }
      case ExprKind::case_: return flag("query.filter.case", &F::case_);
      case ExprKind::cast: {
        const auto& cast = *node.get_if<ir::CastExpr>();
        if (cast.int_width) return flag("query.filter.cast", &F::cast);
        const bool null_operand = arena_.node(cast.input).get_if<ir::LiteralExpr>() != nullptr &&
                                  arena_.node(cast.input).get_if<ir::LiteralExpr>()->value.is_null();
        if (null_operand && (cast.to.kind == ir::IrType::Kind::scalar || cast.to.kind == ir::IrType::Kind::collection)) {
          return std::nullopt;
        }
        if (cast.to.kind == ir::IrType::Kind::scalar && cast.to.scalar.kind == ir::ScalarKind::string) {
          const auto from = type_of(cast.input);
          return require_filter(sources_, "query.filter.cast", [&](const F& f) {
            return f.cast || (from && from->kind == ir::IrType::Kind::scalar && f.text_casts.contains(ScalarKind(from->scalar.kind)));
          });
        }
        return flag("query.filter.cast", &F::cast);
      }
      case ExprKind::is_of: return flag("query.filter.is_of", &F::is_of);
      case ExprKind::like: {
        if (auto cut = flag("query.filter.like", &F::like)) return cut;
        return collation(node.get_if<ir::LikeExpr>()->collation, CollationUse::like);
      }
      case ExprKind::lambda: return flag("query.filter.lambda", &F::lambda);
      case ExprKind::exists: {
        if (auto cut = flag("query.filter.subquery", &F::subquery)) return cut;
        if (node.sub_plan()->keys.empty()) return std::nullopt;
        const KeyCandidate* candidate = nullptr;
        if (candidates_ != nullptr) {
          if (const auto found = candidates_->find(ir::index(id)); found != candidates_->end()) candidate = &found->second;
        }
        const bool all_correlated = std::all_of(sources_.begin(), sources_.end(), [](const SourceCaps& s) {
          return s.caps != nullptr && s.caps->filter && s.caps->filter->correlated_subquery;
        });
        if (candidate != nullptr && !all_correlated) {
          // Answered as a semi-join on its one key instead of a correlated sub-query.
          if (auto cut = flag("query.filter.comparison", &F::comparison)) return cut;
          if (auto cut = flag("query.filter.null_safe_comparison", &F::null_safe_comparison)) return cut;
          if (auto cut = check_type_use(sources_, ir::IrType::of(candidate->type), "equality")) return cut;
          return collation(candidate->collation, CollationUse::equality);
        }
        return flag("query.filter.correlated_subquery", &F::correlated_subquery);
      }
      case ExprKind::scalar_subquery: {
        if (auto cut = flag("query.filter.scalar_subquery", &F::scalar_subquery)) return cut;
        if (node.sub_plan()->keys.empty()) return std::nullopt;
        return flag("query.filter.correlated_subquery", &F::correlated_subquery);
      }
      case ExprKind::enum_literal: return CutReason::of(CutReason::Kind::unresolved);
      case ExprKind::database: {
        const auto& call = *node.get_if<ir::DatabaseExpr>();
        const auto function = DatabaseFunction(std::uint8_t(call.op));
        if (auto cut = require_filter(sources_, fmt::format("query.filter.database[{}]", key_name(function)),
                                      [&](const F& f) { return f.database_functions.contains(function); })) {
          return cut;
        }
        const bool arithmetic = std::uint8_t(function) <= std::uint8_t(DatabaseFunction::round);
        const std::string_view use = arithmetic ? "arithmetic" : "equality";
        if (!call.args.empty()) {
          if (auto cut = check_type_use(sources_, type_of(call.args[0]), use)) return cut;
        }
        if (function != DatabaseFunction::round && call.args.size() > 1) {
          if (auto cut = check_type_use(sources_, type_of(call.args[1]), use)) return cut;
        }
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  const ir::ExprArena& arena_;
  const ir::ExprTypes& types_;
  const SourceList& sources_;
  const KeyCandidates* candidates_;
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

std::optional<ir::IrType> expr_type(const ir::ExprArena& arena, ir::ExprId root, const ir::ColumnList& row) {
  RowEnv env(row);
  return ir::typing::type_of(arena, root, env).types.get(root);
}

Check check_expr_caps(const ir::ExprArena& arena, ir::ExprId root, const ir::ColumnList& row, const SourceList& sources,
                      const KeyCandidates* candidates) {
  RowEnv env(row);
  const ir::ExprTypes types = ir::typing::type_of(arena, root, env);
  return ExprWalk(arena, types, sources, candidates).visit(root);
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

bool split_guard(const ir::Plan& plan, ir::ExprId root, const std::vector<std::uint32_t>& known_params) {
  const ir::ExprArena& arena = plan.exprs();
  std::vector<ExprId> exprs{root};
  std::vector<ir::PlanId> plans;
  std::vector<bool> seen(plan.size(), false);
  auto literal_int = [&](ExprId id) {
    const auto* literal = arena.node(id).get_if<ir::LiteralExpr>();
    const auto* value = literal != nullptr ? literal->value.get_if<std::int64_t>() : nullptr;
    return value != nullptr && *value >= 0;
  };
  while (!exprs.empty() || !plans.empty()) {
    if (!plans.empty()) {
      const ir::PlanId top = plans.back();
      plans.pop_back();
      for (const ir::PlanId id : plan.subtree_ids(top)) {
        if (seen[ir::index(id)]) continue;
        seen[ir::index(id)] = true;
        const ir::PlanNode& node = plan.node(id);
        if (const auto* expand = node.get_if<ir::ExpandNode>(); expand && expand->navigation->cardinality == ir::Cardinality::one) {
          return true;
        }
        if (const auto* aggregate = node.get_if<ir::AggregateNode>()) {
          for (const ir::Measure& measure : aggregate->measures) {
            if (measure.func.kind == ir::MeasureFn::Kind::sum || measure.func.kind == ir::MeasureFn::Kind::avg) return true;
          }
        }
        if (const auto* page = node.get_if<ir::PageNode>()) {
          if (const auto* offset = std::get_if<ir::OffsetPaging>(&page->paging)) {
            if (!literal_int(offset->skip) || (offset->take && !literal_int(*offset->take))) return true;
          } else {
            const auto& token = std::get<ir::TokenPaging>(page->paging);
            if (!literal_int(token.take)) return true;
          }
          continue;
        }
        for (const ExprId expr : node.expr_roots()) exprs.push_back(expr);
      }
      continue;
    }
    const ExprId id = exprs.back();
    exprs.pop_back();
    const ir::ExprNode& node = arena.node(id);
    switch (node.kind()) {
      case ExprKind::neg:
      case ExprKind::scalar_subquery:
      case ExprKind::database: return true;
      case ExprKind::arith:
        if (node.get_if<ir::ArithExpr>()->op != ir::ArithOp::div_by) return true;
        break;
      case ExprKind::call: {
        const auto function = node.get_if<ir::CallExpr>()->func;
        if (function == ir::Function::substring || function == ir::Function::ceiling || function == ir::Function::floor ||
            function == ir::Function::round) {
          return true;
        }
        break;
      }
      case ExprKind::param: {
        const auto param = ir::index(node.get_if<ir::ParamExpr>()->id);
        if (std::find(known_params.begin(), known_params.end(), param) == known_params.end()) return true;
        break;
      }
      case ExprKind::regex: {
        // A pattern known while planning either compiles or not; anything else may fail later.
        const auto* literal = arena.node(node.get_if<ir::RegexExpr>()->pattern).get_if<ir::LiteralExpr>();
        if (literal == nullptr || !(literal->value.is_null() || literal->value.get_if<ir::StringValue>() != nullptr)) return true;
        break;
      }
      default: break;
    }
    if (const ir::SubPlan* sub = node.sub_plan(); sub != nullptr && node.kind() != ExprKind::scalar_subquery) {
      plans.push_back(sub->plan);
    }
    for (const ExprId child : node.children()) exprs.push_back(child);
  }
  return false;
}

std::vector<bool> conjuncts_nullable(const ir::ExprArena& arena, ir::ExprId predicate, const std::vector<ir::ExprId>& conjuncts,
                                     const ir::ColumnList& row) {
  RowEnv env(row);
  const ir::ExprTypes types = ir::typing::check_expr(arena, predicate, env);
  std::vector<bool> nullable;
  for (const ExprId conjunct : conjuncts) nullable.push_back(types.nullable.get(conjunct));
  return nullable;
}

}  // namespace vorel::planner
