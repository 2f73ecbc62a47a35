#include <vorel/odata/request_parse.hpp>

#include <array>

#include <fmt/format.h>

#include <vorel/odata/engine.hpp>
#include <vorel/odata/path_facts.hpp>
#include <vorel/odata/query_body.hpp>
#include <vorel/odata/resource_path.hpp>
#include <vorel/odata_query/criteria_printer.hpp>
#include <vorel/platform/ascii_case.hpp>

#include "engine/ascii.hpp"
#include "engine/request_target.hpp"

namespace vorel::odata {
namespace {

constexpr std::array<std::string_view, 12> body_option_names = {
    "$top", "$skip", "$apply", "$count", "$filter", "$select", "$expand", "$search", "$format", "$orderby", "$compute",
    "$skiptoken",
};

ODataError unsupported_media_type(std::string message) {
  return ODataError(415, "UnsupportedMediaType", std::move(message)).with_target("Content-Type");
}

// Checks a text body and returns the combined query text.
[[nodiscard]] Result<std::string> text_body_query(std::string_view url_query, std::string_view body) {
  if (body.find_first_of("\t\n\r ") != std::string_view::npos) {
    return std::unexpected(invalid_request("the $query body is percent-encoded like a URL query: it has no whitespace"));
  }
  if (body.find('#') != std::string_view::npos) {
    return std::unexpected(
        invalid_request("the $query body is a URL query component: a `#` ends it, so write it as `%23`"));
  }
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t amp = std::min(body.find('&', start), body.size());
    const std::string_view piece = body.substr(start, amp - start);
    start = amp + 1;
    if (piece.empty()) continue;
    const std::string_view raw_name = piece.substr(0, piece.find('='));
    const auto name = percent_decode_strict(plus_as_space(raw_name));
    if (!name) return std::unexpected(invalid_query(fmt::format("malformed option name `{}`", raw_name)));
    bool known = name->starts_with('@');
    for (const auto option : body_option_names) known = known || *name == option;
    if (!known) {
      return std::unexpected(
          invalid_request(fmt::format("the $query body takes system query options written with their `$` and parameter "
                                      "aliases (`@name`): `{}` is neither",
                                      *name))
              .with_target(*name));
    }
  }
  std::string combined;
  for (const std::string_view part : {url_query, body}) {
    if (part.empty()) continue;
    if (!combined.empty()) combined += '&';
    combined += part;
  }
  return combined;
}

bool charset_is_utf8(std::string_view content_type) {
  std::string_view rest = content_type;
  const auto first = rest.find(';');
  if (first == std::string_view::npos) return true;
  rest.remove_prefix(first + 1);
  while (true) {
    const auto semicolon = rest.find(';');
    const std::string_view parameter = rest.substr(0, semicolon);
    const auto equals = parameter.find('=');
    const std::string_view name = trim_ascii_space(parameter.substr(0, equals));
    if (platform::equals_ignoring_ascii_case(name, "charset")) {
      std::string_view value = equals == std::string_view::npos ? std::string_view() : trim_ascii_space(parameter.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!platform::equals_ignoring_ascii_case(value, "utf-8")) return false;
    }
    if (semicolon == std::string_view::npos) return true;
    rest.remove_prefix(semicolon + 1);
  }
}

// The entity set a JSON body refers to: the last set along the resolved path, when there is one.
std::string json_body_set(const ODataEngine& engine, std::string_view resource_path) {
  auto segments = split_path_segments(resource_path);
  if (!segments) return {};
  const auto facts = resolve_path(*segments, engine.catalog());
  return facts.sets.empty() ? std::string() : facts.sets.back();
}

}  // namespace

ParsedRequest parse_request(const ODataEngine& engine, const EngineRequest& request) {
  const auto [path, url_query] = split_request_target(request.target);

  std::string_view resource_path;
  if (path.ends_with("/$query")) {
    resource_path = path.substr(0, path.size() - 7);
  } else if (path.ends_with("/%24query")) {
    resource_path = path.substr(0, path.size() - 9);
  } else {
    return UnchangedRequest{};
  }
  if (request.method != EngineMethod::post) {
    return ODataError(405, "MethodNotAllowed", "$query takes POST, with the query options in the body")
        .with_header("Allow", "POST, OPTIONS");
  }
  const std::string_view content_type = request.content_type ? std::string_view(*request.content_type) : std::string_view();
  const std::string media_type =
      platform::ascii_lower(trim_ascii_space(content_type.substr(0, content_type.find(';'))));
  const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view();

  RewrittenRequest rewritten{.request = request};
  std::string combined;
  if (media_type == "application/x-www-form-urlencoded" || media_type == "text/plain") {
    auto query = text_body_query(url_query, body);
    if (!query) return std::move(query.error());
    combined = std::move(*query);
  } else if (media_type == "application/json") {
    if (!charset_is_utf8(content_type)) {
      return unsupported_media_type("the $query JSON body is UTF-8: another charset is not supported");
    }
    auto query = parse_query_json_body(body, url_query, json_body_set(engine, resource_path), engine);
    if (!query) return std::move(query.error());
    combined = std::move(query->query);
    rewritten.origin = std::move(query->origin);
  } else {
    return unsupported_media_type(fmt::format(
        "Content-Type `{}` is not supported: $query takes the query options as text/plain, "
        "application/x-www-form-urlencoded or application/json",
        media_type));
  }
  rewritten.request.target = std::string(resource_path);
  if (!combined.empty()) rewritten.request.target += "?" + combined;
  rewritten.request.body.reset();
  rewritten.request.content_type.reset();
  rewritten.request.method = EngineMethod::get;
  return rewritten;
}

std::optional<std::string> locate_query_body_member(const QueryBodyOrigin& origin, std::string_view option,
                                                    std::size_t start, std::size_t end) {
  if (option == "$filter") {
    if (origin.criteria && start >= origin.criteria->offset && end >= origin.criteria->offset &&
        end - origin.criteria->offset <= origin.criteria->length) {
      if (!origin.criteria->map) return std::nullopt;
      auto pointer = odata_query::pointer_for_span(*origin.criteria->map, start - origin.criteria->offset,
                                                   end - origin.criteria->offset);
      if (!pointer) return std::nullopt;
      return "/criteria" + *pointer;
    }
    if (origin.verbatim_filter && origin.verbatim_filter->first <= start && end <= origin.verbatim_filter->second) {
      return "/$filter";
    }
    return std::nullopt;
  }
  if (option == "$orderby") {
    for (const auto& item : origin.order_by) {
      if (item.start <= start && end <= item.end) return fmt::format("/orderBy/{}", item.index);
    }
    for (const auto& member : origin.members) {
      if (member == "$orderby") return "/$orderby";
    }
    return std::nullopt;
  }
  for (const auto& member : origin.members) {
    if (member == option) return "/" + member;
  }
  return std::nullopt;
}

ODataError locate_query_body_error(const QueryBodyOrigin& origin, ODataError error) {
  if (origin.select_member && error.target() == "$select") return std::move(error).with_target("/select");
  if (error.extra && error.extra->location) {
    const QueryLocation location = *error.extra->location;
    auto member = locate_query_body_member(origin, location.option, location.start, location.end);
    std::vector<std::optional<std::string>> detail_targets;
    for (const auto& span : error.extra->detail_locations) {
      detail_targets.push_back(span ? locate_query_body_member(origin, location.option, span->first, span->second)
                                    : std::nullopt);
    }
    if (error.status != 403 && member && (member->starts_with("/criteria") || member->starts_with("/orderBy"))) {
      std::string_view message = error.message;
      const std::string prefix = std::string(location.option) + ": ";
      if (message.starts_with(prefix)) message.remove_prefix(prefix.size());
      if (message.ends_with(')')) {
        if (const auto cut = message.rfind(" (at position "); cut != std::string_view::npos) message = message.substr(0, cut);
      }
      error.message = fmt::format("{}: {}", location.option == "$orderby" ? "orderBy" : "criteria", message);
    }
    return retarget_error(std::move(error), std::move(member), std::move(detail_targets));
  }
  if (error.extra && error.extra->option) {
    for (const auto& member : origin.members) {
      if (member == *error.extra->option) return std::move(error).with_target("/" + member);
    }
  }
  return error;
}

}  // namespace vorel::odata
