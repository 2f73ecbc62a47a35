// What the benchmark's reads cost without a server: the demo's rows in an in-memory SQLite
// database, each read a prepared statement whose rows are written as an OData-shaped JSON page
// into one reused buffer. Prints microseconds per read and nanoseconds per returned row.
//
// Usage: vorel_sqlite_baseline <schema.sql> <data.sql> [seconds per read, default 2]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace {

struct Read {
  const char* name;
  const char* sql;
};

// The SQL meaning the same as the benchmark's URLs.
constexpr Read reads[] = {
    {"/Products?$top=50",
     "SELECT ProductID, ProductName, CategoryID, QuantityPerUnit, UnitPrice, UnitsInStock, Discontinued "
     "FROM Products ORDER BY ProductID LIMIT 50"},
    {"/Products?$filter=UnitPrice gt 50 and CategoryID eq 3&$select=ProductName,UnitPrice&$orderby=UnitPrice desc&$top=20",
     "SELECT ProductName, UnitPrice, ProductID FROM Products WHERE UnitPrice > 50 AND CategoryID = 3 "
     "ORDER BY UnitPrice DESC, ProductID LIMIT 20"},
    {"/Orders?$expand=OrderDetails&$top=20",
     "SELECT o.OrderID, o.CustomerID, o.OrderDate, o.ShipCity, o.Freight, d.OrderID, d.ProductID, d.UnitPrice, "
     "d.Quantity, d.Discount FROM (SELECT * FROM Orders ORDER BY OrderID LIMIT 20) o "
     "JOIN OrderDetails d ON d.OrderID = o.OrderID ORDER BY o.OrderID, d.ProductID"},
    {"/Products?$count=true&$top=1",
     "SELECT (SELECT COUNT(*) FROM Products), ProductID, ProductName, CategoryID, QuantityPerUnit, UnitPrice, "
     "UnitsInStock, Discontinued FROM Products ORDER BY ProductID LIMIT 1"},
    {"/Products?$top=1000",
     "SELECT ProductID, ProductName, CategoryID, QuantityPerUnit, UnitPrice, UnitsInStock, Discontinued "
     "FROM Products ORDER BY ProductID LIMIT 1000"},
};

std::string read_text(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// One page: {"value":[{"col":v,...},...]}; returns the number of rows.
std::size_t run_once(sqlite3_stmt* statement, std::string& out) {
  out.assign("{\"value\":[");
  std::size_t rows = 0;
  const int columns = sqlite3_column_count(statement);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    if (rows++ > 0) out += ',';
    out += '{';
    for (int i = 0; i < columns; ++i) {
      if (i > 0) out += ',';
      append_json_string(out, sqlite3_column_name(statement, i));
      out += ':';
      switch (sqlite3_column_type(statement, i)) {
        case SQLITE_NULL: out += "null"; break;
        case SQLITE_INTEGER: fmt::format_to(std::back_inserter(out), "{}", sqlite3_column_int64(statement, i)); break;
        case SQLITE_FLOAT: fmt::format_to(std::back_inserter(out), "{}", sqlite3_column_double(statement, i)); break;
        default:
          append_json_string(out, reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
      }
    }
    out += '}';
  }
  out += "]}";
  sqlite3_reset(statement);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <schema.sql> <data.sql> [seconds]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 3 ? std::atof(argv[3]) : 2.0;
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  for (int file = 1; file <= 2; ++file) {
    char* error = nullptr;
    if (sqlite3_exec(db, read_text(argv[file]).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", argv[file], error ? error : "?");
      return 1;
    }
  }
  std::string out;
  out.reserve(1 << 20);
  for (const Read& read : reads) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, read.sql, -1, &statement, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", read.name, sqlite3_errmsg(db));
      return 1;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    std::size_t runs = 0;
    std::size_t rows = 0;
    std::size_t bytes = 0;
    while (Clock::now() < until) {
      rows += run_once(statement, out);
      bytes += out.size();
      ++runs;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    fmt::print("baseline read={} reads/s(1 thread)={:.0f} us/read={:.2f} rows/read={} ns/row={:.0f} bytes/read={}\n",
               read.name, runs / elapsed, elapsed * 1e6 / runs, rows / runs,
               rows ? elapsed * 1e9 / rows : 0.0, bytes / runs);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return 0;
}
