#pragma once
// Builds small plans for the executor's tests: expressions are read from the IR text form,
// values from their literal texts, and results come back as one text per row.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/ir_text.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/residual/context.hpp>
#include <vorel/residual/operator.hpp>
#include <vorel/residual/program.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/row_provider.hpp>

namespace vorel::residual::testing {

/// Returns the value a literal text spells ("1", "'x'", "1.5m", "null", "nan").
inline ir::Value value(std::string_view text) {
  ir::ExprArena arena;
  auto id = ir::text::parse_values(arena, text);
  EXPECT_TRUE(id.has_value()) << text;
  if (!id) return ir::Value::null();
  const auto* literal = arena.node(*id).get_if<ir::LiteralExpr>();
  EXPECT_NE(literal, nullptr) << text;
  return literal ? literal->value : ir::Value::null();
}

inline Row row(std::initializer_list<std::string_view> texts) {
  Row values;
  for (auto text : texts) values.push_back(value(text));
  return values;
}

/// Writes a row's values in their literal texts, joined by ", ".
inline std::string row_text(const Row& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += values[i].text();
  }
  return text;
}

inline ir::ColumnDecl column(std::string_view name, std::string_view type) {
  auto parsed = ir::text::parse_type(type);
  EXPECT_TRUE(parsed.has_value()) << type;
  return ir::ColumnDecl{parsed.value_or(ir::IrType::null()), std::nullopt, ir::SharedText(name)};
}

inline ir::SortKey key(ir::ExprId expr, bool descending = false, bool nulls_last = false,
                       std::optional<ir::Collation> collation = std::nullopt) {
  return ir::SortKey{collation, expr, descending ? ir::SortDirection::desc : ir::SortDirection::asc,
                     nulls_last ? ir::NullsOrder::last : ir::NullsOrder::first};
}

inline ir::Collation case_mode(ir::CaseMode mode) { return ir::Collation{ir::CollationName{}, mode}; }

/// Serves entity sets from memory: their columns for compilation and their rows for scans.
class MemoryProvider final : public RowProvider {
 public:
  void add(std::string_view set, std::vector<ir::ColumnDecl> columns, std::vector<Row> rows, bool copied = false) {
    sets_[std::string(set)] = Set{std::move(columns), std::make_shared<const RowList>(std::move(rows)), copied};
  }
  std::optional<ir::SetColumns> entity_set(const ir::SourceRef& ref) override {
    const auto found = sets_.find(std::string(ref.set.view()));
    if (found == sets_.end()) return std::nullopt;
    return ir::SetColumns{found->second.columns, found->second.keys};
  }
  /// Adds a set whose rows are stored packed, as the in-memory tables hold them.
  void add_packed(std::string_view set, std::vector<ir::ColumnDecl> columns, const std::vector<Row>& rows) {
    std::vector<PackedRow> packed;
    for (const Row& row : rows) packed.push_back(PackedRow::pack(row));
    sets_[std::string(set)] = Set{std::move(columns), std::make_shared<const RowList>(std::move(packed)), false};
  }
  /// Declares the key columns of a set added before.
  void set_keys(std::string_view set, std::vector<ir::SharedText> keys) { sets_.at(std::string(set)).keys = std::move(keys); }
  /// Returns the rows a set's scans read.
  [[nodiscard]] SharedRows rows_of(std::string_view set) const { return sets_.at(std::string(set)).rows; }
  Result<ScanRows> scan_rows(const ir::SourceRef& ref) override {
    ++scans;
    const auto found = sets_.find(std::string(ref.set.view()));
    if (found == sets_.end()) return std::unexpected(Error::evaluation("unknown entity set"));
    return ScanRows{found->second.rows, found->second.copied};
  }
  int scans = 0;

 private:
  struct Set {
    std::vector<ir::ColumnDecl> columns;
    SharedRows rows;
    bool copied = false;
    std::vector<ir::SharedText> keys;
  };
  std::map<std::string, Set> sets_;
};

/// One plan under construction and the run that executes it.
struct Fixture {
  ir::Plan plan;
  std::shared_ptr<MemoryProvider> provider = std::make_shared<MemoryProvider>();
  ResidualRequest request;

  ir::ExprId expr(std::string_view text) {
    auto id = ir::text::parse_values(plan.exprs(), text);
    EXPECT_TRUE(id.has_value()) << text << ": " << (id ? "" : id.error().message);
    return id.value_or(ir::ExprId{});
  }
  ir::PlanId add(ir::PlanNode node) {
    auto id = plan.add(std::move(node));
    EXPECT_TRUE(id.has_value());
    return id.value_or(ir::PlanId{});
  }
  /// Adds an Input leaf for `slot` and binds `rows` to it.
  ir::PlanId input(std::uint32_t slot, std::vector<ir::ColumnDecl> columns, std::vector<Row> rows) {
    request.inputs.push_back(RequestInput{slot, std::move(rows), std::nullopt, {}});
    return add(ir::InputNode{std::move(columns), slot});
  }
  ir::PlanId scan(std::string_view set) { return add(ir::ScanNode{ir::SourceRef{ir::SharedText(set), ir::SharedText("mem")}}); }

  /// Compiles `root`.
  Result<SharedProgram> compile(ir::PlanId root) {
    auto program = compile_program_2(plan, root, *provider, ir::PlanLimits{});
    if (!program) return std::unexpected(std::move(program.error()));
    return std::make_shared<const ResidualProgram>(std::move(*program));
  }

  /// Compiles and runs `root`, answering its rows as texts or the error's text.
  std::vector<std::string> run(ir::PlanId root) {
    auto program = compile(root);
    if (!program) return {program.error().text()};
    auto ctx = context_from_request(provider, request);
    if (!ctx) return {ctx.error().text()};
    context = std::make_unique<ResidualContext>(std::move(*ctx));
    auto op = build_operator(*program, root, {}, *context);
    if (!op) return {op.error().text()};
    std::vector<std::string> rows;
    for (;;) {
      auto next = (*op)->next(*context);
      if (!next) {
        rows.push_back(next.error().text());
        return rows;
      }
      if (!*next) return rows;
      rows.push_back(row_text((*next)->values));
    }
  }

  std::unique_ptr<ResidualContext> context;
};

}  // namespace vorel::residual::testing
