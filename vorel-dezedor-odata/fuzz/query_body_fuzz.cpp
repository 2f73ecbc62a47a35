// Fuzzes the JSON body of a /$query request: a refusal points at a member of the body (or, for a
// missing one, at where it belongs); an accepted body yields query text whose own faults, pointed
// back at the body, are pointed at the body's members too.
#include <cstdint>
#include <string>
#include <string_view>

#include <vorel/odata/query_body.hpp>
#include <vorel/odata/query_options.hpp>
#include <vorel/odata/request_parse.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

#include "test_engine.hpp"

namespace {

using vorel::platform::Json;
using vorel::platform::testing::fuzz_require;

// Follows a JSON pointer ("/orderBy/0/field"); nullptr when a step is missing.
const Json* resolve_pointer(const Json& root, std::string_view pointer) {
  const Json* at = &root;
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    const std::size_t end = std::min(pointer.find('/'), pointer.size());
    std::string token;
    for (std::size_t i = 0; i < end; ++i) {
      if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
        token += pointer[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        token += pointer[i];
      }
    }
    pointer.remove_prefix(end);
    if (const auto* array = at->if_array()) {
      if (token.empty() || token.size() > 9 || token.find_first_not_of("0123456789") != std::string::npos) return nullptr;
      const std::size_t index = std::stoul(token);
      if (index >= array->size()) return nullptr;
      at = &(*array)[index];
    } else {
      at = at->find(token);
      if (at == nullptr) return nullptr;
    }
  }
  return at;
}

// A member the body lacks is named where it belongs: its object must exist.
void require_body_target(const vorel::odata::ODataError& error, const Json* body) {
  const auto target = error.target();
  if (!target || !target->starts_with('/')) return;  // an option name or no target at all
  fuzz_require(body != nullptr, "a pointer comes from a JSON body", *target);
  if (resolve_pointer(*body, *target) != nullptr) return;
  const Json* parent = resolve_pointer(*body, target->substr(0, target->rfind('/')));
  fuzz_require(parent != nullptr && parent->is_object(), "the error names a member of the body or of its object",
               *target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorel::odata;
  static const ODataEngine engine = testing::make_engine();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto json = vorel::platform::parse_json(text);
  const Json* body = json ? &*json : nullptr;
  auto result = parse_query_json_body(text, "", "Orders", engine);
  if (!result) {
    fuzz_require(!result.error().message.empty(), "error has a message");
    require_body_target(result.error(), body);
    return 0;
  }
  fuzz_require(body != nullptr, "an accepted body is JSON");
  for (const auto& member : result->origin.members) {
    fuzz_require(body->find(member) != nullptr, "origin members are members of the body");
  }
  auto options = parse_query_options(result->query, OptionLimits{});
  if (!options) require_body_target(locate_query_body_error(result->origin, std::move(options.error())), body);
  return 0;
}
