// Fingerprint records of expressions: typed holes for literals, lambda levels, order-free
// sets for and/or and in-lists, comparisons that ignore their direction.
#include <vorel/ir/fingerprint.hpp>

#include <algorithm>
#include <span>

#include <xxhash.h>

#include <vorel/ir/plan.hpp>

#include "fingerprint_records.hpp"
#include "expr_variant_names.hpp"

namespace vorel::ir {
namespace {

using Result = FingerprintResult<Fingerprint>;

constexpr std::size_t seen_capacity = 32;
constexpr std::size_t hashed_list_limit = 64;

using detail::case_name;
using detail::regex_name;
using detail::width_name;
std::string_view lambda_name(LambdaKind kind) {
  static constexpr std::string_view names[] = {"Any", "All", "Count"};
  return names[std::size_t(kind)];
}
std::string_view database_keyword(DbOp op) {
  static constexpr std::string_view names[] = {"db.add", "db.sub", "db.mul", "db.div", "db.round", "db.totext",
                                                "db.tointeger", "db.todouble", "db.todate", "db.todatetime",
                                                "db.totime"};
  return names[std::size_t(op)];
}

// Writes a literal as its text (null, booleans) or as a typed hole, setting the values word.
void write_literal(FingerprintWriter& writer, const Value& value) {
  switch (value.kind()) {
    case ValueKind::null:
    case ValueKind::boolean:
      value.fmt_text(writer);
      writer.end_txt();
      return;
    case ValueKind::enum_:
    case ValueKind::collection:
    case ValueKind::row:
    case ValueKind::rows:
      writer.append('?');
      value.ir_type().fmt_text(writer);
      writer.end_txt();
      break;
    default: {
      const char hole[] = {'?', char(0xFE), char(std::uint8_t(value.kind()) - 1)};
      writer.append(std::string_view(hole, sizeof hole));
      break;
    }
  }
  writer.set_values(value_hash(value));
}

// Combines operands so that neither their order nor their repeats count. Only the first 32
// operands are compared with each other; later ones always count.
[[nodiscard]] Result order_free(FingerprintContext& context, std::string_view keyword, const std::uint64_t* head,
                  std::span<const ExprId> ids, bool collapse) {
  std::array<Fingerprint, seen_capacity> seen;
  std::size_t seen_count = 0;
  std::uint64_t count = 0, hash_sum = 0, values_sum = 0;
  Fingerprint last_counted;
  for (const ExprId id : ids) {
    auto operand = fingerprint::enter_expr(context, id);
    if (!operand) return operand;
    if (seen_count < seen_capacity) {
      const bool repeat = std::find(seen.begin(), seen.begin() + seen_count, *operand) != seen.begin() + seen_count;
      seen[seen_count++] = *operand;
      if (repeat) continue;
    }
    ++count;
    hash_sum += mix64(operand->hash);
    values_sum += mix64(operand->values);
    last_counted = *operand;
  }
  if (collapse && count == 1) return last_counted;
  FingerprintWriter writer(keyword);
  if (head) writer.u64(*head);
  writer.u64(count);
  writer.u64(hash_sum);
  writer.set_values(values_sum);
  return writer.finish();
}

// The element type of a list that becomes one hole: literals only, no struct or collection,
// and all typed items of one scalar type. Reads the items without entering them.
[[nodiscard]] FingerprintResult<std::optional<ScalarType>> list_hole_type(const ExprArena& arena, std::span<const ExprId> items) {
  std::optional<ScalarType> element;
  for (const ExprId id : items) {
    if (!arena.contains(id)) return std::unexpected(FingerprintError{FingerprintError::Kind::missing_expr, index(id)});
    const auto* literal = arena.node(id).get_if<LiteralExpr>();
    if (!literal) return std::nullopt;
    const ValueKind kind = literal->value.kind();
    if (kind == ValueKind::null) continue;
    if (kind == ValueKind::collection || kind == ValueKind::row || kind == ValueKind::rows) return std::nullopt;
    ScalarType type = literal->value.ir_type().scalar;
    if (!element) {
      element = std::move(type);
    } else if (!element->matches(type)) {
      return std::nullopt;
    }
  }
  return element;
}

std::uint64_t list_values_word(const ExprArena& arena, std::span<const ExprId> items) {
  if (items.size() > hashed_list_limit) return items.size();
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Value& value = arena.node(items[i]).get_if<LiteralExpr>()->value;
    const bool repeat = std::any_of(items.begin(), items.begin() + std::ptrdiff_t(i), [&](ExprId earlier) {
      return arena.node(earlier).get_if<LiteralExpr>()->value.eq(value);
    });
    if (!repeat) sum += mix64(value_hash(value));
  }
  return sum;
}

[[nodiscard]] Result write_in(FingerprintContext& context, const InExpr& in) {
  auto needle = fingerprint::enter_expr(context, in.needle);
  if (!needle) return needle;
  auto head = [&] {
    FingerprintWriter writer("in");
    writer.coll(fingerprint::collation_of(in.collation));
    writer.child(*needle);
    return writer;
  };
  if (const auto* collection = std::get_if<InCollection>(&in.set)) {
    auto set = fingerprint::enter_expr(context, collection->collection);
    if (!set) return set;
    FingerprintWriter writer = head();
    writer.str("collection");
    writer.child(*set);
    return writer.finish();
  }
  if (const auto* sub_plan = std::get_if<SubPlan>(&in.set)) {
    auto set = fingerprint::sub_plan(context, *sub_plan);
    if (!set) return set;
    FingerprintWriter writer = head();
    writer.str("plan");
    writer.child(*set);
    return writer.finish();
  }
  const auto& items = std::get<InList>(in.set).items;
  const ExprArena& arena = context.plan->exprs();
  auto element = list_hole_type(arena, items);
  if (!element) return std::unexpected(element.error());
  if (*element) {
    FingerprintWriter writer = head();
    writer.str("listparam");
    writer.str("?");
    (*element)->fmt_text(writer);
    writer.end_txt();
    writer.fold_in(list_values_word(arena, items));
    return writer.finish();
  }
  FingerprintWriter writer = head();
  writer.str("list");
  const std::uint64_t head_hash = writer.finish().hash;
  return order_free(context, "in", &head_hash, items, false);
}

[[nodiscard]] Result write_compare(FingerprintContext& context, const CompareExpr& compare) {
  auto lhs = fingerprint::enter_expr(context, compare.lhs);
  if (!lhs) return lhs;
  auto rhs = fingerprint::enter_expr(context, compare.rhs);
  if (!rhs) return rhs;
  auto oriented = [&](CompareOp op, const Fingerprint& first, const Fingerprint& second) {
    FingerprintWriter writer(op_name(op));
    writer.coll(fingerprint::collation_of(compare.collation));
    writer.child(first);
    writer.child(second);
    return writer.finish();
  };
  const Fingerprint as_written = oriented(compare.op, *lhs, *rhs);
  const Fingerprint mirrored = oriented(swapped_operands(compare.op), *rhs, *lhs);
  return Fingerprint{as_written.hash + mirrored.hash, as_written.values + mirrored.values};
}

[[nodiscard]] Result write_field(const FingerprintContext& context, const FieldRef& field) {
  FingerprintWriter writer("field");
  if (!field.var) {
    writer.str("$");
  } else {
    const std::uint32_t live = std::min(context.bound, FingerprintContext::scope_size);
    std::optional<std::uint32_t> level;
    for (std::uint32_t i = 0; i < live && !level; ++i) {
      if (context.scope[i] == field.var) level = i;
    }
    if (level) {
      writer.str("%");
      writer.u64(*level);
    } else {
      writer.str("%unbound");
      writer.u64(index(*field.var));
    }
  }
  for (const SharedText& segment : field.path) writer.str(segment.view());
  return writer.finish();
}

[[nodiscard]] Result write_lambda(FingerprintContext& context, const LambdaExpr& lambda) {
  auto collection = fingerprint::enter_expr(context, lambda.collection);
  if (!collection) return collection;
  std::optional<Fingerprint> body;
  const std::uint32_t level = context.bound;
  if (lambda.predicate) {
    if (context.bound < FingerprintContext::scope_size) context.scope[context.bound] = lambda.predicate->var;
    ++context.bound;
    auto entered = fingerprint::enter_expr(context, lambda.predicate->body);
    --context.bound;
    if (!entered) return entered;
    body = *entered;
  }
  FingerprintWriter writer("lambda");
  writer.txt(lambda_name(lambda.kind));
  writer.child(*collection);
  if (body) {
    writer.str("%");
    writer.u64(level);
    writer.child(*body);
  }
  return writer.finish();
}

[[nodiscard]] Result write_enum_members(const EnumLiteralExpr& literal) {
  std::uint64_t count = 0, sum = 0;
  for (std::size_t i = 0; i < literal.members.size(); ++i) {
    const std::string_view member = literal.members[i].view();
    const bool repeat = std::any_of(literal.members.begin(), literal.members.begin() + std::ptrdiff_t(i),
                                    [&](const SharedText& earlier) { return earlier.view() == member; });
    if (repeat) continue;
    ++count;
    sum += mix64(XXH3_64bits(member.data(), member.size()));
  }
  FingerprintWriter writer("enummember");
  writer.str(literal.type.view());
  writer.u64(count);
  writer.u64(sum);
  return writer.finish();
}

// Writes kw(keyword), then each listed child in order; with `brackets` inside [ ].
[[nodiscard]] Result write_children(FingerprintContext& context, FingerprintWriter writer, std::span<const ExprId> ids,
                      bool brackets) {
  if (brackets) writer.open();
  for (const ExprId id : ids) {
    auto child = fingerprint::enter_expr(context, id);
    if (!child) return child;
    writer.child(*child);
  }
  if (brackets) writer.close();
  return writer.finish();
}

Result write(FingerprintContext& context, const ExprNode& node) {
  auto unary = [&](std::string_view keyword, ExprId operand) {
    return write_children(context, FingerprintWriter(keyword), std::span(&operand, 1), false);
  };
  auto sub_plan_record = [&](std::string_view keyword, const SubPlan& sub_plan) -> Result {
    auto referenced = fingerprint::sub_plan(context, sub_plan);
    if (!referenced) return referenced;
    FingerprintWriter writer(keyword);
    writer.child(*referenced);
    return writer.finish();
  };
  switch (node.kind()) {
    case ExprKind::literal: {
      FingerprintWriter writer("lit");
      write_literal(writer, node.get_if<LiteralExpr>()->value);
      return writer.finish();
    }
    case ExprKind::field: return write_field(context, node.get_if<FieldExpr>()->field);
    case ExprKind::compare: return write_compare(context, *node.get_if<CompareExpr>());
    case ExprKind::and_: return order_free(context, "and", nullptr, node.get_if<AndExpr>()->items, true);
    case ExprKind::or_: return order_free(context, "or", nullptr, node.get_if<OrExpr>()->items, true);
    case ExprKind::not_: return unary("not", node.get_if<NotExpr>()->operand);
    case ExprKind::is_null: return unary("isnull", node.get_if<IsNullExpr>()->operand);
    case ExprKind::is_true: return unary("istrue", node.get_if<IsTrueExpr>()->operand);
    case ExprKind::neg: return unary("neg", node.get_if<NegExpr>()->operand);
    case ExprKind::arith: {
      const auto& arith = *node.get_if<ArithExpr>();
      const ExprId operands[] = {arith.lhs, arith.rhs};
      return write_children(context, FingerprintWriter(op_name(arith.op)), operands, false);
    }
    case ExprKind::in: return write_in(context, *node.get_if<InExpr>());
    case ExprKind::regex: {
      const auto& regex = *node.get_if<RegexExpr>();
      FingerprintWriter writer("regex");
      writer.txt(regex_name(regex.syntax));
      writer.txt(case_name(regex.case_mode));
      const ExprId operands[] = {regex.input, regex.pattern};
      return write_children(context, std::move(writer), operands, false);
    }
    case ExprKind::call: {
      const auto& call = *node.get_if<CallExpr>();
      FingerprintWriter writer(function_name(call.func));
      writer.coll(fingerprint::collation_of(call.collation));
      return write_children(context, std::move(writer), call.args, true);
    }
    case ExprKind::case_: {
      FingerprintWriter writer("case");
      for (const CaseArm& arm : node.get_if<CaseExpr>()->arms) {
        const ExprId operands[] = {arm.when, arm.then};
        auto record = write_children(context, FingerprintWriter("when"), operands, false);
        if (!record) return record;
        writer.child(*record);
      }
      return writer.finish();
    }
    case ExprKind::cast: {
      const auto& cast = *node.get_if<CastExpr>();
      auto input = fingerprint::enter_expr(context, cast.input);
      if (!input) return input;
      FingerprintWriter writer("cast");
      cast.to.fmt_text(writer);
      writer.end_txt();
      if (cast.int_width) {
        writer.txt(width_name(*cast.int_width));
      } else {
        writer.str("-");
      }
      writer.child(*input);
      return writer.finish();
    }
    case ExprKind::is_of: {
      const auto& is_of = *node.get_if<IsOfExpr>();
      auto input = fingerprint::enter_expr(context, is_of.input);
      if (!input) return input;
      FingerprintWriter writer("isof");
      is_of.type.fmt_text(writer);
      writer.end_txt();
      writer.child(*input);
      return writer.finish();
    }
    case ExprKind::like: {
      const auto& like = *node.get_if<LikeExpr>();
      FingerprintWriter writer("like");
      writer.coll(fingerprint::collation_of(like.collation));
      const ExprId operands[] = {like.input, like.pattern};
      return write_children(context, std::move(writer), operands, false);
    }
    case ExprKind::lambda: return write_lambda(context, *node.get_if<LambdaExpr>());
    case ExprKind::exists: return sub_plan_record("exists", node.get_if<ExistsExpr>()->sub_plan);
    case ExprKind::enum_literal: return write_enum_members(*node.get_if<EnumLiteralExpr>());
    case ExprKind::scalar_subquery: return sub_plan_record("subquery", node.get_if<ScalarSubqueryExpr>()->sub_plan);
    case ExprKind::param: {
      const auto& param = *node.get_if<ParamExpr>();
      FingerprintWriter writer("param");
      writer.u64(index(param.id));
      param.type.fmt_text(writer);
      writer.end_txt();
      return writer.finish();
    }
    case ExprKind::database: {
      const auto& database = *node.get_if<DatabaseExpr>();
      return write_children(context, FingerprintWriter(database_keyword(database.op)), database.args, true);
    }
  }
  return Fingerprint{};
}

}  // namespace

FingerprintContext FingerprintContext::for_plan(const Plan& plan) {
  return FingerprintContext{.plan = &plan, .limit = std::uint32_t(plan.max_depth()) + 1};
}

namespace fingerprint {

Result expr(FingerprintContext& context, ExprId id) {
  const ExprArena& arena = context.plan->exprs();
  if (!arena.contains(id)) return std::unexpected(FingerprintError{FingerprintError::Kind::missing_expr, index(id)});
  return write(context, arena.node(id));
}

// Recursion depth is bounded by the context's limit, which every entered node counts against.
Result enter_expr(FingerprintContext& context, ExprId id) {
  if (!context.plan->exprs().contains(id)) {
    return std::unexpected(FingerprintError{FingerprintError::Kind::missing_expr, index(id)});
  }
  if (++context.depth > context.limit) {
    --context.depth;
    return std::unexpected(FingerprintError{FingerprintError::Kind::too_deep});
  }
  auto result = expr(context, id);
  --context.depth;
  return result;
}

Result sub_plan(FingerprintContext& context, const SubPlan& sub_plan) {
  FingerprintWriter writer("sub");
  for (const KeyPair& pair : sub_plan.keys) {
    writer.txt(pair.outer.view());
    writer.txt(pair.inner.view());
    writer.coll(collation_of(pair.collation));
  }
  auto referenced = enter_plan(context, sub_plan.plan);
  if (!referenced) return referenced;
  writer.child(*referenced);
  return writer.finish();
}

}  // namespace fingerprint
}  // namespace vorel::ir
