// Read and write forms of the columns of a table.
#include <vorel/sql/decode.hpp>
#include <vorel/sql/table.hpp>

#include <optional>

#include <fmt/format.h>

namespace vorel::sql {

std::string TableRef::text() const { return fmt::format("{}@{}", table.view(), database.view()); }

const SqlColumn* SqlTable::column(std::string_view property) const noexcept {
  for (const auto& c : columns)
    if (c.name.view() == property) return &c;
  return nullptr;
}

std::string qualified_table_name(const Dialect& dialect, const SqlTable& table) {
  return dialect.quote_ident(table.schema) + "." + dialect.quote_ident(table.name);
}

namespace {

std::string column_reference(const Dialect& dialect, const SqlColumn& column, std::optional<std::string_view> qualifier) {
  auto quoted = dialect.quote_ident(column.stored_name);
  if (!qualifier) return quoted;
  return fmt::format("{}.{}", *qualifier, quoted);
}

// The operand under the database's binary collation, unless its declared collation is that one.
Statement binary_collated(const Dialect& dialect, std::string reference, const std::optional<std::string>& declared) {
  if (declared && dialect.same_collation(*declared, dialect.binary_collation())) return Statement::from_string(reference);
  return Statement::from_string(fmt::format("(({}) COLLATE {})", reference, dialect.binary_collation()));
}

std::string json_string_form(const Dialect& dialect, std::string_view reference) {
  auto name = dialect.display_name();
  if (name == "Postgres") return fmt::format("CAST(to_json(CAST({} AS text)) AS text)", reference);
  if (name == "MariaDb") return fmt::format("JSON_QUOTE(CONVERT({} USING utf8mb4))", reference);
  if (name == "DuckDB") return fmt::format("to_json({})", reference);
  return fmt::format("json_quote({})", reference);
}

Statement bool_texts_case(const Dialect& dialect, const SqlColumn& column, std::string reference) {
  auto out = Statement::from_str("CASE ");
  out.append(binary_collated(dialect, std::move(reference), column.collation));
  out.push_str(" WHEN ");
  out.push_piece(ir::Value::string(column.storage.true_text));
  out.push_str(" THEN TRUE WHEN ");
  out.push_piece(ir::Value::string(column.storage.false_text));
  out.push_str(" THEN FALSE END");
  return out;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::uint32_t> hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

// The content of a JSON text that is one string (blanks around it allowed), or nothing.
std::optional<std::string> json_string_content(std::string_view json) {
  auto first = json.find_first_not_of(" \t\n\r");
  auto last = json.find_last_not_of(" \t\n\r");
  if (first == std::string_view::npos || json[first] != '"' || last == first || json[last] != '"') return std::nullopt;
  std::string_view body = json.substr(first + 1, last - first - 1);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    switch (body[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto cp = hex4(body, i + 1);
        if (!cp) return std::nullopt;
        i += 4;
        if (*cp >= 0xD800 && *cp < 0xDC00) {
          if (i + 2 >= body.size() || body[i + 1] != '\\' || body[i + 2] != 'u') return std::nullopt;
          auto low = hex4(body, i + 3);
          if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
          cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          i += 6;
        } else if (*cp >= 0xDC00 && *cp < 0xE000) {
          return std::nullopt;
        }
        append_utf8(out, *cp);
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace

SqlResult<Statement> render_column_template(const Dialect& dialect, const SqlTable& table, std::string_view alias,
                                            std::string_view expression) {
  std::string row = !alias.empty() && alias != qualified_table_name(dialect, table) ? std::string(alias)
                                                                                   : dialect.quote_ident(table.name);
  std::string out = "(";
  std::size_t i = 0;
  while (i < expression.size()) {
    auto open = expression.find('{', i);
    if (open == std::string_view::npos) {
      out.append(expression.substr(i));
      break;
    }
    out.append(expression.substr(i, open - i));
    auto close = expression.find('}', open + 1);
    if (close == std::string_view::npos)
      return std::unexpected(SqlError::internal(fmt::format("an unclosed `{{` in `{}`", expression)));
    auto name = expression.substr(open + 1, close - open - 1);
    if (name == "row") {
      out += row;
    } else {
      const SqlColumn* column = table.column(name);
      if (!column || column->storage.kind == ColumnStorage::Kind::computed)
        return std::unexpected(
            SqlError::internal(fmt::format("`{{{}}}` in `{}` names no column", name, expression)));
      if (!alias.empty()) out += fmt::format("{}.", alias);
      out += dialect.quote_ident(column->stored_name);
    }
    i = close + 1;
  }
  out += ")";
  return Statement::from_string(dialect.cast_to_text(out));
}

SqlResult<std::vector<ReadColumn>> table_read_columns(const Dialect& dialect, const SqlTable& table,
                                                      std::optional<std::string_view> qualifier,
                                                      bool computed_by_name) {
  using K = ColumnStorage::Kind;
  std::vector<ReadColumn> out;
  out.reserve(table.columns.size());
  for (const auto& column : table.columns) {
    ReadColumn read{column.type, column.type, {}, std::nullopt, column.name, &column};
    auto reference = column_reference(dialect, column, qualifier);
    switch (column.storage.kind) {
      case K::native:
        read.select = Statement::from_string(reference);
        read.collation = column.collation;
        break;
      case K::bool_as_texts:
        // Read the stored text itself so that a text that is neither of the two is refused
        // when the row is decoded instead of reading as NULL.
        read.select = Statement::from_string(reference);
        read.transport_type = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string));
        break;
      case K::bool_as_integer: read.select = Statement::from_string(fmt::format("({} <> 0)", reference)); break;
      case K::decimal_as_text:
        read.select = Statement::from_string(reference);
        read.transport_type = ir::IrType::of(ir::ScalarType::of(ir::ScalarKind::string));
        break;
      case K::read_as_text: read.select = Statement::from_string(dialect.cast_to_text(reference)); break;
      case K::opaque: read.select = Statement::from_string(json_string_form(dialect, reference)); break;
      case K::no_column: read.select = Statement::from_string(dialect.typed_null(column.type)); break;
      case K::computed: {
        if (qualifier && computed_by_name) {
          read.select = Statement::from_string(fmt::format("{}.{}", *qualifier, dialect.quote_ident(column.name.view())));
          break;
        }
        auto rendered = render_column_template(dialect, table, qualifier.value_or(""), column.storage.expression);
        if (!rendered) return std::unexpected(std::move(rendered.error()));
        read.select = std::move(*rendered);
        break;
      }
    }
    out.push_back(std::move(read));
  }
  return out;
}

SqlResult<Statement> column_operand(const Dialect& dialect, const SqlTable& table, const SqlColumn& column,
                                    std::optional<std::string_view> qualifier) {
  if (column.storage.kind == ColumnStorage::Kind::bool_as_texts)
    return bool_texts_case(dialect, column, column_reference(dialect, column, qualifier));
  auto reads = table_read_columns(dialect, table, qualifier, false);
  if (!reads) return std::unexpected(std::move(reads.error()));
  for (auto& read : *reads)
    if (read.column == &column) return std::move(read.select);
  return std::unexpected(SqlError::internal(fmt::format("no column {}", column.name.view())));
}

SqlResult<ir::Value> finish_stored_value(const ReadColumn& column, ir::Value transported) {
  if (!column.column || transported.is_null()) return transported;
  const auto& storage = column.column->storage;
  const auto* text = transported.get_if<ir::StringValue>();
  switch (storage.kind) {
    case ColumnStorage::Kind::bool_as_texts: {
      if (!text) return transported;
      if (text->text.view() == storage.true_text) return ir::Value::boolean(true);
      if (text->text.view() == storage.false_text) return ir::Value::boolean(false);
      return std::unexpected(SqlError::evaluation(format_value_error(
          text->text.view(), fmt::format("is neither `{}` nor `{}`, the texts of this boolean", storage.true_text,
                                         storage.false_text),
          "correct the data, or declare the property Edm.String")));
    }
    case ColumnStorage::Kind::decimal_as_text: {
      if (!text || column.type.kind != ir::IrType::Kind::scalar) return transported;
      auto value = decode_text_scalar(column.type.scalar, text->text.view());
      if (!value) return std::unexpected(SqlError::evaluation(std::move(value.error())));
      return std::move(*value);
    }
    default: return transported;
  }
}

SqlResult<Statement> write_value_form(const Dialect& dialect, const SqlColumn& column, const Statement& value,
                                      const ir::Value* literal) {
  using K = ColumnStorage::Kind;
  const bool null_literal = literal && literal->is_null();
  if (column.storage.kind == K::native && dialect.caps().scaled_decimals && column.type.kind == ir::IrType::Kind::scalar &&
      column.type.scalar.kind == ir::ScalarKind::decimal && !null_literal)
    return std::unexpected(SqlError::unsupported(fmt::format(
        "writing {} from an expression: a decimal held as a scaled integer takes a value", column.name.view())));
  switch (column.storage.kind) {
    case K::native:
    case K::read_as_text: return value;
    case K::bool_as_texts: {
      if (null_literal) return Statement::from_str("NULL");
      auto out = Statement::from_str("CASE WHEN ");
      out.append(value);
      out.push_str(" THEN ");
      out.push_piece(ir::Value::string(column.storage.true_text));
      out.push_str(" WHEN NOT (");
      out.append(value);
      out.push_str(") THEN ");
      out.push_piece(ir::Value::string(column.storage.false_text));
      out.push_str(" END");
      return out;
    }
    case K::bool_as_integer: {
      auto out = Statement::from_str("CASE WHEN ");
      out.append(value);
      out.push_str(" THEN 1 WHEN NOT (");
      out.append(value);
      out.push_str(") THEN 0 END");
      return out;
    }
    case K::decimal_as_text:
      if (null_literal) return Statement::from_str("NULL");
      if (literal)
        if (const auto* d = literal->get_if<ir::Decimal>()) return Statement::from_param(ir::Value::string(ir::decimal_text(*d)));
      return std::unexpected(SqlError::unsupported("a computed value for a decimal kept as text"));
    case K::opaque: {
      if (null_literal) return Statement::from_str("NULL");
      if (literal) {
        if (const auto* json = literal->get_if<ir::JsonValue>()) {
          auto content = json_string_content(json->text.view());
          if (!content) return std::unexpected(SqlError::unsupported("a binary value that is not a JSON string"));
          return Statement::from_param(ir::Value::string(*content));
        }
      }
      return std::unexpected(SqlError::unsupported("a computed value for an opaque column"));
    }
    case K::no_column:
    case K::computed: break;
  }
  return std::unexpected(SqlError::unsupported(fmt::format("writing {}, which has no column", column.name.view())));
}

}  // namespace vorel::sql
