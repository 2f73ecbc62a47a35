#include <vorel/metadata/csdl_xml.hpp>

#include <fmt/format.h>

#include <vorel/metadata/csdl.hpp>

#include "xml_line.hpp"

namespace vorel::metadata {
namespace {

std::string_view literal_element(CsdlLiteral::Kind kind) {
  using Kind = CsdlLiteral::Kind;
  switch (kind) {
    case Kind::null: return "Null";
    case Kind::boolean: return "Bool";
    case Kind::int_number: return "Int";
    case Kind::decimal: return "Decimal";
    case Kind::float_number: return "Float";
    case Kind::string: return "String";
    case Kind::date: return "Date";
    case Kind::time_of_day: return "TimeOfDay";
    case Kind::date_time_offset: return "DateTimeOffset";
    case Kind::duration: return "Duration";
    case Kind::guid: return "Guid";
  }
  return "Null";
}

void write_operands(const CsdlDynamicExpression& expression, std::size_t from, std::string& out, std::size_t indent) {
  for (std::size_t i = from; i < expression.operands.size(); ++i) {
    write_dynamic_expression_xml(expression.operands[i], out, indent);
  }
}

void wrapped(const CsdlDynamicExpression& expression, std::string_view element, std::string& out, std::size_t indent) {
  append_xml_line(out, indent, fmt::format("<{}>", element));
  write_operands(expression, 0, out, indent + 2);
  append_xml_line(out, indent, fmt::format("</{}>", element));
}

}  // namespace

void write_dynamic_expression_xml(const CsdlDynamicExpression& expression, std::string& out, std::size_t indent) {
  using Kind = CsdlDynamicExpression::Kind;
  switch (expression.kind) {
    case Kind::literal: {
      const CsdlLiteral& literal = expression.literal;
      if (literal.kind == CsdlLiteral::Kind::null) {
        append_xml_line(out, indent, "<Null/>");
      } else if (literal.kind == CsdlLiteral::Kind::boolean) {
        append_xml_line(out, indent, literal.boolean ? "<Bool>true</Bool>" : "<Bool>false</Bool>");
      } else {
        const std::string_view element = literal_element(literal.kind);
        append_xml_line(out, indent, fmt::format("<{0}>{1}</{0}>", element, xml_escape_text(literal.text)));
      }
      return;
    }
    case Kind::path:
      append_xml_line(out, indent, fmt::format("<Path>{}</Path>", xml_escape_text(expression.text)));
      return;
    case Kind::property_path:
      append_xml_line(out, indent, fmt::format("<PropertyPath>{}</PropertyPath>", xml_escape_text(expression.text)));
      return;
    case Kind::navigation_property_path:
      append_xml_line(out, indent,
               fmt::format("<NavigationPropertyPath>{}</NavigationPropertyPath>", xml_escape_text(expression.text)));
      return;
    case Kind::binary_operator:
      // Operator names are the program's own element names ("And", "Eq"), never user text.
      wrapped(expression, expression.text, out, indent);
      return;
    case Kind::logical_not:
      wrapped(expression, "Not", out, indent);
      return;
    case Kind::negate:
      wrapped(expression, "Neg", out, indent);
      return;
    case Kind::conditional:
      wrapped(expression, "If", out, indent);
      return;
    case Kind::in_list:
      append_xml_line(out, indent, "<In>");
      if (!expression.operands.empty()) write_dynamic_expression_xml(expression.operands.front(), out, indent + 2);
      append_xml_line(out, indent + 2, "<Collection>");
      write_operands(expression, 1, out, indent + 4);
      append_xml_line(out, indent + 2, "</Collection>");
      append_xml_line(out, indent, "</In>");
      return;
    case Kind::apply: {
      const std::string start = fmt::format("<Apply Function=\"{}\"", xml_escape_text(expression.text));
      if (expression.operands.empty()) {
        append_xml_line(out, indent, start + "/>");
        return;
      }
      append_xml_line(out, indent, start + ">");
      write_operands(expression, 0, out, indent + 2);
      append_xml_line(out, indent, "</Apply>");
      return;
    }
  }
}

}  // namespace vorel::metadata
