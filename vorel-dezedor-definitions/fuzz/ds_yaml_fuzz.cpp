// Fuzzes the .ds.yaml reader: no input may crash it, a definition it accepts is consistent and
// valid JSON, and any value it reads, written as JSON (itself YAML when no name is longer than
// YAML lets a key be), reads back as the same value.
#include <cstdint>
#include <string>
#include <string_view>

#include <vorel/definitions/yaml_definition.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

#include "definition_checks.hpp"

namespace {

// YAML allows an implicit key of at most 1024 characters, so JSON with a name that long once
// quoted and escaped is no YAML.
bool has_long_name(const vorel::platform::Json& value) {
  if (const auto* array = value.if_array()) {
    for (const auto& item : *array) {
      if (has_long_name(item)) return true;
    }
  } else if (const auto* object = value.if_object()) {
    for (const auto& member : *object) {
      if (vorel::platform::to_json_text(member.name).size() > 1000 || has_long_name(member.value)) return true;
    }
  }
  return false;
}

// JSON may carry DEL, the C1 controls and U+FFFE/U+FFFF as they are; YAML takes them only
// escaped. Those bytes stand only inside strings, where the escape means the same character.
std::string yaml_safe(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
    if (byte == 0x7F) {
      out += "\\u007f";
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      constexpr char digits[] = "0123456789abcdef";
      out += "\\u00";
      out += digits[next >> 4];
      out += digits[next & 0xF];
      ++i;
    } else if (byte == 0xEF && next == 0xBF && i + 2 < json.size() &&
               (static_cast<unsigned char>(json[i + 2]) == 0xBE || static_cast<unsigned char>(json[i + 2]) == 0xBF)) {
      out += static_cast<unsigned char>(json[i + 2]) == 0xBE ? "\\ufffe" : "\\uffff";
      i += 2;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorel::definitions;
  using vorel::platform::testing::fuzz_require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = read_yaml_value(text);
  if (value) {
    fuzz::check_json_round_trip(*value);
  }
  if (value && !has_long_name(*value)) {
    const std::string written = yaml_safe(vorel::platform::to_json_text(*value));
    auto again = read_yaml_value(written);
    fuzz_require(again.has_value(), "value written as JSON reads as YAML", again ? written : again.error() + " in " + written);
    fuzz_require(*again == *value, "value written as JSON reads back equal", written);
  }
  auto definition = read_yaml_definition(text);
  if (!definition) {
    fuzz_require(!to_text(definition.error()).empty(), "error has a text");
    return 0;
  }
  fuzz_require(value.has_value(), "a definition is a readable value");
  fuzz::check_definition(*definition);
  return 0;
}
