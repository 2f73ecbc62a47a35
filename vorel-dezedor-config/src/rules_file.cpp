#include <vorel/config/rules_file.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include <vorel/config/bounded_file.hpp>
#include <vorel/config/yaml_reader.hpp>

#include "text_rules.hpp"

namespace vorel::config {
namespace {

using yaml::ReadResult;
using yaml::Value;

constexpr std::array<std::string_view, 5> host_names = {"Entity", "EntitySet", "Property", "Binding", "Validator"};
constexpr std::array<std::string_view, 7> kind_names = {"VisibleWhen", "ViewableWhen", "ReadOnlyWhen", "RequiredWhen",
                                                        "Constraint",  "ApplyWhen",    "RequiresWhen"};
constexpr std::array<std::string_view, 4> operation_names = {"Read", "Insert", "Update", "Delete"};
constexpr std::array<std::string_view, 7> entry_keys = {"id",        "entity",   "host",   "kind",
                                                        "condition", "database", "message"};

enum class Payload : std::uint8_t { none, newtype, structure };

// A host or kind: a bare name, or a mapping of one name to its payload. `payload_of` says what
// each name carries; `read_payload` reads it for the name at `index`.
ReadResult<std::size_t> read_enum_entry(const Value& value, std::span<const std::string_view> names,
                                        std::string_view enum_name, Payload (*payload_of)(std::size_t),
                                        const std::function<ReadResult<void>(std::size_t, const Value&)>& read_payload) {
  const std::string expected = fmt::format("enum {}", enum_name);
  const auto find_name = [&](const Value& at, const std::string& word) -> ReadResult<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == word) return i;
    }
    return std::unexpected(at.error(fmt::format("unknown variant `{}`, expected {}", word, yaml::expected_list(names))));
  };
  const yaml::Node& node = value.node();
  if (!node.tag.empty() && node.tag.front() == '!') return std::unexpected(value.type_error(expected));
  if (value.is_scalar()) {
    if (value.scalar_class() != yaml::ScalarClass::text) return std::unexpected(value.type_error(expected));
    auto index = find_name(value, node.text);
    if (!index) return index;
    switch (payload_of(*index)) {
      case Payload::none:
        return index;
      case Payload::newtype:
        return std::unexpected(value.error("invalid type: unit variant, expected newtype variant"));
      case Payload::structure:
        return std::unexpected(value.error("invalid type: unit variant, expected struct variant"));
    }
  }
  if (!value.is_mapping()) return std::unexpected(value.type_error(expected));
  auto guard = value.enter();
  if (!guard) return std::unexpected(std::move(guard.error()));
  const auto& items = node.items;
  if (items.empty()) return std::unexpected(value.invalid_value("map with a single key"));
  const Value key(value.context(), items[0], value.path());
  if (!key.is_scalar()) return std::unexpected(key.type_error("variant identifier"));
  auto index = find_name(key, key.node().text);
  if (!index) return index;
  if (payload_of(*index) == Payload::none) {
    return std::unexpected(value.error("invalid type: map, expected unit variant"));
  }
  if (auto read = read_payload(*index, value.child(items[1], names[*index])); !read) {
    return std::unexpected(std::move(read.error()));
  }
  if (items.size() > 2) return std::unexpected(value.invalid_value("map with a single key"));
  return index;
}

// The Validator payload: `property` and `terms` are required; other keys are read and ignored.
ReadResult<void> read_validator_payload(const Value& value, HostEntry& host) {
  if (!value.is_mapping()) return std::unexpected(value.type_error("struct variant HostEntry::Validator"));
  auto guard = value.enter();
  if (!guard) return std::unexpected(std::move(guard.error()));
  bool has_property = false;
  bool has_terms = false;
  const auto& items = value.node().items;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const Value key(value.context(), items[i], value.path());
    const std::string name = key.is_scalar() ? key.node().text : std::string();
    const Value field = value.child(items[i + 1], name);
    if (name != "property" && name != "terms") continue;
    bool& seen = name == "property" ? has_property : has_terms;
    if (seen) return std::unexpected(value.error(fmt::format("duplicate field `{}`", name)));
    seen = true;
    if (name == "property") {
      auto text = yaml::read_text(field);
      if (!text) return std::unexpected(std::move(text.error()));
      host.name = std::move(*text);
    } else {
      auto terms = yaml::read_text_list(field);
      if (!terms) return std::unexpected(std::move(terms.error()));
      host.terms = std::move(*terms);
    }
  }
  if (!has_property) return std::unexpected(yaml::missing_field(value, "property"));
  if (!has_terms) return std::unexpected(yaml::missing_field(value, "terms"));
  return {};
}

ReadResult<HostEntry> read_host(const Value& value) {
  HostEntry host;
  auto index = read_enum_entry(
      value, host_names, "HostEntry",
      [](std::size_t i) { return i < 2 ? Payload::none : i == 4 ? Payload::structure : Payload::newtype; },
      [&](std::size_t i, const Value& payload) -> ReadResult<void> {
        if (i == 4) return read_validator_payload(payload, host);
        auto text = yaml::read_text(payload);
        if (!text) return std::unexpected(std::move(text.error()));
        host.name = std::move(*text);
        return {};
      });
  if (!index) return std::unexpected(std::move(index.error()));
  host.kind = static_cast<HostEntry::Kind>(*index);
  return host;
}

ReadResult<OperationEntry> read_operation(const Value& value) {
  if (value.is_mapping() || value.is_sequence()) return std::unexpected(value.type_error("a YAML tag starting with '!'"));
  auto index = yaml::read_variant(value, operation_names, "enum OperationEntry");
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<OperationEntry>(*index);
}

ReadResult<KindEntry> read_kind(const Value& value) {
  KindEntry kind;
  constexpr std::size_t requires_when = 6;
  auto index = read_enum_entry(
      value, kind_names, "KindEntry", [](std::size_t i) { return i == requires_when ? Payload::newtype : Payload::none; },
      [&](std::size_t, const Value& payload) -> ReadResult<void> {
        auto operation = read_operation(payload);
        if (!operation) return std::unexpected(std::move(operation.error()));
        kind.operation = *operation;
        return {};
      });
  if (!index) return std::unexpected(std::move(index.error()));
  kind.kind = static_cast<KindEntry::Kind>(*index);
  return kind;
}

template <class T>
ReadResult<void> store(ReadResult<T> read, T& target) {
  if (!read) return std::unexpected(std::move(read.error()));
  target = std::move(*read);
  return {};
}

ReadResult<RuleEntry> read_rule_entry(const Value& value) {
  RuleEntry rule;
  std::array<bool, 4> present{};
  auto read = yaml::read_record(value, "RuleEntry", entry_keys, [&](std::string_view key, const Value& field) {
    if (key == "id") return present[0] = true, store(yaml::read_text(field), rule.id);
    if (key == "entity") return present[1] = true, store(yaml::read_text(field), rule.entity);
    if (key == "host") return present[2] = true, store(read_host(field), rule.host);
    if (key == "kind") return present[3] = true, store(read_kind(field), rule.kind);
    if (key == "condition") return store(yaml::read_optional_text(field), rule.condition);
    if (key == "database") return store(yaml::read_optional_text(field), rule.database);
    return store(yaml::read_optional_text(field), rule.message);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  for (std::size_t i = 0; i < present.size(); ++i) {
    if (!present[i]) return std::unexpected(yaml::missing_field(value, entry_keys[i]));
  }
  return rule;
}

ReadResult<std::vector<RuleEntry>> read_rule_list(const Value& value) {
  std::vector<RuleEntry> rules;
  if (value.is_empty()) return rules;
  if (!value.is_sequence()) return std::unexpected(value.type_error("a sequence"));
  auto guard = value.enter();
  if (!guard) return std::unexpected(std::move(guard.error()));
  const auto& items = value.node().items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto rule = read_rule_entry(Value(value.context(), items[i], fmt::format("{}[{}]", value.path(), i)));
    if (!rule) return std::unexpected(std::move(rule.error()));
    rules.push_back(std::move(*rule));
  }
  return rules;
}

}  // namespace

std::expected<RulesFile, std::string> read_rules_text(std::string_view text) {
  auto document = yaml::parse_document(text);
  if (!document) return std::unexpected(std::move(document.error()));
  if (document->absent()) return std::unexpected(std::string("EOF while parsing a value"));
  yaml::ReadContext context(*document);
  RulesFile file;
  constexpr std::array<std::string_view, 1> keys = {"rules"};
  auto read = yaml::read_record(Value(context, document->root(), {}), "RulesFile", keys,
                                [&](std::string_view, const Value& field) { return store(read_rule_list(field), file.rules); });
  if (!read) return std::unexpected(std::move(read.error().message));
  return file;
}

std::expected<RulesFile, std::string> load_rules_file(const std::filesystem::path& path) {
  const auto fail = [&](std::string_view reason) { return std::unexpected(fmt::format("{}: {}", path.string(), reason)); };
  auto read = read_bounded_file(path, max_rules_file_bytes);
  if (!read) return fail(read.error().text());
  const std::string content = std::move(*read);
  if (!platform::is_valid_utf8(content)) return fail("stream did not contain valid UTF-8");
  auto rules = read_rules_text(content);
  if (!rules) return fail(rules.error());
  return rules;
}

}  // namespace vorel::config
