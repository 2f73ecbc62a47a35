#include <vorel/config/script_limits.hpp>

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "text_rules.hpp"

namespace vorel::config {
namespace {

constexpr std::array<std::string_view, 8> all_limit_names = {"memoryMiB", "runMs",     "turnMs",   "hostCalls",
                                                             "decimalCalls", "recursion", "stackKiB", "printBytes"};
constexpr std::array<std::string_view, 7> python_limit_names = {"memoryMiB",    "runMs",     "turnMs",    "hostCalls",
                                                                "decimalCalls", "recursion", "printBytes"};
constexpr std::array<std::string_view, 6> typescript_limit_names = {"memoryMiB", "runMs",        "turnMs",
                                                                    "hostCalls", "decimalCalls", "stackKiB"};

std::uint64_t& limit_field(ScriptLimits& limits, std::size_t index) {
  std::array<std::uint64_t*, 8> fields = {&limits.memory_mib, &limits.run_ms,    &limits.turn_ms,   &limits.host_calls,
                                          &limits.decimal_calls, &limits.recursion, &limits.stack_kib, &limits.print_bytes};
  return *fields[index];
}

std::size_t limit_index(std::string_view name) {
  return static_cast<std::size_t>(std::find(all_limit_names.begin(), all_limit_names.end(), name) -
                                  all_limit_names.begin());
}

// A JSON number written as decimal digits, optionally behind one `+`, within 64 bits and not 0.
std::optional<std::uint64_t> positive_integer(const platform::Json& value) {
  if (!value.is_number()) return std::nullopt;
  std::string_view text = value.number_text();
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  if (number == 0) return std::nullopt;
  return number;
}

// Members in ascending byte order of their names; of two equal names the later one is last.
std::vector<const platform::JsonMember*> sorted_members(const platform::JsonObject& object) {
  std::vector<const platform::JsonMember*> members;
  for (const auto& member : object) members.push_back(&member);
  std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
  return members;
}

bool is_usable_function_name(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name.front())) return false;
  if (name.starts_with("__")) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

std::expected<ScriptRoles, std::string> read_roles(const std::string& prefix, const platform::Json& functions) {
  const platform::JsonObject* object = functions.if_object();
  if (object == nullptr) {
    return std::unexpected(fmt::format("{}.functions: expected a mapping of role to function name", prefix));
  }
  ScriptRoles roles;
  for (const platform::JsonMember* member : sorted_members(*object)) {
    const std::string& role = member->name;
    const std::string* function = member->value.if_string();
    if (function == nullptr) return std::unexpected(fmt::format("{}.functions.{}: expected a function name", prefix, role));
    if (!is_usable_function_name(*function)) {
      return std::unexpected(fmt::format("{}.functions.{}: `{}` is not a usable function name", prefix, role, *function));
    }
    std::optional<std::string>* slot = role == "read"       ? &roles.read
                                       : role == "add"      ? &roles.add
                                       : role == "update"   ? &roles.update
                                       : role == "remove"   ? &roles.remove
                                       : role == "updateIf" ? &roles.update_if
                                       : role == "removeIf" ? &roles.remove_if
                                                            : nullptr;
    if (slot == nullptr) {
      return std::unexpected(fmt::format(
          "{}.functions: unknown role `{}` (roles: read, add, update, remove, updateIf, removeIf)", prefix, role));
    }
    *slot = *function;
  }
  for (const auto& [conditional, base] : {std::pair{&roles.update_if, &roles.update}, std::pair{&roles.remove_if, &roles.remove}}) {
    if (conditional->has_value() && !base->has_value()) {
      const std::string_view name = conditional == &roles.update_if ? "update" : "remove";
      return std::unexpected(
          fmt::format("{}.functions: `{}If` is the conditional form of `{}`, which is not named", prefix, name, name));
    }
  }
  return roles;
}

}  // namespace

std::span<const std::string_view> accepted_limit_names(LimitsScope scope) {
  switch (scope) {
    case LimitsScope::python:
      return python_limit_names;
    case LimitsScope::typescript:
      return typescript_limit_names;
    case LimitsScope::ceilings:
      break;
  }
  return all_limit_names;
}

std::expected<ScriptLimits, std::string> parse_script_limits(const platform::Json& value, const ScriptLimits& base,
                                                             std::string_view path, LimitsScope scope) {
  const platform::JsonObject* object = value.if_object();
  if (object == nullptr) return std::unexpected(fmt::format("{}: expected a mapping", path));
  const auto accepted = accepted_limit_names(scope);
  ScriptLimits limits = base;
  for (const platform::JsonMember* member : sorted_members(*object)) {
    const std::string& name = member->name;
    if (std::find(accepted.begin(), accepted.end(), name) == accepted.end()) {
      const bool known = limit_index(name) < all_limit_names.size();
      const std::string refusal =
          known ? fmt::format("{}: `{}` does not apply to a {} script", path, name,
                              scope == LimitsScope::python ? "Python" : "TypeScript")
                : fmt::format("{}: unknown limit `{}`", path, name);
      return std::unexpected(fmt::format("{} (limits: {})", refusal, fmt::join(accepted, ", ")));
    }
    const auto number = positive_integer(member->value);
    if (!number) return std::unexpected(fmt::format("{}: `{}` must be a positive integer", path, name));
    limit_field(limits, limit_index(name)) = *number;
  }
  return limits;
}

std::expected<ScriptLimits, std::string> resolve_script_ceilings(const std::optional<platform::Json>& ceilings) {
  if (!ceilings) return default_ceilings;
  return parse_script_limits(*ceilings, default_ceilings, "scripts.ceilings", LimitsScope::ceilings);
}

std::expected<ScriptDeclaration, std::string> parse_script_declaration(const ScriptDeclarer& declarer,
                                                                       const platform::Json& value,
                                                                       const std::filesystem::path& base_dir,
                                                                       const ScriptLimits& ceilings) {
  const std::string prefix = fmt::format("DataSource `{}`: script", declarer.name);
  std::string file;
  const platform::Json* functions = nullptr;
  const platform::Json* limits_value = nullptr;
  if (const std::string* text = value.if_string()) {
    file = *text;
  } else if (const platform::JsonObject* object = value.if_object()) {
    for (const platform::JsonMember* member : sorted_members(*object)) {
      if (member->name != "file" && member->name != "functions" && member->name != "limits") {
        return std::unexpected(
            fmt::format("{}: unknown key `{}` (keys: file, functions, limits)", prefix, member->name));
      }
    }
    const platform::Json* file_value = object->find("file");
    if (file_value == nullptr || !file_value->is_string()) {
      return std::unexpected(fmt::format("{}: `file` is required", prefix));
    }
    file = *file_value->if_string();
    functions = object->find("functions");
    limits_value = object->find("limits");
  } else {
    return std::unexpected(fmt::format("{}: expected a file name or a mapping with `file`", prefix));
  }
  if (platform::trim_unicode_space(file).empty()) return std::unexpected(fmt::format("{}: `file` is empty", prefix));

  ScriptDeclaration declaration;
  if (functions != nullptr && !declarer.roles_allowed) {
    return std::unexpected(fmt::format(
        "{}.functions: a script on a SQL DataSource has no roles; each of its `operations:` names its function with "
        "`script:`",
        prefix));
  }
  if (functions != nullptr) {
    auto roles = read_roles(prefix, *functions);
    if (!roles) return std::unexpected(std::move(roles.error()));
    declaration.roles = std::move(*roles);
  }
  if (declarer.roles_allowed && !declaration.roles.read) declaration.roles.read = "read";

  declaration.limits = default_script_limits;
  std::vector<std::string_view> named;
  if (limits_value != nullptr) {
    const LimitsScope scope =
        declarer.language == ScriptLanguage::python ? LimitsScope::python : LimitsScope::typescript;
    auto limits = parse_script_limits(*limits_value, default_script_limits, prefix + ".limits", scope);
    if (!limits) return std::unexpected(std::move(limits.error()));
    declaration.limits = *limits;
    for (const auto& member : *limits_value->if_object()) named.push_back(member.name);
  }
  ScriptLimits bounds = ceilings;
  for (std::size_t i = 0; i < all_limit_names.size(); ++i) {
    std::uint64_t& field = limit_field(declaration.limits, i);
    const std::uint64_t ceiling = limit_field(bounds, i);
    if (field <= ceiling) continue;
    if (std::find(named.begin(), named.end(), all_limit_names[i]) != named.end()) {
      declaration.warnings.push_back(fmt::format("limit `{}` is {}, above the server ceiling {}: using {}",
                                                 all_limit_names[i], field, ceiling, ceiling));
    }
    field = ceiling;
  }
  declaration.path = base_dir / file;
  return declaration;
}

std::vector<std::pair<std::string, std::string>> script_role_functions(const ScriptDeclaration& declaration) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const ScriptRoles& roles = declaration.roles;
  for (const auto& [role, function] : {std::pair{"read", &roles.read}, std::pair{"add", &roles.add},
                                       std::pair{"update", &roles.update}, std::pair{"remove", &roles.remove},
                                       std::pair{"update_if", &roles.update_if},
                                       std::pair{"remove_if", &roles.remove_if}}) {
    if (*function) pairs.emplace_back(role, **function);
  }
  return pairs;
}

}  // namespace vorel::config
