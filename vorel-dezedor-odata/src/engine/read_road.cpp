#include <fmt/format.h>

#include <vorel/odata/declined_tracking.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/engine_entry.hpp>
#include <vorel/odata/path_facts.hpp>
#include <vorel/odata/preferences.hpp>
#include <vorel/odata/request_context_resolve.hpp>
#include <vorel/odata/resource_path.hpp>

#include "engine/request_target.hpp"

namespace vorel::odata {
namespace {

bool needs_request_context(const ODataEngine& engine, const EngineRequest& request) {
  const auto& context = engine.settings().context;
  return !context.values.empty() || context.user_source || request.context_header ||
         request.target.find("vorel-context") != std::string::npos;
}

// Whether the target's path addresses a collection of an entity set.
bool addresses_collection(const ODataEngine& engine, std::string_view target) {
  auto segments = split_path_segments(split_request_target(target).path);
  if (!segments) return false;
  auto resolved = parse_resource_path(*segments, engine.catalog());
  if (!resolved) return false;
  if (std::holds_alternative<CollectionPath>(resolved->node)) return true;
  const auto* navigation = std::get_if<NavigationPath>(&resolved->node);
  return navigation != nullptr && !navigation->single && !navigation->count;
}

// Context-value checks against authorising sets need reads that are not served yet; a request
// that sends such a value is refused rather than let through unchecked.
// TODO: run the authorising read (its filter bound with `bind_context_references`) once read
// execution is attached.
[[nodiscard]] Result<void> run_context_authorisations(const ODataEngine& engine, const EngineRequest& request) {
  for (const auto& declaration : engine.settings().context.values) {
    if (!declaration.authorise || !request.scope.context_values.contains(declaration.name)) continue;
    return std::unexpected(not_implemented(fmt::format("the context value `{}` cannot be authorised: reads of `{}` "
                                                       "are not served yet",
                                                       declaration.name, declaration.authorise->set))
                               .with_target("Vorel-Context"));
  }
  return {};
}

}  // namespace

ReadOutcome read_request(const ODataEngine& engine, const EngineRequest& request) {
  // The engine tracks no changes yet: a read that asks for tracking is answered untracked.
  const bool declined = request.method == EngineMethod::get && prefers_track_changes(request.prefer) &&
                        addresses_collection(engine, request.target);

  ReadOutcome outcome;
  if (!needs_request_context(engine, request)) {
    outcome = route_resource(engine, request);
  } else {
    auto resolved = resolve_request_context(engine, request);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (auto authorised = run_context_authorisations(engine, *resolved); !authorised) {
      return std::unexpected(std::move(authorised.error()));
    }
    outcome = route_resource(engine, *resolved);
  }
  if (!outcome || !declined) return outcome;
  return declined_tracking_body(std::move(*outcome), DeclineCode::set_not_tracked);
}

}  // namespace vorel::odata
