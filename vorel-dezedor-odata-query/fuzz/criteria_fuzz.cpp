// Fuzzes the JSON criteria format from JSON text on: a refusal's pointer names a member that
// exists in the body; an accepted tree prints as $filter text that the option parser reads; and
// the printer's source map keeps every record inside the text and inside its parent, each span
// mapping back to a pointer that exists in the body.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <vorel/ir/value.hpp>
#include <vorel/odata_query/criteria.hpp>
#include <vorel/odata_query/criteria_printer.hpp>
#include <vorel/odata_query/parse.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>
#include <vorel/platform/testing/json_pointer.hpp>

namespace {

using namespace vorel::odata_query;
using vorel::ir::ScalarKind;
using vorel::platform::Json;
using vorel::platform::testing::fuzz_require;
using vorel::platform::testing::resolve_json_pointer;

// People(Id, Name, Age, Born, Score, Ref, Seen, At, Took, Photo) -> Orders(Id, Total), Customer -> Customers(Id, Country).
class FuzzResolver final : public CriteriaResolver {
 public:
  std::optional<vorel::ir::ScalarType> property_type(std::string_view set, std::string_view property) const override {
    const auto found = types_.find({std::string(set), std::string(property)});
    if (found == types_.end()) return std::nullopt;
    return vorel::ir::ScalarType::of(found->second);
  }
  std::optional<std::string> navigation_target(std::string_view set, std::string_view navigation) const override {
    const auto found = targets_.find({std::string(set), std::string(navigation)});
    if (found == targets_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> key_property(std::string_view set) const override {
    if (set.empty()) return std::nullopt;
    return "Id";
  }

 private:
  std::map<std::pair<std::string, std::string>, ScalarKind> types_{
      {{"People", "Id"}, ScalarKind::int64},     {{"People", "Name"}, ScalarKind::string},
      {{"People", "Age"}, ScalarKind::int64},    {{"People", "Born"}, ScalarKind::date},
      {{"People", "Score"}, ScalarKind::double_}, {{"People", "Ref"}, ScalarKind::guid},
      {{"People", "Seen"}, ScalarKind::date_time_offset}, {{"People", "At"}, ScalarKind::time_of_day},
      {{"People", "Took"}, ScalarKind::duration}, {{"People", "Photo"}, ScalarKind::binary},
      {{"Orders", "Id"}, ScalarKind::int64},     {{"Orders", "Total"}, ScalarKind::decimal},
      {{"Customers", "Id"}, ScalarKind::int64},  {{"Customers", "Country"}, ScalarKind::string},
  };
  std::map<std::pair<std::string, std::string>, std::string> targets_{
      {{"People", "Orders"}, "Orders"}, {{"People", "Customer"}, "Customers"}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto json = vorel::platform::parse_json(text, {.max_depth = 64});
  if (!json) return 0;
  auto node = decode_criteria(*json);
  if (!node) {
    fuzz_require(!node.error().message.empty(), "error has a message");
    fuzz_require(resolve_json_pointer(*json, node.error().pointer) != nullptr, "error pointer names a member of the body");
    return 0;
  }
  const FuzzResolver resolver;
  CriteriaPrinter printer(resolver);
  print_criteria(printer, *node, CriteriaPrintContext{.entity_set = "People"}, false);
  const auto& records = printer.map.records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CriteriaRecord& record = records[i];
    fuzz_require(record.start <= record.end && record.end <= printer.text.size(), "record inside the text");
    if (record.parent) {
      fuzz_require(*record.parent < i, "parents come before their children");
      const CriteriaRecord& parent = records[*record.parent];
      fuzz_require(parent.start <= record.start && record.end <= parent.end, "record inside its parent");
    }
    const auto pointer = pointer_for_span(printer.map, record.start, record.end);
    fuzz_require(pointer.has_value(), "every record maps to a pointer");
    fuzz_require(resolve_json_pointer(*json, *pointer) != nullptr, "a mapped pointer names a member of the body");
  }
  ParseLimits limits;
  limits.max_nodes = 1000000;
  limits.max_list_items = 1000000;
  limits.max_depth = 1000;
  auto parsed = parse_filter(printer.text, limits);
  if (!parsed) {
    // A literal the body gave can be refused (a date that is no date); the syntax never is.
    fuzz_require(parsed.error().kind == QueryParseErrorKind::invalid_literal ||
                     parsed.error().kind == QueryParseErrorKind::not_supported,
                 "printed criteria are $filter syntax");
  }
  return 0;
}
