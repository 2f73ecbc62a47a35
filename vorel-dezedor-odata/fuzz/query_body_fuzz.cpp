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
#include <vorel/platform/testing/json_pointer.hpp>

#include "test_engine.hpp"

namespace {

using vorel::platform::Json;
using vorel::platform::testing::fuzz_require;
using vorel::platform::testing::resolve_json_pointer;

// A member the body lacks is named where it belongs: its object must exist.
void require_body_target(const vorel::odata::ODataError& error, const Json* body) {
  const auto target = error.target();
  if (!target || !target->starts_with('/')) return;  // an option name or no target at all
  fuzz_require(body != nullptr, "a pointer comes from a JSON body", *target);
  if (resolve_json_pointer(*body, *target) != nullptr) return;
  const Json* parent = resolve_json_pointer(*body, target->substr(0, target->rfind('/')));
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
