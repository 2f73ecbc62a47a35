#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/fwd.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata {

/// One key property and its value: exactly one OData literal of the property's type, or a
/// parameter alias ("@p"), held decoded. Never anything an expression could be made of.
struct KeyPair {
  ir::SharedText property;
  std::string literal;
  catalog::EdmType type;  // of the key property

  friend bool operator==(const KeyPair&, const KeyPair&) = default;
};

/// The key that addresses one entity, in the order the request gave it.
struct KeyFilter {
  std::vector<KeyPair> pairs;

  /// Returns the percent-encoded filter "ID%20eq%205%20and%20..." that compares each key
  /// property with its literal; safe to parse because each value is one literal token.
  [[nodiscard]] std::string filter_text() const;

  friend bool operator==(const KeyFilter&, const KeyFilter&) = default;
};

/// Reads the raw text inside the parentheses of a key predicate: one value, or name=value pairs.
[[nodiscard]] Result<KeyFilter> parse_key_predicate(const catalog::EntitySet& set, std::string_view text);

/// Reads key-as-segment values: the first min(count, key size) segments, in key order.
[[nodiscard]] Result<KeyFilter> key_segments_to_filter(const catalog::EntitySet& set,
                                                       const std::vector<std::string_view>& segments,
                                                       std::size_t count);

/// Replaces each key value written as a parameter alias ("@p") by the alias's value, which must
/// be one literal of the key property's type as well.
[[nodiscard]] Result<void> bind_key_aliases(KeyFilter& key, const std::unordered_map<std::string, std::string>& aliases);

/// Builds the 400 "InvalidRequest" error of a key predicate, targeted at the set.
[[nodiscard]] ODataError key_predicate_error(const catalog::EntitySet& set, std::string message);

}  // namespace vorel::odata
