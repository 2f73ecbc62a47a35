#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include <vorel/odata/engine.hpp>
#include <vorel/odata/engine_entry.hpp>
#include <vorel/odata/error_reply.hpp>
#include <vorel/odata/version_negotiation.hpp>
#include <vorel/odata/query_options.hpp>
#include <vorel/platform/cancel_scope.hpp>
#include <vorel/platform/json.hpp>

#include "engine/ascii.hpp"
#include "engine/option_limits.hpp"

namespace vorel::odata {
namespace {

constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t largest_top = std::uint64_t(std::numeric_limits<std::int64_t>::max());

std::optional<std::uint64_t> read_count(std::string_view body) {
  std::string_view text = trim_ascii_space(body);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<std::string_view> refused_option(const RequestOptions& options) {
  if (options.filter) return "$filter";
  if (options.orderby) return "$orderby";
  if (options.select) return "$select";
  if (!options.expand.empty()) return "$expand";
  if (options.apply) return "$apply";
  if (options.compute) return "$compute";
  if (options.skiptoken) return "$skiptoken";
  return std::nullopt;
}

}  // namespace

ReadOutcome serve_all(const ODataEngine& engine, const EngineRequest& request, std::string_view query) {
  platform::StopCheck stop = platform::StopCheck::current(request.deadline);
  auto parsed = parse_query_options(query, option_limits(engine, stop));
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const RequestOptions& options = parsed->options;
  if (const auto option = refused_option(options)) {
    return std::unexpected(
        not_implemented(fmt::format("{} on $all is not supported: only $top, $skip and $count are", *option))
            .with_target(std::string(*option)));
  }
  const auto& settings = engine.settings();
  const std::uint64_t skip = options.skip.value_or(0);
  std::uint64_t limit = unbounded;
  if (options.top) {
    limit = settings.max_page_size ? std::min(*options.top, *settings.max_page_size) : *options.top;
  } else if (settings.max_page_size) {
    limit = *settings.max_page_size;
  }
  const bool paged = !options.top && settings.max_page_size.has_value();
  std::uint64_t target = unbounded;
  if (limit != unbounded && skip <= unbounded - limit - 1) target = skip + limit + 1;
  const bool counting = options.count.value_or(false);

  platform::JsonArray rows;
  std::uint64_t total = 0;
  for (const auto& set : engine.catalog().sets()) {
    if (set.unaddressable) continue;
    const std::string_view set_name = set.name.view();
    const auto type_name = settings.entity_type_names.find(set_name);
    std::optional<std::string> next;
    if (rows.size() < target) next = fmt::format("/{}?$top={}", set_name, std::min(target, largest_top) - rows.size());
    while (next && rows.size() < target) {
      auto answer = route_resource_nested(engine, request, std::move(*next));
      next.reset();
      if (!answer) return std::unexpected(std::move(answer.error()));
      if (answer->status == 401 || answer->status == 403) break;
      auto body = platform::parse_json(answer->body);
      if (!body) {
        return std::unexpected(internal_error(fmt::format("$all: a read of {} is not JSON: {}", set_name, body.error().message)));
      }
      if (answer->status != 200) {
        return std::unexpected(
            internal_error_with_message(fmt::format("$all: the read of {} answered {}", set_name, answer->status)));
      }
      if (auto* value = body->find("value"); value && value->if_array()) {
        for (auto& element : *value->if_array()) {
          if (auto* entity = element.if_object(); entity && type_name != settings.entity_type_names.end()) {
            entity->set("@odata.type", platform::Json("#" + type_name->second));
          }
          rows.push_back(std::move(element));
        }
      }
      const auto* link = body->find("@odata.nextLink");
      if (link && link->if_string() && link->if_string()->starts_with(settings.service_root) && rows.size() < target) {
        next = link->if_string()->substr(settings.service_root.size());
      }
    }
    if (counting) {
      auto answer = route_resource_nested(engine, request, fmt::format("/{}/$count", set_name));
      if (!answer) return std::unexpected(std::move(answer.error()));
      if (answer->status == 401 || answer->status == 403) continue;
      const auto count = read_count(answer->body);
      if (answer->status != 200 || !count) {
        return std::unexpected(internal_error(fmt::format("$all: the count of {} is not a number", set_name)));
      }
      total += *count;
    }
  }

  const std::size_t first = std::size_t(std::min<std::uint64_t>(skip, rows.size()));
  const std::size_t remaining = rows.size() - first;
  const std::size_t kept = std::size_t(std::min<std::uint64_t>(limit, remaining));
  platform::JsonArray page(std::make_move_iterator(rows.begin() + std::ptrdiff_t(first)),
                           std::make_move_iterator(rows.begin() + std::ptrdiff_t(first + kept)));
  platform::JsonObject object;
  object.push_back("@odata.context", fmt::format("{}/$metadata#Collection(Edm.EntityType)", settings.service_root));
  if (counting) object.push_back("@odata.count", platform::Json(total));
  if (paged && remaining > limit) object.push_back("@odata.nextLink", fmt::format("{}/$all?$skip={}", settings.service_root, skip + limit));
  object.push_back("value", std::move(page));

  std::vector<std::string> body;
  body.push_back(platform::to_json_text(platform::Json(std::move(object))));
  const std::string_view version =
      response_odata_version(request.odata_max_version ? std::optional<std::string_view>(*request.odata_max_version) : std::nullopt);
  return StreamedResponse{.headers = {{"OData-Version", std::string(version)},
                                      {"Content-Type", std::string(json_minimal_content_type)}},
                          .body = chunks_body(std::move(body)),
                          .buffering_note = "$all concatenates the reads of every set",
                          .status = 200};
}

}  // namespace vorel::odata
