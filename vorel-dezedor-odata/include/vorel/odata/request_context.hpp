#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/ir/value.hpp>
#include <vorel/odata/engine_request.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata {

/// A check that a context value names a row the caller may use: a set and a filter over it.
struct AuthoriseRule {
  std::string set;
  std::string filter;
};

/// One declared request-context value of a service.
struct ContextDeclaration {
  std::string name;
  ir::ScalarType type;  // Boolean, Int64, Decimal, String, Date or Guid
  bool required = false;
  std::optional<AuthoriseRule> authorise;
};

/// The entity set whose rows describe the signed-in users, one per token subject.
struct UserSourceDeclaration {
  std::string set;
  std::string subject;
  std::optional<std::string> issuer;
  bool required = false;
};

/// What a service declares about request context.
struct ContextSettings {
  std::vector<ContextDeclaration> values;  // configuration order
  std::optional<UserSourceDeclaration> user_source;
};

inline constexpr std::size_t max_context_bytes = 1024;
inline constexpr std::size_t max_encoded_context_bytes = 3072;
inline constexpr std::size_t max_context_members = 16;

/// One bare item of the context dictionary.
struct ContextItem {
  struct Integer { std::int64_t value = 0; std::string text; };
  struct Decimal { std::string text; };
  struct String { std::string text; };
  struct Token { std::string text; };
  struct Boolean { bool value = false; };
  struct Unsupported { std::string_view description; };  // "an inner list", "a byte sequence", ...
  std::variant<Integer, Decimal, String, Token, Boolean, Unsupported> value;
};

struct ContextMember {
  std::string key;
  ContextItem item;
};

/// Returns the raw context text: the Vorel-Context header, else the vorel-context query parameter.
[[nodiscard]] Result<std::optional<std::string>> parse_request_context(const EngineRequest& request);

/// Parses the text as a Structured Fields dictionary (at most 16 members, the last of a key wins).
[[nodiscard]] Result<std::vector<ContextMember>> parse_context_dictionary(std::string_view text);

/// Types every member by its declaration and checks the required values.
[[nodiscard]] Result<std::map<std::string, ir::Value, std::less<>>> type_context_values(
    const std::vector<ContextDeclaration>& declarations, const std::vector<ContextMember>& members);

/// Converts text to a value of the declared type, or gives "`{}` is not a valid {}".
[[nodiscard]] std::expected<ir::Value, std::string> context_value_from_text(const ir::ScalarType& type,
                                                                            std::string_view text);

/// Returns the map of every declared name to its type.
[[nodiscard]] std::map<std::string, ir::ScalarType, std::less<>> context_types(
    const std::vector<ContextDeclaration>& declarations);

/// Builds the 400 "InvalidRequest" error targeted at "Vorel-Context".
[[nodiscard]] ODataError context_header_error(std::string message);

/// Returns "Edm.Boolean", "Edm.Int64", "Edm.Decimal", "Edm.Date", "Edm.Guid", else "Edm.String".
[[nodiscard]] std::string_view context_type_name(const ir::ScalarType& type) noexcept;

}  // namespace vorel::odata
