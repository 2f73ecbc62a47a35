#pragma once
// A declared rule: what it is about, where it sits, what kind of rule it is and its condition.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/rules/cond.hpp>

namespace vorel::rules {

/// The operation a RequiresWhen rule guards.
enum class RuleOperation : std::uint8_t { read, insert, update, delete_ };

/// The kind of a rule; `operation` counts only for `requires_when`.
struct RuleKind {
  enum class Tag : std::uint8_t {
    visible_when, viewable_when, read_only_when, required_when, constraint, apply_when, requires_when,
  };
  Tag tag = Tag::constraint;
  RuleOperation operation = RuleOperation::read;

  [[nodiscard]] static RuleKind of(Tag tag) { return RuleKind{tag, RuleOperation::read}; }
  [[nodiscard]] static RuleKind requires_when(RuleOperation operation) {
    return RuleKind{Tag::requires_when, operation};
  }
  friend bool operator==(const RuleKind& a, const RuleKind& b) noexcept {
    return a.tag == b.tag && (a.tag != Tag::requires_when || a.operation == b.operation);
  }
};

/// What a rule is attached to.
struct RuleHost {
  struct Property { SharedText name; friend bool operator==(const Property&, const Property&) = default; };
  struct Entity { friend bool operator==(const Entity&, const Entity&) = default; };
  struct EntitySet { friend bool operator==(const EntitySet&, const EntitySet&) = default; };
  struct Binding { SharedText operation_id; friend bool operator==(const Binding&, const Binding&) = default; };
  struct Validator {
    SharedText property;
    std::vector<std::string> terms;
    friend bool operator==(const Validator&, const Validator&) = default;
  };
  std::variant<Property, Entity, EntitySet, Binding, Validator> host;
  friend bool operator==(const RuleHost&, const RuleHost&) = default;
};

/// A declared rule. An accepted rule has exactly one of `condition` and `database`.
struct Rule {
  SharedText id;
  SharedText entity;
  RuleHost host;
  RuleKind kind;
  std::optional<Cond> condition;
  std::optional<std::string> database;  // the database constraint the rule stands for
  std::optional<std::string> message;
};

/// Returns a rule with shared copies of the texts and the condition, without database or message.
[[nodiscard]] Rule new_rule(std::string_view id, std::string_view entity, RuleHost host, RuleKind kind, Cond condition);

/// The rules and validators a service declares: rules from definitions first, then those of its
/// rules files in file order.
struct RuleDeclarations;

/// One refused declaration; a refused validator is listed with the kind Constraint.
struct RuleError {
  std::string message;
  SharedText entity;
  SharedText id;
  RuleKind kind;
};

/// What compiling a service's rules reads besides the rules.
struct RuleCompileOptions {
  std::optional<SharedText> default_collation;
  std::uint8_t collation_mode = 0;
  std::size_t navigation_step_limit = 5;
};

/// Returns the member name of the kind ("VisibleWhen", "RequiresWhen").
[[nodiscard]] std::string_view rule_kind_name(RuleKind kind) noexcept;
/// Returns the member name of the operation ("Read", "Delete").
[[nodiscard]] std::string_view rule_operation_name(RuleOperation operation) noexcept;

/// Returns the structural text of a host: Property("name"), Entity, EntitySet, Binding("id"),
/// Validator { property: "name", terms: ["t"] }.
[[nodiscard]] std::string rule_host_text(const RuleHost& host);

/// Returns the report of refused declarations: "{n} rule(s) do not compile", then one indented
/// line per error naming its id, kind (with the operation of a RequiresWhen), entity and message.
[[nodiscard]] std::string rule_errors_text(const std::vector<RuleError>& errors);

}  // namespace vorel::rules
