#pragma once
// The limits of one script run, the server-wide ceilings over them, and the reader of a
// script declaration (a file name, or a mapping with `file`, `functions` and `limits`).
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/platform/json.hpp>

namespace vorel::config {

/// Eight counts, each at least 1, in the order every name list and check uses.
struct ScriptLimits {
  std::uint64_t memory_mib = 32;
  std::uint64_t run_ms = 2000;
  std::uint64_t turn_ms = 1000;
  std::uint64_t host_calls = 1000;
  std::uint64_t decimal_calls = 100000;
  std::uint64_t recursion = 128;
  std::uint64_t stack_kib = 256;
  std::uint64_t print_bytes = 16384;
  friend bool operator==(const ScriptLimits&, const ScriptLimits&) = default;
};

/// The limits of a script that names none.
inline constexpr ScriptLimits default_script_limits{};
/// The ceilings in force when `scripts.ceilings` is absent.
inline constexpr ScriptLimits default_ceilings{256, 10000, 5000, 100000, 10000000, 1000, 1024, 1048576};

/// What a `limits` mapping is read for; each scope accepts its own names.
enum class LimitsScope : std::uint8_t { python, typescript, ceilings };

/// Returns the names `scope` accepts, in field order.
[[nodiscard]] std::span<const std::string_view> accepted_limit_names(LimitsScope scope);

/// Lays the named limits of `value` over `base`; messages start with `path`.
[[nodiscard]] std::expected<ScriptLimits, std::string> parse_script_limits(const platform::Json& value,
                                                                           const ScriptLimits& base,
                                                                           std::string_view path, LimitsScope scope);

/// Returns the ceilings of `scripts.ceilings` (absent: the built-in ones).
[[nodiscard]] std::expected<ScriptLimits, std::string> resolve_script_ceilings(
    const std::optional<platform::Json>& ceilings);

enum class ScriptLanguage : std::uint8_t { python, typescript };

/// The functions a virtual source's script serves, one optional name per role.
struct ScriptRoles {
  std::optional<std::string> read;
  std::optional<std::string> add;
  std::optional<std::string> update;
  std::optional<std::string> remove;
  std::optional<std::string> update_if;
  std::optional<std::string> remove_if;
};

struct ScriptDeclaration {
  std::filesystem::path path;  // the base directory joined with the file as written
  ScriptRoles roles;
  ScriptLimits limits;
  std::vector<std::string> warnings;  // one per named limit a ceiling lowered
};

/// Who declares the script and how: the name that messages quote, whether the script serves
/// roles (virtual sources) and its language.
struct ScriptDeclarer {
  std::string_view name;
  bool roles_allowed = false;
  ScriptLanguage language = ScriptLanguage::python;
};

/// Reads a script declaration; every message starts with "DataSource `<name>`: script".
[[nodiscard]] std::expected<ScriptDeclaration, std::string> parse_script_declaration(
    const ScriptDeclarer& declarer, const platform::Json& value, const std::filesystem::path& base_dir,
    const ScriptLimits& ceilings);

/// Returns the (role, function) pairs a declaration names, in the order read, add, update,
/// remove, update_if, remove_if.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> script_role_functions(
    const ScriptDeclaration& declaration);

}  // namespace vorel::config
