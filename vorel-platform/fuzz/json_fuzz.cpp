// Fuzzes the JSON parser: no input may crash it, a failure points inside the text, and a value
// it reads round-trips: written compactly or indented it reads back equal, and writing is a
// fixed point. Every number's accessors run too, as readers of bodies call them on any number.
#include <cstdint>
#include <string>
#include <string_view>

#include <vorel/platform/json.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

namespace {

using vorel::platform::Json;
using vorel::platform::testing::fuzz_require;

void visit_numbers(const Json& value) {
  if (value.is_number()) {
    const auto as_int = value.as_int64();
    const auto as_unsigned = value.as_uint64();
    (void)value.as_double();
    if (as_int && *as_int >= 0) {
      fuzz_require(as_unsigned == static_cast<std::uint64_t>(*as_int), "int64 and uint64 agree");
    }
    // A number rebuilt from its own text is the same number.
    const auto again = Json::number_from_text(value.number_text());
    fuzz_require(again && *again == value, "number text reads back");
  } else if (const auto* array = value.if_array()) {
    for (const Json& item : *array) visit_numbers(item);
  } else if (const auto* object = value.if_object()) {
    for (const auto& member : *object) visit_numbers(member.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorel::platform;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_json(text, {.max_depth = 64});
  if (!parsed) {
    fuzz_require(parsed.error().offset <= size, "error offset inside the text");
    fuzz_require(!parsed.error().message.empty(), "error has a message");
    fuzz_require(!parse_json(text, {.max_depth = 64, .duplicate_members = JsonDuplicateMembers::reject}),
                 "a stricter parse cannot succeed");
    return 0;
  }
  visit_numbers(*parsed);
  const std::string written = to_json_text(*parsed);
  auto reread = parse_json(written, {.max_depth = 64});
  fuzz_require(reread.has_value(), "written JSON parses");
  fuzz_require(*reread == *parsed, "written JSON reads back equal");
  fuzz_require(to_json_text(*reread) == written, "writing is a fixed point");
  auto pretty = parse_json(to_pretty_json_text(*parsed, 1), {.max_depth = 64});
  fuzz_require(pretty && *pretty == *parsed, "indented JSON reads back equal");

  auto unique = parse_json(text, {.max_depth = 64, .duplicate_members = JsonDuplicateMembers::reject});
  if (unique) {
    fuzz_require(*unique == *parsed, "without repeated names the duplicate policy changes nothing");
  }
  auto last = parse_json(text, {.max_depth = 64, .duplicate_members = JsonDuplicateMembers::keep_last});
  fuzz_require(last.has_value(), "keeping the last repeat never fails where keeping all does not");
  if (unique) {
    fuzz_require(*last == *parsed, "without repeated names keep_last changes nothing");
  }
  return 0;
}
