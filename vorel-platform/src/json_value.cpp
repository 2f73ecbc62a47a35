#include <vorel/platform/json.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include "json_number.hpp"

namespace vorel::platform {

JsonObject::JsonObject() noexcept = default;
JsonObject::JsonObject(const JsonObject& other) = default;
JsonObject::JsonObject(JsonObject&& other) noexcept = default;
JsonObject& JsonObject::operator=(const JsonObject& other) = default;
JsonObject& JsonObject::operator=(JsonObject&& other) noexcept = default;
JsonObject::~JsonObject() = default;

JsonObject::JsonObject(std::initializer_list<JsonMember> members) : members_(members) {}

JsonObject::JsonObject(std::vector<JsonMember> members) noexcept : members_(std::move(members)) {}

const Json* JsonObject::find(std::string_view name) const noexcept {
  for (const JsonMember& member : members_) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

Json* JsonObject::find(std::string_view name) noexcept {
  return const_cast<Json*>(std::as_const(*this).find(name));
}

void JsonObject::set(std::string name, Json value) {
  if (Json* existing = find(name)) {
    *existing = std::move(value);
    return;
  }
  members_.push_back({std::move(name), std::move(value)});
}

void JsonObject::push_back(std::string name, Json value) {
  members_.push_back({std::move(name), std::move(value)});
}

std::size_t JsonObject::erase(std::string_view name) {
  return std::erase_if(members_, [name](const JsonMember& member) { return member.name == name; });
}

JsonObject::iterator JsonObject::erase(const_iterator position) { return members_.erase(position); }

void JsonObject::sort_members_by_name() {
  // std::string compares bytes as unsigned char, which is also code point order for UTF-8.
  std::stable_sort(members_.begin(), members_.end(),
                   [](const JsonMember& left, const JsonMember& right) { return left.name < right.name; });
}

std::size_t JsonObject::size() const noexcept { return members_.size(); }
bool JsonObject::empty() const noexcept { return members_.empty(); }
void JsonObject::reserve(std::size_t count) { members_.reserve(count); }
JsonObject::iterator JsonObject::begin() noexcept { return members_.begin(); }
JsonObject::iterator JsonObject::end() noexcept { return members_.end(); }
JsonObject::const_iterator JsonObject::begin() const noexcept { return members_.begin(); }
JsonObject::const_iterator JsonObject::end() const noexcept { return members_.end(); }

bool operator==(const JsonObject& left, const JsonObject& right) { return left.members_ == right.members_; }

Json::Json(double value) {
  if (!std::isfinite(value)) return;  // stays null
  std::string text;
  append_double_text(value, text);
  value_.emplace<Number>(std::move(text));
}

void Json::set_integer(std::int64_t value) {
  std::string text;
  append_int64_text(value, text);
  value_.emplace<Number>(std::move(text));
}

void Json::set_unsigned(std::uint64_t value) {
  std::string text;
  append_uint64_text(value, text);
  value_.emplace<Number>(std::move(text));
}

std::optional<Json> Json::number_from_text(std::string_view text) {
  if (!is_json_number_text(text)) return std::nullopt;
  Json number;
  number.value_.emplace<Number>(std::string(text));
  return number;
}

std::optional<bool> Json::as_bool() const noexcept {
  if (const bool* value = std::get_if<bool>(&value_)) return *value;
  return std::nullopt;
}

std::optional<std::int64_t> Json::as_int64() const noexcept {
  if (const Number* number = std::get_if<Number>(&value_)) return json_number_to_int64(number->text);
  return std::nullopt;
}

std::optional<std::uint64_t> Json::as_uint64() const noexcept {
  if (const Number* number = std::get_if<Number>(&value_)) return json_number_to_uint64(number->text);
  return std::nullopt;
}

std::optional<double> Json::as_double() const noexcept {
  if (const Number* number = std::get_if<Number>(&value_)) return json_number_to_double(number->text);
  return std::nullopt;
}

std::string_view Json::number_text() const noexcept {
  if (const Number* number = std::get_if<Number>(&value_)) return number->text;
  return {};
}

const Json* Json::find(std::string_view name) const noexcept {
  const JsonObject* object = if_object();
  return object != nullptr ? object->find(name) : nullptr;
}

Json* Json::find(std::string_view name) noexcept { return const_cast<Json*>(std::as_const(*this).find(name)); }

bool operator==(const Json& left, const Json& right) { return left.value_ == right.value_; }

void sort_members_by_name_recursive(Json& value) {
  if (JsonArray* array = value.if_array()) {
    for (Json& element : *array) sort_members_by_name_recursive(element);
  } else if (JsonObject* object = value.if_object()) {
    object->sort_members_by_name();
    for (auto& [name, member_value] : *object) sort_members_by_name_recursive(member_value);
  }
}

}  // namespace vorel::platform
