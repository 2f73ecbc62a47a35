// Fuzzes batch bodies: a refusal is one 400 error with a message and a target; an accepted batch
// keeps every promise its members make to the batch run (unique ids, adjacent groups, dependencies
// and references pointing backwards, urls below the root, JSON bodies whose `@odata.bind`
// rewriting keeps them JSON); run against a small in-memory service, every batch answers one JSON
// document with exactly one answer per member, or one error.
#include <cstdint>
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <vorel/odata/batch.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

#include "batch/batch_units.hpp"
#include "memory_engine.hpp"

namespace {

// Runs the batch on the in-memory service: one answer per member in body order, or one error.
void check_run(std::string_view text) {
  using namespace vorel::odata;
  using vorel::platform::testing::fuzz_require;
  static const auto engine = testing::memory_engine();
  EngineRequest request{.target = "/$batch"};
  request.method = EngineMethod::post;
  const EngineResponse response = handle_batch(*engine, request, text);
  const auto document = vorel::platform::parse_json(response.body);
  fuzz_require(document.has_value(), "the answer is JSON", response.body);
  auto members = parse_batch_body(engine->settings().service_root, BatchBodyLimits{}, text);
  if (!members) {
    fuzz_require(response.status == 400 && document->find("error") != nullptr, "a refused batch answers one error");
    return;
  }
  fuzz_require(response.status == 200, "an accepted batch answers 200");
  const auto* list = document->find("responses");
  fuzz_require(list != nullptr && list->is_array() && list->if_array()->size() == members->size(),
               "one answer per member", response.body);
  for (std::size_t i = 0; i < members->size(); ++i) {
    const auto* id = (*list->if_array())[i].find("id");
    fuzz_require(id != nullptr && id->if_string() && *id->if_string() == (*members)[i].id, "answers in body order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorel::odata;
  using vorel::platform::testing::fuzz_require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_run(text);
  auto members = parse_batch_body("https://h.example/svc", BatchBodyLimits{.max_members = 64, .max_depth = 4}, text);
  if (!members) {
    fuzz_require(members.error().status == 400, "a refused batch answers 400");
    fuzz_require(!members.error().message.empty(), "a refusal has a message");
    fuzz_require(members.error().target().has_value(), "a refusal has a target");
    return 0;
  }
  fuzz_require(members->size() <= 64, "no more members than allowed");
  std::set<std::string> ids;
  std::set<std::string> closed_groups;
  std::optional<std::string> open_group;
  for (std::size_t i = 0; i < members->size(); ++i) {
    const BatchMember& member = (*members)[i];
    fuzz_require(ids.insert(member.id).second, "ids are unique", member.id);
    fuzz_require(member.method == "GET" || member.method == "POST" || member.method == "PUT" || member.method == "PATCH" ||
                     member.method == "DELETE",
                 "the method is one of five", member.method);
    if (member.atomicity_group != open_group) {
      if (open_group) closed_groups.insert(*open_group);
      if (member.atomicity_group) {
        fuzz_require(!closed_groups.contains(*member.atomicity_group), "a group's members are adjacent");
      }
      open_group = member.atomicity_group;
    }
    std::optional<std::size_t> previous;
    for (const std::size_t d : member.depends_on) {
      fuzz_require(d < i, "dependencies point backwards");
      fuzz_require(!previous || *previous < d, "dependencies are ascending and distinct");
      previous = d;
    }
    if (const auto* path = std::get_if<MemberPath>(&member.url)) {
      fuzz_require(path->path.starts_with('/'), "a path starts with /", path->path);
    } else {
      const auto& reference = std::get<MemberReference>(member.url);
      fuzz_require(std::ranges::binary_search(member.depends_on, reference.index), "a reference is a dependency");
      fuzz_require(reference.rest.empty() || reference.rest.starts_with('/') || reference.rest.starts_with('?'),
                   "a reference's rest starts with / or ?", reference.rest);
    }
    if (member.body) {
      fuzz_require(vorel::platform::parse_json(*member.body).has_value(), "a body is JSON", *member.body);
      const std::string rewritten = rewrite_bind_values(
          *member.body, [](std::string_view id) -> std::optional<std::string> { return "https://h.example/svc/S('" + std::string(id) + "\")"; });
      fuzz_require(vorel::platform::parse_json(rewritten).has_value(), "a rewritten body is JSON", rewritten);
    }
  }
  return 0;
}
