// Criteria trees as $filter text. Every piece goes through the percent encoder, and every node,
// name and value sits in a record so that a later parse error can be traced to its member.
#include <algorithm>

#include <vorel/odata_query/criteria_printer.hpp>
#include <vorel/odata_query/percent.hpp>
#include <vorel/odata_query/tokenize.hpp>

namespace vorel::odata_query {
namespace {

// Opens a record on construction and closes it on destruction, restoring its parent.
class Record {
 public:
  Record(CriteriaPrinter& printer, CriteriaSegment segment) : printer_(printer), index_(printer.map.records.size()) {
    printer.map.records.push_back(CriteriaRecord{segment, printer.text.size(), printer.text.size(), printer.current});
    printer.current = index_;
  }
  ~Record() {
    auto& record = printer_.map.records[index_];
    record.end = printer_.text.size();
    printer_.current = record.parent;
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

 private:
  CriteriaPrinter& printer_;
  std::size_t index_;
};

void put(CriteriaPrinter& printer, std::string_view text) { push_percent_encoded(printer.text, text); }

// Prints prefix + name in a "field" record.
void put_name(CriteriaPrinter& printer, std::string_view prefix, std::string_view name, std::string_view member = "field") {
  Record record(printer, CriteriaSegment::of(member));
  put(printer, prefix);
  put(printer, name);
}

// Prints the field and returns its type, the hint for the node's literals.
std::optional<ir::ScalarType> put_field(CriteriaPrinter& printer, const CriteriaPrintContext& context,
                                        std::string_view field) {
  put_name(printer, context.prefix, field);
  return printer.resolver->property_type(context.entity_set, field);
}

void put_literal(CriteriaPrinter& printer, const CriteriaLiteral& literal, const std::optional<ir::ScalarType>& hint,
                 CriteriaSegment segment) {
  Record record(printer, segment);
  std::string text;
  print_criteria_literal(text, literal, hint);
  put(printer, text);
}

void put_operand(CriteriaPrinter& printer, const CriteriaPrintContext& context, const CriteriaOperand& operand,
                 const std::optional<ir::ScalarType>& hint) {
  if (const auto* other = std::get_if<CriteriaOther>(&operand)) {
    put_name(printer, context.prefix, other->name, "other");
  } else {
    put_literal(printer, std::get<CriteriaLiteral>(operand), hint, CriteriaSegment::of("value"));
  }
}

// True when `text` reads as exactly one token of `kind`, covering all of it.
bool one_token(std::string_view text, TokenKind kind) {
  const auto tokens = tokenize(text);
  return tokens.size() == 1 && tokens[0].kind == kind && tokens[0].start == 0 && tokens[0].end == text.size();
}

bool only_chars(std::string_view text, std::string_view extra) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  });
}

void print_quantifier(CriteriaPrinter& printer, const CriteriaNode& node, const CriteriaNavigation& navigation,
                      const CriteriaPrintContext& context) {
  const std::string target = printer.resolver->navigation_target(context.entity_set, navigation.navigation).value_or("");
  put_name(printer, context.prefix, navigation.navigation);
  const std::string variable = "x" + std::to_string(context.depth);
  put(printer, node.op == CriteriaOp::any ? "/any(" : "/all(");
  put(printer, variable);
  put(printer, ":");
  const CriteriaPrintContext inner{target, variable + "/", context.depth + 1};
  print_criteria(printer, *navigation.where, inner, false, CriteriaSegment::of("where"));
  put(printer, ")");
}

void print_via(CriteriaPrinter& printer, const CriteriaNavigation& navigation, const CriteriaPrintContext& context,
               bool parenthesize) {
  const CriteriaConstant constant = criteria_constant(*navigation.where);
  const std::string target = printer.resolver->navigation_target(context.entity_set, navigation.navigation).value_or("");
  const std::string prefix = context.prefix + navigation.navigation + "/";
  if (constant == CriteriaConstant::not_constant) {
    const CriteriaPrintContext inner{target, prefix, context.depth};
    print_criteria(printer, *navigation.where, inner, parenthesize, CriteriaSegment::of("where"));
    return;
  }
  // A constant condition still names the navigation: one test true for every row, or for none.
  const std::string key = printer.resolver->key_property(target).value_or("_");
  put(printer, "(");
  put_name(printer, prefix, key);
  put(printer, constant == CriteriaConstant::always_true ? " eq null or " : " eq null and ");
  put_name(printer, prefix, key);
  put(printer, " ne null)");
}

}  // namespace

void print_criteria(CriteriaPrinter& printer, const CriteriaNode& node, const CriteriaPrintContext& context,
                    bool parenthesize, CriteriaSegment segment) {
  Record record(printer, segment);
  const CriteriaOperator& row = criteria_operator(node.op);
  switch (row.shape) {
    case CriteriaShape::list: {
      const auto& args = std::get<CriteriaList>(node.body).args;
      const bool is_and = node.op == CriteriaOp::and_;
      if (args.empty()) {
        put(printer, is_and ? "true" : "false");
      } else if (args.size() == 1) {
        print_criteria(printer, args[0], context, parenthesize, CriteriaSegment::at("args", 0));
      } else {
        if (parenthesize) put(printer, "(");
        for (std::size_t i = 0; i < args.size(); ++i) {
          if (i > 0) put(printer, is_and ? " and " : " or ");
          print_criteria(printer, args[i], context, true, CriteriaSegment::at("args", i));
        }
        if (parenthesize) put(printer, ")");
      }
      return;
    }
    case CriteriaShape::negation:
      put(printer, "not (");
      print_criteria(printer, *std::get<CriteriaNot>(node.body).arg, context, false, CriteriaSegment::of("arg"));
      put(printer, ")");
      return;
    case CriteriaShape::comparison: {
      const auto& comparison = std::get<CriteriaComparison>(node.body);
      const auto hint = put_field(printer, context, comparison.field);
      put(printer, " ");
      put(printer, row.odata_name);
      put(printer, " ");
      put_operand(printer, context, comparison.operand, hint);
      return;
    }
    case CriteriaShape::range: {
      const auto& range = std::get<CriteriaRange>(node.body);
      put(printer, "(");
      auto hint = put_field(printer, context, range.field);
      put(printer, range.lower_exclusive ? " gt " : " ge ");
      put_literal(printer, range.lower, hint, CriteriaSegment::of(range.lower_exclusive ? "gt" : "ge"));
      put(printer, " and ");
      hint = put_field(printer, context, range.field);
      put(printer, range.upper_exclusive ? " lt " : " le ");
      put_literal(printer, range.upper, hint, CriteriaSegment::of(range.upper_exclusive ? "lt" : "le"));
      put(printer, ")");
      return;
    }
    case CriteriaShape::membership: {
      const auto& membership = std::get<CriteriaMembership>(node.body);
      const auto hint = put_field(printer, context, membership.field);
      put(printer, " in (");
      for (std::size_t i = 0; i < membership.values.size(); ++i) {
        if (i > 0) put(printer, ",");
        put_literal(printer, membership.values[i], hint, CriteriaSegment::at("values", i));
      }
      put(printer, ")");
      return;
    }
    case CriteriaShape::text_function: {
      const auto& call = std::get<CriteriaComparison>(node.body);
      put(printer, row.odata_name);
      put(printer, "(");
      (void)put_field(printer, context, call.field);
      put(printer, ",");
      put_operand(printer, context, call.operand, ir::ScalarType::of(ir::ScalarKind::string));
      put(printer, ")");
      return;
    }
    case CriteriaShape::pattern: {
      const auto& like = std::get<CriteriaPattern>(node.body);
      put(printer, row.odata_name);
      put(printer, "(Property=");
      (void)put_field(printer, context, like.field);
      put(printer, ",Pattern=");
      put_literal(printer, like.pattern, ir::ScalarType::of(ir::ScalarKind::string), CriteriaSegment::of("pattern"));
      put(printer, ")");
      return;
    }
    case CriteriaShape::blank_test: {
      const auto& field = std::get<CriteriaBlank>(node.body).field;
      put(printer, "(");
      (void)put_field(printer, context, field);
      put(printer, " eq null or ");
      (void)put_field(printer, context, field);
      put(printer, " eq '')");
      return;
    }
    case CriteriaShape::navigation: {
      const auto& navigation = std::get<CriteriaNavigation>(node.body);
      if (node.op == CriteriaOp::via) print_via(printer, navigation, context, parenthesize);
      else print_quantifier(printer, node, navigation, context);
      return;
    }
  }
}

void print_criteria_literal(std::string& out, const CriteriaLiteral& literal, const std::optional<ir::ScalarType>& hint) {
  switch (literal.kind) {
    case CriteriaLiteral::Kind::null: out += "null"; return;
    case CriteriaLiteral::Kind::boolean: out += literal.boolean ? "true" : "false"; return;
    case CriteriaLiteral::Kind::number: out += literal.text; return;
    case CriteriaLiteral::Kind::string: break;
  }
  const std::string_view text = literal.text;
  if (hint) {
    bool bare = false;
    switch (hint->kind) {
      case ir::ScalarKind::int64:
      case ir::ScalarKind::uint128:
      case ir::ScalarKind::decimal: bare = one_token(text, TokenKind::number); break;
      case ir::ScalarKind::double_:
        bare = one_token(text, TokenKind::number) || one_token(text, TokenKind::negative_infinity) || text == "INF" ||
               text == "NaN";
        break;
      case ir::ScalarKind::date: bare = one_token(text, TokenKind::date); break;
      case ir::ScalarKind::time_of_day: bare = one_token(text, TokenKind::time_of_day); break;
      case ir::ScalarKind::date_time_offset: bare = one_token(text, TokenKind::date_time_offset); break;
      case ir::ScalarKind::guid: bare = one_token(text, TokenKind::guid); break;
      case ir::ScalarKind::duration:
        if (only_chars(text, "+-.")) {
          out += "duration'";
          out += text;
          out += '\'';
          return;
        }
        break;
      case ir::ScalarKind::binary:
        if (only_chars(text, "-=_")) {
          out += "binary'";
          out += text;
          out += '\'';
          return;
        }
        break;
      default: break;
    }
    if (bare) {
      out += text;
      return;
    }
  }
  out += '\'';
  for (const char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out += '\'';
}

std::optional<std::string> pointer_for_span(const CriteriaSourceMap& map, std::size_t start, std::size_t end) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < map.records.size(); ++i) {
    const auto& record = map.records[i];
    if (record.start > start || end > record.end) continue;
    // On equal lengths the later record, a child of the earlier, wins.
    if (!best || record.end - record.start <= map.records[*best].end - map.records[*best].start) best = i;
  }
  if (!best) return std::nullopt;
  std::vector<const CriteriaSegment*> segments;
  for (std::optional<std::size_t> at = best; at; at = map.records[*at].parent) segments.push_back(&map.records[*at].segment);
  std::string pointer;
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    const CriteriaSegment& segment = **it;
    if (segment.kind == CriteriaSegment::Kind::root) continue;
    push_path_segment(pointer, segment.member);
    if (segment.kind == CriteriaSegment::Kind::indexed) push_path_segment(pointer, std::to_string(segment.index));
  }
  return pointer;
}

CriteriaConstant criteria_constant(const CriteriaNode& node) noexcept {
  switch (node.op) {
    case CriteriaOp::and_:
    case CriteriaOp::or_: {
      const bool is_and = node.op == CriteriaOp::and_;
      bool any_true = false, any_false = false;
      for (const auto& arg : std::get<CriteriaList>(node.body).args) {
        const CriteriaConstant value = criteria_constant(arg);
        if (value == CriteriaConstant::not_constant) return value;
        (value == CriteriaConstant::always_true ? any_true : any_false) = true;
      }
      if (is_and) return any_false ? CriteriaConstant::always_false : CriteriaConstant::always_true;
      return any_true ? CriteriaConstant::always_true : CriteriaConstant::always_false;
    }
    case CriteriaOp::not_:
      switch (criteria_constant(*std::get<CriteriaNot>(node.body).arg)) {
        case CriteriaConstant::always_true: return CriteriaConstant::always_false;
        case CriteriaConstant::always_false: return CriteriaConstant::always_true;
        case CriteriaConstant::not_constant: return CriteriaConstant::not_constant;
      }
      return CriteriaConstant::not_constant;
    default: return CriteriaConstant::not_constant;
  }
}

}  // namespace vorel::odata_query
