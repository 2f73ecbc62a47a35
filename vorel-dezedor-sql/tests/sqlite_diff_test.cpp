// Runs lowered statements on an in-memory SQLite database and compares their rows with the
// residual executor's answer over the same rows, so the generated SQL (tidied parentheses
// included) is held to the meaning of the plan.
#include <sqlite3.h>

#include <algorithm>
#include <random>

#include <vorel/sql/decode.hpp>
#include <vorel/sql/run_read.hpp>
#include <vorel/sqlite/scaled_functions.hpp>

#include "exec_fixture.hpp"
#include "lower_fixture.hpp"

namespace vorel::sql::testing {
namespace {

using residual::testing::row;

// Id, Name, Age, Score, Price (decimal<10,2>), Flag
const std::vector<residual::Row> people_rows = {
    row({"1", "'Alice'", "30", "1.5d", "1.50m", "true"}),
    row({"2", "'bob'", "null", "2.25d", "10.00m", "false"}),
    row({"3", "'ALICE'", "41", "null", "null", "null"}),
    row({"4", "null", "20", "0.5d", "2.55m", "true"}),
    row({"5", "'50%_off\\\\'", "40", "3.0d", "-3.10m", "false"}),
    row({"6", "'Ann'", "40", "-1.0d", "2.50m", "true"}),
};
// Id, Big (decimal<18,2>), Fine (decimal<18,10>), Qty: mantissas at the edge of 64 bits
const std::vector<residual::Row> amount_rows = {
    row({"1", "9999999999999999.99m", "12345678.9012345678m", "3"}),
    row({"2", "-9999999999999999.99m", "-0.0000000001m", "-1"}),
    row({"3", "0.01m", "99999999.9999999999m", "0"}),
    row({"4", "null", "1.5000000000m", "7"}),
    row({"5", "100000000.00m", "0.3333333333m", "9223372036854775807"}),
    row({"6", "1.50m", "1.5000000000m", "null"}),
};
// Nine more rows near the largest Big, so that a sum of Big leaves 64 bits.
std::vector<residual::Row> all_amount_rows() {
  auto rows = amount_rows;
  for (int k = 1; k <= 9; ++k) {
    const auto id = std::to_string(6 + k);
    const auto big = "9999999999999999.9" + std::to_string(k) + "m";
    const auto fine = std::to_string(k) + ".0000000000m";
    const auto qty = std::to_string(10 + k);
    rows.push_back(row({id, big, fine, qty}));
  }
  return rows;
}
// Id, Parent, Name: two trees, 1 > (2 > 4 > 5, 3) and 6 > 7
const std::vector<residual::Row> node_rows = {
    row({"1", "null", "'a'"}), row({"2", "1", "'b'"}), row({"3", "1", "'c'"}), row({"4", "2", "'d'"}),
    row({"5", "4", "'e'"}),    row({"6", "null", "'f'"}), row({"7", "6", "'g'"}),
};
// Id, Owner, Kind
const std::vector<residual::Row> pet_rows = {
    row({"1", "1", "'dog'"}), row({"2", "1", "'cat'"}), row({"3", "4", "'dog'"}), row({"4", "null", "'dog'"}),
};

class Sqlite : public SqlConnection {
 public:
  Sqlite() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // LIKE compares by code point, as the plan's collation asks.
    exec("PRAGMA case_sensitive_like = ON");
    EXPECT_EQ(sqlite::register_scaled_functions(db_), SQLITE_OK);
    exec("CREATE TABLE \"People\"(\"Id\" INTEGER NOT NULL PRIMARY KEY, \"Name\" TEXT, \"Age\" INTEGER, \"Score\" REAL, "
         "\"Price\" INTEGER, \"Flag\" INTEGER)");
    exec("CREATE TABLE \"Pets\"(\"Id\" INTEGER NOT NULL PRIMARY KEY, \"Owner\" INTEGER, \"Kind\" TEXT)");
    exec("CREATE TABLE \"Amounts\"(\"Id\" INTEGER NOT NULL PRIMARY KEY, \"Big\" INTEGER, \"Fine\" INTEGER, "
         "\"Qty\" INTEGER)");
    exec("CREATE TABLE \"Nodes\"(\"Id\" INTEGER NOT NULL PRIMARY KEY, \"Parent\" INTEGER, \"Name\" TEXT)");
    load("Nodes", node_rows);
    load("People", people_rows);
    load("Pets", pet_rows);
    load("Amounts", all_amount_rows());
  }
  ~Sqlite() override { sqlite3_close(db_); }

  const Dialect& dialect() const noexcept override { return sqlite_dialect(); }

  /// Reads each row by the column types, as the read path asks for them.
  std::expected<void, ir::ExecError> query(const BoundStatement& bound, std::span<const ir::IrType> columns,
                                           const RowSink& sink) override {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, bound.sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return std::unexpected(ir::ExecError::Other{ir::SharedText(std::string(sqlite3_errmsg(db_)) + " in " + bound.sql)});
    }
    for (std::size_t i = 0; i < bound.params.size(); ++i) bind(stmt, int(i + 1), bound.params[i]);
    std::expected<void, ir::ExecError> out;
    int rc;
    while (out && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<ir::Value> row;
      for (std::size_t i = 0; i < columns.size(); ++i) row.push_back(read(stmt, int(i), columns[i]));
      out = sink(std::move(row));
    }
    if (out && rc != SQLITE_DONE) {
      last_error_ = sqlite3_errmsg(db_);
      out = std::unexpected(ir::ExecError::Other{ir::SharedText(last_error_)});
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::expected<std::uint64_t, ir::ExecError> execute(const BoundStatement&) override {
    return std::unexpected(ir::ExecError::Internal{ir::SharedText("the differential database is read only")});
  }

  /// The message of the last statement that failed while it ran.
  [[nodiscard]] const std::string& last_error() const noexcept { return last_error_; }

  /// Runs a finalized statement and reads each row's columns as text.
  std::vector<std::string> run_text(const BoundStatement& bound) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, bound.sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return {std::string("prepare failed: ") + sqlite3_errmsg(db_) + " in " + bound.sql};
    }
    for (std::size_t i = 0; i < bound.params.size(); ++i) bind(stmt, int(i + 1), bound.params[i]);
    std::vector<std::string> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string text;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) text += " | ";
        const auto* t = sqlite3_column_text(stmt, i);
        text += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      rows.push_back(std::move(text));
    }
    sqlite3_finalize(stmt);
    return rows;
  }

  /// Runs a finalized statement and reads each row by the shapes' types.
  std::vector<std::string> run(const BoundStatement& bound, const std::vector<ColumnShape>& shapes) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, bound.sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return {std::string("prepare failed: ") + sqlite3_errmsg(db_) + " in " + bound.sql};
    }
    for (std::size_t i = 0; i < bound.params.size(); ++i) bind(stmt, int(i + 1), bound.params[i]);
    std::vector<std::string> rows;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string text;
      for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto& shape = std::get<ValueShape>(shapes[i].shape);
        if (i) text += ", ";
        text += read(stmt, int(shape.position), shape.type).text();
      }
      rows.push_back(std::move(text));
    }
    if (rc != SQLITE_DONE) rows = {std::string("error: ") + sqlite3_errmsg(db_)};
    sqlite3_finalize(stmt);
    return rows;
  }

 private:
  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
  }

  void load(const std::string& table, const std::vector<residual::Row>& rows) {
    for (const auto& r : rows) {
      std::string sql = "INSERT INTO \"" + table + "\" VALUES (";
      for (std::size_t i = 0; i < r.size(); ++i) sql += i ? ", ?" : "?";
      sql += ")";
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (const auto* d = r[i].get_if<ir::Decimal>()) {
          // Decimals of a declared scale are held as their mantissa at that scale.
          const auto m = std::int64_t(d->mantissa);
          sqlite3_bind_int64(stmt, int(i + 1), d->negative ? -m : m);
        } else {
          bind(stmt, int(i + 1), r[i]);
        }
      }
      EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
      sqlite3_finalize(stmt);
    }
  }

  static void bind(sqlite3_stmt* stmt, int index, const ir::Value& v) {
    if (v.is_null()) sqlite3_bind_null(stmt, index);
    else if (const auto* b = v.get_if<bool>()) sqlite3_bind_int64(stmt, index, *b ? 1 : 0);
    else if (const auto* i = v.get_if<std::int64_t>()) sqlite3_bind_int64(stmt, index, *i);
    else if (const auto* d = v.get_if<double>()) sqlite3_bind_double(stmt, index, *d);
    else if (const auto* s = v.get_if<ir::StringValue>()) {
      sqlite3_bind_text(stmt, index, s->text.view().data(), int(s->text.size()), SQLITE_TRANSIENT);
    } else {
      ADD_FAILURE() << "no binding for " << v.text();
    }
  }

  static ir::Value read(sqlite3_stmt* stmt, int i, const ir::IrType& type) {
    if (sqlite3_column_type(stmt, i) == SQLITE_NULL) return ir::Value::null();
    if (type.kind != ir::IrType::Kind::scalar) return ir::Value::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
    switch (type.scalar.kind) {
      case ir::ScalarKind::boolean: return ir::Value::boolean(sqlite3_column_int64(stmt, i) != 0);
      case ir::ScalarKind::int64: return ir::Value::int64(sqlite3_column_int64(stmt, i));
      case ir::ScalarKind::double_: return ir::Value::double_(sqlite3_column_double(stmt, i));
      case ir::ScalarKind::decimal: {
        if (sqlite3_column_type(stmt, i) == SQLITE_TEXT) {
          // A computed decimal comes back as its exact text.
          auto d = parse_decimal_text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
          return d ? ir::Value::decimal(*d) : ir::Value::string("not a decimal");
        }
        const auto m = sqlite3_column_int64(stmt, i);
        return ir::Value::decimal(ir::Decimal{ir::UInt128(m < 0 ? -m : m), type.scalar.scale.value_or(0), m < 0});
      }
      default: return ir::Value::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
    }
  }

  sqlite3* db_ = nullptr;
  std::string last_error_;
};

std::string count_text(const std::vector<std::uint64_t>& path, std::uint64_t count, std::uint32_t id) {
  std::string out;
  for (auto p : path) out += std::to_string(p) + "/";
  return out + "expand " + std::to_string(id) + ": " + std::to_string(count);
}

struct DiffCase {
  std::string name;
  std::function<ir::PlanId(Fixture&)> build;
  bool ordered = false;  // the plan fixes the order of its rows
  bool fails = false;    // both sides must fail, with the same text
  // Lowered as this dialect writes it, where SQLite reads that SQL alike (quoted names, placeholders).
  const Dialect* dialect = nullptr;
};

// The statement as composed, before tidying took any parenthesis away.
BoundStatement untidied(const Statement& statement, const Dialect& dialect) {
  BoundStatement out;
  for (const auto& piece : statement.pieces()) {
    if (const auto* text = std::get_if<std::string>(&piece)) {
      out.sql += *text;
    } else if (const auto* value = std::get_if<ir::Value>(&piece)) {
      out.params.push_back(*value);
      out.sql += dialect.placeholder(std::uint32_t(out.params.size()), *value).value();
    }
  }
  return out;
}

// Returns how many statements tidying changed.
std::size_t run_cases(const std::vector<DiffCase>& cases) {
  Sqlite db;
  std::size_t tidied = 0;
  for (const auto& c : cases) {
    Fixture f;
    f.facts.params[1] = ir::Value::int64(40);
    f.facts.params[3] = ir::Value::null();
    const auto root = c.build(f);
    auto lowered = f.lower(root, c.dialect ? *c.dialect : sqlite_dialect());
    if (!f.read) {
      ADD_FAILURE() << c.name << ": " << lowered.sql;
      continue;
    }
    // The rows as the read path delivers them: run, decoded, shaped.
    std::vector<std::string> got, got_counts;
    std::vector<CountSlot> counts;
    const RowSink sink = [&got](std::vector<ir::Value>&& r) -> std::expected<void, ir::ExecError> {
      got.push_back(residual::testing::row_text(r));
      return {};
    };
    if (auto ran = run_lowered_read(db, std::nullopt, *f.read, f.read->count, counts, false, sink); !ran) {
      if (db.last_error().empty()) {
        ADD_FAILURE() << c.name << ": " << ran.error().text() << "\n  sql: " << lowered.sql;
        continue;
      }
      // A computation that fails while the statement runs.
      got = {"error: " + db.last_error()};
      counts.clear();
    }
    for (const auto& slot : counts) got_counts.push_back(count_text(slot.path, slot.count, slot.count_id));

    auto provider = std::make_shared<residual::testing::MemoryProvider>();
    std::vector<ir::ColumnDecl> people_columns, pet_columns, node_columns, amount_columns;
    for (const auto& t : {std::pair{"People", &people_columns}, std::pair{"Pets", &pet_columns},
                          std::pair{"Nodes", &node_columns}, std::pair{"Amounts", &amount_columns}}) {
      auto set = f.tables.entity_set(ir::SourceRef{ir::SharedText(t.first), ir::SharedText("db")});
      *t.second = set->columns;
    }
    provider->add("People", people_columns, people_rows);
    provider->add("Pets", pet_columns, pet_rows);
    provider->add("Nodes", node_columns, node_rows);
    provider->add("Amounts", amount_columns, all_amount_rows());
    residual::ResidualRequest request;
    for (const auto& [index, value] : f.facts.params) request.params[ir::ParamId(index)] = value;
    std::vector<std::string> want, want_counts;
    auto program = residual::compile_program_2(f.plan, root, *provider, f.limits);
    if (!program.has_value()) {
      ADD_FAILURE() << c.name << ": " << program.error().text();
      return tidied;
    }
    auto shared = std::make_shared<const residual::ResidualProgram>(std::move(*program));
    auto context = residual::context_from_request(provider, request);
    if (!context.has_value()) {
      ADD_FAILURE() << c.name;
      return tidied;
    }
    auto op = residual::build_operator(shared, root, {}, *context);
    if (!op.has_value()) {
      ADD_FAILURE() << c.name << ": " << op.error().text();
      return tidied;
    }
    for (;;) {
      auto next = (*op)->next(*context);
      if (!next.has_value()) {
        // A failing computation fails on both sides with the same text.
        want = {"error: " + std::string(next.error().message().view())};
        want_counts.clear();
        break;
      }
      if (!*next) break;
      if ((*next)->extras) {
        for (const auto& count : (*next)->extras->expand_counts) {
          auto path = count.path;
          path.insert(path.begin(), want.size());
          want_counts.push_back(count_text(path, count.count, count.node));
        }
      }
      want.push_back(residual::testing::row_text((*next)->values));
    }
    if (c.fails) {
      EXPECT_TRUE(!want.empty() && want.front().starts_with("error: ")) << c.name;
    }
    if (!c.ordered) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want) << c.name << "\n  sql: " << lowered.sql;
    if (c.ordered) {
      EXPECT_EQ(got_counts, want_counts) << c.name << "\n  sql: " << lowered.sql;
    }
    // The parentheses tidying took away change nothing of the answer.
    const auto raw = untidied(f.rows_statement, sqlite_dialect());
    if (raw.sql != f.bound_rows.sql) ++tidied;
    const bool flat = std::all_of(lowered.shapes.begin(), lowered.shapes.end(),
                                  [](const ColumnShape& s) { return std::holds_alternative<ValueShape>(s.shape); });
    if (flat) {
      auto raw_rows = db.run(raw, lowered.shapes);
      if (!c.ordered) std::sort(raw_rows.begin(), raw_rows.end());
      EXPECT_EQ(raw_rows, got) << c.name << "\n  untidied: " << raw.sql;
    }
    EXPECT_FALSE(want.empty() && got.empty() && c.name.find("none") == std::string::npos)
        << c.name << " selects nothing on either side, so it shows nothing";
  }
  return tidied;
}

DiffCase where(std::string predicate) {
  return {predicate, [predicate](Fixture& f) { return f.filter(f.scan("People"), predicate); }};
}

TEST(SqliteDifferential, Filters) {
  const auto tidied = run_cases({
      where("(gt $Age 30)"),
      where("(not (gt $Age 30))"),
      where("(not (istrue (lt $Age $Id)))"),
      where("(notdistinct $Age 40)"),
      where("(distinct $Age 40)"),
      where("(not (notdistinct $Age (param 3 int64)))"),
      where("(notdistinct $Age (param 3 int64))"),
      where("(in $Age (list 20 40))"),
      where("(not (in $Age (list 20 40)))"),
      where("(or (isnull $Age) (and (gt $Score 1.0d) (not (eq $Flag true))))"),
      where("(not (or (isnull $Name) (gt $Age (param 1 int64))))"),
      where("(contains {codepoint} $Name 'li')"),
      where("(startswith {codepoint} $Name 'A')"),
      where("(endswith {codepoint} $Name '\\\\')"),
      where("(contains {codepoint} $Name '%_')"),
      where("(not (contains {codepoint} $Name 'A'))"),
      where("(eq {codepoint ascii-ci} $Name 'alice')"),
      where("(eq {codepoint} (tolower $Name) 'alice')"),
      where("(gt (add $Age 1) 40)"),
      where("(eq (mod $Age 7) 6)"),
      where("(gt (divby $Age 3) 10.5d)"),
      where("(gt (mul $Score 2.0d) 3.0d)"),
      where("(gt $Price 2.5m)"),
      where("(eq $Price 1.5m)"),
      where("(le $Price 2.55m)"),
      where("(lt $Price 2.555m)"),
      where("(in $Price (list 1.5m 2.50m 7.777m))"),
      where("(eq (length $Name) 3)"),
      {"exists", [](Fixture& f) {
         const auto dogs = f.filter(f.scan("Pets"), "(eq {codepoint} $Kind 'dog')");
         return f.filter(f.scan("People"), "(exists plan#" + std::to_string(ir::index(dogs)) + " (on Id Owner))");
       }},
      {"not exists", [](Fixture& f) {
         const auto pets = f.scan("Pets");
         return f.filter(f.scan("People"), "(not (exists plan#" + std::to_string(ir::index(pets)) + " (on Id Owner)))");
       }},
      {"in a sub-plan", [](Fixture& f) {
         const auto owners = f.project(f.scan("Pets"), {{"Owner", "$Owner"}});
         return f.filter(f.scan("People"), "(in $Id plan#" + std::to_string(ir::index(owners)) + ")");
       }},
      where("(eq {codepoint} (substring $Name 1 2) 'li')"),
      where("(eq {codepoint} (substring $Name 3) 'ce')"),
  });
  EXPECT_GT(tidied, 20u) << "most filters lose some parentheses";
}

TEST(SqliteDifferential, OrderPagesAndProjections) {
  auto sorted = [](Fixture& f) {
    return f.add(ir::SortNode{{ir::SortKey{std::nullopt, f.expr("$Age"), ir::SortDirection::desc, ir::NullsOrder::last},
                               ir::SortKey{std::nullopt, f.expr("$Id"), ir::SortDirection::asc, ir::NullsOrder::first}},
                              f.scan("People")});
  };
  auto keyset = [sorted](std::string age, std::string id) {
    return [=](Fixture& f) {
      return f.add(ir::PageNode{ir::TokenPaging{f.expr("2"), std::vector{f.expr(age), f.expr(id)}}, sorted(f)});
    };
  };
  run_cases({
      {"sorted", sorted, true},
      {"paged", [sorted](Fixture& f) { return f.page(sorted(f), 1, 3); }, true},
      {"keyset after 40, 5", keyset("40", "5"), true},
      {"keyset after 20, 4", keyset("20", "4"), true},
      {"keyset after null, 2 selects none", keyset("null", "2"), true},
      {"keyset after null, 1", keyset("null", "1"), true},
      {"page over a page", [sorted](Fixture& f) { return f.page(f.page(sorted(f), 1, std::nullopt), 1, 2); }, true},
      {"filter over a page", [sorted](Fixture& f) { return f.filter(f.page(sorted(f), 0, 3), "(gt $Id 2)"); }, true},
      {"projection",
       [](Fixture& f) {
         return f.project(f.scan("People"), {{"Who", "$Name"}, {"Next", "(add $Age 1)"}, {"Half", "(divby $Id 2)"}});
       }},
      {"sorted projection",
       [](Fixture& f) { return f.sort(f.project(f.scan("People"), {{"Key", "(sub 0 $Id)"}}), "$Key"); }, true},
      {"values filtered",
       [](Fixture& f) {
         std::vector<ir::ColumnDecl> columns{ir::ColumnDecl{type("int64"), std::nullopt, ir::SharedText("a"), 1},
                                             ir::ColumnDecl{type("string"), std::nullopt, ir::SharedText("b"), 1}};
         std::vector<std::vector<ir::ExprId>> rows{{f.expr("1"), f.expr("'x'")}, {f.expr("null"), f.expr("'y'")},
                                                   {f.expr("3"), f.expr("null")}};
         return f.filter(f.add(ir::ValuesNode{columns, rows}), "(not (eq $a 3))");
       }},
      {"union", [](Fixture& f) { return f.add(ir::UnionNode{{f.filter(f.scan("People"), "(gt $Id 4)"), f.filter(f.scan("People"), "(lt $Id 2)")}}); }},
  });
}


ir::Measure measure(Fixture& f, ir::MeasureFn::Kind kind, std::optional<std::string> arg, std::string name,
                    std::optional<std::string> filter = std::nullopt, bool distinct = false);

DiffCase amounts(std::string predicate, std::string note = "") {
  return {predicate + note, [predicate](Fixture& f) { return f.filter(f.scan("Amounts"), predicate); }};
}

DiffCase computed(std::string name, std::string expression, std::string predicate = "true", bool fails = false) {
  return {name,
          [=](Fixture& f) {
            return f.project(f.filter(f.scan("Amounts"), predicate), {{"Id", "$Id"}, {"Value", expression}});
          },
          false, fails};
}

// Decimals held as scaled integers: comparisons with constants rescaled at either side's scale,
// columns of different scales, and arithmetic computed exactly by the connection's functions,
// failing where the residual executor fails.
TEST(SqliteDifferential, ScaledDecimalComparisons) {
  run_cases({
      amounts("(gt $Big 99999999999999999.999m)", " selects none"),
      amounts("(lt $Big 99999999999999999.999m)"),
      amounts("(ge $Big -99999999999999999.999m)"),
      amounts("(le $Big -9999999999999999.985m)"),
      amounts("(lt $Big -9999999999999999.985m)"),
      amounts("(eq $Big 0.010m)"),
      amounts("(eq $Big 0.015m)", " selects none"),
      amounts("(ne $Big 0.015m)"),
      amounts("(notdistinct $Big 0.015m)", " selects none"),
      amounts("(distinct $Big 0.015m)"),
      amounts("(gt $Fine 0.33333333333m)"),
      amounts("(le $Fine -0.00000000005m)"),
      amounts("(lt $Big $Fine)"),
      amounts("(ge $Fine $Big)"),
      amounts("(notdistinct $Big $Fine)"),
      amounts("(distinct $Fine $Big)"),
      amounts("(gt $Big $Qty)"),
      amounts("(eq 1.0m 1.00m)"),
      {"(lt 2 1.5m) selects none", [](Fixture& f) { return f.filter(f.scan("Amounts"), "(lt 2 1.5m)"); }},
      amounts("(notdistinct $Big null)"),
      amounts("(in $Fine (list 1.5m 0.3333333333m 0.33333333333m))"),
  });
}

TEST(SqliteDifferential, ScaledDecimalArithmetic) {
  run_cases({
      computed("a sum across scales beyond 64 bits", "(add $Big $Fine)"),
      computed("a difference", "(sub $Fine $Big)"),
      computed("a product rounded to 96 bits", "(mul $Fine $Qty)"),
      computed("a product of two columns", "(mul $Fine $Fine)"),
      computed("a product that overflows", "(mul $Big $Big)", "true", true),
      computed("an integer sum that overflows", "(add $Big 79228162514264337593543950335m)", "(eq $Id 1)", true),
      computed("a quotient to 28 places", "(div $Fine 3)"),
      computed("a quotient rounded half up", "(div $Big 7.000m)"),
      computed("a division by zero", "(div $Big 0.00m)", "(eq $Id 3)", true),
      computed("a remainder", "(mod $Fine 0.7m)"),
      computed("a negation", "(neg $Big)"),
      computed("a choice", "(case (when (gt $Qty 0) (mul $Big 2)) (when true $Fine))"),
      computed("a constant beyond 64 bits", "(add $Fine 123456789012345678901.5m)"),
      amounts("(gt (add $Big $Fine) 10000000000000000.5m)"),
      amounts("(lt (mul $Fine $Qty) 1)"),
      amounts("(eq (div $Fine 3) 0.1111111111m)"),
      amounts("(gt (div $Big 3) 33333333.33m)"),
      amounts("(notdistinct (sub $Big $Big) 0)"),
      amounts("(in (mul $Qty 1.5m) (list 4.5m 0m -1.50m))"),
      amounts("(gt (neg $Fine) $Big)"),
      amounts("(lt (div $Big $Fine) 1)"),
      amounts("(gt (add $Qty 1) 0)"),
      amounts("(in (sub $Qty 1) (list 2m 6.0m 11.5m))"),
      amounts("(in $Qty (list 3m 7.0m 12.5m))"),
      amounts("(eq (sub $Qty 1) 2.0m)"),
      computed("an integer product that overflows", "(mul $Qty 2)", "(eq $Id 5)", true),
      computed("an integer division by zero", "(div $Qty (sub $Qty $Qty))", "(eq $Id 1)", true),
      computed("an integer remainder by zero", "(mod $Qty (mul $Qty 0))", "(eq $Id 1)", true),
      computed("the negation of the smallest integer", "(neg (sub (neg $Qty) 1))", "(eq $Id 5)", true),
      computed("checked integer arithmetic", "(sub (mul (div $Qty 2) 2) (mod $Qty 4))", "(gt $Qty 0)"),
      {"ordered by a product", [](Fixture& f) { return f.sort(f.scan("Amounts"), "(mul $Fine $Qty)", true, true); }, true},
      {"ordered by a quotient",
       [](Fixture& f) { return f.page(f.sort(f.scan("Amounts"), "(div $Big 7)"), 1, 3); }, true},
      {"after a computed position",
       [](Fixture& f) {
         const auto sorted = f.add(ir::SortNode{
             {ir::SortKey{std::nullopt, f.expr("(sub $Fine 1)"), ir::SortDirection::asc, ir::NullsOrder::first},
              ir::SortKey{std::nullopt, f.expr("$Id"), ir::SortDirection::asc, ir::NullsOrder::first}},
             f.scan("Amounts")});
         return f.add(ir::PageNode{ir::TokenPaging{f.expr("2"), std::vector{f.expr("-0.6666666667m"), f.expr("5")}}, sorted});
       },
       true},
      {"filter over a computed column",
       [](Fixture& f) {
         return f.filter(f.project(f.scan("Amounts"), {{"Id", "$Id"}, {"Value", "(mul $Fine 2)"}}), "(gt $Value 1.0m)");
       }},
      {"a computed column against an integer",
       [](Fixture& f) {
         return f.filter(f.project(f.scan("Amounts"), {{"Id", "$Id"}, {"Value", "(mul $Fine $Qty)"}}), "(gt $Value 24)");
       }},
      {"a computed column in a list",
       [](Fixture& f) {
         return f.filter(f.project(f.scan("Amounts"), {{"Id", "$Id"}, {"Value", "(mul $Fine 2)"}}), "(in $Value (list 3 6.0m))");
       }},
      {"sorted by a computed column over a page",
       [](Fixture& f) {
         const auto computed = f.project(f.page(f.sort(f.scan("Amounts"), "$Id"), 0, 12),
                                         {{"Id", "$Id"}, {"Value", "(sub $Qty $Fine)"}});
         return f.sort(computed, "$Value", true, true);
       },
       true},
  });
}

TEST(SqliteDifferential, ScaledDecimalAggregates) {
  using K = ir::MeasureFn::Kind;
  auto whole = [](auto measures, std::string predicate = "true") {
    return [=](Fixture& f) {
      return f.add(ir::AggregateNode{{}, measures(f), f.filter(f.scan("Amounts"), predicate)});
    };
  };
  run_cases({
      {"sums and extremes of products", whole([](Fixture& f) {
         return std::vector{measure(f, K::sum, "(mul $Fine 2)", "twice"), measure(f, K::min, "(mul $Fine $Qty)", "low"),
                            measure(f, K::max, "(sub $Fine $Big)", "high"), measure(f, K::sum, "$Big", "total")};
       })},
      {"a sum that overflows", whole([](Fixture& f) {
         return std::vector{measure(f, K::sum, "(mul $Fine 750000000000000000000m)", "s")};
       }, "(in $Id (list 1 3))"), false, true},
      {"sums and averages of a column beyond 64 bits", whole([](Fixture& f) {
         return std::vector{measure(f, K::sum, "$Big", "total"), measure(f, K::avg, "$Big", "mean"),
                            measure(f, K::avg, "$Fine", "fine"), measure(f, K::sum, "$Fine", "fines", "(gt $Qty 5)"),
                            measure(f, K::avg, "(div $Fine 3)", "third")};
       }, "(gt $Big 0)")},
      {"an average of no rows", whole([](Fixture& f) {
         return std::vector{measure(f, K::avg, "$Big", "mean")};
       }, "(gt $Id 100)")},
      {"a sum over no rows", whole([](Fixture& f) {
         return std::vector{measure(f, K::sum, "(add $Big $Fine)", "s")};
       }, "(gt $Id 100)")},
  });
}


ir::PlanId joined(Fixture& f, ir::JoinKind kind, ir::PlanId pets, std::string on = "(eq $o/Id $p/Owner)") {
  const auto people = f.scan("People");
  return f.add(ir::JoinNode{ir::SharedText("o"), ir::SharedText("p"), people, pets, f.expr(on), kind});
}

ir::PlanId flat(Fixture& f, ir::PlanId join) {
  return f.project(join, {{"Who", "$o/Name"}, {"Age", "$o/Age"}, {"Pet", "$p/Kind"}, {"PetId", "$p/Id"}});
}

TEST(SqliteDifferential, Joins) {
  auto dogs = [](Fixture& f) { return f.filter(f.scan("Pets"), "(eq {codepoint} $Kind 'dog')"); };
  run_cases({
      {"inner", [](Fixture& f) { return flat(f, joined(f, ir::JoinKind::inner, f.scan("Pets"))); }},
      {"left to a table", [](Fixture& f) { return flat(f, joined(f, ir::JoinKind::left, f.scan("Pets"))); }},
      {"left to a filtered side", [dogs](Fixture& f) { return flat(f, joined(f, ir::JoinKind::left, dogs(f))); }},
      {"full", [dogs](Fixture& f) { return flat(f, joined(f, ir::JoinKind::full, dogs(f))); }},
      {"semi", [](Fixture& f) { return joined(f, ir::JoinKind::semi, f.scan("Pets")); }},
      {"anti", [dogs](Fixture& f) { return joined(f, ir::JoinKind::anti, dogs(f)); }},
      {"inner on two conditions",
       [](Fixture& f) {
         return flat(f, joined(f, ir::JoinKind::inner, f.scan("Pets"), "(and (eq $o/Id $p/Owner) (gt $p/Id 1))"));
       }},
      {"filter over a left join",
       [](Fixture& f) { return f.filter(flat(f, joined(f, ir::JoinKind::left, f.scan("Pets"))), "(isnull $Pet)"); }},
  });
}


// MariaDB writes a left join to a grouped side as correlated grouped sub-selects; SQLite runs that
// SQL alike, so it is held to the residual executor's answer here.
TEST(SqliteDifferential, LeftJoinToAGroupedSideAsSubSelects) {
  auto build = [](std::string on, std::string left_filter) {
    return [=](Fixture& f) {
      ir::Measure n;
      n.name = ir::SharedText("n");
      ir::Measure top;
      top.func.kind = ir::MeasureFn::Kind::max;
      top.arg = f.expr("$Id");
      top.name = ir::SharedText("top");
      const auto grouped =
          f.add(ir::AggregateNode{{ir::KeyExpr{std::nullopt, ir::SharedText("Owner"), f.expr("$Owner")}}, {n, top},
                                  f.filter(f.scan("Pets"), "(gt $Id 1)")});
      const auto join = f.add(ir::JoinNode{ir::SharedText("o"), ir::SharedText("p"),
                                           f.filter(f.scan("People"), left_filter), grouped, f.expr(on),
                                           ir::JoinKind::left});
      return f.project(join, {{"Who", "$o/Id"}, {"Pets", "$p/n"}, {"Last", "$p/top"}, {"Owner", "$p/Owner"}});
    };
  };
  std::vector<DiffCase> cases = {
      {"sub-selects", build("(eq $o/Id $p/Owner)", "true")},
      {"sub-selects over a filtered left side", build("(eq $p/Owner $o/Id)", "(lt $Id 5)")},
      {"a join over the grouped table", build("(and (eq $o/Id $p/Owner) (gt $p/n 1))", "true")},
  };
  for (auto& c : cases) {
    c.dialect = &mariadb_dialect();
    Fixture f;
    const auto sql = f.lower(c.build(f), mariadb_dialect()).sql;
    EXPECT_EQ(sql.find(" LEFT JOIN ") == std::string::npos, c.name.starts_with("sub-selects")) << sql;
  }
  run_cases(cases);
}

ir::Measure measure(Fixture& f, ir::MeasureFn::Kind kind, std::optional<std::string> arg, std::string name,
                    std::optional<std::string> filter, bool distinct) {
  ir::Measure m;
  m.func.kind = kind;
  if (arg) m.arg = f.expr(*arg);
  if (filter) m.filter = f.expr(*filter);
  m.name = ir::SharedText(name);
  m.distinct = distinct;
  return m;
}

TEST(SqliteDifferential, Aggregates) {
  using K = ir::MeasureFn::Kind;
  auto grouped = [](std::vector<std::string> keys, auto measures) {
    return [keys, measures](Fixture& f) {
      const auto input = f.scan("People");
      std::vector<ir::KeyExpr> groups;
      for (const auto& k : keys) {
        const bool text = k == "$Name";
        groups.push_back(ir::KeyExpr{text ? std::optional(ir::Collation{}) : std::nullopt, ir::SharedText(k.substr(1)), f.expr(k)});
      }
      return f.add(ir::AggregateNode{std::move(groups), measures(f), input});
    };
  };
  run_cases({
      {"counts by flag", grouped({"$Flag"}, [](Fixture& f) {
         return std::vector{measure(f, K::count, std::nullopt, "n"), measure(f, K::count, "$Age", "ages"),
                            measure(f, K::sum, "$Age", "total"), measure(f, K::max, "$Age", "oldest"),
                            measure(f, K::min, "$Score", "low"), measure(f, K::count, std::nullopt, "old", "(gt $Age 30)"),
                            measure(f, K::count, "$Age", "distinct_ages", std::nullopt, true)};
       })},
      {"whole table", grouped({}, [](Fixture& f) {
         return std::vector{measure(f, K::count, std::nullopt, "n"), measure(f, K::avg, "$Score", "mean"),
                            measure(f, K::sum, "$Age", "total", "(eq $Flag true)"), measure(f, K::min, "$Price", "cheapest"),
                            measure(f, K::max, "$Price", "dearest"), measure(f, K::sum, "$Price", "prices")};
       })},
      {"whole empty table", [](Fixture& f) {
         const auto none = f.filter(f.scan("People"), "(gt $Id 100)");
         return f.add(ir::AggregateNode{{}, {measure(f, K::count, std::nullopt, "n"), measure(f, K::sum, "$Age", "s")}, none});
       }},
      {"by a computed key", grouped({"(mod $Id 2)"}, [](Fixture& f) {
         auto last = measure(f, K::max, "$Name", "last");
         last.collation = ir::Collation{};
         return std::vector{measure(f, K::count, std::nullopt, "n"), last};
       })},
      {"by a string key", grouped({"$Name"}, [](Fixture& f) { return std::vector{measure(f, K::count, std::nullopt, "n")}; })},
  });
}


// Running sums and partition averages of decimals, to the limits of the decimal range.
TEST(SqliteDifferential, ScaledDecimalWindows) {
  auto window = [](std::vector<std::string> partition, bool ordered, ir::MeasureFn::Kind kind, std::string arg) {
    return [=](Fixture& f) {
      ir::WindowNode node;
      node.input = f.scan("Amounts");
      for (const auto& p : partition) node.partition.push_back(ir::PartitionKey{std::nullopt, f.expr(p)});
      if (ordered) {
        node.order.push_back(ir::SortKey{std::nullopt, f.expr("$Id"), ir::SortDirection::asc, ir::NullsOrder::last});
      }
      ir::WindowItem item;
      item.func.kind = ir::WindowFn::Kind::aggregate;
      item.func.measure.kind = kind;
      item.arg = f.expr(arg);
      item.name = ir::SharedText("r");
      node.functions = {item};
      return f.project(f.add(std::move(node)), {{"Id", "$Id"}, {"r", "$r"}});
    };
  };
  using K = ir::MeasureFn::Kind;
  run_cases({
      {"a running sum beyond 64 bits", window({}, true, K::sum, "$Big")},
      {"a running sum of products", window({}, true, K::sum, "(mul $Fine $Qty)")},
      {"averages by sign", window({"(gt $Qty 5)"}, false, K::avg, "$Fine")},
      {"a running average of quotients", window({}, true, K::avg, "(div $Big 3)")},
  });
}

TEST(SqliteDifferential, Windows) {
  using K = ir::WindowFn::Kind;
  auto window = [](std::vector<std::string> partition, std::vector<std::pair<std::string, bool>> order, auto functions) {
    return [=](Fixture& f) {
      const auto input = f.scan("People");
      ir::WindowNode node;
      node.input = input;
      for (const auto& p : partition) node.partition.push_back(ir::PartitionKey{std::nullopt, f.expr(p)});
      for (const auto& [o, desc] : order) {
        node.order.push_back(ir::SortKey{std::nullopt, f.expr(o), desc ? ir::SortDirection::desc : ir::SortDirection::asc,
                                         ir::NullsOrder::last});
      }
      node.functions = functions(f);
      const auto w = f.add(std::move(node));
      return f.project(w, {{"Id", "$Id"}, {"r", "$r"}});
    };
  };
  auto fn = [](Fixture& f, K kind, std::optional<std::string> arg = std::nullopt, std::uint32_t offset = 0) {
    ir::WindowItem item;
    item.func.kind = kind;
    item.func.offset = offset;
    if (arg) item.arg = f.expr(*arg);
    item.name = ir::SharedText("r");
    return std::vector{item};
  };
  auto running = [](Fixture& f, ir::MeasureFn::Kind kind, std::string arg) {
    ir::WindowItem item;
    item.func.kind = K::aggregate;
    item.func.measure.kind = kind;
    item.arg = f.expr(arg);
    item.name = ir::SharedText("r");
    return std::vector{item};
  };
  run_cases({
      {"row numbers by flag", window({"$Flag"}, {{"$Id", false}}, [=](Fixture& f) { return fn(f, K::row_number); })},
      {"rank by age", window({}, {{"$Age", true}}, [=](Fixture& f) { return fn(f, K::rank); })},
      {"dense rank by age", window({}, {{"$Age", false}}, [=](Fixture& f) { return fn(f, K::dense_rank); })},
      {"lag by id", window({}, {{"$Id", false}}, [=](Fixture& f) { return fn(f, K::lag, "$Age", 2); })},
      {"lead by id", window({"$Flag"}, {{"$Id", false}}, [=](Fixture& f) { return fn(f, K::lead, "$Age", 1); })},
      {"running sum", window({}, {{"$Id", false}}, [=](Fixture& f) { return running(f, ir::MeasureFn::Kind::sum, "$Age"); })},
      {"partition count", window({"$Flag"}, {}, [=](Fixture& f) { return running(f, ir::MeasureFn::Kind::count, "$Id"); })},
      {"filter over a window",
       [=](Fixture& f) {
         return f.filter(window({}, {{"$Id", false}}, [=](Fixture& g) { return fn(g, K::row_number); })(f), "(le $r 3)");
       }},
  });
}


// Expansions build their JSON in the database; the text is checked as the decoders will read it.
TEST(SqliteExpand, RelatedRowsAsJson) {
  Sqlite db;
  struct Case {
    std::string name;
    std::function<ir::PlanId(Fixture&, ir::PlanId pets)> sub;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"rows",
       [](Fixture& f, ir::PlanId pets) { return f.project(f.sort(pets, "$Id", true), {{"Kind", "$Kind"}, {"Id", "$Id"}}); },
       {"1 | [{\"cells\":[\"cat\",\"2\"]},{\"cells\":[\"dog\",\"1\"]}]", "2 | []", "4 | [{\"cells\":[\"dog\",\"3\"]}]"}},
      {"paged rows",
       [](Fixture& f, ir::PlanId pets) { return f.project(f.page(f.sort(pets, "$Id"), 1, 1), {{"Id", "$Id"}}); },
       {"1 | [{\"cells\":[\"2\"]}]", "2 | []", "4 | []"}},
      {"rows with their count",
       [](Fixture& f, ir::PlanId pets) {
         const auto counted = f.add(ir::CountNode{pets, ir::CountMode::exact});
         return f.project(f.page(f.sort(counted, "$Id"), 0, 1), {{"Id", "$Id"}});
       },
       {"1 | [[{\"cells\":[\"1\"]}],2]", "2 | [[],0]", "4 | [[{\"cells\":[\"3\"]}],1]"}},
      {"a bare count",
       [](Fixture& f, ir::PlanId pets) {
         ir::Measure n;
         n.name = ir::SharedText("n");
         return f.add(ir::AggregateNode{{}, {n}, pets});
       },
       {"1 | 2", "2 | 0", "4 | 1"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    const auto people = f.filter(f.scan("People"), "(in $Id (list 1 2 4))");
    const auto pets = f.scan("Pets");
    const auto sub = c.sub(f, pets);
    ir::Navigation navigation{ir::SharedText("Pets"), ir::SourceRef{ir::SharedText("Pets"), ir::SharedText("db")},
                              {ir::KeyPair{ir::SharedText("Id"), ir::SharedText("Owner"), std::nullopt}},
                              ir::Cardinality::many};
    const auto expand = f.add(ir::ExpandNode{navigation, ir::SharedText("Pets"), people, sub, 1});
    const auto root = f.sort(f.project(expand, {{"Id", "$Id"}, {"Pets", "$Pets"}}), "$Id");
    auto lowered = f.lower(root, sqlite_dialect());
    EXPECT_EQ(db.run_text(f.bound_rows), c.want) << c.name << "\n  sql: " << lowered.sql;
  }
}


ir::Navigation navigation(std::string name, std::string target, std::string outer, std::string inner, bool many) {
  return ir::Navigation{ir::SharedText(name), ir::SourceRef{ir::SharedText(target), ir::SharedText("db")},
                        {ir::KeyPair{ir::SharedText(outer), ir::SharedText(inner), std::nullopt}},
                        many ? ir::Cardinality::many : ir::Cardinality::one};
}

// An expansion of `input` under `name`, projected with the parent's own columns first.
ir::PlanId expanded(Fixture& f, ir::PlanId input, ir::Navigation nav, ir::PlanId each, std::uint32_t slot,
                    std::vector<std::pair<std::string, std::string>> outputs) {
  const auto name = nav.name;
  const auto expand = f.add(ir::ExpandNode{std::move(nav), name, input, each, slot});
  return f.project(expand, std::move(outputs));
}

// Expansions read in their parent's statement, decoded from SQLite's JSON and shaped by the read
// path, against the residual executor's nested rows and counts.
TEST(SqliteDifferential, Expansions) {
  const auto pets_of_people = [](std::function<ir::PlanId(Fixture&, ir::PlanId)> each) {
    return [each](Fixture& f) {
      const auto people = f.sort(f.scan("People"), "$Id");
      const auto sub = each(f, f.scan("Pets"));
      return expanded(f, people, navigation("Pets", "Pets", "Id", "Owner", true), sub, 1,
                      {{"Id", "$Id"}, {"Name", "$Name"}, {"Pets", "$Pets"}});
    };
  };
  const auto counted = [](Fixture& f, ir::PlanId pets, std::int64_t skip, std::int64_t take) {
    const auto count = f.add(ir::CountNode{pets, ir::CountMode::exact});
    return f.project(f.page(f.sort(count, "$Id"), skip, take), {{"Id", "$Id"}});
  };
  run_cases({
      {"related rows",
       pets_of_people([](Fixture& f, ir::PlanId pets) { return f.project(f.sort(pets, "$Id", true), {{"Kind", "$Kind"}, {"Id", "$Id"}}); }),
       true},
      {"paged related rows",
       pets_of_people([](Fixture& f, ir::PlanId pets) { return f.project(f.page(f.sort(pets, "$Id"), 1, 1), {{"Id", "$Id"}}); }),
       true},
      {"filtered related rows",
       pets_of_people([](Fixture& f, ir::PlanId pets) {
         return f.project(f.sort(f.filter(pets, "(eq {codepoint} $Kind 'dog')"), "$Id"), {{"Id", "$Id"}});
       }),
       true},
      {"related rows with their count",
       pets_of_people([counted](Fixture& f, ir::PlanId pets) { return counted(f, pets, 0, 1); }), true},
      {"a page past the related rows with their count",
       pets_of_people([counted](Fixture& f, ir::PlanId pets) { return counted(f, pets, 5, 1); }), true},
      {"a bare count",
       pets_of_people([](Fixture& f, ir::PlanId pets) {
         ir::Measure n;
         n.name = ir::SharedText("n");
         return f.add(ir::AggregateNode{{}, {n}, pets});
       }),
       true},
      {"the owner of each pet: decimals, doubles, booleans and escaped text",
       [](Fixture& f) {
         const auto pets = f.sort(f.scan("Pets"), "$Id");
         const auto owner = f.project(f.scan("People"), {{"Name", "$Name"}, {"Price", "$Price"}, {"Score", "$Score"},
                                                          {"Flag", "$Flag"}, {"Age", "$Age"}});
         return expanded(f, pets, navigation("Person", "People", "Owner", "Id", false), owner, 2,
                         {{"Id", "$Id"}, {"Person", "$Person"}});
       },
       true},
      {"computed doubles keep every bit",
       [](Fixture& f) {
         const auto people = f.sort(f.scan("People"), "$Id");
         const auto self = f.project(f.scan("People"), {{"Tenth", "(mul $Score 0.1d)"}, {"Huge", "(mul $Score 1.0e300d)"}});
         return expanded(f, people, navigation("Self", "People", "Id", "Id", false), self, 3, {{"Id", "$Id"}, {"Self", "$Self"}});
       },
       true},
      {"each person as their own single row",
       [](Fixture& f) {
         const auto people = f.sort(f.scan("People"), "$Id");
         const auto self = f.project(f.scan("People"), {{"Name", "$Name"}, {"Price", "$Price"}});
         return expanded(f, people, navigation("Self", "People", "Id", "Id", false), self, 3, {{"Id", "$Id"}, {"Self", "$Self"}});
       },
       true},
      {"pets with their owners inside each person's pets",
       pets_of_people([](Fixture& f, ir::PlanId pets) {
         const auto owner = f.project(f.scan("People"), {{"Name", "$Name"}});
         const auto inner = expanded(f, f.sort(pets, "$Id"), navigation("Person", "People", "Owner", "Id", false), owner, 4,
                                     {{"Id", "$Id"}, {"Person", "$Person"}});
         return inner;
       }),
       true},
      {"counted pets inside counted pets",
       [counted](Fixture& f) {
         const auto people = f.sort(f.filter(f.scan("People"), "(in $Id (list 1 4))"), "$Id");
         const auto pets = f.scan("Pets");
         const auto owners = counted(f, f.scan("People"), 0, 5);
         const auto inner = expanded(f, f.sort(pets, "$Id"), navigation("Owners", "People", "Owner", "Id", true), owners, 6,
                                     {{"Id", "$Id"}, {"Owners", "$Owners"}});
         const auto each = f.add(ir::CountNode{inner, ir::CountMode::exact});
         return expanded(f, people, navigation("Pets", "Pets", "Id", "Owner", true), f.page(each, 0, 5), 5,
                         {{"Id", "$Id"}, {"Pets", "$Pets"}});
       },
       true},
  });
}

// A to-one navigation read by a LEFT JOIN: NULL without a related row, else a one-row array.
TEST(SqliteExpand, RelatedRowByJoin) {
  Sqlite db;
  Fixture f;
  const auto owner = f.project(f.filter(f.scan("People"), "(gt $Age 25)"), {{"Name", "$Name"}, {"Price", "$Price"}});
  ir::Navigation navigation{ir::SharedText("Person"), ir::SourceRef{ir::SharedText("People"), ir::SharedText("db")},
                            {ir::KeyPair{ir::SharedText("Owner"), ir::SharedText("Id"), std::nullopt}},
                            ir::Cardinality::one};
  const auto expand = f.add(ir::ExpandNode{navigation, ir::SharedText("Person"), f.scan("Pets"), owner, 1});
  const auto root = f.sort(f.project(expand, {{"Id", "$Id"}, {"Person", "$Person"}}), "$Id");
  auto lowered = f.lower(root, sqlite_dialect());
  ASSERT_NE(lowered.sql.find(" LEFT JOIN "), std::string::npos) << lowered.sql;
  // Pet 3 belongs to person 4, aged 20: the filter leaves no related row, as for pet 4 without an owner.
  EXPECT_EQ(db.run_text(f.bound_rows),
            (std::vector<std::string>{"1 | [{\"cells\":[\"Alice\",\"150\"]}]", "2 | [{\"cells\":[\"Alice\",\"150\"]}]",
                                      "3 | NULL", "4 | NULL"}))
      << lowered.sql;
}

ir::PlanId walk(Fixture& f, std::string start, ir::TraverseDirection direction, bool keep_start,
                std::optional<std::uint32_t> max_distance, std::optional<std::string> root = std::nullopt) {
  const auto hierarchy = f.scan("Nodes");
  const auto starts = f.filter(f.scan("Nodes"), start);
  ir::TraverseSpec spec{ir::SharedText("Id"), std::nullopt, ir::SharedText("Id"), ir::SharedText("Parent"),
                        ir::SharedText("Depth"), direction, max_distance, keep_start, std::nullopt};
  std::optional<ir::ExprId> root_expr;
  if (root) root_expr = f.expr(*root);
  return f.add(ir::TraverseNode{root_expr, spec, hierarchy, starts});
}

TEST(SqliteDifferential, HierarchyWalks) {
  using D = ir::TraverseDirection;
  run_cases({
      {"descendants", [](Fixture& f) { return walk(f, "(eq $Id 1)", D::down, false, std::nullopt); }},
      {"descendants and the start", [](Fixture& f) { return walk(f, "(eq $Id 1)", D::down, true, std::nullopt); }},
      {"children", [](Fixture& f) { return walk(f, "(eq $Id 1)", D::down, false, 1); }},
      {"ancestors", [](Fixture& f) { return walk(f, "(eq $Id 5)", D::up, false, std::nullopt); }},
      {"from two starts", [](Fixture& f) { return walk(f, "(in $Id (list 2 6))", D::down, true, std::nullopt); }},
      {"filtered walk", [](Fixture& f) { return f.filter(walk(f, "(eq $Id 1)", D::down, false, std::nullopt), "(ge $Depth 2)"); }},
  });
}

TEST(SqliteDifferential, WalkStatisticsHoldTheLimits) {
  Sqlite db;
  struct Case {
    std::int64_t max_nodes;
    std::int64_t max_rows;
    std::uint32_t max_depth;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {50, 50, 64, std::nullopt},
      {4, 50, 64, "a hierarchy walk reaches more than 4 keys; raise `limits.max_traverse_nodes`"},
      {50, 3, 64, "a hierarchy walk outputs more than 3 rows; raise `limits.max_traverse_rows`"},
      {50, 50, 2,
       "a hierarchy walk reaches a node more than 2 steps away (limit `limits.max_traverse_depth`); give a maximum "
       "distance or raise it"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const auto root = walk(f, "(eq $Id 1)", ir::TraverseDirection::down, false, std::nullopt);
    auto columns = ir::validate::plan(f.plan, root, f.tables, f.limits);
    ASSERT_TRUE(columns.has_value());
    f.target.dialect = &sqlite_dialect();
    LowerCtx ctx(f.target, f.plan, *columns, f.tables, f.facts);
    ctx.traverse_limits = TraverseLimits{c.max_nodes, c.max_rows, c.max_depth};
    auto read = lower_read(ctx, root);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    ASSERT_EQ(read->traverse_checks.size(), 1u);
    const auto& check = read->traverse_checks[0];
    auto bound = finalize_statement(check.statistics, sqlite_dialect());
    ASSERT_TRUE(bound.has_value());
    auto rows = db.run_text(*bound);
    ASSERT_EQ(rows.size(), 1u) << rows.front();
    // Four descendants of 1 (2, 3, 4, 5), up to 3 steps away, five keys with the start.
    EXPECT_EQ(rows[0], "3 | 5 | 4");
    EXPECT_EQ(traverse_check_failure(check, {3, 5, 4}), c.want);
  }
}


// Generated predicates over the fixture's rows: negations, null-safe comparisons, arithmetic and
// nesting that composition wraps in parentheses, each checked against the residual executor
// and against its own untidied text.
std::string generated_predicate(std::mt19937& rng, int depth) {
  auto pick = [&](std::initializer_list<const char*> items) {
    std::vector<const char*> v(items);
    return std::string(v[rng() % v.size()]);
  };
  auto operand = [&]() -> std::string {
    switch (rng() % 5) {
      case 0: return pick({"$Age", "$Id"});
      case 1: return std::to_string(int(rng() % 50) - 5);
      case 2: return "(add " + pick({"$Age", "$Id"}) + " " + std::to_string(rng() % 10) + ")";
      case 3: return "(sub " + pick({"$Id", "$Age"}) + " " + pick({"$Age", "$Id"}) + ")";
      default: return "(mul " + pick({"$Id", "$Age"}) + " " + std::to_string(rng() % 4) + ")";
    }
  };
  if (depth == 0 || rng() % 3 == 0) {
    switch (rng() % 5) {
      case 0: return "(isnull " + pick({"$Age", "$Name", "$Flag"}) + ")";
      case 1: return "(eq $Flag " + pick({"true", "false"}) + ")";
      case 2: return "(" + pick({"notdistinct", "distinct"}) + " " + operand() + " " + operand() + ")";
      default: return "(" + pick({"eq", "ne", "lt", "le", "gt", "ge"}) + " " + operand() + " " + operand() + ")";
    }
  }
  switch (rng() % 4) {
    case 0: return "(not " + generated_predicate(rng, depth - 1) + ")";
    case 1: return "(istrue " + generated_predicate(rng, depth - 1) + ")";
    default: {
      std::string out = rng() % 2 ? "(and" : "(or";
      const int n = 2 + int(rng() % 2);
      for (int i = 0; i < n; ++i) out += " " + generated_predicate(rng, depth - 1);
      return out + ")";
    }
  }
}

// Generated decimal predicates over the rows near 64-bit mantissas: sums, products and quotients
// of columns and constants of every scale, compared, listed and negated, each checked against
// the residual executor. Divisors are non-zero constants and products stay within the decimal
// range, so no case fails on one row of either side only.
std::string generated_decimal(std::mt19937& rng, int depth) {
  auto pick = [&](std::initializer_list<const char*> items) {
    std::vector<const char*> v(items);
    return std::string(v[rng() % v.size()]);
  };
  auto constant = [&] {
    return pick({"0.5m", "-1.25m", "3", "0.001m", "-7", "12345678.123456789m", "0.0000000001m", "2.50m",
                 "99999999999999999999.5m", "100"});
  };
  auto small = [&] { return pick({"2", "-3", "0.5m", "1.10m", "7.000m"}); };
  if (depth == 0 || rng() % 3 == 0) {
    // $Qty enters as a decimal: integer arithmetic on it would overflow on the largest row.
    return rng() % 3 == 0 ? constant() : pick({"$Big", "$Fine", "(add $Qty 0.0m)", "$Big", "$Fine"});
  }
  // A choice's arms are decimals: the residual executor keeps an integer arm's value an integer.
  auto arm = [&] {
    return rng() % 2 ? pick({"$Big", "$Fine", "(neg $Big)", "2.50m", "(case (when (lt $Id 9) $Big))"})
                     : "(add " + generated_decimal(rng, depth - 1) + " 0.0m)";
  };
  switch (rng() % 8) {
    case 6: return "(case (when (gt $Fine 2) " + arm() + "))";
    case 7: return "(case (when (lt $Id 4) " + arm() + ") (when true " + arm() + "))";
    case 0: return "(add " + generated_decimal(rng, depth - 1) + " " + generated_decimal(rng, depth - 1) + ")";
    case 1: return "(sub " + generated_decimal(rng, depth - 1) + " " + generated_decimal(rng, depth - 1) + ")";
    case 2: {
      // An integer product of $Qty would overflow on the largest row, failing on one side only
      // where an OR forgives the residual executor's error.
      const auto factor = pick({"$Big", "$Fine", "$Qty"});
      return "(mul " + factor + " " + (factor == "$Qty" ? pick({"0.5m", "1.10m", "7.000m"}) : small()) + ")";
    }
    case 3: return "(div " + generated_decimal(rng, depth - 1) + " " + small() + ")";
    case 4: return "(mod " + generated_decimal(rng, depth - 1) + " " + small() + ")";
    default: return "(neg " + generated_decimal(rng, depth - 1) + ")";
  }
}

std::string generated_decimal_predicate(std::mt19937& rng, int depth) {
  auto pick = [&](std::initializer_list<const char*> items) {
    std::vector<const char*> v(items);
    return std::string(v[rng() % v.size()]);
  };
  if (depth == 0 || rng() % 2 == 0) {
    if (rng() % 5 == 0) {
      return "(in " + generated_decimal(rng, 2) + " (list 3 1.5000000000m 0.01m -9999999999999999.99m 4.0m))";
    }
    return "(" + pick({"eq", "ne", "lt", "le", "gt", "ge", "notdistinct", "distinct"}) + " " + generated_decimal(rng, 2) +
           " " + generated_decimal(rng, 2) + ")";
  }
  switch (rng() % 3) {
    case 0: return "(not " + generated_decimal_predicate(rng, depth - 1) + ")";
    case 1: return "(and " + generated_decimal_predicate(rng, depth - 1) + " " + generated_decimal_predicate(rng, depth - 1) + ")";
    default: return "(or " + generated_decimal_predicate(rng, depth - 1) + " " + generated_decimal_predicate(rng, depth - 1) + ")";
  }
}

TEST(SqliteDifferential, GeneratedDecimalPredicates) {
  std::mt19937 rng(20261219);
  std::vector<DiffCase> cases;
  for (int i = 0; i < 300; ++i) {
    auto predicate = generated_decimal_predicate(rng, 2);
    cases.push_back({predicate + " (may select none)",
                     [predicate](Fixture& f) { return f.filter(f.scan("Amounts"), predicate); }});
  }
  run_cases(cases);
}

// Generated decimal values read back exactly, ordered by value and aggregated.
TEST(SqliteDifferential, GeneratedDecimalValuesOrdersAndAggregates) {
  using K = ir::MeasureFn::Kind;
  std::mt19937 rng(20261220);
  std::vector<DiffCase> cases;
  for (int i = 0; i < 100; ++i) {
    const auto a = generated_decimal(rng, 3);
    const auto b = generated_decimal(rng, 3);
    cases.push_back({"values " + a + " and " + b, [=](Fixture& f) {
                       return f.project(f.scan("Amounts"), {{"Id", "$Id"}, {"A", a}, {"B", b}});
                     }});
    cases.push_back({"ordered by " + a,
                     [=](Fixture& f) {
                       const auto sorted = f.add(ir::SortNode{
                           {ir::SortKey{std::nullopt, f.expr(a), ir::SortDirection::desc, ir::NullsOrder::last},
                            ir::SortKey{std::nullopt, f.expr("$Id"), ir::SortDirection::asc, ir::NullsOrder::first}},
                           f.scan("Amounts")});
                       return f.project(sorted, {{"Id", "$Id"}});
                     },
                     true});
    cases.push_back({"aggregates of " + a, [=](Fixture& f) {
                       return f.add(ir::AggregateNode{{},
                                                      {measure(f, K::sum, a, "s"), measure(f, K::avg, a, "m"),
                                                       measure(f, K::min, a, "lo"), measure(f, K::max, a, "hi")},
                                                      f.scan("Amounts")});
                     }});
  }
  run_cases(cases);
}

TEST(SqliteDifferential, GeneratedPredicates) {
  std::mt19937 rng(20261218);
  std::vector<DiffCase> cases;
  for (int i = 0; i < 300; ++i) {
    auto predicate = generated_predicate(rng, 3);
    cases.push_back({predicate, [predicate](Fixture& f) { return f.filter(f.scan("People"), predicate); }});
  }
  // Many generated predicates select nothing; the check of emptiness is for the hand-written cases.
  for (auto& c : cases) c.name += " (may select none)";
  run_cases(cases);
}

}  // namespace
}  // namespace vorel::sql::testing
