#include <vorel/postgres/pg_options.hpp>

#include <fmt/format.h>

#include <vorel/postgres/pg_pool.hpp>

namespace vorel::postgres {
namespace {

std::string found(const platform::Json& value) {
  switch (value.kind()) {
    case platform::JsonKind::null: return "unit value";
    case platform::JsonKind::boolean: return fmt::format("boolean `{}`", *value.as_bool() ? "true" : "false");
    case platform::JsonKind::number: {
      const std::string_view text = value.number_text();
      if (text.find_first_of(".eE") == std::string_view::npos) return fmt::format("integer `{}`", text);
      return fmt::format("floating point `{}`", text);
    }
    case platform::JsonKind::string: return fmt::format("string {}", platform::to_json_text(platform::Json(*value.if_string())));
    case platform::JsonKind::array: return "sequence";
    case platform::JsonKind::object: return "map";
  }
  return "map";
}

std::string invalid_type(const platform::Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found(value), expected);
}

}  // namespace

std::expected<PgOptions, std::string> read_pg_options(const std::optional<platform::Json>& options) {
  PgOptions out;
  if (!options || options->is_null()) return out;
  const platform::JsonObject* members = options->if_object();
  if (!members) return std::unexpected(invalid_type(*options, "struct Options"));
  bool seen_single = false, seen_max = false;
  for (const platform::JsonMember& member : *members) {
    if (member.name == "single_statement") {
      if (seen_single) return std::unexpected(std::string("duplicate field `single_statement`"));
      seen_single = true;
      if (member.value.is_null()) continue;
      if (!member.value.is_bool()) return std::unexpected(invalid_type(member.value, "a boolean"));
      out.single_statement = *member.value.as_bool();
    } else if (member.name == "max_tracked_reads") {
      if (seen_max) return std::unexpected(std::string("duplicate field `max_tracked_reads`"));
      seen_max = true;
      if (member.value.is_null()) continue;
      const bool integer = member.value.is_number() &&
                           member.value.number_text().find_first_of(".eE") == std::string_view::npos;
      if (!integer) return std::unexpected(invalid_type(member.value, "u32"));
      const auto number = member.value.as_uint64();
      if (!number || *number > 0xFFFFFFFFu) {
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", member.value.number_text()));
      }
      out.max_tracked_reads = static_cast<std::uint32_t>(*number);
    } else {
      return std::unexpected(
          fmt::format("unknown field `{}`, expected `single_statement` or `max_tracked_reads`", member.name));
    }
  }
  return out;
}

std::expected<PgOptions, std::string> checked_pg_options(const std::optional<platform::Json>& options,
                                                         std::optional<std::uint32_t> pool_max) {
  auto read = read_pg_options(options);
  if (!read) return std::unexpected("options: " + read.error());
  if (read->max_tracked_reads) {
    auto budget = check_max_tracked_reads(pool_max.value_or(10), read->max_tracked_reads);
    if (!budget) {
      return std::unexpected(fmt::format("options.max_tracked_reads must be positive and at most half of pool.max ({})",
                                         pool_max.value_or(10)));
    }
  }
  return read;
}

}  // namespace vorel::postgres
