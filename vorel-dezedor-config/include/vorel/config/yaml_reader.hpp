#pragma once
// Typed reading of a YAML document: the scalar rules of YAML 1.2's core schema (so `yes`
// and `010` are texts), null words, tags as enum variants, repeated and unknown keys, a
// nesting budget, and error texts that begin with the key path at fault and end with the
// position. Configuration, definition and rules files are all read through this layer.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/config/yaml_document.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::config::yaml {

/// One reading failure, already worded in full: "path: message at line L column C".
struct ReadError {
  std::string message;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

inline constexpr int default_nesting_budget = 128;

/// What every value read from one document shares: the document and the nesting budget.
class ReadContext {
 public:
  explicit ReadContext(const Document& document, int nesting_budget = default_nesting_budget)
      : document_(document), depth_left_(nesting_budget) {}
  [[nodiscard]] const Document& document() const { return document_; }

 private:
  friend class Value;
  friend class NestingGuard;
  const Document& document_;
  int depth_left_;
};

/// Gives back one level of the nesting budget when it goes out of scope.
class NestingGuard {
 public:
  explicit NestingGuard(ReadContext& context) : context_(&context) {}
  NestingGuard(NestingGuard&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}
  NestingGuard& operator=(NestingGuard&&) = delete;
  ~NestingGuard() {
    if (context_ != nullptr) ++context_->depth_left_;
  }

 private:
  ReadContext* context_;
};

/// What a plain untagged scalar reads as under the core schema.
enum class ScalarClass : std::uint8_t { null_word, boolean, integer, floating, text };

/// A node of the document with the key path that leads to it; aliases are already followed.
class Value {
 public:
  Value(ReadContext& context, NodeId id, std::string path);

  [[nodiscard]] const Node& node() const { return context_->document_.node(id_); }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] ReadContext& context() const { return *context_; }

  [[nodiscard]] bool is_empty() const { return node().kind == NodeKind::empty; }
  /// A plain, untagged `~`, `null`, `Null` or `NULL`.
  [[nodiscard]] bool is_null_word() const;
  /// Empty or a null word: the forms an optional value takes for "not given".
  [[nodiscard]] bool is_null() const { return is_empty() || is_null_word(); }
  [[nodiscard]] bool is_scalar() const { return node().kind == NodeKind::scalar; }
  [[nodiscard]] bool is_sequence() const { return node().kind == NodeKind::sequence; }
  [[nodiscard]] bool is_mapping() const { return node().kind == NodeKind::mapping; }
  [[nodiscard]] bool is_plain_untagged_scalar() const;
  /// The core-schema class of a plain untagged scalar; `text` for any other node.
  [[nodiscard]] ScalarClass scalar_class() const;

  /// Returns the value at `id` with `step` appended to the path.
  [[nodiscard]] Value child(NodeId id, std::string_view step) const;
  /// Returns the items of a sequence as values whose path is this one.
  [[nodiscard]] std::vector<Value> items() const;

  /// Takes one level of the nesting budget, or fails with "recursion limit exceeded".
  [[nodiscard]] ReadResult<NestingGuard> enter() const;

  /// Returns "path: message at line L column C" for this node.
  [[nodiscard]] ReadError error(std::string_view message) const;
  /// Returns a message worded at this node's path but carrying `position`.
  [[nodiscard]] ReadError error_at(std::string_view message, Mark position) const;
  /// Returns "invalid type: <what was found>, expected <expected>".
  [[nodiscard]] ReadError type_error(std::string_view expected) const;
  /// Returns "invalid value: <what was found>, expected <expected>".
  [[nodiscard]] ReadError invalid_value(std::string_view expected) const;
  /// Describes the node as type errors show it: "sequence", "map", "unit value", "integer `5`", ...
  [[nodiscard]] std::string describe() const;

 private:
  ReadContext* context_;
  NodeId id_;
  std::string path_;
};

/// Returns the accepted-key list of an unknown-field message: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
[[nodiscard]] std::string expected_list(std::span<const std::string_view> names);

// Scalars ------------------------------------------------------------------------------

/// Any scalar as its text (a null word stays that word; an empty value is the empty text).
[[nodiscard]] ReadResult<std::string> read_text(const Value& value, std::string_view expected = "a string");
/// Null forms give nullopt; otherwise `read_text`.
[[nodiscard]] ReadResult<std::optional<std::string>> read_optional_text(const Value& value,
                                                                        std::string_view expected = "a string");
/// A plain untagged scalar that reads as text under the core schema; numbers, booleans and
/// null words are refused (the positions where such a scalar must be quoted).
[[nodiscard]] ReadResult<std::string> read_strict_string(const Value& value);
/// One of the plain words true, True, TRUE, false, False, FALSE.
[[nodiscard]] ReadResult<bool> read_bool(const Value& value);
/// A plain integer within [0, max]; `type_name` is how messages name the type ("u64", "u16").
[[nodiscard]] ReadResult<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max,
                                                      std::string_view type_name);
[[nodiscard]] ReadResult<std::int64_t> read_signed(const Value& value);
/// Null forms give nullopt; otherwise `read_unsigned`.
[[nodiscard]] ReadResult<std::optional<std::uint64_t>> read_optional_unsigned(const Value& value, std::uint64_t max,
                                                                              std::string_view type_name);
/// A sequence of scalars read as texts; an empty value is the empty list.
[[nodiscard]] ReadResult<std::vector<std::string>> read_text_list(const Value& value,
                                                                  std::string_view expected = "a sequence");

/// Parses the text of a plain integer scalar ("+12", "0x1F", "-3"); nullopt when it is not one.
struct IntegerText {
  bool negative = false;
  unsigned __int128 magnitude = 0;
};
[[nodiscard]] std::optional<IntegerText> parse_integer_scalar(std::string_view text);

// Enumerations ---------------------------------------------------------------------------

/// Reads a unit enum variant written as a scalar or as a tag (`!name`) on an empty or null
/// value. Returns the index into `names`; an unknown word gives "unknown variant".
[[nodiscard]] ReadResult<std::size_t> read_variant(const Value& value, std::span<const std::string_view> names,
                                                   std::string_view enum_name);

// Records and maps -----------------------------------------------------------------------

/// Called once per key of a record with the key and its value.
using FieldVisitor = std::function<ReadResult<void>(std::string_view key, const Value& value)>;

/// Reads a record: an empty value has no keys; anything but a mapping is a type error
/// expecting "struct <name>"; unknown and repeated keys are refused before their value is read.
[[nodiscard]] ReadResult<void> read_record(const Value& value, std::string_view record_name,
                                           std::span<const std::string_view> keys, const FieldVisitor& visit);
/// Reads a record written either as a mapping (as `read_record`) or by position, as a sequence of
/// at most as many values as the record has keys, each visited under the key of its position.
/// Anything else, the empty value included, is a type error expecting "struct <name>".
[[nodiscard]] ReadResult<void> read_record_or_sequence(const Value& value, std::string_view record_name,
                                                       std::span<const std::string_view> keys,
                                                       const FieldVisitor& visit);
/// Returns "missing field `key`" placed at the record.
[[nodiscard]] ReadError missing_field(const Value& record, std::string_view key);

/// Reads a map of named entries in ascending byte order of the names; a repeated name keeps
/// the later entry. An empty value is the empty map; anything but a mapping expects "a map".
template <class T>
using EntryReader = std::function<ReadResult<T>(const Value& entry)>;

[[nodiscard]] ReadResult<void> visit_named_entries(
    const Value& value, const std::function<ReadResult<void>(const std::string& name, const Value& entry)>& visit,
    std::string_view expected = "a map");

template <class T>
[[nodiscard]] ReadResult<std::map<std::string, T>> read_named_map(const Value& value, const EntryReader<T>& read_entry,
                                                                   std::string_view expected = "a map") {
  std::map<std::string, T> entries;
  auto read = visit_named_entries(
      value,
      [&](const std::string& name, const Value& entry) -> ReadResult<void> {
        auto parsed = read_entry(entry);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        entries.insert_or_assign(name, std::move(*parsed));
        return {};
      },
      expected);
  if (!read) return std::unexpected(std::move(read.error()));
  return entries;
}

// Untyped values -------------------------------------------------------------------------

/// Reads any value as JSON: numbers keep their decimal text, maps their keys in byte order
/// with later repeats winning; local tags are refused.
[[nodiscard]] ReadResult<platform::Json> read_untyped_value(const Value& value);
/// Null forms (with or without `!!null`) give nullopt; otherwise `read_untyped_value`.
[[nodiscard]] ReadResult<std::optional<platform::Json>> read_optional_untyped_value(const Value& value);

}  // namespace vorel::config::yaml
