#include <vorel/odata/read_executor.hpp>
#include <vorel/odata/explain.hpp>

#include <fmt/format.h>

#include <vorel/catalog/codes.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/expr_arena.hpp>
#include <vorel/odata/error_builders.hpp>
#include <vorel/odata/json_values.hpp>
#include <vorel/odata/page_token.hpp>
#include <vorel/odata/path_facts.hpp>
#include <vorel/odata/query_options.hpp>
#include <vorel/odata/read_access.hpp>
#include <vorel/odata/resource_path.hpp>
#include <vorel/odata_query/parse.hpp>
#include <vorel/platform/cancel_scope.hpp>

#include "engine/ascii.hpp"
#include "engine/option_limits.hpp"
#include "engine/request_target.hpp"

namespace vorel::odata {
namespace {

std::string_view trim_slashes(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

bool is_entity_path(std::string_view path) {
  const std::string_view bare = trim_slashes(path);
  return bare == "$entity" || bare == "%24entity";
}

ODataError id_error(std::uint16_t status, std::string_view code, std::string message) {
  return ODataError(status, code, std::move(message)).with_target("$id");
}

// $entity?$id=...: the id names the entity; every other option stays.
Result<std::string> entity_target(const ODataEngine& engine, std::string_view query) {
  const std::string text = plus_as_space(query);
  std::optional<std::string> id;
  std::vector<std::string_view> kept;
  for (const std::string_view pair : raw_query_parameters(text)) {
    const auto equals = pair.find('=');
    const std::string_view raw_name = pair.substr(0, equals);
    const auto name = percent_decode_strict(raw_name);
    if (!name || (*name != "$id" && *name != "id")) {
      kept.push_back(pair);
      continue;
    }
    if (id) return std::unexpected(id_error(400, "InvalidQuery", "$id is given more than once"));
    auto value = percent_decode_strict(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    if (!value) return std::unexpected(id_error(400, "InvalidQuery", "malformed $id"));
    id = std::move(*value);
  }
  if (!id) return std::unexpected(id_error(400, "InvalidQuery", "$entity needs $id, the entity's id"));
  std::string_view root = engine.settings().service_root;
  while (root.ends_with('/')) root.remove_suffix(1);
  std::string path;
  if (id->starts_with(root)) {
    path = id->substr(root.size());
  } else if (id->find("://") != std::string::npos) {
    return std::unexpected(id_error(404, "NotFound", fmt::format("`{}` is not an entity of this service", *id)));
  } else {
    std::string_view relative = *id;
    while (relative.starts_with('/')) relative.remove_prefix(1);
    path = "/" + std::string(relative);
  }
  if (path.find('?') != std::string::npos || is_entity_path(path)) {
    return std::unexpected(id_error(400, "InvalidQuery", "$id names an entity, not a query"));
  }
  std::string target = path;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    target.push_back(i == 0 ? '?' : '&');
    target.append(kept[i]);
  }
  return target;
}

std::string_view resource_set_name(const ResolvedPath& path) {
  std::string_view name;
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, PropertyPath> || std::is_same_v<T, RefPath>) {
          name = resource_set_name(*node.path);
        } else if constexpr (std::is_same_v<T, NavigationPath>) {
          name = node.target;
        } else {
          name = node.set;
        }
      },
      path.node);
  return name;
}

// The first of the options present, in the order the refusal names them.
std::optional<std::string_view> first_option(const RequestOptions& options, bool all) {
  if (options.select) return "$select";
  if (!options.expand.empty()) return "$expand";
  bool compute = options.compute.has_value();
  for (const auto& item : options.expand) compute = compute || expand_tree_has_compute(item);
  if (compute) return "$compute";
  if (!all) return std::nullopt;
  if (options.apply) return "$apply";
  if (options.filter) return "$filter";
  if (options.orderby) return "$orderby";
  if (options.top) return "$top";
  if (options.skip) return "$skip";
  if (options.count) return "$count";
  if (options.skiptoken) return "$skiptoken";
  return std::nullopt;
}

Result<void> reject_options_for_resource(const RequestOptions& options, std::string_view words, bool all) {
  const auto option = first_option(options, all);
  if (!option) return {};
  return std::unexpected(invalid_query(fmt::format("{} does not apply to {}", *option, words)).with_target(std::string(*option)));
}

Result<void> reject_options_for_single(const RequestOptions& options) {
  std::optional<std::string_view> option;
  if (options.apply) option = "$apply";
  else if (options.filter) option = "$filter";
  else if (options.orderby) option = "$orderby";
  else if (options.top) option = "$top";
  else if (options.skip) option = "$skip";
  else if (options.count) option = "$count";
  else if (options.skiptoken) option = "$skiptoken";
  if (!option) return {};
  return std::unexpected(
      invalid_query(fmt::format("{} does not apply to a single entity", *option)).with_target(std::string(*option)));
}

Result<void> refuse_kind(const catalog::EntitySet& set, catalog::QueryOptionKind kind) {
  auto refusal = catalog::refuse_query_option(set.refused_options, set.name.view(), kind);
  if (!refusal) return {};
  return std::unexpected(invalid_query(std::move(refusal->message)).with_target(std::string(catalog::option_text(kind))));
}

// The options a set declares it does not take, through every $expand level.
Result<void> check_refused_options(const catalog::ServiceCatalog& catalog, const catalog::EntitySet& set,
                                   const RequestOptions& options) {
  using Kind = catalog::QueryOptionKind;
  if (options.filter) {
    if (auto refused = refuse_kind(set, Kind::filter); !refused) return refused;
  }
  if (options.orderby) {
    if (auto refused = refuse_kind(set, Kind::orderby); !refused) return refused;
  }
  if (options.count.value_or(false)) {
    if (auto refused = refuse_kind(set, Kind::count); !refused) return refused;
  }
  if (options.skip) {
    if (auto refused = refuse_kind(set, Kind::skip); !refused) return refused;
  }
  if (options.select) {
    if (auto refused = refuse_kind(set, Kind::select); !refused) return refused;
  }
  if (options.expand.empty()) return {};
  if (auto refused = refuse_kind(set, Kind::expand); !refused) return refused;
  for (const auto& item : options.expand) {
    const auto* navigation = catalog::find_navigation_by_name(set.navigations, item.name);
    if (navigation == nullptr) continue;
    const auto& target = catalog.set_at(navigation->target_slot);
    if (item.count) {
      if (auto refused = refuse_kind(target, Kind::count); !refused) return refused;
    }
    if (auto refused = check_refused_options(catalog, target, item.options); !refused) return refused;
  }
  return {};
}

ODataError hidden_field_error(std::string_view field, std::string_view set, std::string_view usage) {
  return ODataError(403, "Forbidden",
                    fmt::format("the field `{}` of `{}` may not be read by this caller, so it cannot be used in {}",
                                field, set, usage))
      .with_target(std::string(field));
}

// Every property path that the options of one level read, checked against the caller's view.
Result<void> authorize_request_calculations(const CalculationContext& context, const catalog::EntitySet& set,
                                            const RequestOptions& options, const QueryOptions& query) {
  odata_query::ParseLimits limits;
  for (const auto& [name, value] : query.aliases) limits.aliases.emplace(name, value);
  if (options.filter) {
    ir::ExprArena arena;
    // A malformed option is refused by the lowering, with its own message.
    if (auto parsed = odata_query::parse_query_option(arena, *options.filter, limits, odata_query::QueryOptionKind::filter)) {
      if (const auto* root = std::get_if<ir::ExprId>(&*parsed)) {
        if (auto checked = authorize_expression(context, set.name.view(), arena, *root, "$filter", "a filter"); !checked) {
          return checked;
        }
      }
    }
  }
  if (options.orderby) {
    ir::ExprArena arena;
    if (auto parsed =
            odata_query::parse_query_option(arena, *options.orderby, limits, odata_query::QueryOptionKind::order_by)) {
      if (const auto* items = std::get_if<std::vector<odata_query::OrderItem>>(&*parsed)) {
        for (const auto& item : *items) {
          if (auto checked = authorize_expression(context, set.name.view(), arena, item.expr, "$orderby", "a sort");
              !checked) {
            return checked;
          }
        }
      }
    }
  }
  if (auto checked = authorize_apply_and_compute(context, set.name.view(), options.apply, options.compute, limits);
      !checked) {
    return checked;
  }
  if (options.select) {
    if (auto decoded = percent_decode_strict(*options.select)) {
      std::string_view rest = *decoded;
      while (true) {
        const auto comma = rest.find(',');
        const std::string_view item = trim_ascii_space(rest.substr(0, comma));
        if (!item.empty() && item != "*" && item.find_first_of("/(.") == std::string_view::npos) {
          auto checked = authorize_calculation(context, set.name.view(), {std::string(item)}, "$select");
          if (!checked) return std::unexpected(std::move(checked.error()));
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
  }
  for (const auto& item : options.expand) {
    const auto* navigation = catalog::find_navigation_by_name(set.navigations, item.name);
    if (navigation == nullptr) continue;
    const RequestOptions& nested = item.options;
    if (!nested.filter && !nested.orderby && !nested.select && !nested.apply && !nested.compute && nested.expand.empty()) {
      continue;  // the plan walk checks the expanded set itself
    }
    const auto& target = context.catalog.set_at(navigation->target_slot);
    auto relocate = [](ODataError error) {
      error.ensure_extra().location = QueryLocation{"$expand", 0, 0};
      return error;
    };
    if (auto allowed = context.access.authorize_set_read(target.name.view()); !allowed) {
      return std::unexpected(relocate(std::move(allowed.error())));
    }
    CalculationContext inner{context.catalog, context.access, false};
    if (auto checked = authorize_request_calculations(inner, target, nested, query); !checked) {
      return std::unexpected(relocate(std::move(checked.error())));
    }
  }
  return {};
}

// Calculations that read other sets ($compute, $apply) need that set's permission.
Result<void> check_calculation_sets(const catalog::ServiceCatalog& catalog, const CalculationAccess& access,
                                    const std::optional<Caller>& caller, const std::set<std::string, std::less<>>& sets) {
  for (const auto& name : sets) {
    const auto* set = catalog::find_entity_set_by_name(catalog.sets(), name);
    if (set == nullptr) return std::unexpected(internal_error("calculation entity is missing"));
    using Mode = catalog::RequestCalculations::Mode;
    const auto& allowed = set->request_calculations;
    bool passes = allowed.mode == Mode::allowed;
    if (allowed.mode == Mode::readers) passes = access.authorize_set_read(name).has_value();
    if (allowed.mode == Mode::roles && caller) {
      for (const auto& role : allowed.roles) {
        passes = passes || std::find(caller->roles.begin(), caller->roles.end(), role.view()) != caller->roles.end();
      }
    }
    if (!passes) {
      return std::unexpected(
          ODataError(403, "Forbidden",
                     fmt::format("request calculations on `{0}` require an authorized reader; check "
                                 "security.{0}.requestCalculations",
                                 name))
              .with_target("$compute"));
    }
  }
  return {};
}

// Fields the caller may not read are carried for the server but never written.
Result<void> withhold_hidden_fields(const CalculationAccess& access, ReadShape& shape) {
  for (auto& column : shape.columns) {
    auto restricted = access.field_restricted(shape.set_name.view(), column.property.name.view());
    if (!restricted) return std::unexpected(std::move(restricted.error()));
    if (*restricted) column.visible = false;
  }
  for (auto& expansion : shape.expansions) {
    if (!expansion.nested) continue;
    auto nested = std::make_shared<ReadShape>(*expansion.nested);
    if (auto done = withhold_hidden_fields(access, *nested); !done) return done;
    expansion.nested = std::move(nested);
  }
  return {};
}

// Unfolds $expand=* into one item per navigation and $levels into nested copies of the item,
// bounded by the expansion depth limit.
Result<void> apply_levels(const catalog::ServiceCatalog& catalog, const catalog::EntitySet& set, RequestOptions& options,
                          std::uint16_t depth, std::uint16_t limit) {
  if (options.expand.empty()) return {};
  std::vector<ExpandItem> written = std::move(options.expand);
  options.expand.clear();
  std::vector<std::string_view> named;
  for (const auto& item : written) {
    if (item.name != "*") named.push_back(item.name);
  }
  std::vector<bool> generated;
  for (auto& item : written) {
    if (item.name != "*") {
      options.expand.push_back(std::move(item));
      generated.push_back(false);
      continue;
    }
    for (const auto& navigation : set.navigations) {
      const std::string_view name = navigation.name.view();
      const bool taken = std::find(named.begin(), named.end(), name) != named.end() ||
                         std::any_of(options.expand.begin(), options.expand.end(),
                                     [&](const ExpandItem& existing) { return existing.name == name; });
      if (taken) continue;
      options.expand.push_back(ExpandItem{std::string(name), false, item.options});
      generated.push_back(true);
    }
  }
  const std::uint16_t remaining = limit < depth ? 1 : std::uint16_t(limit - depth + 1);
  for (std::size_t i = 0; i < options.expand.size(); ++i) {
    ExpandItem& item = options.expand[i];
    const auto* navigation = catalog::find_navigation_by_name(set.navigations, item.name);
    if (navigation == nullptr) continue;  // the lowering names it
    const auto& target = catalog.set_at(navigation->target_slot);
    const std::optional<ExpandLevels> levels = std::exchange(item.options.levels, std::nullopt);
    auto recurse = [&]() { return apply_levels(catalog, target, item.options, std::uint16_t(depth + 1), limit); };
    if (!levels) {
      if (auto done = recurse(); !done) return done;
      continue;
    }
    if (target.name != set.name) {
      if (generated[i]) {
        if (auto done = recurse(); !done) return done;
        continue;
      }
      return std::unexpected(
          invalid_query(fmt::format("$levels on `{}` is refused: it is not a recursive navigation (its target `{}` is "
                                    "not `{}`), so there is nothing to repeat",
                                    item.name, target.name.view(), set.name.view()))
              .with_target("$levels"));
    }
    if (item.count) {
      if (auto done = recurse(); !done) return done;
      continue;
    }
    std::uint32_t count = remaining;
    if (const auto* number = std::get_if<std::uint32_t>(&levels->value)) {
      if (*number > remaining) {
        return std::unexpected(
            ODataError(400, "QueryTooExpensive",
                       fmt::format("$levels={} on `{}` is deeper than the $expand limit of {} levels", *number, item.name,
                                   limit))
                .with_target("$levels"));
      }
      count = *number;
    }
    const bool repeated = std::any_of(item.options.expand.begin(), item.options.expand.end(),
                                      [&](const ExpandItem& nested) { return nested.name == item.name; });
    if (count > 1 && !repeated) {
      ExpandItem copy{item.name, false, item.options};
      if (count - 1 > 1) copy.options.levels = ExpandLevels{count - 1};
      item.options.expand.push_back(std::move(copy));
    }
    if (auto done = recurse(); !done) return done;
  }
  return {};
}

// Placeholder values for the key of an anchor entity: typed so that the plan validates.
std::vector<ir::Value> anchor_key_values(const catalog::EntitySet& set) {
  std::vector<ir::Value> values;
  for (const auto& key : set.keys) {
    const auto* property = catalog::find_property_by_name(set.properties, key.view());
    const ir::ScalarType type = property ? property->type.scalar_type() : ir::ScalarType::of(ir::ScalarKind::int64);
    std::optional<ir::Value> value;
    if (type.kind == ir::ScalarKind::string) value = ir::Value::string("");
    if (!value) value = ir::Value::parse_scalar(type, "0");
    values.push_back(value.value_or(ir::Value::null()));
  }
  return values;
}

}  // namespace

TimeoutShape timeout_shape(const LoweredRead& lowered) {
  return TimeoutShape{.patterns = plan_patterns(lowered.plan, lowered.root),
                      .shape_id = plan_shape_key(lowered.plan, lowered.root)};
}

Result<std::shared_ptr<const ShapeGuard>> guard_read(const ODataEngine& engine, const EngineRequest& request,
                                                     const LoweredRead& lowered, const planner::PlannedQuery& planned) {
  if (!engine.timeout_blocks()) return std::shared_ptr<const ShapeGuard>();
  return guard_read(engine, request, timeout_shape(lowered), planned);
}

Result<std::shared_ptr<const ShapeGuard>> guard_read(const ODataEngine& engine, const EngineRequest& request,
                                                     const TimeoutShape& shape, const planner::PlannedQuery& planned) {
  if (!engine.timeout_blocks() || !shape.shape_id) return std::shared_ptr<const ShapeGuard>();
  std::vector<std::string> databases;
  for (const auto& fragment : planned.fragments) databases.emplace_back(fragment.database.view());
  const auto budget = new_unit_settings(engine, request.deadline).limits.statement_timeout;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(budget.seconds) +
                        std::chrono::nanoseconds(budget.nanoseconds);
  const auto scope = request.caller ? request.caller->user_id : std::nullopt;
  return engine.timeout_blocks()->check_shape(scope, shape.patterns, shape.shape_id, std::move(databases), deadline);
}

Result<PreparedRead> execute_read(const ODataEngine& engine, const EngineRequest& request, const ReadRunner* runner,
                                  ReadStart start) {
  const auto started = std::chrono::steady_clock::now();
  const auto [path, query] = split_request_target(request.target);
  if (start.anchor == nullptr && is_entity_path(path)) {
    auto target = entity_target(engine, query);
    if (!target) return std::unexpected(std::move(target.error()));
    EngineRequest resolved = request;
    resolved.target = std::move(*target);
    return execute_read(engine, resolved, runner, start);
  }
  const auto& catalog = engine.catalog();

  platform::StopCheck stop = platform::StopCheck::current(request.deadline);
  auto parsed = parse_query_options(query, option_limits(engine, stop));
  if (!parsed) {
    // $search is not implemented, but a set that refuses it says so in its own words.
    if (parsed.error().status == 501 && parsed.error().target() == "$search" && start.anchor == nullptr) {
      if (auto path_segments = split_path_segments(path)) {
        if (auto resource = parse_resource_path(*path_segments, catalog)) {
          const auto* searched = catalog::find_entity_set_by_name(catalog.sets(), resource_set_name(*resource));
          if (searched != nullptr) {
            if (auto refused = refuse_kind(*searched, catalog::QueryOptionKind::search); !refused) {
              return std::unexpected(std::move(refused.error()));
            }
          }
        }
      }
    }
    return std::unexpected(std::move(parsed.error()));
  }
  RequestOptions& options = parsed->options;
  auto segments = split_path_segments(path);
  if (!segments) return std::unexpected(std::move(segments.error()));

  const catalog::EntitySet* anchor_set = nullptr;
  if (start.anchor && start.anchor->set) {
    anchor_set = catalog::find_entity_set_by_name(catalog.sets(), *start.anchor->set);
    if (anchor_set == nullptr) return std::unexpected(internal_error("referenced set is unknown"));
  }
  auto resolved = anchor_set ? resolve_navigation_path(catalog, *anchor_set, anchor_key_values(*anchor_set), *segments)
                             : parse_resource_path(*segments, catalog);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (auto bound = bind_path_key_aliases(*resolved, parsed->aliases); !bound) return std::unexpected(std::move(bound.error()));

  const CatalogReadAccess access(catalog, request.caller);
  if (start.client) {
    const PathFacts facts =
        resolve_path(*segments, catalog, anchor_set ? std::optional<std::string_view>(anchor_set->name.view()) : std::nullopt);
    for (const auto& set : facts.sets) {
      if (auto allowed = access.authorize_set_read(set); !allowed) return std::unexpected(std::move(allowed.error()));
    }
    if (facts.property && !facts.sets.empty()) {
      auto restricted = access.field_restricted(facts.sets.back(), *facts.property);
      if (!restricted) return std::unexpected(std::move(restricted.error()));
      if (*restricted) return std::unexpected(hidden_field_error(*facts.property, facts.sets.back(), "a property path"));
    }
  }

  const std::string_view set_name = resource_set_name(*resolved);
  const auto* set = catalog::find_entity_set_by_name(catalog.sets(), set_name);
  if (set == nullptr || set->unaddressable) {
    return std::unexpected(not_found(fmt::format("the resource `{}` does not exist", set_name)));
  }
  if (start.client) {
    const CalculationContext context{catalog, access, true};
    if (auto checked = authorize_request_calculations(context, *set, options, *parsed); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  const auto* navigation = std::get_if<NavigationPath>(&resolved->node);
  const bool count_segment = std::holds_alternative<CountPath>(resolved->node) || (navigation && navigation->count);
  if (count_segment) {
    if (auto refused = refuse_kind(*set, catalog::QueryOptionKind::count); !refused) {
      return std::unexpected(std::move(refused.error()));
    }
  }
  if (auto refused = check_refused_options(catalog, *set, options); !refused) return std::unexpected(std::move(refused.error()));

  const auto* property = std::get_if<PropertyPath>(&resolved->node);
  const bool raw_value = property && property->value;
  auto to_view = [](const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
  };
  FormatRequest format_request{.accept = to_view(request.accept), .prefer = to_view(request.prefer),
                               .odata_max_version = to_view(request.odata_max_version), .format = to_view(options.format)};
  bool count_json = false;
  if (count_segment || raw_value) {
    auto raw = negotiate_raw_format(count_segment && options.format ? to_view(options.format) : to_view(request.accept));
    if (!raw) {
      if (raw_value) return std::unexpected(std::move(raw.error()));
      // A count is answered in JSON to a client that takes JSON but no text.
      if (!negotiate_format(format_request)) return std::unexpected(std::move(raw.error()));
      count_json = true;
    } else {
      format_request.accept.reset();
      format_request.format.reset();
    }
  }
  auto format = negotiate_format(format_request);
  if (!format) return std::unexpected(std::move(format.error()));

  if (auto unfolded = apply_levels(catalog, *set, options, 1, engine.settings().expand_limit); !unfolded) {
    return std::unexpected(std::move(unfolded.error()));
  }
  if (property) {
    if (auto refused = reject_options_for_resource(options, "a property", true); !refused) {
      return std::unexpected(std::move(refused.error()));
    }
  }
  if (const auto* reference = std::get_if<RefPath>(&resolved->node)) {
    if (auto refused = reject_options_for_resource(options, "$ref", reference->path->addresses_one_entity()); !refused) {
      return std::unexpected(std::move(refused.error()));
    }
  }
  if (std::holds_alternative<OperationPath>(resolved->node)) {
    const auto& operation = std::get<OperationPath>(resolved->node).operation;
    // TODO: run fetch bindings and file listings as reads of their set once bindings are served.
    return std::unexpected(
        not_implemented(fmt::format("`{}` cannot be called yet: operations are not served by this service", operation.name))
            .with_target(std::string(operation.name)));
  }
  if (std::holds_alternative<FilteredEachPath>(resolved->node)) {
    return std::unexpected(method_not_allowed_error({2, 4}, "`$each` is written with PATCH or DELETE, not read"));
  }
  const bool single = resolved->addresses_one_entity() && !count_segment;
  if (single) {
    if (auto refused = reject_options_for_single(options); !refused) return std::unexpected(std::move(refused.error()));
  } else if (!count_segment && !property) {
    const PageBinding binding = page_binding(path, raw_query_parameters(query));
    if (auto applied = apply_page_token(catalog, set_name, binding, options); !applied) {
      return std::unexpected(std::move(applied.error()));
    }
  }

  std::unique_ptr<planner::SourceResolver> resolver = runner ? runner->source_resolver(engine) : nullptr;
  ReadRequest read_request{.path = &*resolved,
                           .options = &options,
                           .aliases = &parsed->aliases,
                           .secure_projection = start.client,
                           .keyset_backend = runner != nullptr && runner->continues_after_cursor(engine, set_name),
                           .client_page_size = format->max_page_size};
  auto lowered = lower_request(engine, read_request);
  if (!lowered) return std::unexpected(std::move(lowered.error()));
  if (start.client) {
    if (auto checked = check_calculation_sets(catalog, access, request.caller, lowered->calculation_sets); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    if (auto allowed = authorize_plan_reads(catalog, access, lowered->plan, lowered->root); !allowed) {
      return std::unexpected(std::move(allowed.error()));
    }
    if (auto withheld = withhold_hidden_fields(access, lowered->shape); !withheld) {
      return std::unexpected(std::move(withheld.error()));
    }
  }
  auto planned = finish_read_plan(engine, *lowered, resolver.get());
  if (request.explain) {
    request.explain->push(planned ? build_read_report(lowered->plan, lowered->root, *planned)
                                  : build_unplanned_report(lowered->plan, lowered->root));
  }
  if (!planned) return std::unexpected(std::move(planned.error()));

  // One fingerprint walk serves both the timed-out shape blocks and the plan-shape statistics.
  std::optional<std::uint64_t> shape_key;
  if ((start.client && engine.timeout_blocks()) || engine.settings().plan_shapes) {
    shape_key = plan_shape_key(lowered->plan, lowered->root);
  }
  std::shared_ptr<const ShapeGuard> guard;
  if (start.client && engine.timeout_blocks()) {
    auto checked = guard_read(engine, request,
                              TimeoutShape{.patterns = plan_patterns(lowered->plan, lowered->root), .shape_id = shape_key},
                              *planned);
    if (!checked) return std::unexpected(std::move(checked.error()));
    guard = std::move(*checked);
  }
  PreparedRead prepared{.format = std::move(*format),
                        .lowered = std::move(*lowered),
                        .planned = std::move(*planned),
                        .path = std::string(path),
                        .query = std::string(query),
                        .raw_value = raw_value,
                        .count_segment = count_segment,
                        .count_json = count_json,
                        .guard = std::move(guard)};
  if (set->keyset_ordering) prepared.keyset_column = std::string(set->keyset_ordering->view());
  prepared.started = started;
  prepared.planning_ns = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
  prepared.set = std::string(set_name);
  prepared.shape_key = shape_key;
  if (navigation && !anchor_set && !(navigation->single && !navigation->via_single_valued)) {
    // The segments up to the navigation name the entity it starts from; a keyed navigation
    // target already answers 404 when nothing matches.
    const std::size_t drop = navigation->count ? 2 : 1;
    if (segments->size() > drop) {
      std::string parent;
      for (std::size_t i = 0; i + drop < segments->size(); ++i) {
        parent += '/';
        parent += (*segments)[i];
      }
      prepared.parent_path = std::move(parent);
    }
  }
  return prepared;
}

}  // namespace vorel::odata
