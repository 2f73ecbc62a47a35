#include <array>
#include <limits>
#include <string_view>

#include "section_readers.hpp"

namespace vorel::config {
namespace {

using yaml::read_bool;
using yaml::read_optional_text;
using yaml::read_record;
using yaml::read_text;

ReadResult<void> require(bool present, const Value& record, std::string_view key) {
  if (present) return {};
  return std::unexpected(yaml::missing_field(record, key));
}

ReadResult<std::optional<Retention>> read_retention(const Value& value) {
  if (value.is_null()) return std::optional<Retention>();
  Retention retention;
  constexpr std::array<std::string_view, 2> keys = {"max_age", "max_records"};
  auto read = read_record(value, "Retention", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "max_records") return assign_optional_unsigned(field, retention.max_records, "u32");
    if (field.is_null()) return {};
    auto text = read_text(field);
    if (!text) return std::unexpected(std::move(text.error()));
    auto age = parse_retention_age(*text);
    if (!age) return std::unexpected(field.error(age.error()));
    retention.max_age = *age;
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return std::optional<Retention>(retention);
}

// `paths`: one pattern or a list of patterns; numbers and booleans must be quoted.
ReadResult<std::optional<std::vector<std::string>>> read_path_globs(const Value& value) {
  if (value.is_null()) return std::optional<std::vector<std::string>>();
  const auto mismatch = [&] {
    return std::unexpected(value.error("data did not match any variant of untagged enum PathGlobs"));
  };
  if (value.is_scalar()) {
    auto pattern = yaml::read_strict_string(value);
    if (!pattern) return mismatch();
    return std::optional<std::vector<std::string>>(std::vector<std::string>{*pattern});
  }
  if (!value.is_sequence()) return mismatch();
  std::vector<std::string> patterns;
  for (const Value& item : value.items()) {
    auto pattern = yaml::read_strict_string(item);
    if (!pattern) return mismatch();
    patterns.push_back(*pattern);
  }
  return std::optional<std::vector<std::string>>(std::move(patterns));
}

}  // namespace

ReadResult<FilesConnection> read_files_connection(const Value& value) {
  FilesConnection connection;
  constexpr std::array<std::string_view, 12> keys = {"root",           "root_env",         "root_file",      "mode",
                                                     "include",        "max_file_bytes",   "max_list_entries",
                                                     "follow_symlinks", "watch",           "poll_ms",        "settle_ms",
                                                     "reconcile_ms"};
  auto read = read_record(value, "FilesConnection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "root") return assign(read_optional_text(field), connection.root);
    if (key == "root_env") return assign(read_optional_text(field), connection.root_env);
    if (key == "root_file") return assign(read_optional_text(field), connection.root_file);
    if (key == "mode") return assign(read_optional_text(field), connection.mode);
    if (key == "include") return assign(yaml::read_text_list(field), connection.include);
    if (key == "max_file_bytes") return assign(yaml::read_optional_unsigned(field, u64_max, "u64"), connection.max_file_bytes);
    if (key == "max_list_entries") {
      return assign(yaml::read_optional_unsigned(field, u64_max, "u64"), connection.max_list_entries);
    }
    if (key == "follow_symlinks") return assign(read_bool(field), connection.follow_symlinks);
    if (key == "watch") return assign(read_bool(field), connection.watch);
    if (key == "poll_ms") return assign(yaml::read_optional_unsigned(field, u64_max, "u64"), connection.poll_ms);
    if (key == "settle_ms") return assign(yaml::read_optional_unsigned(field, u64_max, "u64"), connection.settle_ms);
    return assign(yaml::read_optional_unsigned(field, u64_max, "u64"), connection.reconcile_ms);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return connection;
}

ReadResult<StreamStoreSection> read_stream_store_section(const Value& value) {
  StreamStoreSection store;
  constexpr std::array<std::string_view, 4> keys = {"root", "root_env", "root_file", "max_concurrent_transfers"};
  auto read = read_record(value, "StreamStoreSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "root") return assign(read_optional_text(field), store.root);
    if (key == "root_env") return assign(read_optional_text(field), store.root_env);
    if (key == "root_file") return assign(read_optional_text(field), store.root_file);
    return assign(yaml::read_optional_unsigned(field, u64_max, "u64"), store.max_concurrent_transfers);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return store;
}

ReadResult<LibrariesSection> read_libraries_section(const Value& value) {
  LibrariesSection section;
  constexpr std::array<std::string_view, 2> keys = {"dir", "modules"};
  auto read = read_record(value, "LibrariesSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "dir") return assign(read_optional_text(field), section.dir);
    return assign(yaml::read_named_map<std::string>(field, [](const Value& entry) { return read_text(entry); }),
                  section.modules);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<JobSection> read_job_section(const Value& value) {
  JobSection job;
  bool has_state = false, has_schedule = false, has_script = false, has_apply = false;
  constexpr std::array<std::string_view, 7> keys = {"state", "schedule", "script", "apply", "timeout", "alert_after", "history"};
  auto read = read_record(value, "JobSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "state") {
      has_state = true;
      bool has_database = false, has_schema = false;
      constexpr std::array<std::string_view, 2> state_keys = {"database", "schema"};
      auto state = read_record(field, "StateSection", state_keys, [&](std::string_view k, const Value& f) {
        (k == "database" ? has_database : has_schema) = true;
        return assign(read_text(f), k == "database" ? job.state.database : job.state.schema);
      });
      if (!state) return state;
      if (auto r = require(has_database, field, "database"); !r) return r;
      return require(has_schema, field, "schema");
    }
    if (key == "schedule") {
      has_schedule = true;
      bool has_every = false;
      constexpr std::array<std::string_view, 2> schedule_keys = {"every", "run_on_startup"};
      auto schedule = read_record(field, "ScheduleSection", schedule_keys, [&](std::string_view k, const Value& f) {
        if (k == "every") {
          has_every = true;
          return assign(read_duration_text(f), job.schedule.every);
        }
        return assign(read_bool(f), job.schedule.run_on_startup);
      });
      if (!schedule) return schedule;
      return require(has_every, field, "every");
    }
    if (key == "script") {
      has_script = true;
      bool has_file = false, has_function = false;
      constexpr std::array<std::string_view, 3> script_keys = {"file", "function", "limits"};
      auto script = read_record(field, "ScriptSection", script_keys, [&](std::string_view k, const Value& f) -> ReadResult<void> {
        if (k == "limits") return assign(yaml::read_optional_untyped_value(f), job.script.limits);
        (k == "file" ? has_file : has_function) = true;
        return assign(read_text(f), k == "file" ? job.script.file : job.script.function);
      });
      if (!script) return script;
      if (auto r = require(has_file, field, "file"); !r) return r;
      return require(has_function, field, "function");
    }
    if (key == "apply") {
      has_apply = true;
      bool has_schema = false, has_function = false;
      constexpr std::array<std::string_view, 2> apply_keys = {"schema", "function"};
      auto apply = read_record(field, "FunctionSection", apply_keys, [&](std::string_view k, const Value& f) {
        (k == "schema" ? has_schema : has_function) = true;
        return assign(read_text(f), k == "schema" ? job.apply.schema : job.apply.function);
      });
      if (!apply) return apply;
      if (auto r = require(has_schema, field, "schema"); !r) return r;
      return require(has_function, field, "function");
    }
    if (key == "timeout") return assign(read_duration_text(field), job.timeout);
    if (key == "alert_after") return assign(read_duration_text(field), job.alert_after);
    constexpr std::array<std::string_view, 2> history_keys = {"succeeded", "failed"};
    return read_record(field, "History", history_keys, [&](std::string_view k, const Value& f) {
      return assign(read_retention(f), k == "succeeded" ? job.history.succeeded : job.history.failed);
    });
  });
  if (!read) return std::unexpected(std::move(read.error()));
  for (auto [present, key] : {std::pair{has_state, "state"}, std::pair{has_schedule, "schedule"},
                              std::pair{has_script, "script"}, std::pair{has_apply, "apply"}}) {
    if (auto r = require(present, value, key); !r) return std::unexpected(std::move(r.error()));
  }
  return job;
}

ReadResult<ReactionSection> read_reaction_section(const Value& value) {
  ReactionSection reaction;
  bool has_on = false, has_run = false;
  constexpr std::array<std::string_view, 4> keys = {"on", "run", "service", "as"};
  auto read = read_record(value, "ReactionSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "on") {
      has_on = true;
      bool has_files = false;
      constexpr std::array<std::string_view, 2> on_keys = {"files", "paths"};
      auto on = read_record(field, "ReactionOn", on_keys, [&](std::string_view k, const Value& f) {
        if (k == "files") {
          has_files = true;
          return assign(read_text(f), reaction.on.files);
        }
        return assign(read_path_globs(f), reaction.on.paths);
      });
      if (!on) return on;
      return require(has_files, field, "files");
    }
    if (key == "run") {
      has_run = true;
      bool has_script = false, has_function = false;
      constexpr std::array<std::string_view, 5> run_keys = {"script", "function", "limits", "recycle_after", "timeout_ms"};
      auto run = read_record(field, "ReactionRun", run_keys, [&](std::string_view k, const Value& f) -> ReadResult<void> {
        if (k == "script") {
          has_script = true;
          return assign(read_text(f), reaction.run.script);
        }
        if (k == "function") {
          has_function = true;
          return assign(read_text(f), reaction.run.function);
        }
        if (k == "limits") return assign(yaml::read_optional_untyped_value(f), reaction.run.limits);
        if (k == "recycle_after") {
          return assign(yaml::read_optional_unsigned(f, u64_max, "u64"), reaction.run.recycle_after);
        }
        return assign(yaml::read_optional_unsigned(f, u64_max, "u64"), reaction.run.timeout_ms);
      });
      if (!run) return run;
      if (auto r = require(has_script, field, "script"); !r) return r;
      return require(has_function, field, "function");
    }
    if (key == "service") return assign(read_optional_text(field), reaction.service);
    if (field.is_null()) return {};
    ReactionPrincipal principal;
    constexpr std::array<std::string_view, 2> as_keys = {"user", "roles"};
    auto as = read_record(field, "ReactionPrincipal", as_keys, [&](std::string_view k, const Value& f) {
      if (k == "user") return assign(read_optional_text(f), principal.user);
      return assign(yaml::read_text_list(f), principal.roles);
    });
    if (!as) return as;
    reaction.as = std::move(principal);
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (auto r = require(has_on, value, "on"); !r) return std::unexpected(std::move(r.error()));
  if (auto r = require(has_run, value, "run"); !r) return std::unexpected(std::move(r.error()));
  return reaction;
}

}  // namespace vorel::config
