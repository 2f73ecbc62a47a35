#include <vorel/config/job_checks.hpp>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

namespace vorel::config {
namespace {

bool is_job_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  });
}

bool is_sql_identifier(std::string_view name) {
  return !name.empty() && name.size() <= 63 && name.find('\0') == std::string_view::npos;
}

bool within(const ConfigDuration& value, const ConfigDuration& low, const ConfigDuration& high) {
  return low <= value && value <= high;
}

// The text after the last `.` of the file name; a name that only begins with a dot has none.
std::string_view file_extension(std::string_view file) {
  const std::size_t slash = file.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::expected<void, std::string> check_job_section(const Config& config, const std::string& name,
                                                   const JobSection& job, const StoresJobState& stores_job_state) {
  const auto database = config.databases.find(job.state.database);
  if (database == config.databases.end()) return std::unexpected(std::string("unknown state database"));
  const DatabaseSection& state = database->second;
  if (!stores_job_state(state.kind) || state.setup != Setup::existing || state.read_only) {
    return std::unexpected(std::string("state requires a writable existing PostgreSQL database"));
  }
  if (!is_job_name(name) || !is_sql_identifier(job.state.schema) || !is_sql_identifier(job.apply.schema) ||
      !is_sql_identifier(job.apply.function)) {
    return std::unexpected(std::string("invalid job name or SQL identifier"));
  }
  if (!within(job.schedule.every, {0, 250'000'000}, {2'592'000, 0}) ||
      !within(job.timeout, {0, 100'000'000}, {300, 0}) || job.alert_after.is_zero()) {
    return std::unexpected(std::string("schedule interval, timeout or alert threshold is out of range"));
  }
  for (const auto* policy : {&job.history.succeeded, &job.history.failed}) {
    if (*policy && !(*policy)->max_age && !(*policy)->max_records) {
      return std::unexpected(std::string("a history policy needs max_age or max_records"));
    }
  }
  if (file_extension(job.script.file) != "py") {
    return std::unexpected(std::string("scheduled jobs require a Python file"));
  }
  return {};
}

std::int64_t lease_milliseconds(const ConfigDuration& timeout) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t ms = timeout.saturating_milliseconds();
  return ms > max - 12'000 ? max : ms + 12'000;
}

}  // namespace

std::string quote_sql_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::expected<CheckedJobs, std::string> validate_jobs(const Config& config, const JobScriptProbe& probe,
                                                      const StoresJobState& stores_job_state, EnvLookup lookup) {
  CheckedJobs checked;
  if (config.jobs.empty()) return checked;
  auto ceilings = resolve_script_ceilings(config.scripts.ceilings);
  if (!ceilings) return std::unexpected(std::move(ceilings.error()));

  std::map<std::pair<std::string, std::string>, JobStoreGroup> stores;
  for (const auto& [name, job] : config.jobs) {
    const auto fail = [&](std::string_view message) {
      return std::unexpected(fmt::format("jobs.{}: {}", name, message));
    };
    if (auto section = check_job_section(config, name, job, stores_job_state); !section) return fail(section.error());

    platform::JsonObject declared;
    declared.push_back("file", platform::Json(job.script.file));
    if (job.script.limits) declared.push_back("limits", *job.script.limits);
    // A job's lowered limits are silent: its declaration's warnings are dropped.
    auto script = parse_script_declaration({.name = name, .roles_allowed = false, .language = ScriptLanguage::python},
                                           platform::Json(std::move(declared)), config.config_dir, *ceilings);
    if (!script) return fail(script.error());
    script->warnings.clear();
    if (probe) {
      if (auto probed = probe(name, *script, job.script.function); !probed) return fail(probed.error());
    }

    const DatabaseSection& database = config.databases.at(job.state.database);
    auto key = std::pair{job.state.database, quote_sql_identifier(job.state.schema)};
    auto [store, created] = stores.try_emplace(std::move(key));
    if (created) {
      store->second.database = job.state.database;
      store->second.schema = job.state.schema;
      bool require_tls = database.tls_strict;
      if (!require_tls) {
        auto flag = read_env_flag("VOREL_DEZEDOR_REQUIRE_TLS", lookup);
        if (!flag) return std::unexpected(std::move(flag.error()));
        require_tls = flag->value_or(config.startup.require_tls);
      }
      store->second.require_tls = require_tls;
    }
    store->second.names.push_back(name);
    checked.jobs.push_back({.name = name,
                            .script = std::move(*script),
                            .apply_function = fmt::format("{}.{}", quote_sql_identifier(job.apply.schema),
                                                          quote_sql_identifier(job.apply.function)),
                            .lease_ms = lease_milliseconds(job.timeout)});
  }
  for (auto& [key, store] : stores) checked.stores.push_back(std::move(store));
  return checked;
}

}  // namespace vorel::config
