#include <vorel/odata/resource_path.hpp>

#include <unordered_set>

#include <fmt/format.h>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/odata/path_scan.hpp>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "engine/ascii.hpp"

namespace vorel::odata {
namespace {

using Segments = std::vector<std::string_view>;

ODataError unbalanced_path_error() { return invalid_request("the resource path has unbalanced parentheses or quotes"); }

bool is_filter_segment(std::string_view segment, std::string_view& expression) {
  std::string_view rest;
  if (segment.starts_with("$filter(")) {
    rest = segment.substr(8);
  } else if (segment.starts_with("%24filter(")) {
    rest = segment.substr(10);
  } else {
    return false;
  }
  if (!rest.ends_with(')')) return false;
  rest.remove_suffix(1);
  if (platform::trim_unicode_space(rest).empty()) return false;
  expression = rest;
  return true;
}

struct Suffix {
  enum class Kind : std::uint8_t { none, ref, property } kind = Kind::none;
  ir::SharedText property;
  bool value = false;
};

ResolvedPath wrap(ResolvedPath base, Suffix suffix) {
  switch (suffix.kind) {
    case Suffix::Kind::none:
      return base;
    case Suffix::Kind::ref:
      return ResolvedPath{RefPath{std::make_unique<ResolvedPath>(std::move(base))}};
    case Suffix::Kind::property:
      return ResolvedPath{PropertyPath{std::make_unique<ResolvedPath>(std::move(base)), suffix.property, suffix.value}};
  }
  return base;
}

// Resolves what follows an addressed entity: an operation bound to it, nothing, or a navigation.
[[nodiscard]] Result<ResolvedPath> after_entity(const catalog::ServiceCatalog& catalog, const catalog::EntitySet& set, KeyFilter key,
                                  const Segments& rest) {
  if (rest.empty()) return ResolvedPath{EntityPath{std::string(set.name.view()), std::move(key)}};
  if (rest.size() == 1) {
    if (auto operation = find_bound_operation(catalog, set, rest.front(), true)) {
      return ResolvedPath{OperationPath{std::string(set.name.view()), std::move(*operation), std::move(key)}};
    }
  }
  return resolve_navigation_path(catalog, set, std::move(key), rest);
}

}  // namespace

bool ResolvedPath::addresses_one_entity() const noexcept {
  const ResolvedPath* path = this;
  if (const auto* ref = std::get_if<RefPath>(&path->node)) path = ref->path.get();
  if (path == nullptr) return false;
  if (std::holds_alternative<EntityPath>(path->node)) return true;
  if (const auto* navigation = std::get_if<NavigationPath>(&path->node)) return navigation->single && !navigation->count;
  return false;
}

Result<std::vector<std::string_view>> split_path_segments(std::string_view path) {
  std::string_view rest = path;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty() || platform::equals_ignoring_ascii_case(rest, "$metadata")) {
    return std::unexpected(not_implemented("the service document and $metadata are not part of the read slice"));
  }
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.ends_with('/')) path.remove_suffix(1);
  auto segments = split_top_level(path, '/', true);
  if (!segments) return std::unexpected(unbalanced_path_error());
  for (const auto segment : *segments) {
    if (segment.empty()) return std::unexpected(not_found("the resource path has an empty segment"));
  }
  if (auto repeated = reject_repeated_names(*segments); !repeated) return std::unexpected(std::move(repeated.error()));
  return std::move(*segments);
}

Result<void> reject_repeated_names(const std::vector<std::string_view>& segments) {
  for (const auto segment : segments) {
    const auto parts = split_segment_parens(segment);
    if (!parts || !parts->inside) continue;
    const auto pieces = split_top_level(*parts->inside, ',', false);
    if (!pieces) continue;
    std::unordered_set<std::string> names;
    for (const auto piece : *pieces) {
      const auto equals = piece.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view before = piece.substr(0, equals);
      if (before.empty() || before.find('\'') != std::string_view::npos || before.find("%27") != std::string_view::npos) {
        continue;
      }
      const std::string_view trimmed = platform::trim_unicode_space(before);
      std::string name = percent_decode_strict(trimmed).value_or(std::string(trimmed));
      if (names.contains(name)) {
        return std::unexpected(invalid_request(fmt::format("`{}` is given more than once", name)).with_target(name));
      }
      names.insert(std::move(name));
    }
  }
  return {};
}

SegmentClass classify_segment(const catalog::EntitySet& set, bool at_entity, std::string_view segment) {
  if (segment.starts_with('$')) return {SegmentKind::system};
  if (!at_entity) {
    const std::string decoded = percent_decode_strict(segment).value_or(std::string());
    if (set.keys.size() == 1 && catalog::find_navigation_by_name(set.navigations, decoded) == nullptr) {
      return {SegmentKind::key_value};
    }
    return {SegmentKind::unknown};
  }
  std::string_view head = segment;
  bool has_parentheses = false;
  if (const auto open = scan_separators(segment, '(', true, false); open && !open->empty()) {
    head = segment.substr(0, open->front());
    has_parentheses = true;
  }
  const auto decoded = percent_decode_strict(head);
  if (!decoded) return {SegmentKind::unknown};
  if (const auto* navigation = catalog::find_navigation_by_name(set.navigations, *decoded)) {
    return {SegmentKind::navigation_property, navigation, has_parentheses};
  }
  if (!has_parentheses && !decoded->starts_with('$') && catalog::find_property_by_name(set.properties, *decoded)) {
    return {SegmentKind::structural_property};
  }
  return {SegmentKind::unknown};
}

Result<void> bind_path_key_aliases(ResolvedPath& path, const std::unordered_map<std::string, std::string>& aliases) {
  return std::visit(
      [&](auto& node) -> Result<void> {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, EntityPath>) {
          return bind_key_aliases(node.key, aliases);
        } else if constexpr (std::is_same_v<Node, OperationPath>) {
          return node.key ? bind_key_aliases(*node.key, aliases) : Result<void>();
        } else if constexpr (std::is_same_v<Node, NavigationPath>) {
          if (auto* origin = std::get_if<KeyFilter>(&node.origin)) {
            if (auto bound = bind_key_aliases(*origin, aliases); !bound) return bound;
          }
          for (auto& step : node.steps) {
            if (!step.key) continue;
            if (auto bound = bind_key_aliases(*step.key, aliases); !bound) return bound;
          }
          return {};
        } else if constexpr (std::is_same_v<Node, PropertyPath> || std::is_same_v<Node, RefPath>) {
          return bind_path_key_aliases(*node.path, aliases);
        } else {
          return {};
        }
      },
      path.node);
}

// Whether a segment after a collection names a bound operation ("Namespace.Name" or "Namespace.Name(...)") rather
// than a key: only a key whose first property is text can itself read like one.
bool names_operation_not_key(const catalog::EntitySet& set, std::string_view segment) {
  if (set.keys.empty()) return false;
  const auto* first_key = catalog::find_property_by_name(set.properties, set.keys.front().view());
  if (first_key == nullptr || first_key->type.kind == catalog::EdmKind::string ||
      first_key->type.kind == catalog::EdmKind::encoded) {
    return false;
  }
  const auto decoded = percent_decode_strict(segment);
  if (!decoded || decoded->empty()) return false;
  const char first = decoded->front();
  const bool starts_identifier = first == '_' || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') ||
                                 static_cast<unsigned char>(first) >= 0x80;
  return starts_identifier && parse_qualified_call(*decoded).has_value();
}

ODataError unsupported_segment_error(std::string_view segment) {
  const std::string decoded = percent_decode_strict(segment).value_or(std::string());
  if (parse_qualified_call(decoded)) {
    return not_found(fmt::format("the entity set has no function or action `{}` bound to this resource", segment))
        .with_target(std::string(segment));
  }
  return not_implemented(fmt::format(
      "the path segment `{}` is not supported: navigation, property and $value paths are outside the read slice",
      segment));
}

Result<ResolvedPath> parse_resource_path(const std::vector<std::string_view>& segments,
                                         const catalog::ServiceCatalog& catalog) {
  const auto parts = split_segment_parens(segments.at(0));
  if (!parts) return std::unexpected(unbalanced_path_error());
  const auto name = percent_decode_strict(parts->head);
  if (!name) return std::unexpected(invalid_request("malformed entity set name"));
  const catalog::EntitySet* set = catalog::find_entity_set_by_name(catalog.sets(), *name);
  if (set == nullptr || set->unaddressable) {
    return std::unexpected(not_found(fmt::format("the resource `{}` does not exist", *name)).with_target(*name));
  }
  const Segments rest(segments.begin() + 1, segments.end());
  const std::string set_name(set->name.view());

  if (parts->inside) {
    auto key = parse_key_predicate(*set, *parts->inside);
    if (!key) return std::unexpected(std::move(key.error()));
    return after_entity(catalog, *set, std::move(*key), rest);
  }

  const std::size_t n = rest.size();
  if (n == 0) return ResolvedPath{CollectionPath{set_name}};
  if (n == 1 && rest[0] == "$count") return ResolvedPath{CountPath{set_name}};
  if (n == 1 && segment_is(rest[0], "$ref")) {
    return ResolvedPath{RefPath{std::make_unique<ResolvedPath>(ResolvedPath{CollectionPath{set_name}})}};
  }
  std::string_view filter;
  if (n == 2 && segment_is(rest[1], "$each") && is_filter_segment(rest[0], filter)) {
    return ResolvedPath{FilteredEachPath{set_name, std::string(filter)}};
  }
  if (segment_is(rest[0], "$ref")) {
    return std::unexpected(invalid_request("$ref must be the last path segment").with_target("$ref"));
  }
  if (segment_is(rest[0], "$value")) {
    return std::unexpected(
        invalid_request("$value addresses the raw value of one primitive property, not a collection").with_target("$value"));
  }
  if (n == 1) {
    if (auto operation = find_bound_operation(catalog, *set, rest[0], false)) {
      return ResolvedPath{OperationPath{set_name, std::move(*operation), std::nullopt}};
    }
  }
  if (rest[0].starts_with('$') || names_operation_not_key(*set, rest[0])) {
    return std::unexpected(unsupported_segment_error(rest[0]));
  }

  const std::size_t k = set->keys.size();
  if (n < k) {
    return std::unexpected(
        invalid_request(fmt::format("`{}` has a key of {} properties; the path gives {}", set_name, k, n)));
  }
  auto key = key_segments_to_filter(*set, rest, k);
  if (!key) return std::unexpected(std::move(key.error()));
  return after_entity(catalog, *set, std::move(*key), Segments(rest.begin() + std::ptrdiff_t(k), rest.end()));
}

Result<ResolvedPath> resolve_navigation_path(const catalog::ServiceCatalog& catalog, const catalog::EntitySet& root_set,
                                             PathOrigin origin, const std::vector<std::string_view>& segments) {
  const catalog::EntitySet* current = &root_set;
  bool at_entity = true;
  bool last_single = false;
  bool count = false;
  std::vector<NavStep> steps;
  Suffix suffix;

  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string_view segment = segments[i];
    const bool last = i + 1 == segments.size();
    if (segment_is(segment, "$ref")) {
      if (last) {
        suffix.kind = Suffix::Kind::ref;
        break;
      }
      return std::unexpected(invalid_request("$ref must be the last path segment").with_target(std::string(segments[i + 1])));
    }
    if (at_entity && segment_is(segment, "$value")) {
      return std::unexpected(
          invalid_request(fmt::format("`{}` is not a media entity type: $value follows a primitive property",
                                      current->name.view()))
              .with_target("$value"));
    }
    if (classify_segment(*current, at_entity, segment).kind == SegmentKind::structural_property) {
      const std::string name = percent_decode_strict(segment).value_or(std::string());
      const auto* property = catalog::find_property_by_name(current->properties, name);
      suffix = Suffix{Suffix::Kind::property, property->name, false};
      if (last) break;
      if (i + 2 == segments.size() && segment_is(segments[i + 1], "$value")) {
        suffix.value = true;
        break;
      }
      return std::unexpected(invalid_request(fmt::format("`{}` cannot follow the primitive property `{}`",
                                                         segments[i + 1], property->name.view()))
                                 .with_target(std::string(segments[i + 1])));
    }
    if (segment == "$count") {
      if (at_entity) return std::unexpected(invalid_request("$count addresses a collection, not a single entity"));
      if (last) {
        count = true;
        break;
      }
      return std::unexpected(unsupported_segment_error(segments[i + 1]));
    }
    if (!at_entity) {
      if (!steps.empty() && !steps.back().key &&
          classify_segment(*current, false, segment).kind == SegmentKind::key_value) {
        auto key = key_segments_to_filter(*current, {segment}, 1);
        if (!key) return std::unexpected(std::move(key.error()));
        steps.back().key = std::move(*key);
        at_entity = true;
        continue;
      }
      if (segment.starts_with('$')) return std::unexpected(unsupported_segment_error(segment));
      return std::unexpected(invalid_request(
          fmt::format("`{}` follows a collection; address one entity of it with a key first", segment)));
    }
    const auto parts = split_segment_parens(segment);
    if (!parts) return std::unexpected(unbalanced_path_error());
    const auto name = percent_decode_strict(parts->head);
    if (!name) return std::unexpected(invalid_request("malformed path segment"));
    const auto kind = classify_segment(*current, true, segment);
    if (kind.kind == SegmentKind::navigation_property) {
      const catalog::EntitySet& target = catalog.set_at(kind.navigation->target_slot);
      std::optional<KeyFilter> key;
      if (parts->inside) {
        if (!kind.navigation->many) {
          return std::unexpected(invalid_request(fmt::format("`{}` is single-valued and takes no key", *name)));
        }
        auto parsed = parse_key_predicate(target, *parts->inside);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        key = std::move(*parsed);
        at_entity = true;
      } else {
        at_entity = !kind.navigation->many;
      }
      steps.push_back(NavStep{kind.navigation->name, std::move(key)});
      last_single = !kind.navigation->many;
      current = &target;
      continue;
    }
    const bool plain_unknown = !name->starts_with('$') &&
                               catalog::find_property_by_name(current->properties, *name) == nullptr &&
                               !parse_qualified_call(*name) && segment.find('(') == std::string_view::npos;
    if (plain_unknown) {
      return std::unexpected(
          not_found(fmt::format("`{}` has no property or navigation property `{}`", current->name.view(), *name))
              .with_target(std::string(segment)));
    }
    return std::unexpected(unsupported_segment_error(segment));
  }

  const std::string root(root_set.name.view());
  if (std::holds_alternative<KeyFilter>(origin) && steps.empty()) {
    return wrap(ResolvedPath{EntityPath{root, std::get<KeyFilter>(std::move(origin))}}, std::move(suffix));
  }
  NavigationPath navigation{std::move(origin), root, std::move(steps), std::string(current->name.view()),
                            at_entity, count, at_entity && last_single};
  return wrap(ResolvedPath{std::move(navigation)}, std::move(suffix));
}

}  // namespace vorel::odata
