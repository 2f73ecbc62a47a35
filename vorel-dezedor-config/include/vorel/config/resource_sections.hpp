#pragma once
// Sections that name resources on the server's machine and the scripts that use them:
// file connections, stream stores, script libraries, scheduled jobs and reactions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <vorel/config/durations.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::config {

struct FilesConnection {
  std::optional<std::string> root;
  std::optional<std::string> root_env;
  std::optional<std::string> root_file;
  std::optional<std::string> mode;
  std::vector<std::string> include;
  std::optional<std::uint64_t> max_file_bytes;
  std::optional<std::uint64_t> max_list_entries;
  bool follow_symlinks = false;
  bool watch = false;
  std::optional<std::uint64_t> poll_ms;
  std::optional<std::uint64_t> settle_ms;
  std::optional<std::uint64_t> reconcile_ms;
};

struct StreamStoreSection {
  std::optional<std::string> root;
  std::optional<std::string> root_env;
  std::optional<std::string> root_file;
  std::optional<std::uint64_t> max_concurrent_transfers;
};

struct LibrariesSection {
  std::optional<std::string> dir;
  std::map<std::string, std::string> modules;
};

struct JobStateSection {
  std::string database;
  std::string schema;
};

struct JobScheduleSection {
  ConfigDuration every;
  bool run_on_startup = false;
};

struct JobScriptSection {
  std::string file;
  std::string function;
  std::optional<platform::Json> limits;
};

struct JobFunctionSection {
  std::string schema;
  std::string function;
};

struct Retention {
  std::optional<ConfigDuration> max_age;
  std::optional<std::uint32_t> max_records;
};

struct JobHistory {
  std::optional<Retention> succeeded;
  std::optional<Retention> failed;
};

struct JobSection {
  JobStateSection state;
  JobScheduleSection schedule;
  JobScriptSection script;
  JobFunctionSection apply;
  ConfigDuration timeout{20, 0};
  ConfigDuration alert_after{300, 0};
  JobHistory history;
};

struct ReactionOn {
  std::string files;
  std::optional<std::vector<std::string>> paths;  // a single pattern reads as a list of one
};

struct ReactionRun {
  std::string script;
  std::string function;
  std::optional<platform::Json> limits;
  std::optional<std::uint64_t> recycle_after;
  std::optional<std::uint64_t> timeout_ms;
};

struct ReactionPrincipal {
  std::optional<std::string> user;
  std::vector<std::string> roles;
};

struct ReactionSection {
  ReactionOn on;
  ReactionRun run;
  std::optional<std::string> service;
  std::optional<ReactionPrincipal> as;
};

}  // namespace vorel::config
