#pragma once
// What a model build reports back to the service build: its diagnostics, the foreign-key
// navigations it dropped, and which rules a dropped navigation takes with it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorel::server::model {

/// The class of a model diagnostic; the values are fixed.
enum class ModelDiagnosticKind : std::uint8_t {
  invalid_identifier = 0,
  no_key = 1,
  dangling_foreign_key = 2,
  foreign_key_type_mismatch = 3,
  hidden_field = 4,
  unresolved_parent = 5,
  not_readable = 6,
  unnamed_field = 7,
  duplicate_name = 8,
  pattern_rejected = 9,
  hierarchy_root_value = 10,
  union_source = 11,
  security = 12,
  not_enforced = 13,
  navigation_key = 14,
  binding_relation_path = 15,
  link_table = 16,
};

/// One problem the model build found; it never refuses the model by itself.
struct ModelDiagnostic {
  std::string data_source;
  std::string message;
  std::optional<std::string> field;
  ModelDiagnosticKind kind = ModelDiagnosticKind::invalid_identifier;
};

/// A foreign-key navigation the model build left out.
struct DroppedNavigation {
  std::string data_source;
  std::string navigation;
  std::string target;
  std::string reason;
};

/// One rule, condition or validator that needs a dropped navigation: three texts shown as "`a`: b (c)".
struct RuleEntry {
  std::string first;
  std::string second;
  std::string third;
};

/// A dropped navigation together with the rules that cannot be enforced without it.
struct NavigationConflict {
  std::string data_source;
  std::string navigation;
  std::string target;
  std::string reason;
  std::vector<RuleEntry> rules;
};

}  // namespace vorel::server::model
