#pragma once
// JSON values that keep what the text said: numbers stay as written (any precision), object
// members stay in the order they were read or inserted, duplicates included.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vorel::platform {

class Json;
struct JsonMember;

using JsonArray = std::vector<Json>;

/// Members of a JSON object in insertion order; names may repeat.
class JsonObject {
 public:
  using iterator = std::vector<JsonMember>::iterator;
  using const_iterator = std::vector<JsonMember>::const_iterator;

  // The special members are defined where JsonMember is complete: Json holds a JsonObject before
  // JsonMember (which holds a Json) can be defined, and a compiler may instantiate the vector's
  // members as soon as it meets an inline one.
  JsonObject() noexcept;
  JsonObject(const JsonObject& other);
  JsonObject(JsonObject&& other) noexcept;
  JsonObject& operator=(const JsonObject& other);
  JsonObject& operator=(JsonObject&& other) noexcept;
  ~JsonObject();
  JsonObject(std::initializer_list<JsonMember> members);
  explicit JsonObject(std::vector<JsonMember> members) noexcept;

  /// Returns the value of the first member called `name`, or nullptr.
  [[nodiscard]] const Json* find(std::string_view name) const noexcept;
  [[nodiscard]] Json* find(std::string_view name) noexcept;
  /// Replaces the value of the first member called `name`, or appends the member.
  void set(std::string name, Json value);
  /// Appends a member without looking for an existing one of that name.
  void push_back(std::string name, Json value);
  /// Removes every member called `name` and returns how many there were.
  std::size_t erase(std::string_view name);
  iterator erase(const_iterator position);
  /// Orders the members by name in ascending byte order; members of equal name keep their order.
  void sort_members_by_name();

  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool empty() const noexcept;
  void reserve(std::size_t count);
  [[nodiscard]] iterator begin() noexcept;
  [[nodiscard]] iterator end() noexcept;
  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;

  /// Compares members pairwise in order.
  friend bool operator==(const JsonObject& left, const JsonObject& right);

 private:
  std::vector<JsonMember> members_;
};

enum class JsonKind : std::uint8_t { null, boolean, number, string, array, object };

/// A JSON value. Numbers hold their text; the `as_*` accessors convert it on demand.
class Json {
 public:
  Json() noexcept = default;
  Json(std::nullptr_t) noexcept {}
  Json(bool value) noexcept : value_(value) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Json(T value) {
    if constexpr (std::is_signed_v<T>) {
      set_integer(static_cast<std::int64_t>(value));
    } else {
      set_unsigned(static_cast<std::uint64_t>(value));
    }
  }
  /// Writes the shortest text that reads back as `value` ("1e+300", "0.1"); NaN and the
  /// infinities have no JSON form and become null.
  Json(double value);
  Json(std::string value) noexcept : value_(std::move(value)) {}
  Json(std::string_view value) : value_(std::string(value)) {}
  Json(const char* value) : value_(std::string(value)) {}
  Json(JsonArray value) noexcept : value_(std::move(value)) {}
  Json(JsonObject value) noexcept : value_(std::move(value)) {}

  /// Returns a number holding `text` exactly, or nullopt when `text` is not a JSON number.
  [[nodiscard]] static std::optional<Json> number_from_text(std::string_view text);

  [[nodiscard]] JsonKind kind() const noexcept { return static_cast<JsonKind>(value_.index()); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == JsonKind::null; }
  [[nodiscard]] bool is_bool() const noexcept { return kind() == JsonKind::boolean; }
  [[nodiscard]] bool is_number() const noexcept { return kind() == JsonKind::number; }
  [[nodiscard]] bool is_string() const noexcept { return kind() == JsonKind::string; }
  [[nodiscard]] bool is_array() const noexcept { return kind() == JsonKind::array; }
  [[nodiscard]] bool is_object() const noexcept { return kind() == JsonKind::object; }

  [[nodiscard]] std::optional<bool> as_bool() const noexcept;
  /// Returns the number's value when it is a whole number in range ("100", "1.0", "1e2"; not "1.5").
  [[nodiscard]] std::optional<std::int64_t> as_int64() const noexcept;
  [[nodiscard]] std::optional<std::uint64_t> as_uint64() const noexcept;
  /// Returns the nearest double; nullopt when the number overflows or a nonzero value would
  /// round to zero.
  [[nodiscard]] std::optional<double> as_double() const noexcept;
  /// Returns the number as written; empty when this is not a number.
  [[nodiscard]] std::string_view number_text() const noexcept;

  [[nodiscard]] const std::string* if_string() const noexcept { return std::get_if<std::string>(&value_); }
  [[nodiscard]] std::string* if_string() noexcept { return std::get_if<std::string>(&value_); }
  [[nodiscard]] const JsonArray* if_array() const noexcept { return std::get_if<JsonArray>(&value_); }
  [[nodiscard]] JsonArray* if_array() noexcept { return std::get_if<JsonArray>(&value_); }
  [[nodiscard]] const JsonObject* if_object() const noexcept { return std::get_if<JsonObject>(&value_); }
  [[nodiscard]] JsonObject* if_object() noexcept { return std::get_if<JsonObject>(&value_); }

  /// Returns the first member called `name` when this is an object, else nullptr.
  [[nodiscard]] const Json* find(std::string_view name) const noexcept;
  [[nodiscard]] Json* find(std::string_view name) noexcept;

  /// Compares structurally: numbers by their text, objects member by member in order.
  friend bool operator==(const Json& left, const Json& right);

 private:
  struct Number {
    std::string text;
    friend bool operator==(const Number&, const Number&) = default;
  };
  friend class JsonParser;  // builds values in place from text it has already checked
  void set_integer(std::int64_t value);
  void set_unsigned(std::uint64_t value);

  // The alternatives are in `JsonKind` order.
  std::variant<std::monostate, bool, Number, std::string, JsonArray, JsonObject> value_;
};

struct JsonMember {
  std::string name;
  Json value;
  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

/// Sorts the members of every object inside `value` by name (see `JsonObject::sort_members_by_name`).
void sort_members_by_name_recursive(Json& value);

struct JsonError {
  std::string message;  // "expected ':', found '}'", "invalid UTF-8 in string"
  std::size_t offset = 0;  // byte offset into the parsed text
};

enum class JsonDuplicateMembers : std::uint8_t {
  keep_all,   // every member stays, in order
  reject,     // the parse fails, naming the repeated member
  keep_last,  // one member per name, at the first one's position with the last one's value
};

struct JsonParseOptions {
  /// Deepest nesting of arrays and objects accepted. Destroying, comparing and writing a value
  /// recurse once per level, so keep this in the thousands at most.
  std::size_t max_depth = 512;
  JsonDuplicateMembers duplicate_members = JsonDuplicateMembers::keep_all;
};

/// Parses one RFC 8259 JSON text (UTF-8, no byte order mark) surrounded by optional whitespace.
[[nodiscard]] std::expected<Json, JsonError> parse_json(std::string_view text,
                                                        const JsonParseOptions& options = {});

/// Returns compact JSON text. Strings are written as they are stored (UTF-8 expected).
[[nodiscard]] std::string to_json_text(const Json& value);
/// Returns JSON text with one member or element per line, indented by `indent` (at least 0)
/// spaces per level, "name": value pairs and no trailing newline; empty arrays and objects stay
/// "[]" and "{}".
[[nodiscard]] std::string to_pretty_json_text(const Json& value, int indent = 2);

/// Appends compact JSON to a string piece by piece, without building a tree. The caller keeps
/// the calls well formed: `key` before each value inside an object, matching begin/end calls.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) noexcept : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void string(std::string_view value);
  template <std::signed_integral T>
  void number(T value) { write_int64(value); }
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  void number(T value) { write_uint64(value); }
  /// Writes the shortest round-trip text; NaN and the infinities are written as null.
  void number(double value);
  void number(bool) = delete;
  /// Writes `text` as a number as it stands; it must already be valid JSON number text.
  void number_text(std::string_view text);
  /// Writes a whole value.
  void value(const Json& value);

 private:
  void separate();
  void write_int64(std::int64_t value);
  void write_uint64(std::uint64_t value);

  std::string& out_;
  bool needs_comma_ = false;
};

}  // namespace vorel::platform
