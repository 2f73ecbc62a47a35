#pragma once
// The plan-shape statistics as the /shapes document and as Prometheus series.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/platform/json.hpp>

#include "health/health_endpoint.hpp"
#include "serving/health_state.hpp"

namespace vorel::server {

/// The raw text after "n=" of the first '&'-separated piece that starts with it, or nothing.
[[nodiscard]] std::optional<std::string_view> find_n_param(std::string_view query);

/// An optional '+' and one or more decimal digits within 64 bits; nothing otherwise.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text);

/// Every service's object: `bounds_ns`, `max`, `top` (at most `n` records, busiest first) and
/// `tracked`.
[[nodiscard]] platform::Json plan_shape_json(const ShapeTables& snapshot, std::uint64_t n);

/// The /shapes reply for a query text: {"services": ...} with n from "n=" (default 20, at most 1000).
[[nodiscard]] HealthReply shapes_reply(HealthState& state, std::string_view query);

/// The plan-shape families of every service: tracked, max, requests, rows returned and read, and
/// the duration histogram per phase.
[[nodiscard]] std::string plan_shape_series(const ShapeTables& snapshot);

}  // namespace vorel::server
