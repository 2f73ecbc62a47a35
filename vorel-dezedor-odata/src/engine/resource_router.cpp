#include <fmt/format.h>

#include <vorel/catalog/set_operations.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/engine_entry.hpp>
#include <vorel/odata/error_reply.hpp>
#include <vorel/odata/lower.hpp>
#include <vorel/odata/path_facts.hpp>
#include <vorel/odata/preferences.hpp>
#include <vorel/odata/query_options.hpp>
#include <vorel/odata/resource_path.hpp>
#include <vorel/platform/cancel_scope.hpp>

#include "engine/option_limits.hpp"
#include "engine/request_target.hpp"

namespace vorel::odata {
namespace {

using catalog::SetOperationKind;

enum class OperationRoute : std::uint8_t { not_an_operation, answered };

struct Routed {
  OperationRoute route = OperationRoute::not_an_operation;
  ReadOutcome outcome;
};

ODataError operations_not_served(std::string_view name) {
  return not_implemented(fmt::format("`{}` cannot be called yet: operations are not served by this service", name))
      .with_target(std::string(name));
}

// Decides whether the path calls a bound operation and answers the call when it does.
Routed route_operation_call(const ODataEngine& engine, const std::vector<std::string_view>& segments) {
  const auto& catalog = engine.catalog();
  const auto facts = resolve_path(segments, catalog);
  if (facts.sets.empty() || !facts.operation) return {};
  const auto* set = catalog::find_entity_set_by_name(catalog.sets(), facts.sets.back());
  if (set == nullptr) return {};
  const auto operations = catalog::set_operations(catalog.sets(), *set);
  const auto& operation = operations.at(facts.operation->index);
  const auto kind = operation.kind.kind;
  if (kind == SetOperationKind::Kind::file && operation.kind.file == catalog::FileOperation::list_files) return {};
  if (kind == SetOperationKind::Kind::binding) {
    const auto& binding = set->bindings.at(operation.kind.binding_index);
    if (binding.kind == catalog::binding_kind::fetch) return {};  // the read executor serves fetch bindings
  }
  if (!operation.function) {
    return {OperationRoute::answered,
            std::unexpected(ODataError(405, "MethodNotAllowed",
                                       fmt::format("`{}` is an action: call it with POST", operation.name))
                                .with_header("Allow", "POST")
                                .with_target(operation.name))};
  }
  if (kind == SetOperationKind::Kind::validate || kind == SetOperationKind::Kind::change_key) {
    if (!parse_resource_path(segments, catalog)) return {};
    return {OperationRoute::answered, std::unexpected(internal_error("an action was routed as a function"))};
  }
  // Functions: declared ones, the delete preview, bindings and file operations.
  if (kind != SetOperationKind::Kind::binding || !set->bindings.at(operation.kind.binding_index).declaration) {
    if (!parse_resource_path(segments, catalog)) return {};
  }
  return {OperationRoute::answered, std::unexpected(operations_not_served(operation.name))};
}

bool is_entity_path(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path == "$entity" || path == "%24entity";
}

bool is_all_path(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path == "$all" || path == "%24all";
}

}  // namespace

ReadOutcome route_resource(const ODataEngine& engine, const EngineRequest& request) {
  const auto [path, query] = split_request_target(request.target);

  auto segments = split_path_segments(path);
  if (!segments) return std::unexpected(std::move(segments.error()));

  if (auto routed = route_operation_call(engine, *segments); routed.route == OperationRoute::answered) {
    return std::move(routed.outcome);
  }
  if (request.method == EngineMethod::get && is_all_path(path)) return serve_all(engine, request, query);

  const ReadExecution* execution = engine.read_execution();
  // $entity names its entity in $id: the read executor resolves it.
  if (execution != nullptr && is_entity_path(path)) return execution->serve_read(engine, request);
  // The read: the path and the options are checked here, so that a malformed request is
  // refused whether or not read execution is attached.
  auto resolved = parse_resource_path(*segments, engine.catalog());
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  platform::StopCheck stop = platform::StopCheck::current(request.deadline);
  auto options = parse_query_options(query, option_limits(engine, stop));
  if (!options) {
    // A set that refuses $search answers with its own refusal: the read executor knows it.
    if (execution != nullptr && options.error().status == 501 && options.error().target() == "$search") {
      return execution->serve_read(engine, request);
    }
    return std::unexpected(std::move(options.error()));
  }
  if (auto bound = bind_path_key_aliases(*resolved, options->aliases); !bound) return std::unexpected(std::move(bound.error()));
  if (execution == nullptr) {
    // Without read execution the read is still lowered and checked, so that a malformed or
    // refused read gets its own answer rather than the generic one.
    ReadRequest read{.path = &*resolved, .options = &options->options, .aliases = &options->aliases,
                     .secure_projection = true};
    auto lowered = lower_request(engine, read);
    if (!lowered) return std::unexpected(std::move(lowered.error()));
    if (auto finished = finish_read_plan(engine, *lowered); !finished) return std::unexpected(std::move(finished.error()));
    return std::unexpected(not_implemented("reads of entity sets are not served yet by this service"));
  }
  auto outcome = execution->serve_read(engine, request);
  // A 304 carries only its entity tag and OData-Version.
  if (outcome && outcome->status != 304) {
    if (auto item = include_annotations_item(request.prefer ? std::optional<std::string_view>(*request.prefer) : std::nullopt)) {
      merge_preference_applied(outcome->headers, {std::move(*item)});
    }
  }
  return outcome;
}

Result<NestedAnswer> route_resource_nested(const ODataEngine& engine, const EngineRequest& outer, std::string target) {
  EngineRequest nested{.caller = outer.caller,
                       .target = std::move(target),
                       .accept_language = outer.accept_language,
                       .odata_max_version = outer.odata_max_version,
                       .context_header = outer.context_header,
                       .deadline = outer.deadline,
                       .scope = outer.scope,
                       .read_handle = outer.read_handle,
                       .method = outer.method};
  auto outcome = route_resource(engine, nested);
  if (!outcome) {
    if (outcome.error().status == 401 || outcome.error().status == 403) return NestedAnswer{outcome.error().status, {}};
    return std::unexpected(std::move(outcome.error()));
  }
  auto collected = collect_response_body(std::move(*outcome), nested);
  if (collected.status >= 400) {
    if (collected.status == 401 || collected.status == 403) return NestedAnswer{collected.status, {}};
    return std::unexpected(parse_error_body(collected));
  }
  return NestedAnswer{collected.status, std::move(collected.body)};
}

}  // namespace vorel::odata
