// Lowered $apply and $compute plans run on the in-memory store over a few rows of the fixture
// catalog: the rows they return, not only the plans they make.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vorel/ir/decimal.hpp>
#include <vorel/odata/lower.hpp>
#include <vorel/residual/mem_store.hpp>
#include <vorel/residual/request.hpp>
#include <vorel/residual/run.hpp>

#include "lower_fixture.hpp"

namespace vorel::odata {
namespace {

using ir::Value;
using testing::lower_engine;
using testing::lower_target;

Value text(std::string_view value) { return Value::string(value); }
Value number(std::int64_t value) { return Value::int64(value); }
Value amount(std::string_view value) { return Value::decimal(*ir::decimal_from_str(value)); }
const Value null = Value::null();

// Customers 1 and 2 have orders, 3 has none; employee 1 heads 2 and 3, 2 heads 4; 5 sits under
// employee 0, whose id is also the Mentors root value.
residual::MemStore fixture_store(const ODataEngine& engine) {
  const std::vector<std::pair<std::string_view, std::vector<residual::Row>>> data = {
      {"Customers",
       {{number(1), text("Ann"), text("DE")}, {number(2), text("Bob"), text("FR")}, {number(3), text("Cid"), null}}},
      {"Orders",
       {{number(10), amount("5.00"), text("a"), number(1), number(1), number(1)},
        {number(11), amount("7.50"), text("b"), number(1), number(2), number(2)},
        {number(12), amount("1.25"), text("a"), number(2), number(3), number(3)},
        {number(13), null, text("c"), null, number(4), number(4)}}},
      {"Employees",
       {{number(0), null},
        {number(1), null},
        {number(2), number(1)},
        {number(3), number(1)},
        {number(4), number(2)},
        {number(5), number(0)}}},
      {"Tags", {}},
      {"Lines",
       {{number(10), number(1), number(5)}, {number(10), number(2), null}, {number(11), number(1), number(3)}}},
      {"Remarks",
       {{number(10), number(1), number(1), text("x")},
        {number(10), number(1), number(2), text("y")},
        {number(11), number(1), number(1), null}}},
  };
  residual::TableMap tables;
  for (const auto& [name, rows] : data) {
    const auto& set = *catalog::find_entity_set_by_name(engine.catalog().sets(), name);
    std::vector<residual::MemColumn> columns;
    for (auto& column : set.columns(std::nullopt)) {
      columns.push_back({column.name, column.type, std::nullopt, column.nullable});
    }
    auto table = residual::MemTable::load_rows(residual::MemTable(std::move(columns), set.keys), rows);
    tables[ir::SourceRef{set.name, set.database}] = std::make_shared<const residual::MemTable>(std::move(*table));
  }
  return residual::MemStore::from_map(std::move(tables));
}

// Every row the read returns, its values written out and joined by blanks.
std::vector<std::string> rows_of(const ODataEngine& engine, std::string_view target) {
  auto read = lower_target(engine, target);
  if (!read) return {"lowering failed: " + read.error().message};
  auto stream = fixture_store(engine).run(read->plan, read->root, residual::ResidualRequest{});
  if (!stream) return {"run failed: " + stream.error().text()};
  std::vector<std::string> rows;
  while (true) {
    auto item = (*stream)->next_item();
    if (!item) return {"row failed: " + item.error().text()};
    if (!*item) break;
    const auto* row = std::get_if<residual::Row>(&**item);
    if (row == nullptr) continue;
    std::string line;
    for (const auto& value : *row) {
      if (!line.empty()) line += ' ';
      line += value.text();
    }
    rows.push_back(std::move(line));
  }
  return rows;
}

struct RowCase {
  std::string_view target;
  std::vector<std::string> rows;
};

TEST(ApplyRows, ReadsReturnTheRowsTheTransformationsDescribe) {
  const RowCase cases[] = {
      // Columns: CustomerId, Name, N, $rolled; the rolled-up rows hold nulls and say which; rows of
      // equal values sort by their mask.
      {"/Orders?$apply=groupby((rollup($all,CustomerId,Name)),aggregate($count as N))",
       {"null null 1 2", "null null 4 3", "null 'c' 1 0", "1 null 2 2", "1 'a' 1 0", "1 'b' 1 0", "2 null 1 2",
        "2 'a' 1 0"}},
      // A count over no related rows reads 0; a sum over them stays null.
      {"/Customers?$compute=VorelData.count(Orders) as N,VorelData.sum(Orders, Total) as S&$select=N,S",
       {"2 12.50m 1", "1 1.25m 2", "0 null 3"}},
      {"/Customers?$compute=VorelData.count(Orders, Name eq 'a') as N&$select=N", {"1 1", "1 2", "0 3"}},
      // The computed column stays with its row through the walk: ID, ManagerId, X.
      {"/Employees?$apply=compute(ID mul 10 as X)/traverse($root/Employees,OrgChart,ID,preorder)",
       {"0 null 0", "5 0 50", "1 null 10", "2 1 20", "4 2 40", "3 1 30"}},
      {"/Employees?$apply=traverse($root/Employees,OrgChart,ID,postorder)&$compute=ID mul 10 as X",
       {"5 0 50", "0 null 0", "4 2 40", "2 1 20", "3 1 30", "1 null 10"}},
      // Under the declared root value 0, employee 5 is a root although employee 0 exists.
      {"/Employees?$apply=traverse($root/Employees,Mentors,ID,preorder,ID desc)",
       {"5 0", "1 null", "3 1", "2 1", "4 2", "0 null"}},
      {"/Employees?$apply=filter(ID ne 2)/traverse($root/Employees,OrgChart,ID,preorder)",
       {"0 null", "5 0", "1 null", "4 2", "3 1"}},
      {"/Employees?$apply=descendants($root/Employees,OrgChart,ID,filter(ID eq 2),keep start)", {"2 1", "4 2"}},
      {"/Employees?$apply=descendants($root/Employees,OrgChart,ID,filter(ID eq 1))", {"2 1", "3 1", "4 2"}},
      {"/Employees?$apply=ancestors($root/Employees,OrgChart,ID,filter(ID eq 4),1)", {"2 1"}},
      // top pages the rows in the remembered order, the request's $top pages them again.
      {"/Orders?$apply=orderby(Name desc)/top(3)&$top=2", {"13 null 'c' null 4 4", "11 7.50m 'b' 1 2 2"}},
      {"/Orders?$apply=groupby((Name),aggregate(Total with sum as S))/filter(S gt 1)&$orderby=S desc",
       {"'b' 7.50m", "'a' 6.25m"}},
      {"/Tags?$apply=aggregate($count as N)", {"0"}},
      // Through a navigation, $apply transforms the related rows only.
      {"/Customers(1)/Orders?$apply=aggregate($count as N,Total with sum as S)", {"2 12.50m"}},
      // Related rows match on both keys of the line.
      {"/Lines?$compute=VorelData.count(Remarks) as N,VorelData.max(Remarks, Seq) as M&$select=N,M",
       {"2 2 10 1", "0 null 10 2", "1 1 11 1"}},
      {"/Orders?$apply=compute(CustomerId mul 10 as C)/groupby((C),aggregate($count as N))",
       {"null 1", "10 2", "20 1"}},
      {"/Orders?$apply=groupby((Customer/Country),aggregate(ID with max as M))", {"null 13", "'DE' 11", "'FR' 12"}},
  };
  const auto engine = lower_engine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(rows_of(engine, c.target), c.rows);
  }
}

}  // namespace
}  // namespace vorel::odata
