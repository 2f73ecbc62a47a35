#pragma once
// The YAML form of a service's rules file: a list of rule entries, each attached to one
// element of one entity type, read word for word before the rule compiler sees them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::config {

/// The element of an entity type a rule sits on, with its payload where it has one.
struct HostEntry {
  enum class Kind : std::uint8_t { entity, entity_set, property, binding, validator };
  Kind kind = Kind::entity;
  std::string name;                // the property (Property, Validator) or operationId (Binding)
  std::vector<std::string> terms;  // Validator only
  friend bool operator==(const HostEntry&, const HostEntry&) = default;
};

enum class OperationEntry : std::uint8_t { read, insert, update, delete_ };

struct KindEntry {
  enum class Kind : std::uint8_t {
    visible_when,
    viewable_when,
    read_only_when,
    required_when,
    constraint,
    apply_when,
    requires_when,
  };
  Kind kind = Kind::visible_when;
  std::optional<OperationEntry> operation;  // RequiresWhen only
  friend bool operator==(const KindEntry&, const KindEntry&) = default;
};

struct RuleEntry {
  std::string id;
  std::string entity;
  HostEntry host;
  KindEntry kind;
  std::optional<std::string> condition;
  std::optional<std::string> database;
  std::optional<std::string> message;
};

struct RulesFile {
  std::vector<RuleEntry> rules;  // in file order
};

/// Reads rules-file text; the error is the reader's one message with its position.
[[nodiscard]] std::expected<RulesFile, std::string> read_rules_text(std::string_view text);

/// Reads a rules file; every error starts with the path, a colon and a blank.
[[nodiscard]] std::expected<RulesFile, std::string> load_rules_file(const std::filesystem::path& path);

}  // namespace vorel::config
