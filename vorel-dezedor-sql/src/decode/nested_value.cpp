// Nested JSON of an expansion into rows, read event by event so that numbers and strings keep
// their exact text: no JSON document is built, and no number passes through a double.
#include <vorel/sql/nested.hpp>

#include <boost/json/basic_parser_impl.hpp>
#include <fmt/format.h>

#include <vorel/sql/decode.hpp>
#include <vorel/sql/dialect.hpp>

#include "decode/signed_integer.hpp"

namespace vorel::sql {

ir::ExecError nested_rows_over_limit() {
  return ir::ExecError::QueryTooExpensive{ir::SharedText(
      "the nested rows of an $expand are more than the limit; page the expansion with $top or raise "
      "`limits.residual_rows`")};
}

namespace {

namespace json = boost::json;
using Result = std::expected<ir::Value, ir::ExecError>;

ir::ExecError malformed(std::string_view message) {
  return ir::ExecError::Internal{
      ir::SharedText(fmt::format("a nested value is not as the statement builds it: {}", message))};
}

// What a JSON token is, for the messages that name an unexpected one. An integer fits 64 bits,
// signed or not; every other number (a fraction, an exponent, a larger integer) is a number.
enum class Token : std::uint8_t { null, boolean, integer, number, string, array, object };

std::string_view token_name(Token t) {
  static constexpr std::string_view names[] = {"null", "boolean", "integer", "number", "string", "array", "object"};
  return names[std::size_t(t)];
}

ir::ExecError invalid_type(Token t, std::string_view expected) {
  return malformed(fmt::format("invalid type: {}, expected {}", token_name(t), expected));
}

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", unsigned(c));
    } else {
      out += char(c);
    }
  }
  out += '"';
}


// A count: an optional "+", then digits only, within 64 unsigned bits.
std::optional<std::uint64_t> count_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = std::uint64_t(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// One leaf of the MariaDB form: integers, instants and hexadecimal bytes arrive as JSON text of
// their own; booleans as 1 or 0.
Result mariadb_leaf(const ir::IrType& type, std::string_view text) {
  using K = ir::ScalarKind;
  auto refused = [&](ir::ScalarKind kind) {
    return std::unexpected(ir::ExecError(ir::ExecError::Evaluation{ir::SharedText(text_value_error(kind, text))}));
  };
  if (type.kind == ir::IrType::Kind::scalar) {
    const auto& scalar = type.scalar;
    switch (scalar.kind) {
      case K::boolean:
        if (text == "1") return ir::Value::boolean(true);
        if (text == "0") return ir::Value::boolean(false);
        return refused(scalar.kind);
      case K::int64:
      case K::duration:
      case K::enum_: {
        if (!signed_integer(text)) return refused(scalar.kind);
        break;
      }
      case K::date_time_offset: {
        // "YYYY-MM-DD HH:MM:SS[.f]" at offset zero; a written offset is not this form.
        if (text.size() < 19 || text.find_first_of("+Z", 19) != std::string_view::npos ||
            text.find('-', 19) != std::string_view::npos) {
          return refused(scalar.kind);
        }
        if (auto value = parse_text_scalar(scalar, text)) return std::move(*value);
        return refused(scalar.kind);
      }
      case K::binary: {
        auto bytes = decode_hex_bytes(text);
        if (!bytes) return refused(scalar.kind);
        return ir::Value::binary(ir::SharedText(std::move(*bytes)));
      }
      default: break;
    }
  }
  auto value = decode_text_value(type, text);
  if (!value) return std::unexpected(to_exec_error(std::move(value.error())));
  return std::move(*value);
}

class Decoder {
 public:
  Decoder(const NestedDescriptor& shape, const Dialect* dialect, std::vector<CountSlot>& counts,
          std::uint64_t& allowance)
      : root_(shape), dialect_(dialect), counts_(counts), allowance_(allowance) {}

  std::optional<ir::ExecError> error;
  std::optional<ir::Value> result;

  // The parser's callbacks.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_array_begin(json::error_code& ec) { return check(open(Token::array), ec); }
  bool on_array_end(std::size_t, json::error_code& ec) { return check(close(), ec); }
  bool on_object_begin(json::error_code& ec) { return check(open(Token::object), ec); }
  bool on_object_end(std::size_t, json::error_code& ec) { return check(close(), ec); }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
    text_.append(s.data(), s.size());
    return check(scalar(Token::string), ec);
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
    text_.append(s.data(), s.size());
    return check(key(), ec);
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, json::string_view s, json::error_code& ec) {
    text_.append(s.data(), s.size());
    return check(scalar(Token::integer), ec);
  }
  bool on_uint64(std::uint64_t, json::string_view s, json::error_code& ec) {
    text_.append(s.data(), s.size());
    return check(scalar(Token::integer), ec);
  }
  bool on_double(double, json::string_view s, json::error_code& ec) {
    text_.append(s.data(), s.size());
    return check(scalar(Token::number), ec);
  }
  bool on_bool(bool b, json::error_code& ec) {
    text_ = b ? "true" : "false";
    return check(scalar(Token::boolean), ec);
  }
  bool on_null(json::error_code& ec) {
    text_ = "null";
    return check(scalar(Token::null), ec);
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  using Step = std::expected<void, ir::ExecError>;

  // What a value at the current position stands for.
  enum class Role : std::uint8_t { nested, collection, count, row, cells, cell, skip };
  struct Expectation {
    Role role = Role::skip;
    const NestedDescriptor* shape = nullptr;
    const NestedCell* column = nullptr;
  };

  struct Frame {
    enum class Kind : std::uint8_t { pair, rows, row_object, cells, skip, capture } kind;
    const NestedDescriptor* shape = nullptr;
    std::size_t index = 0;         // elements seen so far
    std::size_t slot = 0;          // pair: its count slot
    std::size_t depth = 0;         // skip and capture: open containers
    bool cells_next = false;       // row object: the next value is the cells
    bool have_cells = false;       // row object: the cells were read
    bool after_key = false;        // capture: a member's value follows
    std::vector<bool> first;       // capture: no element yet, per open container
    std::string closers;           // capture: the bracket closing each open container
    std::vector<ir::Value> values;              // cells, or a row object's cells
    std::vector<std::vector<ir::Value>> rows;   // rows
    ir::Value collection;          // pair
    std::string text;              // capture
  };

  bool check(Step step, json::error_code& ec) {
    text_.clear();
    if (step) return true;
    error = std::move(step.error());
    ec = json::make_error_code(json::error::exception);
    return false;
  }

  Expectation expectation() const {
    if (stack_.empty()) return {Role::nested, &root_, nullptr};
    const Frame& top = stack_.back();
    switch (top.kind) {
      case Frame::Kind::pair:
        if (top.index == 0) return {Role::collection, top.shape, nullptr};
        if (top.index == 1) return {Role::count, top.shape, nullptr};
        return {};
      case Frame::Kind::rows:
        if (top.shape->cardinality != 0 || top.index == 0) return {Role::row, top.shape, nullptr};
        return {};
      case Frame::Kind::row_object:
        if (top.cells_next) return {Role::cells, top.shape, nullptr};
        return {};
      case Frame::Kind::cells: {
        if (top.index >= top.shape->cells.size()) return {};
        const NestedCell& column = top.shape->cells[top.index];
        if (column.nested) return {Role::nested, &*column.nested, nullptr};
        return {Role::cell, top.shape, &column};
      }
      case Frame::Kind::skip:
      case Frame::Kind::capture: break;
    }
    return {};
  }

  bool in_skip() const {
    return !stack_.empty() && (stack_.back().kind == Frame::Kind::skip || stack_.back().kind == Frame::Kind::capture);
  }

  // A value inside a captured container joins its text.
  void capture_value_start(Frame& frame) {
    if (!frame.after_key && !frame.first.back()) frame.text += ',';
    frame.first.back() = false;
    frame.after_key = false;
  }

  Step open(Token token) {
    if (in_skip()) {
      Frame& frame = stack_.back();
      if (frame.kind == Frame::Kind::capture) {
        capture_value_start(frame);
        frame.text += token == Token::array ? '[' : '{';
        frame.closers += token == Token::array ? ']' : '}';
        frame.first.push_back(true);
      }
      ++frame.depth;
      return {};
    }
    const auto want = expectation();
    const bool array = token == Token::array;
    switch (want.role) {
      case Role::nested:
        if (!array) return std::unexpected(invalid_type(token, "a nested value"));
        if (want.shape->has_count) {
          counts_.push_back(CountSlot{path_, 0, want.shape->expand_id});
          push({.kind = Frame::Kind::pair, .shape = want.shape, .slot = counts_.size() - 1});
        } else {
          open_rows(*want.shape);
        }
        return {};
      case Role::collection:
        if (!array) return std::unexpected(invalid_type(token, "a collection"));
        open_rows(*want.shape);
        return {};
      case Role::count: return std::unexpected(malformed("the count is not a number"));
      case Role::row:
        if (want.shape->cardinality != 0) path_.push_back(stack_.back().index);
        if (want.shape->encoding == NestedEncoding::sqlite) {
          if (array) return std::unexpected(malformed("a row object has no cells"));
          push({.kind = Frame::Kind::row_object, .shape = want.shape});
          return {};
        }
        if (!array) return std::unexpected(malformed("a row is not an array"));
        open_cells(*want.shape);
        return {};
      case Role::cells:
        if (!array) return std::unexpected(invalid_type(token, "the cells of a row"));
        open_cells(*want.shape);
        return {};
      case Role::cell: {
        Frame frame{.kind = Frame::Kind::capture, .depth = 1};
        frame.text = array ? "[" : "{";
        frame.closers = array ? "]" : "}";
        frame.first.push_back(true);
        push(std::move(frame));
        return {};
      }
      case Role::skip: push({.kind = Frame::Kind::skip, .depth = 1}); return {};
    }
    return {};
  }

  void open_rows(const NestedDescriptor& shape) {
    push({.kind = Frame::Kind::rows, .shape = &shape});
    if (shape.cardinality == 0) path_.push_back(0);
  }

  void push(Frame frame) { stack_.push_back(std::move(frame)); }

  void open_cells(const NestedDescriptor& shape) {
    push({.kind = Frame::Kind::cells, .shape = &shape});
    stack_.back().values.reserve(shape.cells.size());
  }

  Step key() {
    Frame& frame = stack_.back();
    if (frame.kind == Frame::Kind::capture) {
      if (!frame.first.back()) frame.text += ',';
      frame.first.back() = false;
      append_json_string(frame.text, text_);
      frame.text += ':';
      frame.after_key = true;
      return {};
    }
    if (frame.kind == Frame::Kind::row_object) frame.cells_next = !frame.have_cells && text_ == "cells";
    return {};
  }

  Step scalar(Token token) {
    if (in_skip()) {
      Frame& frame = stack_.back();
      if (frame.kind == Frame::Kind::capture) {
        capture_value_start(frame);
        if (token == Token::string) append_json_string(frame.text, text_);
        else frame.text += text_;
      }
      return {};
    }
    const auto want = expectation();
    switch (want.role) {
      case Role::nested:
        if (token != Token::null) return std::unexpected(invalid_type(token, "a nested value"));
        if (want.shape->has_count) return std::unexpected(malformed("a counted collection is not a pair"));
        return complete(empty_of(*want.shape));
      case Role::collection:
        if (token != Token::null) return std::unexpected(invalid_type(token, "a collection"));
        return complete(empty_of(*want.shape));
      case Role::count: {
        auto n = token == Token::integer || token == Token::number ? count_text(text_) : std::nullopt;
        if (!n) return std::unexpected(malformed("the count is not a number"));
        counts_[stack_.back().slot].count = *n;
        return complete(ir::Value());
      }
      case Role::row: {
        if (token == Token::number) {
          if (want.shape->encoding == NestedEncoding::sqlite) return std::unexpected(malformed("a row object has no cells"));
          return std::unexpected(malformed("a row is not an array"));
        }
        return std::unexpected(invalid_type(token, "a row"));
      }
      case Role::cells: return std::unexpected(invalid_type(token, "the cells of a row"));
      case Role::cell: {
        if (token == Token::null) return complete(ir::Value());
        auto value = leaf(*want.shape, *want.column, token);
        if (!value) return std::unexpected(std::move(value.error()));
        return complete(std::move(*value));
      }
      case Role::skip: return complete(ir::Value());
    }
    return {};
  }

  static ir::Value empty_of(const NestedDescriptor& shape) {
    if (shape.cardinality != 0) return ir::Value(ir::Value::Storage(ir::RowsValue{}));
    return ir::Value();
  }

  Result leaf(const NestedDescriptor& shape, const NestedCell& column, Token token) {
    std::string_view text = text_;
    if (token == Token::boolean && shape.encoding == NestedEncoding::mariadb) text = text_ == "true" ? "1" : "0";
    Result value;
    switch (shape.encoding) {
      case NestedEncoding::postgres: {
        std::string spaced;
        if (column.type.kind == ir::IrType::Kind::scalar &&
            (column.type.scalar.kind == ir::ScalarKind::date ||
             column.type.scalar.kind == ir::ScalarKind::date_time_offset) &&
            text.size() >= 11 && text[10] == 'T') {
          spaced = text;
          spaced[10] = ' ';
          text = spaced;
        }
        auto decoded = decode_text_value(column.type, text);
        if (decoded) value = std::move(*decoded);
        else value = std::unexpected(to_exec_error(std::move(decoded.error())));
        break;
      }
      case NestedEncoding::sqlite:
        if (dialect_) value = dialect_->decode_nested_leaf(column.type, text);
        else value = std::unexpected(ir::ExecError::Unsupported{ir::SharedText("external nested leaf decode")});
        break;
      case NestedEncoding::mariadb: value = mariadb_leaf(column.type, text); break;
    }
    if (value || column.name.empty()) return value;
    if (value.error().kind() == ir::ExecError::Kind::evaluation) {
      return std::unexpected(with_column_context(std::move(value.error()), column.name));
    }
    return std::unexpected(
        ir::ExecError::Other{ir::SharedText(fmt::format("column `{}`: {}", column.name, value.error().text()))});
  }

  Step close() {
    Frame& frame = stack_.back();
    switch (frame.kind) {
      case Frame::Kind::skip:
        if (--frame.depth > 0) return {};
        stack_.pop_back();
        return complete(ir::Value());
      case Frame::Kind::capture:
        frame.text += frame.closers.back();
        frame.closers.pop_back();
        frame.first.pop_back();
        if (--frame.depth > 0) return {};
        return std::unexpected(malformed(fmt::format("a cell {}", frame.text)));
      case Frame::Kind::pair: {
        if (frame.index < 2) return std::unexpected(malformed("a counted collection is not a pair"));
        auto value = std::move(frame.collection);
        stack_.pop_back();
        return complete(std::move(value));
      }
      case Frame::Kind::rows: {
        const auto& shape = *frame.shape;
        if (shape.cardinality != 0) {
          auto value = ir::Value(ir::Value::Storage(ir::RowsValue{std::move(frame.rows)}));
          stack_.pop_back();
          return complete(std::move(value));
        }
        const std::uint64_t n = frame.index;
        if (n == 0) path_.pop_back();
        if (n > 0) {
          if (auto charged = charge(n); !charged) return charged;
        }
        if (n >= 2) {
          return std::unexpected(ir::ExecError::Evaluation{ir::SharedText(fmt::format(
              "Expand {} of a single-valued navigation found {} related rows", ir::id_text(ir::PlanId(shape.expand_node)), n))});
        }
        ir::Value value = n == 1 ? ir::Value(ir::Value::Storage(ir::RowValue{std::move(frame.rows.front())})) : ir::Value();
        stack_.pop_back();
        return complete(std::move(value));
      }
      case Frame::Kind::row_object: {
        if (!frame.have_cells) return std::unexpected(malformed("a row object has no cells"));
        auto fields = std::move(frame.values);
        stack_.pop_back();
        return complete_row(std::move(fields));
      }
      case Frame::Kind::cells: {
        const auto k = frame.shape->cells.size();
        if (frame.index != k) return std::unexpected(malformed(fmt::format("a row has {} cells, its type {}", frame.index, k)));
        auto fields = std::move(frame.values);
        stack_.pop_back();
        return complete_row(std::move(fields));
      }
    }
    return {};
  }

  Step charge(std::uint64_t n) {
    if (allowance_ < n) return std::unexpected(nested_rows_over_limit());
    allowance_ -= n;
    return {};
  }

  // Hands a finished value to the container it sits in.
  Step complete(ir::Value value) {
    if (stack_.empty()) {
      result = std::move(value);
      return {};
    }
    Frame& frame = stack_.back();
    switch (frame.kind) {
      case Frame::Kind::pair:
        if (frame.index == 0) frame.collection = std::move(value);
        ++frame.index;
        if (frame.index > 2) return std::unexpected(malformed("a counted collection is not a pair"));
        return {};
      case Frame::Kind::rows:  // an element of a single-valued expansion after its first, skipped
      case Frame::Kind::row_object:  // a member other than the cells, skipped
        ++frame.index;
        return {};
      case Frame::Kind::cells:
        if (frame.index < frame.shape->cells.size()) frame.values.push_back(std::move(value));
        ++frame.index;
        return {};
      case Frame::Kind::skip:
      case Frame::Kind::capture: break;
    }
    return {};
  }

  // Hands the cells of a finished row to its rows, or to the row object holding them.
  Step complete_row(std::vector<ir::Value> fields) {
    Frame& frame = stack_.back();
    if (frame.kind == Frame::Kind::row_object) {
      frame.values = std::move(fields);
      frame.have_cells = true;
      frame.cells_next = false;
      return {};
    }
    path_.pop_back();
    frame.rows.push_back(std::move(fields));
    ++frame.index;
    if (frame.shape->cardinality != 0) return charge(1);
    return {};
  }

  const NestedDescriptor& root_;
  const Dialect* dialect_;
  std::vector<CountSlot>& counts_;
  std::uint64_t& allowance_;
  std::vector<Frame> stack_;
  std::vector<std::uint64_t> path_;
  std::string text_;  // the token being read
};

}  // namespace

std::expected<ir::Value, ir::ExecError> decode_nested_value(std::string_view text, const NestedDescriptor& shape,
                                                            const Dialect* dialect, std::vector<CountSlot>& counts,
                                                            std::uint64_t& allowance) {
  json::parse_options options;
  options.max_depth = max_nested_depth;
  json::basic_parser<Decoder> parser(options, shape, dialect, counts, allowance);
  json::error_code ec;
  const auto used = parser.write_some(false, text.data(), text.size(), ec);
  auto& decoder = parser.handler();
  if (decoder.error) return std::unexpected(std::move(*decoder.error));
  if (ec) return std::unexpected(malformed(ec.message()));
  if (used < text.size()) return std::unexpected(malformed(fmt::format("trailing characters at offset {}", used)));
  if (!decoder.result) return std::unexpected(malformed("no value"));
  return std::move(*decoder.result);
}

}  // namespace vorel::sql
