// The demo shop served for real over HTTP, each answer checked against SQLite holding the same
// rows: the URL and the SQL that means the same thing must give the same rows.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/platform/json.hpp>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

using platform::Json;
using Rows = std::vector<std::vector<std::string>>;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Numbers are compared to four decimals (averages and decimal products), Booleans as 1 and 0 the
// way SQLite keeps them.
std::string cell_of(const Json* value) {
  if (value == nullptr) return "<missing>";
  if (value->is_null()) return "null";
  if (value->is_bool()) return *value->as_bool() ? "1.0000" : "0.0000";
  if (value->is_number()) return fmt::format("{:.4f}", *value->as_double());
  if (const std::string* text = value->if_string()) return "'" + *text + "'";
  return "<structured>";
}

std::string cell_of(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL: return "null";
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return fmt::format("{:.4f}", sqlite3_column_double(statement, column));
    default: return fmt::format("'{}'", reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
  }
}

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> segments;
  std::stringstream in(path);
  for (std::string segment; std::getline(in, segment, '/');) segments.push_back(segment);
  return segments;
}

// Reads `path` ("Name", "Nav/Name", "Coll/Name") from an entity; `element` stands for the member
// of the collection-valued navigation `collection` being flattened.
const Json* resolve(const Json& entity, const std::vector<std::string>& path, const std::string& collection,
                    const Json* element) {
  const Json* at = &entity;
  for (const std::string& segment : path) {
    if (at == &entity && segment == collection && element != nullptr) {
      at = element;
      continue;
    }
    if (!at->is_object()) return nullptr;
    at = at->find(segment);
    if (at == nullptr) return nullptr;
  }
  return at;
}

// The entities' rows over `columns`; a column "Coll/Name" through a collection-valued navigation
// flattens the entity into one row per related entity (none when it has none, as an inner join).
Rows rows_of(const std::vector<const Json*>& entities, const std::vector<std::string>& columns) {
  Rows rows;
  for (const Json* entity : entities) {
    std::string collection;
    for (const std::string& column : columns) {
      const auto path = split_path(column);
      const Json* first = path.size() > 1 ? entity->find(path[0]) : nullptr;
      if (first != nullptr && first->is_array()) collection = path[0];
    }
    std::vector<const Json*> elements{nullptr};
    if (!collection.empty()) {
      elements.clear();
      for (const Json& element : *entity->find(collection)->if_array()) elements.push_back(&element);
    }
    for (const Json* element : elements) {
      std::vector<std::string> row;
      for (const std::string& column : columns) row.push_back(cell_of(resolve(*entity, split_path(column), collection, element)));
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::string show(const Rows& rows, std::size_t limit = 8) {
  std::string text;
  for (std::size_t i = 0; i < rows.size() && i < limit; ++i) text += fmt::format("  [{}]\n", fmt::join(rows[i], ", "));
  if (rows.size() > limit) text += fmt::format("  ... {} rows\n", rows.size());
  return text;
}

std::string url_encoded(const std::string& target) {
  std::string out;
  for (const char c : target) {
    if (c == ' ') out += "%20";
    else if (c == '\'') out += "%27";
    else out += c;
  }
  return out;
}

// A configuration of the demo shop: every case runs against each and must get the same answers.
struct DemoConfiguration {
  const char* name;  // the test name's suffix
  const char* file;  // in examples/demo
  bool postgres = false;  // needs the PostgreSQL test server named by VDE_PG_URL
};

// Test lists name a configuration by its suffix, not by its bytes.
void PrintTo(const DemoConfiguration& configuration, std::ostream* out) { *out << configuration.name; }

const DemoConfiguration demo_configurations[] = {
    {"memory", "config.yaml"},
    {"sqlite", "sqlite.yaml"},
    {"postgres", "postgres.yaml", true},
};

// The schema this test process creates the demo tables in, so that test processes running at the
// same time against one PostgreSQL server keep to their own tables.
std::string postgres_schema() { return fmt::format("demo_e2e_{}", ::getpid()); }

// The test server's URL: VDE_PG_URL, or one made of the PG* variables that name a server. The
// server processes read it from VDE_PG_URL, so a made one is put there.
bool postgres_url_known() {
  if (std::getenv("VDE_PG_URL") != nullptr) return true;
  const char* host = std::getenv("PGHOST");
  const char* port = std::getenv("PGPORT");
  const char* user = std::getenv("PGUSER");
  const char* password = std::getenv("PGPASSWORD");
  const char* database = std::getenv("PGDATABASE");
  if (!host || !port || !user || !password || !database) return false;
  const std::string url = fmt::format("postgresql://{}:{}@{}:{}/{}", user, password, host, port, database);
  ::setenv("VDE_PG_URL", url.c_str(), 1);
  return true;
}

void drop_postgres_schema() {
  const char* url = std::getenv("VDE_PG_URL");
  if (url == nullptr) return;
  PGconn* conn = PQconnectdb(url);
  if (PQstatus(conn) == CONNECTION_OK) {
    PQclear(PQexec(conn, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", postgres_schema()).c_str()));
  }
  PQfinish(conn);
}

// Writes the configuration's file, with its seed and database beside it, into a fresh directory
// and returns the file's path.
std::optional<std::string> write_demo_config(const DemoConfiguration& configuration) {
  const std::filesystem::path demo = std::filesystem::path(VOREL_EXAMPLES_DIR) / "demo";
  std::string config = read_text(demo / configuration.file);
  const auto replace = [&](const std::string& from, const std::string& to) {
    const auto at = config.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) config.replace(at, from.size(), to);
  };
  replace("listen: 127.0.0.1:8080", "listen: 127.0.0.1:0\nexplain: {enabled: true}");
  replace("      - definitions\n", "      - " + (demo / "definitions").string() + "\n");
  if (configuration.postgres) replace("    schema: demo\n", "    schema: " + postgres_schema() + "\n");
  const std::string path = write_temp_file(configuration.file, config);
  const std::filesystem::path directory = std::filesystem::path(path).parent_path();
  // A database file goes next to the configuration, not into the directory the tests run in.
  std::ofstream(directory / "sqlite.url") << (directory / "demo-shop.db").string() << "\n";
  const std::string command = fmt::format("'{}/scripts/demo-seed' '{}'", VOREL_SOURCE_DIR, (directory / "seed.json").string());
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << command;
    std::filesystem::remove_all(directory);
    return std::nullopt;
  }
  return path;
}

class DemoShop : public ::testing::TestWithParam<DemoConfiguration> {
 protected:
  static void SetUpTestSuite() {
    const std::filesystem::path demo = std::filesystem::path(VOREL_EXAMPLES_DIR) / "demo";
    ASSERT_EQ(sqlite3_open(":memory:", &oracle_), SQLITE_OK);
    for (const char* file : {"schema.sql", "data.sql"}) {
      char* error = nullptr;
      ASSERT_EQ(sqlite3_exec(oracle_, read_text(demo / "data" / file).c_str(), nullptr, nullptr, &error), SQLITE_OK)
          << (error ? error : "");
    }
  }

  // Starts the configuration's server on first use; it serves every test of that configuration.
  void SetUp() override {
    const DemoConfiguration& configuration = GetParam();
    if (configuration.postgres && !postgres_url_known()) {
      if (std::getenv("CI") != nullptr && std::string_view(std::getenv("CI")) == "true") {
        FAIL() << "no PostgreSQL test server in CI";
      }
      GTEST_SKIP() << "neither VDE_PG_URL nor the PG* variables name a PostgreSQL test server";
    }
    auto& server = servers_[configuration.name];
    if (server == nullptr) server = start(configuration);
    ASSERT_NE(server, nullptr);
    address_ = server->address;
  }

  static void TearDownTestSuite() {
    const bool postgres = servers_.contains("postgres");
    for (auto& [name, server] : servers_) delete server;
    servers_.clear();
    if (postgres) drop_postgres_schema();
    sqlite3_close(oracle_);
    oracle_ = nullptr;
  }

  // A server and the directory of its configuration, seed and database, removed with it.
  struct RunningServer {
    std::unique_ptr<ServerProcess> process;
    std::string address;
    std::filesystem::path directory;
    ~RunningServer() {
      process.reset();
      std::error_code ignored;
      std::filesystem::remove_all(directory, ignored);
    }
  };

  static RunningServer* start(const DemoConfiguration& configuration) {
    const auto path = write_demo_config(configuration);
    if (!path) return nullptr;
    const std::filesystem::path directory = std::filesystem::path(*path).parent_path();
    auto process = std::make_unique<ServerProcess>(std::vector<std::string>{"-c", *path});
    const auto address = process->wait_for_listening();
    if (!address) {
      ADD_FAILURE() << configuration.name << ": " << process->stderr_text();
      process.reset();
      std::filesystem::remove_all(directory);
      return nullptr;
    }
    return new RunningServer{std::move(process), *address, directory};
  }

  static HttpReply get(const std::string& target, const std::vector<std::string>& headers = {}) {
    auto reply = http_request(address_, "GET", url_encoded(target), headers);
    EXPECT_TRUE(reply.has_value()) << target;
    return reply.value_or(HttpReply{});
  }

  static Json get_json(const std::string& target) {
    const HttpReply reply = get(target);
    EXPECT_EQ(reply.status, 200) << target << "\n" << reply.body;
    auto parsed = platform::parse_json(reply.body);
    EXPECT_TRUE(parsed.has_value()) << reply.body;
    return parsed.value_or(Json());
  }

  // The oracle's rows and their column names.
  static std::pair<Rows, std::vector<std::string>> query(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(oracle_, sql.c_str(), -1, &raw, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(oracle_);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    std::vector<std::string> columns;
    for (int i = 0; i < sqlite3_column_count(raw); ++i) columns.emplace_back(sqlite3_column_name(raw, i));
    Rows rows;
    while (sqlite3_step(raw) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(raw); ++i) row.push_back(cell_of(raw, i));
      rows.push_back(std::move(row));
    }
    return {std::move(rows), std::move(columns)};
  }

  // The entities of a collection answer (all pages, following next links) or of a single one.
  static std::vector<Json> entities_of(const std::string& target) {
    std::vector<Json> entities;
    std::string next = target;
    const std::string base = "http://" + address_;
    for (int pages = 0; !next.empty() && pages < 200; ++pages) {
      Json page = get_json(next);
      next.clear();
      const Json* value = page.find("value");
      if (value == nullptr || !value->is_array()) {
        entities.push_back(std::move(page));
        break;
      }
      for (const Json& entity : *value->if_array()) entities.push_back(entity);
      if (const Json* link = page.find("@odata.nextLink"); link != nullptr && link->if_string()) {
        EXPECT_TRUE(link->if_string()->starts_with(base)) << *link->if_string();
        next = link->if_string()->substr(base.size());
      }
    }
    return entities;
  }

  static inline std::map<std::string, RunningServer*> servers_;
  static inline std::string address_;
  static inline sqlite3* oracle_ = nullptr;
};

struct Case {
  const char* url;
  const char* sql;
};

void check_cases(std::span<const Case> cases, auto&& query, auto&& entities_of) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto [expected, columns] = query(c.sql);
    EXPECT_FALSE(expected.empty()) << "a case must select rows to compare";
    const std::vector<Json> entities = entities_of(c.url);
    std::vector<const Json*> pointers;
    for (const Json& entity : entities) pointers.push_back(&entity);
    const Rows actual = rows_of(pointers, columns);
    EXPECT_EQ(actual, expected) << "server:\n" << show(actual) << "oracle:\n" << show(expected);
  }
}

TEST_P(DemoShop, FiltersOfEveryOperatorFamilyMatchTheOracle) {
  const Case cases[] = {
      // comparison and logical operators
      {"/Products?$filter=UnitPrice gt 50 and CategoryID eq 3&$select=ProductID,UnitPrice&$orderby=ProductID",
       "SELECT ProductID, UnitPrice FROM Products WHERE UnitPrice > 50 AND CategoryID = 3 ORDER BY ProductID"},
      {"/Products?$filter=(UnitPrice le 10.5 or UnitPrice ge 99.9) and not (CategoryID ne 7)&$orderby=ProductID",
       "SELECT ProductID, UnitPrice, UnitsInStock FROM Products WHERE (UnitPrice <= 10.5 OR UnitPrice >= 99.9) "
       "AND CategoryID = 7 ORDER BY ProductID"},
      {"/Products?$filter=UnitsInStock lt 12 and Discontinued eq true&$orderby=ProductID",
       "SELECT ProductID, UnitsInStock, Discontinued FROM Products WHERE UnitsInStock < 12 AND Discontinued ORDER BY ProductID"},
      {"/Products?$filter=CategoryID in (4, 9) and not Discontinued&$orderby=ProductID",
       "SELECT ProductID, CategoryID FROM Products WHERE CategoryID IN (4, 9) AND NOT Discontinued ORDER BY ProductID"},
      {"/Products?$filter=QuantityPerUnit eq null or UnitsInStock eq 11 and QuantityPerUnit ne null&$orderby=ProductID",
       "SELECT ProductID FROM Products WHERE QuantityPerUnit IS NULL OR (UnitsInStock = 11 AND QuantityPerUnit IS NOT NULL) "
       "ORDER BY ProductID"},
      // arithmetic
      {"/Products?$filter=UnitsInStock mod 97 eq 3 and UnitsInStock sub 10 gt 100&$orderby=ProductID",
       "SELECT ProductID, UnitsInStock FROM Products WHERE UnitsInStock % 97 = 3 AND UnitsInStock - 10 > 100 ORDER BY ProductID"},
      {"/Products?$filter=UnitPrice mul 2 add 1 gt 199 and UnitsInStock div 100 eq 4&$orderby=ProductID",
       "SELECT ProductID, UnitPrice FROM Products WHERE UnitPrice * 2 + 1 > 199 AND UnitsInStock / 100 = 4 ORDER BY ProductID"},
      {"/OrderDetails?$filter=Discount gt 0.15 and Quantity mul UnitPrice gt 4000&$orderby=OrderID,ProductID",
       "SELECT OrderID, ProductID, Discount FROM OrderDetails WHERE Discount > 0.15 AND Quantity * UnitPrice > 4000 "
       "ORDER BY OrderID, ProductID"},
      {"/Products?$filter=UnitPrice divby 4 gt 20 and UnitsInStock div 2 eq 240&$orderby=ProductID",
       "SELECT ProductID, UnitPrice FROM Products WHERE UnitPrice / 4.0 > 20 AND UnitsInStock / 2 = 240 ORDER BY ProductID"},
      // lambdas over a navigation
      {"/Categories?$filter=Products/any(p:p/UnitPrice gt 99.95)&$orderby=CategoryID",
       "SELECT CategoryID FROM Categories c WHERE EXISTS (SELECT 1 FROM Products p WHERE p.CategoryID = c.CategoryID "
       "AND p.UnitPrice > 99.95) ORDER BY CategoryID"},
      {"/Customers?$filter=Orders/all(o:o/Freight lt 300) and Orders/any()&$orderby=CustomerID",
       "SELECT CustomerID FROM Customers c WHERE NOT EXISTS (SELECT 1 FROM Orders o WHERE o.CustomerID = c.CustomerID "
       "AND o.Freight >= 300) AND EXISTS (SELECT 1 FROM Orders o WHERE o.CustomerID = c.CustomerID) ORDER BY CustomerID"},
      // string functions
      {"/Customers?$filter=contains(CompanyName,'y 12') and startswith(City,'City') and endswith(CustomerID,'7')"
       "&$orderby=CustomerID",
       "SELECT CustomerID, CompanyName FROM Customers WHERE instr(CompanyName, 'y 12') > 0 AND City LIKE 'City%' "
       "AND CustomerID LIKE '%7' ORDER BY CustomerID"},
      {"/Products?$filter=length(QuantityPerUnit) gt 18 and indexof(ProductName,'09') eq 9&$orderby=ProductID",
       "SELECT ProductID, QuantityPerUnit FROM Products WHERE length(QuantityPerUnit) > 18 "
       "AND instr(ProductName, '09') - 1 = 9 ORDER BY ProductID"},
      {"/Customers?$filter=substring(CustomerID,1,3) eq '019' and tolower(CompanyName) eq concat('company ', "
       "substring(CustomerID,2))&$orderby=CustomerID",
       "SELECT CustomerID FROM Customers WHERE substr(CustomerID, 2, 3) = '019' "
       "AND lower(CompanyName) = 'company ' || substr(CustomerID, 3) ORDER BY CustomerID"},
      {"/Categories?$filter=toupper(trim(CategoryName)) eq 'CATEGORY 42'",
       "SELECT CategoryID, CategoryName FROM Categories WHERE upper(trim(CategoryName)) = 'CATEGORY 42'"},
      // date and math functions
      {"/Orders?$filter=year(OrderDate) eq 2023 and month(OrderDate) eq 2 and day(OrderDate) le 3&$orderby=OrderID",
       "SELECT OrderID, OrderDate FROM Orders WHERE strftime('%Y', OrderDate) = '2023' "
       "AND strftime('%m', OrderDate) = '02' AND CAST(strftime('%d', OrderDate) AS INTEGER) <= 3 ORDER BY OrderID"},
      {"/Orders?$filter=OrderDate ge 2021-03-01 and OrderDate lt 2021-03-04&$orderby=OrderID",
       "SELECT OrderID, CustomerID FROM Orders WHERE OrderDate >= '2021-03-01' AND OrderDate < '2021-03-04' ORDER BY OrderID"},
      {"/Products?$filter=round(UnitPrice) eq 12 and floor(UnitPrice) eq 11 and ceiling(UnitPrice) eq 12&$orderby=ProductID",
       "SELECT ProductID, UnitPrice FROM Products WHERE UnitPrice >= 11.5 AND UnitPrice < 12 ORDER BY ProductID"},
  };
  check_cases(cases, query, entities_of);
}

TEST_P(DemoShop, SelectOrderTopSkipAndComputeMatchTheOracle) {
  const Case cases[] = {
      {"/Customers?$select=CustomerID,Country&$orderby=Country desc,City,CustomerID desc&$top=40",
       "SELECT CustomerID, Country FROM Customers ORDER BY Country DESC, City, CustomerID DESC LIMIT 40"},
      {"/Orders?$orderby=Freight desc,OrderID&$skip=100&$top=25&$select=OrderID,Freight",
       "SELECT OrderID, Freight FROM Orders ORDER BY Freight DESC, OrderID LIMIT 25 OFFSET 100"},
      // the key breaks ties in the order of a text property
      {"/Customers?$orderby=City&$skip=10&$top=15&$select=CustomerID,City",
       "SELECT CustomerID, City FROM Customers ORDER BY City, CustomerID LIMIT 15 OFFSET 10"},
      {"/Products?$compute=UnitPrice mul UnitsInStock as Value&$filter=Value gt 49000&$orderby=Value desc,ProductID"
       "&$select=ProductID,Value",
       "SELECT ProductID, UnitPrice * UnitsInStock AS Value FROM Products WHERE UnitPrice * UnitsInStock > 49000 "
       "ORDER BY Value DESC, ProductID"},
  };
  check_cases(cases, query, entities_of);
}

TEST_P(DemoShop, KeysNavigationPathsAndExpandsMatchTheOracle) {
  const Case cases[] = {
      {"/Products(42)", "SELECT ProductID, ProductName, CategoryID, UnitPrice, Discontinued FROM Products WHERE ProductID = 42"},
      {"/Customers('C00050')", "SELECT CustomerID, CompanyName, City FROM Customers WHERE CustomerID = 'C00050'"},
      {"/OrderDetails(OrderID=1,ProductID=38)",
       "SELECT OrderID, ProductID, Quantity FROM OrderDetails WHERE OrderID = 1 AND ProductID = 38"},
      {"/Customers('C00050')/Orders?$orderby=OrderID",
       "SELECT OrderID, OrderDate FROM Orders WHERE CustomerID = 'C00050' ORDER BY OrderID"},
      {"/Products(1)/Category", "SELECT c.CategoryID, c.CategoryName FROM Categories c JOIN Products p USING (CategoryID) "
                                "WHERE p.ProductID = 1"},
      {"/Categories(7)/Products?$filter=UnitPrice lt 20&$orderby=ProductID",
       "SELECT ProductID, UnitPrice FROM Products WHERE CategoryID = 7 AND UnitPrice < 20 ORDER BY ProductID"},
      {"/Orders(11)/Customer/Orders?$orderby=OrderID",
       "SELECT OrderID FROM Orders WHERE CustomerID = (SELECT CustomerID FROM Orders WHERE OrderID = 11) ORDER BY OrderID"},
      {"/Customers?$filter=Country eq 'Country 3'&$orderby=CustomerID&$top=4"
       "&$expand=Orders($filter=Freight gt 200;$orderby=OrderDate desc,OrderID;$select=OrderID,Freight)",
       "SELECT c.CustomerID, o.OrderID AS \"Orders/OrderID\", o.Freight AS \"Orders/Freight\" FROM "
       "(SELECT * FROM Customers WHERE Country = 'Country 3' ORDER BY CustomerID LIMIT 4) c "
       "JOIN Orders o ON o.CustomerID = c.CustomerID AND o.Freight > 200 ORDER BY c.CustomerID, o.OrderDate DESC, o.OrderID"},
      {"/Orders?$filter=OrderID le 3&$expand=OrderDetails($expand=Product($select=ProductName))",
       "SELECT o.OrderID, d.ProductID AS \"OrderDetails/ProductID\", p.ProductName AS \"OrderDetails/Product/ProductName\" "
       "FROM Orders o JOIN OrderDetails d ON d.OrderID = o.OrderID JOIN Products p ON p.ProductID = d.ProductID "
       "WHERE o.OrderID <= 3 ORDER BY o.OrderID, d.ProductID"},
      {"/Products?$filter=ProductID le 5&$expand=Category($select=CategoryName)&$orderby=ProductID",
       "SELECT p.ProductID, c.CategoryName AS \"Category/CategoryName\" FROM Products p JOIN Categories c USING (CategoryID) "
       "WHERE p.ProductID <= 5 ORDER BY p.ProductID"},
  };
  check_cases(cases, query, entities_of);
}

TEST_P(DemoShop, AggregationsMatchTheOracle) {
  const Case cases[] = {
      {"/Products?$apply=groupby((CategoryID),aggregate(UnitPrice with average as Avg,$count as N))&$orderby=CategoryID",
       "SELECT CategoryID, AVG(UnitPrice) AS Avg, COUNT(*) AS N FROM Products GROUP BY CategoryID ORDER BY CategoryID"},
      {"/OrderDetails?$apply=filter(Quantity gt 40)/groupby((ProductID),aggregate(Quantity with sum as Total))"
       "&$orderby=Total desc,ProductID&$top=10",
       "SELECT ProductID, SUM(Quantity) AS Total FROM OrderDetails WHERE Quantity > 40 GROUP BY ProductID "
       "ORDER BY Total DESC, ProductID LIMIT 10"},
      {"/Orders?$apply=aggregate(Freight with max as M,Freight with min as Mi,CustomerID with countdistinct as C)",
       "SELECT MAX(Freight) AS M, MIN(Freight) AS Mi, COUNT(DISTINCT CustomerID) AS C FROM Orders"},
      {"/Customers?$apply=groupby((Country,City))&$orderby=Country,City&$top=30",
       "SELECT DISTINCT Country, City FROM Customers ORDER BY Country, City LIMIT 30"},
      // A case mixing an integer and a decimal arm sums as one decimal column, whichever arm the
      // first row of a group takes.
      {"/Products?$apply=groupby((CategoryID),aggregate(case(Discontinued:UnitPrice,true:UnitsInStock) with sum as S))"
       "&$orderby=CategoryID&$top=12",
       "SELECT CategoryID, SUM(CASE WHEN Discontinued THEN UnitPrice ELSE UnitsInStock END) AS S FROM Products "
       "GROUP BY CategoryID ORDER BY CategoryID LIMIT 12"},
      {"/Products?$apply=compute(case(Discontinued:UnitsInStock,true:UnitPrice) as V)"
       "/groupby((CategoryID),aggregate(V with sum as S))&$orderby=CategoryID&$top=12",
       "SELECT CategoryID, SUM(CASE WHEN Discontinued THEN UnitsInStock ELSE UnitPrice END) AS S FROM Products "
       "GROUP BY CategoryID ORDER BY CategoryID LIMIT 12"},
  };
  check_cases(cases, query, entities_of);
}

TEST_P(DemoShop, NextLinksAreFollowedToTheEndWithoutLosingOrRepeatingRows) {
  const Case cases[] = {
      {"/OrderDetails?$filter=Quantity ge 48&$select=OrderID,ProductID",
       "SELECT OrderID, ProductID FROM OrderDetails WHERE Quantity >= 48 ORDER BY OrderID, ProductID"},
      {"/Customers?$orderby=Country desc&$select=CustomerID,Country",
       "SELECT CustomerID, Country FROM Customers ORDER BY Country DESC, CustomerID"},
  };
  check_cases(cases, query, entities_of);
}

TEST_P(DemoShop, CountsInlineAndAsAPathMatchTheOracle) {
  struct CountCase {
    const char* url;
    const char* sql;
    bool inline_count;
  };
  const CountCase cases[] = {
      {"/Products?$count=true&$top=1", "SELECT COUNT(*) FROM Products", true},
      {"/Products?$filter=UnitPrice gt 50&$count=true&$top=3", "SELECT COUNT(*) FROM Products WHERE UnitPrice > 50", true},
      {"/Products/$count?$filter=UnitPrice gt 50", "SELECT COUNT(*) FROM Products WHERE UnitPrice > 50", false},
      {"/Customers('C00050')/Orders/$count", "SELECT COUNT(*) FROM Orders WHERE CustomerID = 'C00050'", false},
      {"/OrderDetails/$count", "SELECT COUNT(*) FROM OrderDetails", false},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string expected = query(c.sql).first.at(0).at(0);
    if (c.inline_count) {
      const Json page = get_json(c.url);
      EXPECT_EQ(cell_of(page.find("@odata.count")), expected);
    } else {
      const HttpReply reply = get(c.url);
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(fmt::format("{:.4f}", std::stod(reply.body.empty() ? "-1" : reply.body)), expected);
    }
  }
}

TEST_P(DemoShop, ABatchOfReadsAnswersAsTheSingleRequestsDo) {
  const std::vector<std::string> urls = {"Products(17)", "Products?$filter=UnitPrice%20gt%2050&$orderby=ProductID",
                                         "Products(17)/ProductName/$value", "Products/$count", "Products(999999)",
                                         "Categories?$expand=Products($top=2)&$top=3"};
  std::string body = R"({"requests":[)";
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (i > 0) body += ',';
    body += fmt::format(R"({{"id":"r{}","method":"GET","url":"{}"}})", i, urls[i]);
  }
  body += "]}";
  const auto reply = http_request(address_, "POST", "/$batch",
                                  {"Content-Type: application/json", "Prefer: odata.continue-on-error"}, body);
  ASSERT_TRUE(reply.has_value());
  ASSERT_EQ(reply->status, 200) << reply->body;
  EXPECT_EQ(reply->headers.at("preference-applied"), "odata.continue-on-error");
  auto parsed = platform::parse_json(reply->body);
  ASSERT_TRUE(parsed.has_value()) << reply->body;
  const auto& responses = *parsed->find("responses")->if_array();
  ASSERT_EQ(responses.size(), urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(urls[i]);
    const HttpReply single = get("/" + urls[i]);
    const Json& entry = responses[i];
    EXPECT_EQ(*entry.find("id")->if_string(), fmt::format("r{}", i));
    EXPECT_EQ(*entry.find("status")->as_uint64(), static_cast<std::uint64_t>(single.status));
    const Json* content_type = entry.find("headers")->find("content-type");
    ASSERT_NE(content_type, nullptr);
    EXPECT_EQ(*content_type->if_string(), single.headers.at("content-type"));
    const Json* entry_body = entry.find("body");
    ASSERT_NE(entry_body, nullptr);
    if (entry_body->is_string()) {
      EXPECT_EQ(*entry_body->if_string(), single.body);
    } else {
      EXPECT_EQ(platform::to_json_text(*entry_body), platform::to_json_text(*platform::parse_json(single.body)));
    }
  }

  // A malformed batch is refused as a whole; a multipart one is not served.
  const auto malformed = http_request(address_, "POST", "/$batch", {"Content-Type: application/json"},
                                      R"({"requests":[{"id":"a","method":"GET","url":"$batch"}]})");
  ASSERT_TRUE(malformed.has_value());
  EXPECT_EQ(malformed->status, 400);
  EXPECT_NE(malformed->body.find("request `a`: a batch request cannot contain a batch request"), std::string::npos);
  const auto multipart = http_request(address_, "POST", "/$batch", {"Content-Type: multipart/mixed; boundary=b"},
                                      "--b\r\nContent-Type: application/http\r\n\r\nGET Products HTTP/1.1\r\n\r\n--b--");
  ASSERT_TRUE(multipart.has_value());
  EXPECT_EQ(multipart->status, 501);
}

TEST_P(DemoShop, ExplainedRequestsCarryTheirPlans) {
  // Decodes "v1." + base64url into the explanation document.
  const auto document = [](const std::string& value) -> Json {
    EXPECT_TRUE(value.starts_with("v1.")) << value;
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : std::string_view(value).substr(3)) {
      bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(c));
      count += 6;
      if (count >= 8) {
        count -= 8;
        text += static_cast<char>(bits >> count & 0xFF);
      }
    }
    auto parsed = platform::parse_json(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Json());
  };
  EXPECT_FALSE(get("/Products(7)").headers.contains("x-vorel-explain"));
  EXPECT_FALSE(get("/Products(7)", {"x-vorel-explain-request: true"}).headers.contains("x-vorel-explain"));
  for (const auto& [target, headers] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"/Products(7)", {"x-vorel-explain-request: 1"}}, {"/Products?vorel.explain=TRUE&$top=2", {}}}) {
    SCOPED_TRACE(target);
    const HttpReply reply = get(target, headers);
    ASSERT_EQ(reply.status, 200) << reply.body;
    ASSERT_TRUE(reply.headers.contains("x-vorel-explain"));
    const Json explained = document(reply.headers.at("x-vorel-explain"));
    EXPECT_EQ(*explained.find("v")->as_uint64(), 1U);
    EXPECT_EQ(*explained.find("d")->if_string(), "nodes");
    ASSERT_EQ(explained.find("ops")->if_array()->size(), 1U);
    EXPECT_FALSE(explained.find("ops")->if_array()->front().find("n")->if_array()->empty());
  }
  // A batch gathers the plans of all its members into one header.
  const auto batch = http_request(address_, "POST", "/$batch", {"Content-Type: application/json", "x-vorel-explain-request: 1"},
                                  R"~({"requests":[{"id":"a","method":"GET","url":"Products(1)"},)~"
                                  R"~({"id":"b","method":"GET","url":"Categories"}]})~");
  ASSERT_TRUE(batch.has_value());
  ASSERT_EQ(batch->status, 200) << batch->body;
  ASSERT_TRUE(batch->headers.contains("x-vorel-explain"));
  EXPECT_EQ(document(batch->headers.at("x-vorel-explain")).find("ops")->if_array()->size(), 2U);
}

TEST_P(DemoShop, PropertyValuesEntityTagsAndErrors) {
  const HttpReply raw = get("/Products(17)/ProductName/$value");
  EXPECT_EQ(raw.status, 200);
  EXPECT_EQ("'" + raw.body + "'", query("SELECT ProductName FROM Products WHERE ProductID = 17").first.at(0).at(0));
  const Json price = get_json("/Products(17)/UnitPrice");
  EXPECT_EQ(cell_of(price.find("value")), query("SELECT UnitPrice FROM Products WHERE ProductID = 17").first.at(0).at(0));

  const HttpReply first = get("/Products(17)");
  ASSERT_EQ(first.status, 200);
  ASSERT_TRUE(first.headers.contains("etag"));
  const std::string tag = first.headers.at("etag");
  EXPECT_EQ(get("/Products(17)", {"If-None-Match: " + tag}).status, 304);
  EXPECT_EQ(get("/Products(17)", {"If-None-Match: W/\"other\""}).status, 200);
  EXPECT_NE(get("/Products(18)").headers.at("etag"), tag);

  struct ErrorCase {
    const char* url;
    int status;
  };
  const ErrorCase errors[] = {
      {"/Nope", 404},
      {"/Products(999999)", 404},
      {"/OrderDetails(OrderID=1,ProductID=39)", 404},
      // a navigation from an entity that does not exist
      {"/Customers('NOPE')/Orders", 404},
      {"/Customers('NOPE')/Orders/$count", 404},
      {"/Orders(999999)/Customer", 404},
      {"/Orders(999999)/Customer/Orders?$top=1", 404},
      {"/Products?$filter=Nope eq 1", 400},
      {"/Products?$filter=UnitPrice gt", 400},
      {"/Products?$top=-1", 400},
      {"/Products?$orderby=ProductName sideways", 400},
      {"/Products?$expand=Nope", 400},
      {"/Products?$select=Nope", 400},
      {"/Products?$filter=ProductName eq 5", 400},
      {"/Products('x')", 400},
  };
  // An entity that exists but has nothing related through the request answers an empty list.
  const HttpReply none = get("/Customers('C00050')/Orders?$filter=OrderID lt 0");
  EXPECT_EQ(none.status, 200) << none.body;
  EXPECT_NE(none.body.find("\"value\":[]"), std::string::npos) << none.body;
  for (const ErrorCase& e : errors) {
    SCOPED_TRACE(e.url);
    const HttpReply reply = get(e.url);
    EXPECT_EQ(reply.status, e.status) << reply.body;
    auto parsed = platform::parse_json(reply.body);
    ASSERT_TRUE(parsed.has_value()) << reply.body;
    const Json* error = parsed->find("error");
    ASSERT_NE(error, nullptr) << reply.body;
    EXPECT_NE(error->find("code"), nullptr);
    EXPECT_NE(error->find("message"), nullptr);
  }
}

// An overflow while a value is computed fails the request the same way whichever database holds
// the rows, also where the database computes the value itself.
TEST_P(DemoShop, OverflowsAnswerAsEvaluationFailures) {
  struct OverflowCase {
    const char* url;
    const char* message;
  };
  const OverflowCase cases[] = {
      {"/Products?$filter=UnitsInStock mul 9223372036854775807 gt 0", "evaluation error: int64 overflow"},
      {"/Products?$compute=UnitsInStock add 9223372036854775807 as V&$select=V", "evaluation error: int64 overflow"},
      {"/Products?$filter=UnitsInStock div 0 gt 0", "evaluation error: division by zero"},
      {"/Products?$filter=UnitPrice mul 9999999999999999999999999999 gt 0", "evaluation error: decimal overflow"},
  };
  for (const OverflowCase& c : cases) {
    SCOPED_TRACE(c.url);
    const HttpReply reply = get(c.url);
    EXPECT_EQ(reply.status, 400) << reply.body;
    auto parsed = platform::parse_json(reply.body);
    ASSERT_TRUE(parsed.has_value()) << reply.body;
    const Json* error = parsed->find("error");
    ASSERT_NE(error, nullptr) << reply.body;
    const Json* code = error->find("code");
    const Json* message = error->find("message");
    ASSERT_TRUE(code && message && code->if_string() && message->if_string()) << reply.body;
    EXPECT_EQ(*code->if_string(), "EvaluationFailed") << reply.body;
    EXPECT_EQ(*message->if_string(), c.message) << reply.body;
  }
}

// Reads of one shape share a prepared read within a service; a reload builds a new service whose
// reads are prepared again, so a changed security setting applies to shapes read before it.
TEST(DemoShopReload, AReloadPreparesEveryReadAgain) {
  const auto path = write_demo_config(demo_configurations[0]);
  ASSERT_TRUE(path);
  ServerProcess process({"-c", *path});
  const auto address = process.wait_for_listening();
  ASSERT_TRUE(address) << process.stderr_text();
  const std::string targets[] = {"/Products(7)", "/Products(8)", "/Products(9)",
                                 "/Products?$filter=UnitPrice%20gt%2020&$top=2",
                                 "/Products?$filter=UnitPrice%20gt%2030&$top=2"};
  for (int round = 0; round < 2; ++round) {
    for (const auto& target : targets) {
      const auto reply = http_request(*address, "GET", target);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 200) << target << " " << reply->body;
    }
  }
  std::string config = read_text(*path);
  const auto open = config.find("default: open");
  ASSERT_NE(open, std::string::npos);
  config.replace(open, std::string_view("default: open").size(), "default: closed");
  std::ofstream(*path) << config;
  process.send_signal(SIGHUP);
  ASSERT_TRUE(process.wait_for_stderr("reload: the new service is serving")) << process.stderr_text();
  for (const auto& target : {std::string("/Products(10)"), targets[0], targets[3], std::string("/Categories(1)")}) {
    const auto reply = http_request(*address, "GET", target);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->status == 401 || reply->status == 403) << target << " " << reply->status << " " << reply->body;
  }
  process.send_signal(SIGTERM);
  EXPECT_EQ(process.wait_for_exit(), 0);
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(*path).parent_path(), ignored);
}

INSTANTIATE_TEST_SUITE_P(Configurations, DemoShop, ::testing::ValuesIn(demo_configurations),
                         [](const ::testing::TestParamInfo<DemoConfiguration>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::server::testing
