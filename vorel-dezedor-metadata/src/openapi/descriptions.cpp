#include <vorel/platform/utf8_text.hpp>

#include "openapi/openapi_steps.hpp"

namespace vorel::metadata::openapi {

void apply_descriptions(const Json& element, Json& target) {
  const JsonObject* members = element.if_object();
  if (members == nullptr || !target.is_object()) return;
  constexpr std::string_view own_prefix = "@VorelData.";
  for (const platform::JsonMember& annotation : *members) {
    if (!annotation.name.starts_with(own_prefix)) continue;
    const std::string rest = annotation.name.substr(own_prefix.size());
    if (rest == "StructuredDefault") continue;  // it is the schema's default instead
    set_member(target, "x-VorelData-" + rest, annotation.value);
  }
  if (const Json* description = element.find("@Core.Description")) set_member(target, "description", *description);
  const Json* long_description = element.find("@Core.LongDescription");
  if (long_description == nullptr || !long_description->is_string()) return;
  const Json* current = target.find("description");
  const std::string text = (current != nullptr && current->is_string() ? *current->if_string() : std::string()) +
                           "\n\n" + *long_description->if_string();
  set_member(target, "description", Json(std::string(platform::trim_unicode_space(text))));
}

}  // namespace vorel::metadata::openapi
