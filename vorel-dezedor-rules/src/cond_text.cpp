#include <vorel/rules/cond_text.hpp>

#include <array>
#include <string_view>

#include <fmt/format.h>

#include <vorel/ir/decimal.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/ir/value_text.hpp>
#include <vorel/platform/debug_quoted.hpp>
#include <vorel/rules/cond.hpp>

namespace vorel::rules {
namespace {

constexpr std::array<std::string_view, 6> compare_names = {"Eq", "Ne", "Gt", "Ge", "Lt", "Le"};
constexpr std::array<std::string_view, 6> arith_names = {"Add", "Sub", "Mul", "Div", "DivBy", "Mod"};
constexpr std::array<std::string_view, 5> aggregate_names = {"Sum", "Min", "Max", "Avg", "Count"};
constexpr std::array<std::string_view, 30> function_names = {
    "Concat", "Contains", "StartsWith", "EndsWith", "IndexOf", "Length", "Substring", "HasSubset",
    "HasSubsequence", "ToLower", "ToUpper", "Trim", "Date", "Time", "Year", "Month", "Day", "Hour",
    "Minute", "Second", "FractionalSeconds", "TotalOffsetMinutes", "TotalSeconds", "Now", "MinDateTime",
    "MaxDateTime", "Ceiling", "Floor", "Round", "HasFlags"};
constexpr std::array<std::string_view, 18> value_kind_names = {
    "Null", "Boolean", "Int64", "UInt128", "Decimal", "Double", "String", "Date", "TimeOfDay",
    "DateTimeOffset", "Duration", "Guid", "Binary", "Json", "Enum", "Collection", "Row", "Rows"};

std::string root_text(const RecordRef& source) {
  switch (source.kind) {
    case RecordRef::Kind::own: return "Default";
    case RecordRef::Kind::element: return "Element";
    case RecordRef::Kind::image: break;
  }
  constexpr std::array<std::string_view, 3> images = {"Stored", "Submitted", "Merged"};
  return fmt::format("Record({})", images[static_cast<std::size_t>(source.image)]);
}

std::string hops_text(const std::vector<RelationStep>& steps) {
  std::string out = "[";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) out += ", ";
    out += relation_step_text(steps[i]);
  }
  return out + "]";
}

std::string list_text(const std::vector<Cond>& nodes) {
  std::string out = "[";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) out += ", ";
    out += cond_text(nodes[i]);
  }
  return out + "]";
}

std::string optional_text(const std::optional<Box<Cond>>& node) {
  return node ? fmt::format("Some({})", cond_text(**node)) : std::string("None");
}

std::string unnamed(std::string_view name, std::string_view field) { return fmt::format("{}({})", name, field); }

}  // namespace

std::string quoted_text(std::string_view text) { return platform::debug_quoted(text); }

std::string relation_step_text(const RelationStep& step) {
  if (step.via) {
    return fmt::format("Children {{ entity: {}, via: {} }}", quoted_text(step.via->view()), quoted_text(step.key.view()));
  }
  return fmt::format("Ref {{ via: {} }}", quoted_text(step.key.view()));
}

std::string value_debug_text(const ir::Value& value) {
  const auto kind = value.kind();
  const std::string_view name = value_kind_names[static_cast<std::size_t>(kind)];
  switch (kind) {
    case ir::ValueKind::null: return "Null";
    case ir::ValueKind::boolean: return unnamed(name, *value.get_if<bool>() ? "true" : "false");
    case ir::ValueKind::int64: return unnamed(name, fmt::to_string(*value.get_if<std::int64_t>()));
    case ir::ValueKind::decimal: return unnamed(name, ir::decimal_text(*value.get_if<ir::Decimal>()));
    case ir::ValueKind::double_: return unnamed(name, ir::format_double(*value.get_if<double>()));
    case ir::ValueKind::string: return unnamed(name, quoted_text(value.get_if<ir::StringValue>()->text.view()));
    default: break;
  }
  return unnamed(name, value.plain_text().value_or(value.text()));
}

std::string cond_text(const Cond& node) {
  return std::visit(
      [](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Cond::Const>) {
          return unnamed("Lit", value_debug_text(kind.value));
        } else if constexpr (std::is_same_v<Kind, Cond::Path>) {
          return fmt::format("Path {{ root: {}, hops: {}, field: {} }}", root_text(kind.source), hops_text(kind.nav),
                             quoted_text(kind.prop.view()));
        } else if constexpr (std::is_same_v<Kind, Cond::Count>) {
          return fmt::format("Count {{ root: {}, hops: {} }}", root_text(kind.source), hops_text(kind.nav));
        } else if constexpr (std::is_same_v<Kind, Cond::Aggregate>) {
          return fmt::format("Aggregate {{ func: {}, root: {}, hops: {}, field: {}, filter: {} }}",
                             aggregate_names[static_cast<std::size_t>(kind.func)], root_text(kind.source),
                             hops_text(kind.nav),
                             kind.field ? unnamed("Some", quoted_text(kind.field->view())) : std::string("None"),
                             optional_text(kind.filter));
        } else if constexpr (std::is_same_v<Kind, Cond::Quantifier>) {
          return fmt::format("Quant {{ kind: {}, root: {}, hops: {}, body: {} }}", kind.all ? "All" : "Any",
                             root_text(kind.source), hops_text(kind.nav), cond_text(*kind.body));
        } else if constexpr (std::is_same_v<Kind, Cond::Not>) {
          return unnamed("Not", cond_text(*kind.operand));
        } else if constexpr (std::is_same_v<Kind, Cond::And>) {
          return unnamed("And", list_text(kind.members));
        } else if constexpr (std::is_same_v<Kind, Cond::Or>) {
          return unnamed("Or", list_text(kind.members));
        } else if constexpr (std::is_same_v<Kind, Cond::Compare>) {
          return fmt::format("Cmp {{ op: {}, lhs: {}, rhs: {} }}", compare_names[static_cast<std::size_t>(kind.op)],
                             cond_text(*kind.lhs), cond_text(*kind.rhs));
        } else if constexpr (std::is_same_v<Kind, Cond::In>) {
          return fmt::format("In {{ needle: {}, list: {} }}", cond_text(*kind.value), list_text(kind.list));
        } else if constexpr (std::is_same_v<Kind, Cond::Arith>) {
          return fmt::format("Arith {{ op: {}, lhs: {}, rhs: {} }}", arith_names[static_cast<std::size_t>(kind.op)],
                             cond_text(*kind.lhs), cond_text(*kind.rhs));
        } else if constexpr (std::is_same_v<Kind, Cond::Neg>) {
          return unnamed("Neg", cond_text(*kind.operand));
        } else if constexpr (std::is_same_v<Kind, Cond::Case>) {
          return fmt::format("If {{ cond: {}, then: {}, otherwise: {} }}", cond_text(*kind.cond),
                             cond_text(*kind.then), optional_text(kind.otherwise));
        } else if constexpr (std::is_same_v<Kind, Cond::MatchesPattern>) {
          return fmt::format("Regex {{ input: {}, pattern: {} }}", cond_text(*kind.value), quoted_text(kind.pattern));
        } else if constexpr (std::is_same_v<Kind, Cond::Func>) {
          return fmt::format("Call {{ func: {}, args: {} }}", function_names[static_cast<std::size_t>(kind.func)],
                             list_text(kind.args));
        } else if constexpr (std::is_same_v<Kind, Cond::UserId>) {
          return "UserId";
        } else if constexpr (std::is_same_v<Kind, Cond::HasRole>) {
          return unnamed("HasRole", quoted_text(kind.name));
        } else if constexpr (std::is_same_v<Kind, Cond::Operation>) {
          return "OperationName";
        } else if constexpr (std::is_same_v<Kind, Cond::WasSent>) {
          return unnamed("WasSent", quoted_text(kind.name.view()));
        } else if constexpr (std::is_same_v<Kind, Cond::Header>) {
          return unnamed("Header", quoted_text(kind.name));
        } else if constexpr (std::is_same_v<Kind, Cond::ClientAddress>) {
          return "ClientAddress";
        } else if constexpr (std::is_same_v<Kind, Cond::RequestTime>) {
          return "RequestTime";
        } else if constexpr (std::is_same_v<Kind, Cond::Claim>) {
          return unnamed("Claim", quoted_text(kind.name));
        } else if constexpr (std::is_same_v<Kind, Cond::Context>) {
          return unnamed("Context", quoted_text(kind.name));
        } else {
          static_assert(std::is_same_v<Kind, Cond::UserAttribute>);
          return unnamed("UserAttribute", quoted_text(kind.name));
        }
      },
      node.node);
}

}  // namespace vorel::rules
