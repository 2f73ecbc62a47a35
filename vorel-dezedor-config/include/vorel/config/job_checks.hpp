#pragma once
// The application build's checks of the `jobs` section and what the job runner derives from
// each job: its script declaration, its lease and its apply function, grouped by job store.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/config/config.hpp>
#include <vorel/config/env_settings.hpp>
#include <vorel/config/script_limits.hpp>

namespace vorel::config {

struct CheckedJob {
  std::string name;
  ScriptDeclaration script;
  std::string apply_function;  // "schema"."function", each name quoted
  std::int64_t lease_ms = 0;   // the timeout plus 12 seconds
};

/// The jobs that keep their state in one schema of one database.
struct JobStoreGroup {
  std::string database;
  std::string schema;
  bool require_tls = false;
  std::vector<std::string> names;  // in name order
};

struct CheckedJobs {
  std::vector<CheckedJob> jobs;      // in name order
  std::vector<JobStoreGroup> stores;  // by database name, then quoted schema
};

/// Loads a job's Python script and checks that it defines `function`; the Python host
/// provides it. The message is reported as "jobs.<name>: <message>".
using JobScriptProbe = std::function<std::expected<void, std::string>(
    std::string_view job, const ScriptDeclaration& script, std::string_view function)>;

/// Answers whether an existing, writable database of a kind can hold scheduled jobs' state.
using StoresJobState = std::function<bool(std::string_view kind)>;

/// Checks every job in name order and stops at the first failure ("jobs.<name>: ..."). An
/// empty `probe` leaves the script's functions unchecked (no Python host in this build).
[[nodiscard]] std::expected<CheckedJobs, std::string> validate_jobs(const Config& config, const JobScriptProbe& probe,
                                                                    const StoresJobState& stores_job_state,
                                                                    EnvLookup lookup = process_env);

/// Returns `name` in double quotes with every double quote inside doubled.
[[nodiscard]] std::string quote_sql_identifier(std::string_view name);

}  // namespace vorel::config
