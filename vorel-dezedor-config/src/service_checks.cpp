#include <algorithm>
#include <array>
#include <tuple>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vorel/config/config_checks.hpp>

#include "text_rules.hpp"

namespace vorel::config {
namespace {

// Paths the server answers before any service is asked: the health and metrics routes and the
// published vocabulary. A root at or beneath one of them could never be reached.
constexpr std::array<std::string_view, 6> server_paths = {"/health",  "/healthz", "/readyz",
                                                          "/shapes",  "/metrics", "/vocabularies/Vorel.Data.V1"};

using SettingCheck = std::expected<void, ServiceSettingRefusal>;

std::unexpected<ServiceSettingRefusal> refuse(std::string setting, std::string message) {
  return std::unexpected(ServiceSettingRefusal{std::move(setting), std::move(message)});
}

SettingCheck check_root(std::string_view root) {
  if (root.empty() || root.front() != '/' || (root.size() > 1 && root.back() == '/')) {
    return refuse("root", fmt::format("`{}` must start with `/` and not end with one", root));
  }
  // A request target's query or fragment starts at these, so a root holding one never matches.
  if (root.find_first_of("?#") != std::string_view::npos) {
    return refuse("root", fmt::format("`{}` must not contain `?` or `#`", root));
  }
  for (const std::string_view taken : server_paths) {
    if (root == taken || (root.starts_with(taken) && root[taken.size()] == '/')) {
      return refuse("root", fmt::format("`{}` is taken by the server's own `{}` route; the health, metrics and "
                                        "vocabulary paths ({}) cannot be service roots",
                                        root, taken, fmt::join(server_paths, ", ")));
    }
  }
  return {};
}

SettingCheck check_polling_limits(const ChangePollingLimits& limits) {
  constexpr std::uint64_t max_in_flight_limit = std::numeric_limits<std::uint64_t>::max() - 2;
  constexpr auto max_rate = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::array<std::tuple<std::string_view, std::uint64_t, std::uint64_t>, 3> checks = {{
      {"max_in_flight", limits.max_in_flight, max_in_flight_limit},
      {"requests_per_second", limits.requests_per_second, max_rate},
      {"max_retained_handles", limits.max_retained_handles, max_rate},
  }};
  for (const auto& [key, value, max] : checks) {
    if (value < 1 || value > max) {
      return refuse(fmt::format("change_polling_limits.{}", key), "must be positive and fit the aggregate budget");
    }
  }
  return {};
}

bool root_contains(std::string_view outer, std::string_view inner) {
  if (outer == "/") return true;
  return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

}  // namespace

std::string qualify_service_setting(std::string_view service, const ServiceSettingRefusal& refusal) {
  if (refusal.setting.empty()) return qualify_service_message(service, refusal.message);
  return fmt::format("services.{}.{}: {}", service, refusal.setting, refusal.message);
}

std::string qualify_service_message(std::string_view service, std::string_view message) {
  return fmt::format("services.{}: {}", service, message);
}

std::expected<void, ServiceSettingRefusal> check_context_value_types(const ContextSection& context) {
  constexpr std::array<std::string_view, 10> known = {"String", "Int64", "Int32", "Int16", "Byte",
                                                      "SByte",  "Decimal", "Boolean", "Guid", "Date"};
  for (const auto& [name, value] : context.values) {
    std::string_view type = value.type;
    if (type.starts_with("Edm.")) type.remove_prefix(4);
    if (std::find(known.begin(), known.end(), type) == known.end()) {
      return refuse(fmt::format("context.values.{}.type", name),
                    fmt::format("`{}` is not one of String, Int64, Decimal, Boolean, Guid, Date", value.type));
    }
  }
  return {};
}

CheckResult validate_services_and_limits(const Config& config) {
  if (config.services.empty()) return std::unexpected(std::string("services: name at least one service"));
  for (const auto& [name, service] : config.services) {
    if (!is_simple_name(name)) {
      return std::unexpected(fmt::format("services: `{}` is not a service name (letters, digits, `_` and `-`)", name));
    }
    SettingCheck checked = check_root(service.root);
    if (checked) checked = check_polling_limits(service.change_polling_limits);
    if (checked) checked = check_context_value_types(service.context);
    if (checked && (service.limits.max_connections || service.limits.max_in_flight)) {
      const char* key = service.limits.max_connections ? "max_connections" : "max_in_flight";
      checked = refuse(fmt::format("limits.{}", key), "set it in the top-level `limits`; it covers the whole process");
    }
    if (!checked) return std::unexpected(qualify_service_setting(name, checked.error()));
  }
  // The first pair of services in name order whose roots are equal or nested is reported. A
  // root can clash only with its own path and its ancestors, so each looks those up rather than
  // being compared with every other root (quadratic in the number of services).
  std::vector<std::pair<std::string_view, std::string_view>> roots;
  for (const auto& [name, service] : config.services) roots.emplace_back(name, service.root);
  std::unordered_map<std::string_view, std::vector<std::size_t>> services_at;  // indexes ascending
  for (std::size_t i = 0; i < roots.size(); ++i) services_at[roots[i].second].push_back(i);
  std::optional<std::pair<std::size_t, std::size_t>> first;
  for (std::size_t x = 0; x < roots.size(); ++x) {
    const std::string_view root = roots[x].second;
    // With several services at `path`, the lowest index other than x makes the first pair.
    const auto clash_with = [&](std::string_view path) {
      const auto found = services_at.find(path);
      if (found == services_at.end()) return;
      const std::vector<std::size_t>& at = found->second;
      const std::size_t y = at[0] != x ? at[0] : at.size() > 1 ? at[1] : x;
      if (y == x) return;
      const std::pair<std::size_t, std::size_t> pair{std::min(x, y), std::max(x, y)};
      if (!first || pair < *first) first = pair;
    };
    clash_with(root);
    clash_with("/");
    for (std::size_t k = 1; k < root.size(); ++k) {
      if (root[k] == '/') clash_with(root.substr(0, k));
    }
  }
  if (!first) return {};
  const auto& [name_a, root_a] = roots[first->first];
  const auto& [name_b, root_b] = roots[first->second];
  if (root_a == root_b) {
    return std::unexpected(fmt::format(
        "services.{}.root and services.{}.root: both are `{}`; each service needs a root of its own", name_a, name_b,
        root_a));
  }
  const bool a_outer = root_contains(root_a, root_b);
  const auto& outer = a_outer ? roots[first->first] : roots[first->second];
  const auto& inner = a_outer ? roots[first->second] : roots[first->first];
  return std::unexpected(
      fmt::format("services.{}.root `{}` is a path prefix of services.{}.root `{}`; no root may contain another",
                  outer.first, outer.second, inner.first, inner.second));
}

}  // namespace vorel::config
