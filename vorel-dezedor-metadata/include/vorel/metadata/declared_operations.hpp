#pragma once
// The actions and functions a definition declares under `operations`, read leniently into model
// operation records, and the small text-list readers the binding readers share.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/metadata/error.hpp>
#include <vorel/metadata/model_operation.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Returns one record per readable declaration, in list order; a declaration that cannot be read
/// is left out without a message (the service build reads the same list strictly).
[[nodiscard]] std::vector<ModelOperation> read_declared_operations(const platform::Json& definition);

/// Reads a `parameters` list; the first parameter that cannot be read ends it with its message.
[[nodiscard]] Result<std::vector<DeclaredParameter>> read_declared_parameters(const platform::JsonArray& parameters);

/// Reads `returns` (nullptr when absent): none, an entity, entities, a primitive or a shape.
[[nodiscard]] Result<DeclaredReturns> read_returns(const platform::Json* returns);

/// Reads `requires`: "anyone", "authenticated", {role: R} or {authenticated: true}; nothing else.
[[nodiscard]] std::optional<Roles> read_requires(const platform::Json& requires_value);

/// Splits at every comma, trims each piece of Unicode white space and keeps the empty pieces.
[[nodiscard]] std::vector<std::string> comma_pieces(std::string_view text);

/// The same pieces of every text, empty ones dropped, in order.
[[nodiscard]] std::vector<std::string> nonempty_pieces(std::span<const std::string> texts);

/// Splits at either separator, trims, and yields the pieces equal to a known name, in text order.
[[nodiscard]] std::vector<ir::SharedText> known_names_in_text(std::string_view text, char first, char second,
                                                              std::span<const std::string> known);

/// Reads a member as a comma-separated list: nothing when absent or null, the pieces of a text or
/// of a list's texts (empty pieces kept), no pieces for any other value.
[[nodiscard]] std::optional<std::vector<std::string>> read_name_list(const platform::Json& mapping,
                                                                     std::string_view key);

/// Returns the keys of `keys` that the mapping holds with a value other than null, in list order.
[[nodiscard]] std::vector<ir::SharedText> present_keys(const platform::Json& mapping,
                                                       std::span<const std::string_view> keys);

}  // namespace vorel::metadata
