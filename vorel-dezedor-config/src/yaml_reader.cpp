#include <vorel/config/yaml_reader.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace vorel::config::yaml {
namespace {

constexpr std::string_view tag_prefix = "tag:yaml.org,2002:";

bool is_local_tag(std::string_view tag) { return !tag.empty() && tag.front() == '!'; }

bool is_null_text(std::string_view text) {
  return text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> bool_word(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

bool is_float_text(std::string_view text) {
  std::string_view rest = text;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  if (rest == ".inf" || rest == ".Inf" || rest == ".INF") return true;
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return true;
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++digits;
  bool fraction_or_exponent = false;
  if (i < rest.size() && rest[i] == '.') {
    fraction_or_exponent = true;
    ++i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    fraction_or_exponent = true;
    ++i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return fraction_or_exponent && i == rest.size();
}

std::string to_decimal(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

platform::Json object_of(std::map<std::string, platform::Json> members) {
  std::vector<platform::JsonMember> list;
  list.reserve(members.size());
  for (auto& [name, member] : members) list.push_back({name, std::move(member)});
  return platform::Json(platform::JsonObject(std::move(list)));
}

std::string integer_decimal_text(const IntegerText& integer) {
  const std::string digits = to_decimal(integer.magnitude);
  return (integer.negative && integer.magnitude != 0) ? "-" + digits : digits;
}

}  // namespace

std::optional<IntegerText> parse_integer_scalar(std::string_view text) {
  IntegerText result;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    result.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
    base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    return std::nullopt;  // 010 is a text, not a number
  }
  constexpr unsigned __int128 limit = ~static_cast<unsigned __int128>(0);
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= base || result.magnitude > (limit - digit) / base) return std::nullopt;
    result.magnitude = result.magnitude * base + digit;
  }
  return result;
}

Value::Value(ReadContext& context, NodeId id, std::string path)
    : context_(&context), id_(id), path_(std::move(path)) {}

bool Value::is_plain_untagged_scalar() const {
  return node().kind == NodeKind::scalar && node().plain && node().tag.empty();
}

bool Value::is_null_word() const { return is_plain_untagged_scalar() && is_null_text(node().text); }

ScalarClass Value::scalar_class() const {
  if (!is_plain_untagged_scalar()) return ScalarClass::text;
  const std::string& text = node().text;
  if (is_null_text(text)) return ScalarClass::null_word;
  if (bool_word(text)) return ScalarClass::boolean;
  if (parse_integer_scalar(text)) return ScalarClass::integer;
  if (is_float_text(text)) return ScalarClass::floating;
  return ScalarClass::text;
}

Value Value::child(NodeId id, std::string_view step) const {
  return Value(*context_, id, path_.empty() ? std::string(step) : fmt::format("{}.{}", path_, step));
}

std::vector<Value> Value::items() const {
  std::vector<Value> values;
  for (NodeId id : node().items) values.emplace_back(*context_, id, path_);
  return values;
}

ReadResult<NestingGuard> Value::enter() const {
  if (context_->depth_left_ <= 0) return std::unexpected(error("recursion limit exceeded"));
  --context_->depth_left_;
  return NestingGuard(*context_);
}

ReadError Value::error_at(std::string_view message, Mark position) const {
  return {fmt::format("{}{}{}", path_.empty() ? std::string() : path_ + ": ", message, position_suffix(position))};
}

ReadError Value::error(std::string_view message) const { return error_at(message, node().mark); }

std::string Value::describe() const {
  const Node& n = node();
  if (is_local_tag(n.tag)) return "enum";
  switch (n.kind) {
    case NodeKind::empty:
      return "unit value";
    case NodeKind::sequence:
      return "sequence";
    case NodeKind::mapping:
      return "map";
    case NodeKind::scalar:
      break;
  }
  switch (scalar_class()) {
    case ScalarClass::null_word:
      return "unit value";
    case ScalarClass::boolean:
      return fmt::format("boolean `{}`", *bool_word(n.text));
    case ScalarClass::integer:
      return fmt::format("integer `{}`", integer_decimal_text(*parse_integer_scalar(n.text)));
    case ScalarClass::floating:
      return fmt::format("floating point `{}`", n.text);
    case ScalarClass::text:
      break;
  }
  return fmt::format("string \"{}\"", n.text);
}

ReadError Value::type_error(std::string_view expected) const {
  return error(fmt::format("invalid type: {}, expected {}", describe(), expected));
}

ReadError Value::invalid_value(std::string_view expected) const {
  return error(fmt::format("invalid value: {}, expected {}", describe(), expected));
}

std::string expected_list(std::span<const std::string_view> names) {
  if (names.empty()) return "nothing";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  }
  return text;
}

ReadResult<std::string> read_text(const Value& value, std::string_view expected) {
  if (value.is_empty()) return std::string();
  if (!value.is_scalar()) return std::unexpected(value.type_error(expected));
  return value.node().text;
}

ReadResult<std::optional<std::string>> read_optional_text(const Value& value, std::string_view expected) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = read_text(value, expected);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

ReadResult<std::string> read_strict_string(const Value& value) {
  if (!value.is_scalar() || value.scalar_class() != ScalarClass::text || is_local_tag(value.node().tag)) {
    return std::unexpected(value.type_error("a string"));
  }
  return value.node().text;
}

ReadResult<bool> read_bool(const Value& value) {
  const Node& node = value.node();
  const bool bool_tagged = node.tag == std::string(tag_prefix) + "bool";
  if (node.kind == NodeKind::scalar && node.plain && (node.tag.empty() || bool_tagged)) {
    if (auto word = bool_word(node.text)) return *word;
  }
  return std::unexpected(value.type_error("a boolean"));
}

ReadResult<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max, std::string_view type_name) {
  const Node& node = value.node();
  const bool int_tagged = node.tag == std::string(tag_prefix) + "int";
  if (node.kind == NodeKind::scalar && node.plain && (node.tag.empty() || int_tagged)) {
    if (auto integer = parse_integer_scalar(node.text)) {
      if ((integer->negative && integer->magnitude != 0) || integer->magnitude > max) {
        return std::unexpected(value.invalid_value(type_name));
      }
      return static_cast<std::uint64_t>(integer->magnitude);
    }
  }
  return std::unexpected(value.type_error(type_name));
}

ReadResult<std::int64_t> read_signed(const Value& value) {
  const Node& node = value.node();
  if (node.kind == NodeKind::scalar && node.plain && node.tag.empty()) {
    if (auto integer = parse_integer_scalar(node.text)) {
      constexpr auto max_positive = static_cast<unsigned __int128>(INT64_MAX);
      if (integer->magnitude > max_positive + (integer->negative ? 1 : 0)) {
        return std::unexpected(value.invalid_value("i64"));
      }
      if (integer->negative) {
        return static_cast<std::int64_t>(-static_cast<__int128>(integer->magnitude));
      }
      return static_cast<std::int64_t>(integer->magnitude);
    }
  }
  return std::unexpected(value.type_error("i64"));
}

ReadResult<std::optional<std::uint64_t>> read_optional_unsigned(const Value& value, std::uint64_t max,
                                                                std::string_view type_name) {
  if (value.is_null()) return std::optional<std::uint64_t>();
  auto number = read_unsigned(value, max, type_name);
  if (!number) return std::unexpected(std::move(number.error()));
  return std::optional<std::uint64_t>(*number);
}

ReadResult<std::vector<std::string>> read_text_list(const Value& value, std::string_view expected) {
  std::vector<std::string> texts;
  if (value.is_empty()) return texts;
  if (!value.is_sequence()) return std::unexpected(value.type_error(expected));
  auto guard = value.enter();
  if (!guard) return std::unexpected(std::move(guard.error()));
  for (const Value& item : value.items()) {
    auto text = read_text(item);
    if (!text) return std::unexpected(std::move(text.error()));
    texts.push_back(std::move(*text));
  }
  return texts;
}

ReadResult<std::size_t> read_variant(const Value& value, std::span<const std::string_view> names,
                                     std::string_view enum_name) {
  const Node& node = value.node();
  std::string word;
  if (node.kind == NodeKind::scalar && is_local_tag(node.tag)) {
    // `!name` followed by nothing or a null word spells the variant as a tag.
    if (!(node.text.empty() || (node.plain && is_null_text(node.text)))) {
      return std::unexpected(value.type_error(enum_name));
    }
    word = node.tag.substr(1);
  } else if (node.kind == NodeKind::scalar || node.kind == NodeKind::empty) {
    word = node.text;
  } else {
    return std::unexpected(value.type_error(enum_name));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == word) return i;
  }
  return std::unexpected(value.error(fmt::format("unknown variant `{}`, expected {}", word, expected_list(names))));
}

ReadResult<void> read_record(const Value& value, std::string_view record_name, std::span<const std::string_view> keys,
                             const FieldVisitor& visit) {
  if (value.is_empty()) return {};
  if (!value.is_mapping()) return std::unexpected(value.type_error(fmt::format("struct {}", record_name)));
  auto guard = value.enter();
  if (!guard) return std::unexpected(std::move(guard.error()));
  const auto& items = value.node().items;
  std::vector<bool> seen(keys.size(), false);
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const Value key(value.context(), items[i], value.path());
    if (!key.is_scalar() && !key.is_empty()) return std::unexpected(key.type_error("field identifier"));
    const std::string& name = key.node().text;
    const auto found = std::find(keys.begin(), keys.end(), name);
    if (found == keys.end()) {
      return std::unexpected(
          value.error_at(fmt::format("unknown field `{}`, expected {}", name, expected_list(keys)), key.node().mark));
    }
    const auto index = static_cast<std::size_t>(found - keys.begin());
    if (seen[index]) return std::unexpected(value.error(fmt::format("duplicate field `{}`", name)));
    seen[index] = true;
    if (auto visited = visit(name, value.child(items[i + 1], name)); !visited) return visited;
  }
  return {};
}

ReadResult<void> read_record_or_sequence(const Value& value, std::string_view record_name,
                                         std::span<const std::string_view> keys, const FieldVisitor& visit) {
  if (value.is_sequence()) {
    const auto items = value.items();
    if (items.size() > keys.size()) {
      return std::unexpected(value.invalid_value(fmt::format("struct {} with {} elements", record_name, keys.size())));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (auto visited = visit(keys[i], items[i]); !visited) return visited;
    }
    return {};
  }
  if (!value.is_mapping()) return std::unexpected(value.type_error(fmt::format("struct {}", record_name)));
  return read_record(value, record_name, keys, visit);
}

ReadError missing_field(const Value& record, std::string_view key) {
  return record.error(fmt::format("missing field `{}`", key));
}

ReadResult<void> visit_named_entries(
    const Value& value, const std::function<ReadResult<void>(const std::string& name, const Value& entry)>& visit,
    std::string_view expected) {
  if (value.is_empty()) return {};
  if (!value.is_mapping()) return std::unexpected(value.type_error(expected));
  auto guard = value.enter();
  if (!guard) return std::unexpected(std::move(guard.error()));
  const auto& items = value.node().items;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const Value key(value.context(), items[i], value.path());
    if (!key.is_scalar() && !key.is_empty()) return std::unexpected(key.type_error("a string"));
    const std::string name = key.node().text;
    if (auto visited = visit(name, value.child(items[i + 1], name)); !visited) return visited;
  }
  return {};
}

ReadResult<platform::Json> read_untyped_value(const Value& value) {
  const Node& node = value.node();
  if (is_local_tag(node.tag)) return std::unexpected(value.type_error("any valid JSON value"));
  switch (node.kind) {
    case NodeKind::empty:
      return platform::Json();
    case NodeKind::sequence: {
      auto guard = value.enter();
      if (!guard) return std::unexpected(std::move(guard.error()));
      platform::JsonArray array;
      for (const Value& item : value.items()) {
        auto read = read_untyped_value(item);
        if (!read) return read;
        array.push_back(std::move(*read));
      }
      return platform::Json(std::move(array));
    }
    case NodeKind::mapping: {
      auto guard = value.enter();
      if (!guard) return std::unexpected(std::move(guard.error()));
      // Sorted as they are read: a search of the growing object per key would be quadratic.
      std::map<std::string, platform::Json> members;
      const auto& items = node.items;
      for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        const Value key(value.context(), items[i], value.path());
        if (!key.is_scalar() && !key.is_empty()) return std::unexpected(key.type_error("a string key"));
        const std::string name = key.node().text;
        auto read = read_untyped_value(value.child(items[i + 1], name));
        if (!read) return read;
        members.insert_or_assign(name, std::move(*read));
      }
      return object_of(std::move(members));
    }
    case NodeKind::scalar:
      break;
  }
  const std::string& text = node.text;
  auto as_number = [&]() -> std::optional<platform::Json> {
    if (auto integer = parse_integer_scalar(text)) {
      return platform::Json::number_from_text(integer_decimal_text(*integer));
    }
    if (is_float_text(text)) {
      const std::string_view rest = text.front() == '+' || text.front() == '-' ? std::string_view(text).substr(1) : text;
      if (rest.front() == '.' && (rest.size() == 4) && (rest[1] == 'i' || rest[1] == 'I' || rest[1] == 'n' || rest[1] == 'N')) {
        return platform::Json();  // infinities and NaN have no JSON form
      }
      return platform::Json(std::strtod(text.c_str(), nullptr));
    }
    return std::nullopt;
  };
  if (!node.tag.empty()) {
    const std::string kind = node.tag.starts_with(tag_prefix) ? node.tag.substr(tag_prefix.size()) : node.tag;
    if (kind == "str") return platform::Json(text);
    if (kind == "null") {
      if (text.empty() || is_null_text(text)) return platform::Json();
      return std::unexpected(value.invalid_value("null"));
    }
    if (kind == "bool") {
      if (auto word = bool_word(text)) return platform::Json(*word);
      return std::unexpected(value.invalid_value("a boolean"));
    }
    if (kind == "int") {
      if (auto integer = parse_integer_scalar(text)) {
        return *platform::Json::number_from_text(integer_decimal_text(*integer));
      }
      return std::unexpected(value.invalid_value("an integer"));
    }
    if (kind == "float") {
      if (auto number = as_number()) return *number;
      return std::unexpected(value.invalid_value("a float"));
    }
    return platform::Json(text);
  }
  if (!node.plain) return platform::Json(text);
  if (is_null_text(text)) return platform::Json();
  if (auto word = bool_word(text)) return platform::Json(*word);
  if (auto number = as_number()) return *number;
  return platform::Json(text);
}

ReadResult<std::optional<platform::Json>> read_optional_untyped_value(const Value& value) {
  const Node& node = value.node();
  const bool null_tagged = node.tag == std::string(tag_prefix) + "null";
  if (value.is_null() || (null_tagged && node.kind == NodeKind::scalar && (node.text.empty() || is_null_text(node.text)))) {
    return std::optional<platform::Json>();
  }
  auto read = read_untyped_value(value);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::optional<platform::Json>(std::move(*read));
}

}  // namespace vorel::config::yaml
