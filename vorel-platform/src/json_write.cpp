#include <vorel/platform/json.hpp>

#include <cmath>

#include <vorel/platform/json_escape.hpp>
#include "json_number.hpp"

namespace vorel::platform {
namespace {

void append_compact(const Json& value, std::string& out) {
  switch (value.kind()) {
    case JsonKind::null:
      out.append("null");
      break;
    case JsonKind::boolean:
      out.append(*value.as_bool() ? "true" : "false");
      break;
    case JsonKind::number:
      out.append(value.number_text());
      break;
    case JsonKind::string:
      append_json_string(*value.if_string(), out);
      break;
    case JsonKind::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : *value.if_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_compact(element, out);
      }
      out.push_back(']');
      break;
    }
    case JsonKind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, member_value] : *value.if_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(name, out);
        out.push_back(':');
        append_compact(member_value, out);
      }
      out.push_back('}');
      break;
    }
  }
}

void append_line_break(std::string& out, int indent, int level) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(level), ' ');
}

void append_pretty(const Json& value, std::string& out, int indent, int level) {
  if (const JsonArray* array = value.if_array(); array != nullptr && !array->empty()) {
    out.push_back('[');
    bool first = true;
    for (const Json& element : *array) {
      if (!first) out.push_back(',');
      first = false;
      append_line_break(out, indent, level + 1);
      append_pretty(element, out, indent, level + 1);
    }
    append_line_break(out, indent, level);
    out.push_back(']');
  } else if (const JsonObject* object = value.if_object(); object != nullptr && !object->empty()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [name, member_value] : *object) {
      if (!first) out.push_back(',');
      first = false;
      append_line_break(out, indent, level + 1);
      append_json_string(name, out);
      out.append(": ");
      append_pretty(member_value, out, indent, level + 1);
    }
    append_line_break(out, indent, level);
    out.push_back('}');
  } else {
    append_compact(value, out);
  }
}

}  // namespace

std::string to_json_text(const Json& value) {
  std::string out;
  append_compact(value, out);
  return out;
}

std::string to_pretty_json_text(const Json& value, int indent) {
  std::string out;
  append_pretty(value, out, indent < 0 ? 0 : indent, 0);
  return out;
}

void JsonWriter::separate() {
  if (needs_comma_) out_.push_back(',');
}

void JsonWriter::begin_object() {
  separate();
  out_.push_back('{');
  needs_comma_ = false;
}

void JsonWriter::end_object() {
  out_.push_back('}');
  needs_comma_ = true;
}

void JsonWriter::begin_array() {
  separate();
  out_.push_back('[');
  needs_comma_ = false;
}

void JsonWriter::end_array() {
  out_.push_back(']');
  needs_comma_ = true;
}

void JsonWriter::key(std::string_view name) {
  separate();
  append_json_string(name, out_);
  out_.push_back(':');
  needs_comma_ = false;
}

void JsonWriter::null() {
  separate();
  out_.append("null");
  needs_comma_ = true;
}

void JsonWriter::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
  needs_comma_ = true;
}

void JsonWriter::string(std::string_view value) {
  separate();
  append_json_string(value, out_);
  needs_comma_ = true;
}

void JsonWriter::number(double value) {
  separate();
  if (std::isfinite(value)) {
    append_double_text(value, out_);
  } else {
    out_.append("null");
  }
  needs_comma_ = true;
}

void JsonWriter::number_text(std::string_view text) {
  separate();
  out_.append(text);
  needs_comma_ = true;
}

void JsonWriter::value(const Json& value) {
  separate();
  append_compact(value, out_);
  needs_comma_ = true;
}

void JsonWriter::write_int64(std::int64_t value) {
  separate();
  append_int64_text(value, out_);
  needs_comma_ = true;
}

void JsonWriter::write_uint64(std::uint64_t value) {
  separate();
  append_uint64_text(value, out_);
  needs_comma_ = true;
}

}  // namespace vorel::platform
