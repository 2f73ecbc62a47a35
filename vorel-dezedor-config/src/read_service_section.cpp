#include <array>
#include <limits>
#include <string_view>

#include "section_readers.hpp"
#include "text_rules.hpp"

namespace vorel::config {
namespace {

using yaml::read_bool;
using yaml::read_optional_text;
using yaml::read_record;
using yaml::read_text;
using yaml::read_text_list;

ReadResult<ChangePollingLimits> read_change_polling_limits(const Value& value) {
  ChangePollingLimits limits;
  constexpr std::array<std::string_view, 3> keys = {"max_in_flight", "requests_per_second", "max_retained_handles"};
  auto read = read_record(value, "ChangePollingLimits", keys, [&](std::string_view key, const Value& field) {
    std::uint64_t& slot = key == "max_in_flight"         ? limits.max_in_flight
                          : key == "requests_per_second" ? limits.requests_per_second
                                                         : limits.max_retained_handles;
    return assign(yaml::read_unsigned(field, u64_max, "usize"), slot);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return limits;
}

ReadResult<std::vector<std::string>> read_path_list(const Value& value) {
  std::vector<std::string> paths;
  if (value.is_empty()) return paths;
  if (!value.is_sequence()) return std::unexpected(value.type_error("a sequence"));
  auto guard = value.enter();
  if (!guard) return std::unexpected(std::move(guard.error()));
  for (const Value& item : value.items()) {
    auto path = read_text(item, "path string");
    if (!path) return std::unexpected(std::move(path.error()));
    paths.push_back(std::move(*path));
  }
  return paths;
}

constexpr std::string_view grant_expected =
    "`anyone`, `authenticated`, `never`, or a mapping of `authenticated`, `roles` and `never`";

ReadResult<AccessGrant> read_access_grant(const Value& value) {
  AccessGrant grant;
  if (value.is_scalar() && value.scalar_class() == yaml::ScalarClass::text) {
    const std::string& word = value.node().text;
    if (word == "anyone") return grant;
    if (word == "authenticated") {
      grant.authenticated = true;
      return grant;
    }
    if (word == "never") {
      grant.never = true;
      return grant;
    }
    return std::unexpected(value.invalid_value(grant_expected));
  }
  if (!value.is_mapping()) return std::unexpected(value.type_error(grant_expected));
  constexpr std::array<std::string_view, 3> keys = {"never", "authenticated", "roles"};
  auto read = read_record(value, "AccessGrant", keys, [&](std::string_view key, const Value& field) {
    if (key == "never") return assign(read_bool(field), grant.never);
    if (key == "authenticated") return assign(read_bool(field), grant.authenticated);
    return assign(read_text_list(field), grant.roles);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return grant;
}

ReadResult<std::optional<AccessGrant>> read_optional_grant(const Value& value) {
  if (value.is_null()) return std::optional<AccessGrant>();
  auto grant = read_access_grant(value);
  if (!grant) return std::unexpected(std::move(grant.error()));
  return std::optional<AccessGrant>(std::move(*grant));
}

ReadResult<RequestCalculationPolicy> read_request_calculations(const Value& value) {
  const auto refused = [&] {
    return std::unexpected(
        value.error("requestCalculations must be disabled, readers, or {roles: [non-empty role names]}"));
  };
  if (value.is_scalar() && value.scalar_class() == yaml::ScalarClass::text) {
    if (value.node().text == "disabled") return RequestCalculationPolicy(RequestCalculationsDisabled{});
    if (value.node().text == "readers") return RequestCalculationPolicy(RequestCalculationsForReaders{});
    return refused();
  }
  const auto mismatch = [&] { return std::unexpected(value.error("data did not match any variant of untagged enum Input")); };
  if (!value.is_mapping() || value.node().items.size() != 2) return mismatch();
  const Value key(value.context(), value.node().items[0], value.path());
  if (!key.is_scalar() || key.node().text != "roles") return mismatch();
  Value list = value.child(value.node().items[1], "roles");
  if (list.is_sequence() && list.node().items.size() == 1) {
    const Value only = list.items().front();
    if (only.is_sequence()) list = only;
  }
  auto roles = read_text_list(list);
  if (!roles) return mismatch();
  if (roles->empty()) return refused();
  for (const auto& role : *roles) {
    if (role.empty() || platform::trim_unicode_space(role) != role) return refused();
  }
  return RequestCalculationPolicy(RequestCalculationRoles{std::move(*roles)});
}

ReadResult<ScriptInsertFrom> read_script_insert_from(const Value& value) {
  ScriptInsertFrom from;
  bool has_set = false;
  bool has_virtual = false;
  constexpr std::array<std::string_view, 2> keys = {"set", "virtual"};
  auto read_virtual = [&](const Value& field) -> ReadResult<void> {
    has_virtual = true;
    constexpr std::array<std::string_view, 1> roles = {"add"};
    if (field.is_mapping() && field.node().items.size() == 2) {
      const Value key(field.context(), field.node().items[0], field.path());
      const Value inner(field.context(), field.node().items[1], field.path());
      if (key.is_scalar() && key.node().text == "add" && inner.is_null()) return {};
    }
    auto role = yaml::read_variant(field, roles, "enum ScriptInsertRole");
    if (!role) return std::unexpected(std::move(role.error()));
    return {};
  };
  if (value.is_sequence()) {
    const auto items = value.items();
    if (items.size() != 2) return std::unexpected(value.invalid_value("struct ScriptInsertFrom with 2 elements"));
    auto set = yaml::read_strict_string(items[0]);
    if (!set) return std::unexpected(std::move(set.error()));
    from.set = *set;
    if (auto role = read_virtual(items[1]); !role) return std::unexpected(std::move(role.error()));
    return from;
  }
  if (!value.is_mapping()) return std::unexpected(value.type_error("struct ScriptInsertFrom"));
  auto read = read_record(value, "ScriptInsertFrom", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "set") {
      has_set = true;
      return assign(yaml::read_strict_string(field), from.set);
    }
    return read_virtual(field);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!has_set) return std::unexpected(yaml::missing_field(value, "set"));
  if (!has_virtual) return std::unexpected(yaml::missing_field(value, "virtual"));
  return from;
}

ReadResult<ScriptInsertGrant> read_script_insert_grant(const Value& value) {
  ScriptInsertGrant grant;
  if (value.is_sequence()) {
    const auto items = value.items();
    if (items.size() != 2) return std::unexpected(value.invalid_value("struct ScriptInsertGrant with 2 elements"));
    if (auto from = assign(read_script_insert_from(items[0]), grant.from); !from) return std::unexpected(from.error());
    if (auto grant_read = assign(read_access_grant(items[1]), grant.requires_grant); !grant_read) {
      return std::unexpected(grant_read.error());
    }
    return grant;
  }
  if (!value.is_mapping()) return std::unexpected(value.type_error("struct ScriptInsertGrant"));
  bool has_from = false;
  bool has_requires = false;
  constexpr std::array<std::string_view, 2> keys = {"from", "requires"};
  auto read = read_record(value, "ScriptInsertGrant", keys, [&](std::string_view key, const Value& field) {
    if (key == "from") {
      has_from = true;
      return assign(read_script_insert_from(field), grant.from);
    }
    has_requires = true;
    return assign(read_access_grant(field), grant.requires_grant);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!has_from) return std::unexpected(yaml::missing_field(value, "from"));
  if (!has_requires) return std::unexpected(yaml::missing_field(value, "requires"));
  return grant;
}

constexpr std::array<std::string_view, 10> set_security_keys = {
    "requestCalculations", "read",   "write",  "insert", "scriptInserts",
    "update",              "delete", "owner",  "owner_issuer", "operations"};

ReadResult<void> read_set_security_field(std::string_view key, const Value& field, SetSecurity& set) {
  if (key == "requestCalculations") return assign(read_request_calculations(field), set.request_calculations);
  if (key == "read") return assign(read_optional_grant(field), set.read);
  if (key == "write") return assign(read_optional_grant(field), set.write);
  if (key == "insert") return assign(read_optional_grant(field), set.insert);
  if (key == "update") return assign(read_optional_grant(field), set.update);
  if (key == "delete") return assign(read_optional_grant(field), set.delete_grant);
  if (key == "owner" || key == "owner_issuer") {
    auto& slot = key == "owner" ? set.owner : set.owner_issuer;
    if (field.is_null()) return {};
    return assign(yaml::read_strict_string(field), slot);
  }
  if (key == "scriptInserts") {
    if (!field.is_sequence()) return std::unexpected(field.type_error("a sequence"));
    auto guard = field.enter();
    if (!guard) return std::unexpected(std::move(guard.error()));
    for (const Value& item : field.items()) {
      auto grant = read_script_insert_grant(item);
      if (!grant) return std::unexpected(std::move(grant.error()));
      set.script_inserts.push_back(std::move(*grant));
    }
    return {};
  }
  if (!field.is_mapping()) return std::unexpected(field.type_error("a map"));
  return assign(yaml::read_named_map<AccessGrant>(field, read_access_grant), set.operations);
}

ReadResult<SetSecurity> read_set_security(const Value& value) {
  SetSecurity set;
  auto read = yaml::read_record_or_sequence(value, "SetSecurity", set_security_keys,
                          [&](std::string_view key, const Value& field) { return read_set_security_field(key, field, set); });
  if (!read) return std::unexpected(std::move(read.error()));
  return set;
}

ReadResult<AuthoriseSection> read_authorise_section(const Value& value) {
  AuthoriseSection section;
  bool has_set = false;
  bool has_filter = false;
  constexpr std::array<std::string_view, 2> keys = {"set", "filter"};
  auto read = read_record(value, "AuthoriseSection", keys, [&](std::string_view key, const Value& field) {
    (key == "set" ? has_set : has_filter) = true;
    return assign(read_text(field), key == "set" ? section.set : section.filter);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!has_set) return std::unexpected(yaml::missing_field(value, "set"));
  if (!has_filter) return std::unexpected(yaml::missing_field(value, "filter"));
  return section;
}

ReadResult<ContextValueSection> read_context_value_section(const Value& value) {
  ContextValueSection section;
  bool has_type = false;
  constexpr std::array<std::string_view, 3> keys = {"type", "required", "authorise"};
  auto read = read_record(value, "ContextValueSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "type") {
      has_type = true;
      return assign(read_text(field), section.type);
    }
    if (key == "required") return assign(read_bool(field), section.required);
    if (field.is_null()) return {};
    return assign(read_authorise_section(field), section.authorise);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!has_type) return std::unexpected(yaml::missing_field(value, "type"));
  return section;
}

ReadResult<UserSourceSection> read_user_source_section(const Value& value) {
  UserSourceSection section;
  bool has_set = false;
  bool has_subject = false;
  constexpr std::array<std::string_view, 4> keys = {"issuer", "set", "subject", "required"};
  auto read = read_record(value, "UserSourceSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "issuer") return assign(read_optional_text(field), section.issuer);
    if (key == "set") {
      has_set = true;
      return assign(read_text(field), section.set);
    }
    if (key == "subject") {
      has_subject = true;
      return assign(read_text(field), section.subject);
    }
    return assign(read_bool(field), section.required);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!has_set) return std::unexpected(yaml::missing_field(value, "set"));
  if (!has_subject) return std::unexpected(yaml::missing_field(value, "subject"));
  return section;
}

ReadResult<StreamSection> read_stream_section(const Value& value) {
  StreamSection section;
  bool has_store = false;
  bool has_reference = false;
  constexpr std::array<std::string_view, 8> keys = {"store",           "max_bytes",           "content_types",
                                                    "reference_field", "cleanup_lookup",      "transfer_deadline_ms",
                                                    "idle_timeout_ms", "filename_field"};
  auto read = read_record(value, "StreamSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "store") {
      has_store = true;
      return assign(read_text(field), section.store);
    }
    if (key == "reference_field") {
      has_reference = true;
      return assign(read_text(field), section.reference_field);
    }
    if (key == "max_bytes") return assign(yaml::read_optional_unsigned(field, u64_max, "u64"), section.max_bytes);
    if (key == "transfer_deadline_ms") {
      return assign(yaml::read_optional_unsigned(field, u64_max, "u64"), section.transfer_deadline_ms);
    }
    if (key == "idle_timeout_ms") return assign(yaml::read_optional_unsigned(field, u64_max, "u64"), section.idle_timeout_ms);
    if (key == "content_types") return assign(read_text_list(field), section.content_types);
    if (key == "cleanup_lookup") return assign(read_optional_text(field), section.cleanup_lookup);
    return assign(read_optional_text(field), section.filename_field);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!has_store) return std::unexpected(yaml::missing_field(value, "store"));
  if (!has_reference) return std::unexpected(yaml::missing_field(value, "reference_field"));
  return section;
}

}  // namespace

bool ServiceSection::fully_open() const {
  if (security.default_access != UndeclaredAccess::open) return false;
  for (const auto& [name, set] : security.sets) {
    const bool declares_rule = set.read || set.write || set.insert || set.update || set.delete_grant ||
                               !set.operations.empty() || !set.script_inserts.empty();
    if (declares_rule) return false;
  }
  return true;
}

ReadResult<SecuritySection> read_security_section(const Value& value) {
  SecuritySection section;
  if (value.is_empty()) return section;
  if (!value.is_mapping()) return std::unexpected(value.type_error("struct SecuritySection"));
  auto guard = value.enter();
  if (!guard) return std::unexpected(std::move(guard.error()));
  const auto& items = value.node().items;
  bool has_default = false;
  std::vector<std::pair<std::string, yaml::NodeId>> pending;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const Value key(value.context(), items[i], value.path());
    if (!key.is_scalar() && !key.is_empty()) return std::unexpected(key.type_error("a string"));
    const std::string name = key.node().text;
    if (name == "default") {
      if (has_default) return std::unexpected(value.error("duplicate field `default`"));
      has_default = true;
      constexpr std::array<std::string_view, 2> words = {"closed", "open"};
      auto word = yaml::read_variant(value.child(items[i + 1], name), words, "enum UndeclaredAccess");
      if (!word) return std::unexpected(std::move(word.error()));
      section.default_access = static_cast<UndeclaredAccess>(*word);
    } else {
      pending.emplace_back(name, items[i + 1]);
    }
  }
  // Set blocks are read once the whole mapping is known; their errors point at the block.
  for (const auto& [name, id] : pending) {
    auto set = read_set_security(value.child(id, name));
    if (!set) return std::unexpected(std::move(set.error()));
    section.sets.insert_or_assign(name, std::move(*set));
  }
  return section;
}

ReadResult<ContextSection> read_context_section(const Value& value) {
  ContextSection section;
  constexpr std::array<std::string_view, 2> keys = {"values", "user_source"};
  auto read = read_record(value, "ContextSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "values") {
      return assign(yaml::read_named_map<ContextValueSection>(field, read_context_value_section), section.values);
    }
    if (field.is_null()) return {};
    return assign(read_user_source_section(field), section.user_source);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return section;
}

ReadResult<std::map<std::string, StreamSection>> read_streams_map(const Value& value) {
  return yaml::read_named_map<StreamSection>(value, read_stream_section);
}

ReadResult<ServiceSection> read_service_section(const Value& value) {
  ServiceSection section;
  bool has_datasources = false;
  constexpr std::array<std::string_view, 24> keys = {
      "issuers",       "openapi",       "root",          "public_url",           "namespace",
      "datasources",   "database",      "seed",          "max_page_size",        "etag_opt_out",
      "change_tracking_opt_out",        "change_notifications", "change_polling_limits",
      "share_empty_delta_polls",        "updates_without_read", "caller_keys",  "deletes_without_read",
      "rules",         "select_without_keys", "reseed_action", "security",        "context",
      "limits",        "streams"};
  auto read = read_record(value, "ServiceSection", keys, [&](std::string_view key, const Value& field) -> ReadResult<void> {
    if (key == "issuers") {
      if (field.is_null()) return {};
      return assign(read_text_list(field), section.issuers);
    }
    if (key == "openapi") return assign(read_bool(field), section.openapi);
    if (key == "root") return assign(read_text(field), section.root);
    if (key == "public_url") return assign(read_optional_text(field), section.public_url);
    if (key == "namespace") return assign(read_text(field), section.namespace_name);
    if (key == "datasources") {
      has_datasources = true;
      return assign(read_path_list(field), section.datasources);
    }
    if (key == "database") return assign(read_optional_text(field), section.database);
    if (key == "seed") return assign(read_optional_text(field, "path string"), section.seed);
    if (key == "max_page_size") return assign(yaml::read_optional_unsigned(field, u64_max, "u64"), section.max_page_size);
    if (key == "etag_opt_out") return assign(read_text_list(field), section.etag_opt_out);
    if (key == "change_tracking_opt_out") return assign(read_text_list(field), section.change_tracking_opt_out);
    if (key == "change_notifications") return assign(read_bool(field), section.change_notifications);
    if (key == "change_polling_limits") return assign(read_change_polling_limits(field), section.change_polling_limits);
    if (key == "share_empty_delta_polls") return assign(read_bool(field), section.share_empty_delta_polls);
    if (key == "updates_without_read") return assign(read_text_list(field), section.updates_without_read);
    if (key == "caller_keys") return assign(read_text_list(field), section.caller_keys);
    if (key == "deletes_without_read") return assign(read_text_list(field), section.deletes_without_read);
    if (key == "rules") return assign(read_optional_text(field, "path string"), section.rules);
    if (key == "select_without_keys") return assign(read_bool(field), section.select_without_keys);
    if (key == "reseed_action") return assign(read_bool(field), section.reseed_action);
    if (key == "security") return assign(read_security_section(field), section.security);
    if (key == "context") return assign(read_context_section(field), section.context);
    if (key == "limits") return assign(read_limits_section(field), section.limits);
    return assign(read_streams_map(field), section.streams);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (!has_datasources) return std::unexpected(yaml::missing_field(value, "datasources"));
  return section;
}

}  // namespace vorel::config
