#pragma once
// The canonical URL of an entity: <service root>/<EntitySet>(<key predicate>).
#include <string>
#include <string_view>
#include <vector>

#include <vorel/catalog/edm_type.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata {

/// One key property of an entity with its value; `type` is null when the column is unknown.
struct KeyValueRef {
  std::string_view name;
  const ir::Value* value = nullptr;
  const catalog::EdmType* type = nullptr;
};

/// Appends the percent-encoded literal of a value: strings quoted with ' doubled, typed
/// literals bare except durations and binaries; ' and : stay readable.
void append_key_literal_text(std::string& out, const ir::Value& value);
/// Appends one key value, an encoded key through its codec; the codec's refusal is the error.
[[nodiscard]] Result<void> append_key_value_text(std::string& out, const catalog::EdmType* type, const ir::Value& value);
/// Appends the text between the parentheses: one value alone, several as Name=value pairs.
[[nodiscard]] Result<void> append_key_predicate_text(std::string& out, const std::vector<KeyValueRef>& keys);
/// Returns {root}/{set}({predicate}); a key that cannot be written is an internal error.
[[nodiscard]] Result<std::string> entity_url(std::string_view service_root, std::string_view set,
                                             const std::vector<KeyValueRef>& keys);

}  // namespace vorel::odata
