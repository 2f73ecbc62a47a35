// Serialises demo-like order rows as one streamed collection body.
#include <benchmark/benchmark.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/odata/collection_body.hpp>

namespace vorel::odata {
namespace {

using catalog::EdmKind;
using catalog::EdmType;

ShapeColumn column(std::string_view name, EdmType type) {
  return ShapeColumn{catalog::CatalogProperty{.name = ir::SharedText(name), .type = type}};
}

std::shared_ptr<const ReadShape> demo_shape() {
  auto shape = std::make_shared<ReadShape>();
  shape->set_name = ir::SharedText("Orders");
  shape->columns = {column("OrderID", EdmType::of(EdmKind::int64)),   column("Customer", EdmType::of(EdmKind::string)),
                    column("Total", EdmType::decimal(12, 2)),         column("Placed", EdmType::of(EdmKind::date_time_offset)),
                    column("Shipped", EdmType::of(EdmKind::boolean)),  column("Weight", EdmType::of(EdmKind::double_)),
                    column("Note", EdmType::of(EdmKind::string)),      column("Version", EdmType::of(EdmKind::int64))};
  shape->key_columns = {ir::SharedText("OrderID")};
  shape->token_columns = std::vector<std::pair<ir::SharedText, std::size_t>>{{ir::SharedText("Version"), 7}};
  return shape;
}

std::vector<residual::Row> demo_rows(std::size_t count) {
  std::vector<residual::Row> rows;
  const auto day = std::int32_t(ir::days_from_civil({2024, 3, 1}));
  for (std::size_t i = 0; i < count; ++i) {
    rows.push_back({ir::Value::int64(std::int64_t(i + 1)), ir::Value::string("Customer number " + std::to_string(i % 97)),
                    ir::Value::decimal(ir::Decimal{ir::UInt128(1999 + i * 7), 2, false}),
                    ir::Value(ir::Value::Storage(ir::DateTimeOffset{ir::Date{day + std::int32_t(i % 365)},
                                                                    ir::TimeOfDay{std::uint32_t(i * 37 % 86400), 0}, 3600})),
                    ir::Value::boolean(i % 3 == 0), ir::Value::double_(0.25 * double(i % 400)),
                    ir::Value::string(i % 5 == 0 ? "fragile \"glass\"\n" : "standard delivery"),
                    ir::Value::int64(std::int64_t(i % 11))});
  }
  return rows;
}

class HeldRows final : public residual::RowStream {
 public:
  explicit HeldRows(const std::vector<residual::Row>& rows) : rows_(rows) {}
  std::optional<residual::RowItem> next() override {
    if (next_ < rows_.size()) return residual::RowItem(rows_[next_++]);
    if (next_++ == rows_.size()) return residual::RowItem(residual::Trailer{rows_.size(), {}, {}});
    return std::nullopt;
  }

 private:
  const std::vector<residual::Row>& rows_;
  std::size_t next_ = 0;
};

void stream_demo_rows(benchmark::State& state) {
  const auto rows = demo_rows(std::size_t(state.range(0)));
  const auto shape = demo_shape();
  std::size_t bytes = 0;
  for (auto _ : state) {
    StreamedBodyParts parts;
    parts.settings = {.service_root = "https://example.test/odata"};
    parts.shape = shape;
    parts.count_requested = true;
    parts.rows = std::make_unique<HeldRows>(rows);
    auto body = streamed_collection_body(std::move(parts));
    bytes = 0;
    while (auto item = body->next()) bytes += std::get<std::string>(*item).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
  state.counters["ns_per_row"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                                benchmark::Counter::kInvert);
}
BENCHMARK(stream_demo_rows)->Arg(10000);

}  // namespace
}  // namespace vorel::odata
