#pragma once
// Small read plans over a fake table lookup, lowered and finalized for one dialect.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/ir/ir_text.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/ir/validate.hpp>
#include <vorel/sql/sql.hpp>

namespace vorel::sql::testing {

inline ir::IrType type(std::string_view word) {
  auto parsed = ir::text::parse_type(word);
  EXPECT_TRUE(parsed.has_value()) << word;
  return parsed.value_or(ir::IrType::null());
}

/// Serves tables from memory, both to the lowering and to plan validation.
class FakeTables final : public TableLookup, public ir::SchemaSource {
 public:
  void add(TableInfo table) {
    auto name = table.name;
    tables_[name] = std::make_shared<const TableInfo>(std::move(table));
  }
  std::shared_ptr<const TableInfo> table(const ir::SourceRef& ref, const ExecFacts&) override {
    auto found = tables_.find(std::string(ref.set.view()));
    return found == tables_.end() ? nullptr : found->second;
  }
  std::optional<ir::SetColumns> entity_set(const ir::SourceRef& ref) override {
    auto found = tables_.find(std::string(ref.set.view()));
    if (found == tables_.end()) return std::nullopt;
    ir::SetColumns set;
    for (const auto& c : found->second->columns) {
      set.columns.push_back(ir::ColumnDecl{c.type, std::nullopt, ir::SharedText(c.name), std::uint8_t(c.nullable ? 1 : 0)});
    }
    for (const auto& k : found->second->primary_key) set.keys.emplace_back(k);
    return set;
  }

 private:
  std::map<std::string, std::shared_ptr<const TableInfo>> tables_;
};

inline TableColumn col(std::string name, std::string_view t, bool nullable = true,
                       std::optional<std::string> collation = std::nullopt) {
  return TableColumn{name, name, std::nullopt, type(t), nullable, std::move(collation)};
}

/// People(Id, Name, Age, Score, Price, Flag) keyed by Id, and Pets(Id, Owner, Kind).
inline void add_people(FakeTables& tables) {
  tables.add(TableInfo{"main", "People",
                       {col("Id", "int64", false), col("Name", "string"), col("Age", "int64"), col("Score", "double"),
                        col("Price", "decimal<10,2>"), col("Flag", "boolean")},
                       {"Id"}});
  tables.add(TableInfo{"main", "Pets", {col("Id", "int64", false), col("Owner", "int64"), col("Kind", "string")}, {"Id"}});
  tables.add(TableInfo{"main", "Nodes", {col("Id", "int64", false), col("Parent", "int64"), col("Name", "string")}, {"Id"}});
  tables.add(TableInfo{"main", "Amounts",
                       {col("Id", "int64", false), col("Big", "decimal<18,2>"), col("Fine", "decimal<18,10>"),
                        col("Qty", "int64")},
                       {"Id"}});
}

struct Lowered {
  std::string sql;                  // the finalized rows statement, or the error's text
  std::vector<std::string> params;  // each bound value in its literal text
  std::optional<std::string> count;
  bool marked = false;
  bool known_empty = false;
  bool count_separately = false;
  std::optional<std::size_t> count_index;
  std::vector<ColumnShape> shapes;
  std::vector<TraverseCheck> traverse_checks;
};

struct Options {
  bool single_statement_count = false;
  bool generated_names = false;
  bool validate = true;  // without it every node gets an empty row type
};

struct Fixture {
  Fixture() {
    add_people(tables);
    limits.max_set_elements = 1000;
  }

  ir::Plan plan;
  FakeTables tables;
  ExecFacts facts;
  LowerTarget target;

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
  ir::PlanId scan(std::string_view set) { return add(ir::ScanNode{ir::SourceRef{ir::SharedText(set), ir::SharedText("db")}}); }
  ir::PlanId filter(ir::PlanId input, std::string_view predicate) { return add(ir::FilterNode{input, expr(predicate)}); }
  ir::PlanId sort(ir::PlanId input, std::string_view key, bool desc = false, bool nulls_last = false) {
    return add(ir::SortNode{{ir::SortKey{std::nullopt, expr(key), desc ? ir::SortDirection::desc : ir::SortDirection::asc,
                                         nulls_last ? ir::NullsOrder::last : ir::NullsOrder::first}},
                            input});
  }
  ir::PlanId page(ir::PlanId input, std::int64_t skip, std::optional<std::int64_t> take) {
    std::optional<ir::ExprId> t;
    if (take) t = expr(std::to_string(*take));
    return add(ir::PageNode{ir::OffsetPaging{expr(std::to_string(skip)), t}, input});
  }
  ir::PlanId project(ir::PlanId input, std::vector<std::pair<std::string, std::string>> items) {
    std::vector<ir::NamedExpr> columns;
    for (auto& [name, text] : items) columns.push_back({ir::SharedText(name), expr(text)});
    return add(ir::ProjectNode{std::move(columns), input});
  }

  /// Lowers and finalizes `root`; an error comes back as the sql text.
  Lowered lower(ir::PlanId root, const Dialect& dialect, Options options = {}) {
    Lowered out;
    if (options.validate) {
      auto columns = ir::validate::plan(plan, root, tables, limits);
      if (!columns) {
        out.sql = "invalid plan: " + columns.error().front().error.text();
        return out;
      }
      row_types = std::move(*columns);
    } else {
      for (auto id : plan.subtree_ids(root)) row_types[id] = ir::empty_columns();
    }
    target.dialect = &dialect;
    LowerCtx ctx(target, plan, row_types, tables, facts);
    ctx.single_statement_count = options.single_statement_count;
    ctx.generated_names = options.generated_names;
    auto read = lower_read(ctx, root);
    if (!read) {
      out.sql = read.error().text();
      return out;
    }
    rows_statement = read->rows;
    this->read = *read;
    auto bound = finalize_statement(read->rows, dialect);
    if (!bound) {
      out.sql = bound.error().text();
      return out;
    }
    out.sql = bound->sql;
    for (const auto& v : bound->params) out.params.push_back(v.text());
    out.marked = bound->marked;
    if (read->count) {
      auto count = finalize_statement(*read->count, dialect);
      out.count = count ? count->sql : count.error().text();
    }
    out.known_empty = read->known_empty;
    out.count_separately = read->count_separately;
    out.count_index = read->count_index;
    out.shapes = read->shapes;
    out.traverse_checks = read->traverse_checks;
    bound_rows = std::move(*bound);
    return out;
  }

  ir::PlanLimits limits;
  ir::PlanColumns row_types;
  BoundStatement bound_rows;
  Statement rows_statement;
  std::optional<LoweredRead> read;  // the last read lowered without error
};

}  // namespace vorel::sql::testing
