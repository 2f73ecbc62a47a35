#pragma once
// One entry of `services`, with its security, request-context and stream blocks.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vorel/config/process_sections.hpp>
#include <vorel/config/security_choices.hpp>

namespace vorel::config {

struct ChangePollingLimits {
  std::uint64_t max_in_flight = 6;
  std::uint64_t requests_per_second = 300;
  std::uint64_t max_retained_handles = 2048;
};

struct AccessGrant {
  bool never = false;
  bool authenticated = false;
  std::vector<std::string> roles;
  friend bool operator==(const AccessGrant&, const AccessGrant&) = default;
};

struct ScriptInsertFrom {
  std::string set;  // the virtual set whose `add` handler inserts
};

struct ScriptInsertGrant {
  ScriptInsertFrom from;
  AccessGrant requires_grant;  // YAML key `requires`
};

struct SetSecurity {
  RequestCalculationPolicy request_calculations;
  std::optional<AccessGrant> read;
  std::optional<AccessGrant> write;
  std::optional<AccessGrant> insert;
  std::vector<ScriptInsertGrant> script_inserts;
  std::optional<AccessGrant> update;
  std::optional<AccessGrant> delete_grant;  // YAML key `delete`
  std::optional<std::string> owner;
  std::optional<std::string> owner_issuer;
  std::map<std::string, AccessGrant> operations;
};

struct SecuritySection {
  UndeclaredAccess default_access = UndeclaredAccess::closed;  // YAML key `default`
  std::map<std::string, SetSecurity> sets;
};

struct AuthoriseSection {
  std::string set;
  std::string filter;
};

struct ContextValueSection {
  std::string type;
  bool required = false;
  std::optional<AuthoriseSection> authorise;
};

struct UserSourceSection {
  std::optional<std::string> issuer;
  std::string set;
  std::string subject;
  bool required = false;
};

struct ContextSection {
  std::map<std::string, ContextValueSection> values;
  std::optional<UserSourceSection> user_source;
};

struct StreamSection {
  std::string store;
  std::optional<std::uint64_t> max_bytes;
  std::vector<std::string> content_types;
  std::string reference_field;
  std::optional<std::string> cleanup_lookup;
  std::optional<std::uint64_t> transfer_deadline_ms;
  std::optional<std::uint64_t> idle_timeout_ms;
  std::optional<std::string> filename_field;
};

struct ServiceSection {
  std::optional<std::vector<std::string>> issuers;
  bool openapi = true;
  std::string root;  // the loader gives an empty root "/<name>"
  std::optional<std::string> public_url;
  std::string namespace_name = "Vorel";  // YAML key `namespace`
  std::vector<std::string> datasources;
  std::optional<std::string> database;
  std::optional<std::string> seed;
  std::optional<std::uint64_t> max_page_size;
  std::vector<std::string> etag_opt_out;
  std::vector<std::string> change_tracking_opt_out;
  bool change_notifications = false;
  ChangePollingLimits change_polling_limits;
  bool share_empty_delta_polls = false;
  std::vector<std::string> updates_without_read;
  std::vector<std::string> caller_keys;
  std::vector<std::string> deletes_without_read;
  std::optional<std::string> rules;
  bool select_without_keys = false;
  bool reseed_action = false;
  SecuritySection security;
  ContextSection context;
  LimitsSection limits;
  std::map<std::string, StreamSection> streams;

  /// True when `security.default` is `open` and no set declares a rule.
  [[nodiscard]] bool fully_open() const;
};

}  // namespace vorel::config
