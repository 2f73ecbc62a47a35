#include <vorel/metadata/capability_switch.hpp>

#include <fmt/format.h>

namespace vorel::metadata {

bool set_capability_switch_off(const platform::Json& definition, std::string_view set_name, std::string_view key,
                               DiagnosticList& diagnostics) {
  const platform::Json* value = definition.is_object() ? definition.find(key) : nullptr;
  if (value == nullptr) return false;
  if (value->is_bool()) return !*value->as_bool();
  if (const auto* text = value->if_string()) {
    if (*text == "true") return false;
    if (*text == "false") return true;
  }
  push_model_diagnostic(diagnostics, set_name, std::nullopt, ModelDiagnosticKind::not_enforced,
                        fmt::format("{} must be true or false, not {}; the set is not restricted by it", key,
                                    platform::to_json_text(*value)));
  return false;
}

}  // namespace vorel::metadata
