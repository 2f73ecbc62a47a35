// Reading a whole database value from text: NULL, scalars, and one-dimensional array literals.
#include <vorel/sql/decode.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

namespace vorel::sql {
namespace {

constexpr std::string_view bad_array = "the database returned an invalid or multidimensional array";

bool is_int32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text == "-") return false;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// One element of the array: bare elements are views of the input, quoted ones with a
// backslash are copied.
struct Element {
  std::string_view text;
  std::string owned;
  bool quoted = false;
  bool uses_owned = false;
  [[nodiscard]] std::string_view view() const { return uses_owned ? std::string_view(owned) : text; }
};

std::optional<std::vector<Element>> split_array(std::string_view text) {
  std::string_view proper = text;
  if (text.starts_with("[")) {
    auto end = text.find("]=");
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view bounds = text.substr(1, end - 1);
    auto colon = bounds.find(':');
    if (colon == std::string_view::npos || !is_int32(bounds.substr(0, colon)) || !is_int32(bounds.substr(colon + 1)))
      return std::nullopt;
    proper = text.substr(end + 2);
  }
  if (text.empty() || proper.starts_with("{{")) return std::nullopt;
  if (proper.size() < 2 || proper.front() != '{' || proper.back() != '}') return std::nullopt;
  std::string_view inner = proper.substr(1, proper.size() - 2);
  std::vector<Element> elements;
  if (inner.empty()) return elements;
  elements.reserve(static_cast<std::size_t>(std::count(inner.begin(), inner.end(), ',')) + 1);
  std::size_t i = 0;
  while (true) {
    Element element;
    if (i < inner.size() && inner[i] == '"') {
      element.quoted = true;
      std::size_t start = ++i;
      bool escaped = false;
      while (i < inner.size() && inner[i] != '"') {
        if (inner[i] == '\\') {
          if (i + 1 >= inner.size()) return std::nullopt;
          if (!escaped) element.owned.assign(inner.substr(start, i - start));
          escaped = true;
          element.owned.push_back(inner[i + 1]);
          i += 2;
          continue;
        }
        if (escaped) element.owned.push_back(inner[i]);
        ++i;
      }
      if (i >= inner.size()) return std::nullopt;  // never closed
      element.text = inner.substr(start, i - start);
      element.uses_owned = escaped;
      ++i;
      if (i < inner.size() && inner[i] != ',') return std::nullopt;
    } else {
      auto comma = inner.find(',', i);
      std::size_t end = comma == std::string_view::npos ? inner.size() : comma;
      element.text = inner.substr(i, end - i);
      i = end;
    }
    elements.push_back(std::move(element));
    if (i >= inner.size()) break;
    ++i;  // the comma
    if (i == inner.size()) {
      elements.push_back(Element{});  // a trailing comma adds an empty element
      break;
    }
  }
  return elements;
}

}  // namespace

SqlResult<ir::Value> decode_text_value(const ir::IrType& type, std::optional<std::string_view> text) {
  using K = ir::IrType::Kind;
  if (!text || type.kind == K::null) return ir::Value::null();
  if (type.kind == K::scalar) {
    auto value = decode_text_scalar(type.scalar, *text);
    if (!value) return std::unexpected(SqlError::evaluation(std::move(value.error())));
    return std::move(*value);
  }
  if (type.kind == K::structured || type.struct_element)
    return std::unexpected(SqlError::unsupported("reading a " + type.text() + " column"));
  auto elements = split_array(*text);
  if (!elements) return std::unexpected(SqlError::internal(std::string(bad_array)));
  std::vector<ir::Value> items;
  items.reserve(elements->size());
  for (const Element& element : *elements) {
    if (!element.quoted && element.text == "NULL") {
      items.push_back(ir::Value::null());
      continue;
    }
    auto value = decode_text_scalar(type.scalar, element.view());
    if (!value) return std::unexpected(SqlError::evaluation(std::move(value.error())));
    items.push_back(std::move(*value));
  }
  auto collection = ir::CollectionValue::make(type.scalar, std::move(items));
  if (!collection) return std::unexpected(SqlError::evaluation(collection.error().text()));
  return ir::Value(ir::Value::Storage(std::move(*collection)));
}

}  // namespace vorel::sql
