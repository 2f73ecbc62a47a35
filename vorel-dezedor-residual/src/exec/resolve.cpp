#include <vorel/residual/resolve.hpp>

#include <fmt/format.h>

#include <vorel/ir/expr.hpp>

namespace vorel::residual {
namespace {

struct ResolvedSteps {
  std::vector<std::uint32_t> positions;
  const ir::ColumnType* type = nullptr;  // of the last field
};

std::optional<std::uint8_t> collation_code(const std::optional<ir::Collation>& collation) {
  if (!collation) return std::uint8_t(255);
  if (collation->name.kind == ir::CollationName::Kind::unresolved) return std::nullopt;
  return std::uint8_t(collation->case_mode);
}


Result<ResolvedSteps> resolve_path(const ir::ColumnList& shape, std::span<const ir::SharedText> names) {
  ResolvedSteps resolved;
  const std::vector<ir::OutputColumn>* fields = shape ? shape.get() : nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i].view();
    std::size_t position = 0;
    const ir::OutputColumn* found = nullptr;
    if (fields) {
      for (; position < fields->size(); ++position) {
        if ((*fields)[position].name.view() == name) {
          found = &(*fields)[position];
          break;
        }
      }
    }
    if (!found) return std::unexpected(Error::evaluation(fmt::format("unknown field `{}`", name)));
    resolved.positions.push_back(std::uint32_t(position));
    resolved.type = &found->type;
    if (i + 1 == names.size()) break;
    if (const auto* row = std::get_if<ir::NestedRow>(&found->type)) {
      fields = row->columns ? row->columns.get() : nullptr;
      continue;
    }
    const auto* scalar = std::get_if<ir::IrType>(&found->type);
    if (scalar && scalar->kind == ir::IrType::Kind::structured) {
      return std::unexpected(Error::unsupported(fmt::format(
          "path through `{}` (structured type {}): the IR does not say how a structured column's value is laid out, "
          "so the residual executor cannot read inside it",
          name, scalar->struct_name.view())));
    }
    return std::unexpected(Error::evaluation(fmt::format("`{}` has no properties", name)));
  }
  return resolved;
}

std::string var_text(ir::VarId var) { return fmt::format("v{}", ir::index(var)); }

struct Resolver {
  ProgramTables& tables;
  const ir::Plan& plan;

  Result<void> prepare_sub_plan(const ir::ColumnList& scope, const ir::SubPlan& sub) {
    if (sub.keys.empty()) return {};
    const ir::PlanId leaf = correlation_leaf(plan, sub.plan);
    return prepare_correlation(tables, sub.plan, leaf, scope, tables.row_type(leaf), sub.keys);
  }

  // The element fields of a lambda's collection, when it is a path to a collection of rows.
  Result<std::optional<ir::ColumnList>> element_shape(const ir::ColumnList& scope, ir::ExprId collection) {
    const auto* field = plan.exprs().node(collection).get_if<ir::FieldExpr>();
    if (!field || field->field.path.empty()) return std::optional<ir::ColumnList>();
    ir::ColumnList start = scope;
    if (field->field.var) {
      const auto bound = tables.lambda_scopes.find(ir::index(*field->field.var));
      if (bound == tables.lambda_scopes.end() || !bound->second) return std::optional<ir::ColumnList>();
      start = bound->second;
    }
    auto steps = resolve_path(start, field->field.path);
    if (!steps) return std::unexpected(std::move(steps.error()));
    if (const auto* rows = std::get_if<ir::RowList>(steps->type)) return std::optional<ir::ColumnList>(rows->columns);
    const auto* scalar = std::get_if<ir::IrType>(steps->type);
    if (scalar && scalar->kind == ir::IrType::Kind::collection && scalar->struct_element) {
      return std::unexpected(Error::unsupported(fmt::format(
          "lambda over a collection of structured type {}: the IR does not say how such a column's value is laid out",
          scalar->struct_name.view())));
    }
    return std::optional<ir::ColumnList>();
  }

  Result<void> resolve(const ir::ColumnList& scope, ir::ExprId id) {
    const ir::ExprNode& node = plan.exprs().node(id);
    const auto record_collation = [&](const std::optional<ir::Collation>& collation) -> Result<void> {
      // A sort or grouping key records its collation on its expression before resolving it; a
      // call such as `tolower` that compares nothing itself has none and must not erase it.
      if (!collation) return {};
      const auto code = collation_code(collation);
      if (!code) return std::unexpected(Error::unsupported("unresolved collation"));
      tables.expr_collations[ir::index(id)] = *code;
      return {};
    };
    switch (node.kind()) {
      case ir::ExprKind::compare:
        if (auto done = record_collation(node.get_if<ir::CompareExpr>()->collation); !done) return done;
        break;
      case ir::ExprKind::call:
        if (auto done = record_collation(node.get_if<ir::CallExpr>()->collation); !done) return done;
        break;
      case ir::ExprKind::like:
        if (auto done = record_collation(node.get_if<ir::LikeExpr>()->collation); !done) return done;
        break;
      case ir::ExprKind::in: {
        const auto& in = *node.get_if<ir::InExpr>();
        if (auto done = record_collation(in.collation); !done) return done;
        if (const auto* sub = std::get_if<ir::SubPlan>(&in.set)) {
          if (auto done = prepare_sub_plan(scope, *sub); !done) return done;
        }
        break;
      }
      case ir::ExprKind::regex: {
        const auto& regex = *node.get_if<ir::RegexExpr>();
        const auto* literal = plan.exprs().node(regex.pattern).get_if<ir::LiteralExpr>();
        const auto* text = literal ? literal->value.get_if<ir::StringValue>() : nullptr;
        if (text) {
          auto outcome = translate_literal_pattern(text->text.view(), regex.syntax, regex.case_mode);
          if (!outcome) return std::unexpected(std::move(outcome.error()));
          tables.regexes.insert_or_assign(ir::index(id), std::move(*outcome));
        }
        break;
      }
      case ir::ExprKind::field: {
        const auto& field = node.get_if<ir::FieldExpr>()->field;
        ResolvedPath& slot = tables.expr_slots[ir::index(id)];
        if (!field.var) {
          if (field.path.empty()) {
            slot = ResolvedPath{.start = ResolvedPath::Start::row};
            return {};
          }
          auto steps = resolve_path(scope, field.path);
          if (!steps) return std::unexpected(std::move(steps.error()));
          slot = ResolvedPath{.start = ResolvedPath::Start::row, .steps = std::move(steps->positions)};
          return {};
        }
        const auto bound = tables.lambda_scopes.find(ir::index(*field.var));
        const auto no_properties = [&] {
          return Error::evaluation(fmt::format("lambda variable {} has no properties", var_text(*field.var)));
        };
        if (bound == tables.lambda_scopes.end()) return std::unexpected(no_properties());
        if (field.path.empty()) {
          slot = ResolvedPath{.start = ResolvedPath::Start::var, .var = *field.var};
          return {};
        }
        if (!bound->second) return std::unexpected(no_properties());
        auto steps = resolve_path(bound->second, field.path);
        if (!steps) return std::unexpected(std::move(steps.error()));
        slot = ResolvedPath{.start = ResolvedPath::Start::var, .var = *field.var, .steps = std::move(steps->positions)};
        return {};
      }
      case ir::ExprKind::lambda: {
        const auto& lambda = *node.get_if<ir::LambdaExpr>();
        if (auto done = resolve(scope, lambda.collection); !done) return done;
        if (!lambda.predicate) return {};
        auto shape = element_shape(scope, lambda.collection);
        if (!shape) return std::unexpected(std::move(shape.error()));
        tables.lambda_scopes.insert_or_assign(ir::index(lambda.predicate->var), shape->value_or(ir::ColumnList()));
        return resolve(scope, lambda.predicate->body);
      }
      case ir::ExprKind::exists:
        if (auto done = prepare_sub_plan(scope, node.get_if<ir::ExistsExpr>()->sub_plan); !done) return done;
        break;
      case ir::ExprKind::scalar_subquery:
        if (auto done = prepare_sub_plan(scope, node.get_if<ir::ScalarSubqueryExpr>()->sub_plan); !done) return done;
        break;
      case ir::ExprKind::enum_literal:
        return std::unexpected(
            Error::unsupported("an unresolved enum literal reached the executor (run typing::resolve first)"));
      case ir::ExprKind::database:
        return std::unexpected(Error::unsupported(
            fmt::format("db.{} has database semantics: it runs only in the database that holds the rows",
                        ir::op_name(node.get_if<ir::DatabaseExpr>()->op))));
      default: break;
    }
    Result<void> outcome;
    ir::ExprNode::for_each_child(node, [&](ir::ExprId child) {
      if (outcome) outcome = resolve(scope, child);
    });
    return outcome;
  }
};

}  // namespace

Result<void> resolve_expr(ProgramTables& tables, const ir::Plan& plan, const ir::ColumnList& scope, ir::ExprId id) {
  return Resolver{tables, plan}.resolve(scope, id);
}

Result<void> prepare_correlation(ProgramTables& tables, ir::PlanId node, ir::PlanId leaf, const ir::ColumnList& outer,
                                 const ir::ColumnList& inner, std::span<const ir::KeyPair> keys) {
  Correlation correlation;
  correlation.leaf = leaf;
  const auto find = [](const ir::ColumnList& shape, std::string_view name) -> const ir::OutputColumn* {
    if (!shape) return nullptr;
    for (const auto& column : *shape) {
      if (column.name.view() == name) return &column;
    }
    return nullptr;
  };
  const auto is_double = [](const ir::OutputColumn& column) {
    const auto* type = std::get_if<ir::IrType>(&column.type);
    return type && type->kind == ir::IrType::Kind::scalar && type->scalar.kind == ir::ScalarKind::double_;
  };
  for (const ir::KeyPair& pair : keys) {
    const auto code = collation_code(pair.collation);
    if (!code) return std::unexpected(Error::unsupported("unresolved key collation"));
    const ir::OutputColumn* outer_column = find(outer, pair.outer.view());
    if (!outer_column) return std::unexpected(Error::internal(node, fmt::format("unknown outer key `{}`", pair.outer.view())));
    const ir::OutputColumn* inner_column = find(inner, pair.inner.view());
    if (!inner_column) return std::unexpected(Error::internal(node, fmt::format("unknown inner key `{}`", pair.inner.view())));
    correlation.outer_positions.push_back(std::uint64_t(outer_column - outer->data()));
    correlation.inner_positions.push_back(std::uint64_t(inner_column - inner->data()));
    correlation.doubles.push_back(is_double(*outer_column) || is_double(*inner_column) ? 1 : 0);
    correlation.case_modes.push_back(*code);
  }
  tables.correlations.insert_or_assign(node, std::move(correlation));
  return {};
}

bool is_plain_predicate(const ir::Plan& plan, ir::ExprId id) {
  const ir::ExprNode& node = plan.exprs().node(id);
  switch (node.kind()) {
    case ir::ExprKind::literal:
    case ir::ExprKind::field: return true;
    case ir::ExprKind::compare:
    case ir::ExprKind::and_:
    case ir::ExprKind::or_:
    case ir::ExprKind::not_:
    case ir::ExprKind::is_null:
    case ir::ExprKind::is_true: {
      bool plain = true;
      ir::ExprNode::for_each_child(node, [&](ir::ExprId child) { plain = plain && is_plain_predicate(plan, child); });
      return plain;
    }
    default: return false;
  }
}

}  // namespace vorel::residual
