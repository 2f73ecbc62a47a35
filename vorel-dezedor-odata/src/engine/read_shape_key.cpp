#include "engine/read_shape_key.hpp"

#include <algorithm>
#include <map>

namespace vorel::odata {
namespace {

void key_field(std::string& key, std::string_view field) {
  key += std::to_string(field.size());
  key += ':';
  key += field;
}

void key_optional(std::string& key, const std::optional<std::string>& field) {
  if (field) {
    key_field(key, *field);
  } else {
    key += '-';
  }
}

void key_values(std::string& key, const std::map<std::string, ir::Value, std::less<>>& values) {
  key += std::to_string(values.size());
  for (const auto& [name, value] : values) {
    key_field(key, name);
    key_field(key, value.text());
  }
}

}  // namespace

std::string shape_key(const EngineRequest& request, const std::vector<LiteralSlot>& slots,
                      const std::vector<ir::Value>& values) {
  std::string key;
  key.reserve(request.target.size() + 64);
  key += slots.empty() ? 'x' : 's';
  key += char('0' + int(request.method));
  std::string target;
  std::size_t at = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    target.append(request.target, at, slots[i].begin - at);
    target += '\x01';
    target += char('A' + int(values[i].kind()));
    if (const auto* decimal = values[i].get_if<ir::Decimal>()) target += std::to_string(decimal->scale);
    target += '\x01';
    at = slots[i].end;
  }
  target.append(request.target, at);
  key_field(key, target);
  key_optional(key, request.accept);
  key_optional(key, request.prefer);
  key_optional(key, request.odata_max_version);
  if (request.caller) {
    key += 'c';
    key_optional(key, request.caller->issuer);
    key_optional(key, request.caller->user_id);
    key += std::to_string(request.caller->roles.size());
    for (const auto& role : request.caller->roles) key_field(key, role);
  } else {
    key += 'a';
  }
  key_values(key, request.scope.context_values);
  key_values(key, request.scope.user_record);
  return key;
}

bool has_control_bytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace vorel::odata
