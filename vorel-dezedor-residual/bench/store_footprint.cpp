// Loads the demo data's 92,100 rows (generated as the demo's data script does) into a MemStore
// and reports the memory they take and how fast a full scan decodes them.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <malloc.h>
#include <unistd.h>

#include <fmt/format.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/residual/mem_store.hpp>

namespace {

using vorel::ir::Value;
using vorel::residual::MemColumn;
using vorel::residual::MemStore;
using vorel::residual::MemTable;
using vorel::residual::Row;

std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * std::uint64_t(sysconf(_SC_PAGESIZE));
}

std::uint64_t h(std::uint64_t n) { return (n * 2654435761ull) % 4294967296ull; }

Value money(std::uint64_t cents) { return Value::decimal(vorel::ir::Decimal{cents, 2, false}); }

MemColumn column(std::string_view name, vorel::ir::ScalarKind kind) {
  return MemColumn{vorel::ir::SharedText(name), vorel::ir::IrType::of(vorel::ir::ScalarType::of(kind)), std::nullopt, true};
}

void put(MemStore& store, std::string_view set, std::vector<MemColumn> columns, std::vector<std::string_view> key,
         const std::vector<Row>& rows) {
  std::vector<vorel::ir::SharedText> key_names;
  for (auto name : key) key_names.emplace_back(name);
  auto table = MemTable::load_rows(MemTable(std::move(columns), std::move(key_names)), rows);
  store.put_table({vorel::ir::SharedText(set), vorel::ir::SharedText("demo")}, std::move(*table));
}

}  // namespace

int main() {
  using K = vorel::ir::ScalarKind;
  const std::uint64_t before = resident_bytes();
  MemStore store;
  std::size_t total = 0;
  {
    std::vector<Row> rows;
    for (std::int64_t n = 1; n <= 100; ++n) {
      rows.push_back({Value::int64(n), Value::string(fmt::format("Category {}", n)),
                      Value::string(fmt::format("Description of category {}", n))});
    }
    total += rows.size();
    put(store, "Categories", {column("CategoryID", K::int64), column("CategoryName", K::string), column("Description", K::string)},
        {"CategoryID"}, rows);
  }
  std::vector<std::uint64_t> prices(10001);
  {
    std::vector<Row> rows;
    for (std::int64_t n = 1; n <= 10000; ++n) {
      prices[n] = h(n) % 10000;
      rows.push_back({Value::int64(n), Value::string(fmt::format("Product {:05}", n)), Value::int64((n * 7919) % 100 + 1),
                      Value::string(fmt::format("{} boxes x {} units", 1 + n % 24, 1 + n % 12)), money(prices[n]),
                      Value::int64(std::int64_t(h(n) % 500)), Value::boolean(n % 10 == 0)});
    }
    total += rows.size();
    put(store, "Products",
        {column("ProductID", K::int64), column("ProductName", K::string), column("CategoryID", K::int64),
         column("QuantityPerUnit", K::string), column("UnitPrice", K::decimal), column("UnitsInStock", K::int64),
         column("Discontinued", K::boolean)},
        {"ProductID"}, rows);
  }
  {
    std::vector<Row> rows;
    for (std::int64_t n = 1; n <= 2000; ++n) {
      rows.push_back({Value::string(fmt::format("C{:05}", n)), Value::string(fmt::format("Company {}", n)),
                      Value::string(fmt::format("Contact {}", n)), Value::string(fmt::format("City {}", n % 50)),
                      Value::string(fmt::format("Country {}", n % 20))});
    }
    total += rows.size();
    put(store, "Customers",
        {column("CustomerID", K::string), column("CompanyName", K::string), column("ContactName", K::string),
         column("City", K::string), column("Country", K::string)},
        {"CustomerID"}, rows);
  }
  {
    const std::int64_t epoch = vorel::ir::days_from_civil({2020, 1, 1});
    std::vector<Row> rows;
    for (std::int64_t n = 1; n <= 20000; ++n) {
      rows.push_back({Value::int64(n), Value::string(fmt::format("C{:05}", (n * 7901) % 2000 + 1)),
                      Value(Value::Storage(vorel::ir::Date{std::int32_t(epoch + n % 1461)})),
                      Value::string(fmt::format("City {}", n % 50)), money(h(n) % 50000)});
    }
    total += rows.size();
    put(store, "Orders",
        {column("OrderID", K::int64), column("CustomerID", K::string), column("OrderDate", K::date),
         column("ShipCity", K::string), column("Freight", K::decimal)},
        {"OrderID"}, rows);
  }
  {
    std::vector<Row> rows;
    for (std::int64_t n = 1; n <= 20000; ++n) {
      for (std::int64_t k = 0; k < 3; ++k) {
        const std::int64_t product = (n * 37 + k * 3331) % 10000 + 1;
        rows.push_back({Value::int64(n), Value::int64(product), money(prices[product]),
                        Value::int64(1 + std::int64_t(h(std::uint64_t(n * 3 + k)) % 50)),
                        Value::double_(double((n + k) % 5) * 5 / 100.0)});
      }
    }
    total += rows.size();
    put(store, "OrderDetails",
        {column("OrderID", K::int64), column("ProductID", K::int64), column("UnitPrice", K::decimal),
         column("Quantity", K::int64), column("Discount", K::double_)},
        {"OrderID", "ProductID"}, rows);
  }
  // The rows built as values before packing are freed; hand their pages back before measuring.
  malloc_trim(0);
  const std::uint64_t after = resident_bytes();

  std::size_t packed = 0;
  std::size_t decoded = 0;
  const auto start = std::chrono::steady_clock::now();
  Row buffer;
  for (const auto& [name, table] : *store.snapshot()) {
    for (std::size_t r = 0; r < table->row_count(); ++r) {
      packed += table->packed_row(r).byte_size();
      table->rows()->read(r, buffer);
      decoded += buffer.size();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("rows %zu\nresident growth %.1f MiB (%.0f bytes per row)\npacked row blocks %.1f MiB (%.0f bytes per row)\n"
              "full scan decode: %.0f rows/s (%zu values)\n",
              total, double(after - before) / 1048576.0, double(after - before) / double(total),
              double(packed) / 1048576.0, double(packed) / double(total), double(total) / seconds, decoded);
  return 0;
}
