// JSON criteria trees into `CriteriaNode`s; the first fault ends decoding.
#include <algorithm>

#include <fmt/format.h>

#include <vorel/odata_query/criteria.hpp>
#include <vorel/odata_query/tokenize.hpp>

namespace vorel::odata_query {
namespace {

using platform::Json;
using platform::JsonObject;

constexpr std::string_view not_a_literal = "expected a literal: a string, a number, a boolean or null";

std::span<const std::string_view> allowed_members(CriteriaShape shape) {
  static constexpr std::string_view list[] = {"op", "args"};
  static constexpr std::string_view negation[] = {"op", "arg"};
  static constexpr std::string_view comparison[] = {"op", "field", "value", "other"};
  static constexpr std::string_view range[] = {"op", "field", "ge", "gt", "le", "lt"};
  static constexpr std::string_view membership[] = {"op", "field", "values"};
  static constexpr std::string_view pattern[] = {"op", "field", "pattern"};
  static constexpr std::string_view blank[] = {"op", "field"};
  static constexpr std::string_view navigation[] = {"op", "field", "where"};
  switch (shape) {
    case CriteriaShape::list: return list;
    case CriteriaShape::negation: return negation;
    case CriteriaShape::comparison:
    case CriteriaShape::text_function: return comparison;
    case CriteriaShape::range: return range;
    case CriteriaShape::membership: return membership;
    case CriteriaShape::pattern: return pattern;
    case CriteriaShape::blank_test: return blank;
    case CriteriaShape::navigation: return navigation;
  }
  return {};
}

// Walks one tree; `pointer` always names the node being decoded and is restored after each member.
class Decoder {
 public:
  explicit Decoder(std::string pointer) : pointer_(std::move(pointer)) {}

  std::expected<CriteriaNode, CriteriaError> node(const Json& value) {
    const JsonObject* object = value.if_object();
    if (!object) return fail("a criteria node is an object with an `op`");
    const Json* op_value = object->find("op");
    if (!op_value) return fail("the criteria node has no `op`");
    const std::string* op_text = op_value->if_string();
    if (!op_text) return fail_at("op", "`op` is a string");
    const CriteriaOperator* row = find_criteria_operator(*op_text);
    if (!row) return fail_at("op", fmt::format("unknown op `{}`", *op_text));

    std::vector<std::string_view> names;
    names.reserve(object->size());
    for (const auto& member : *object) names.push_back(member.name);
    std::sort(names.begin(), names.end());
    const auto allowed = allowed_members(row->shape);
    for (const std::string_view name : names) {
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
        return fail_at(name, fmt::format("`{}` has no member `{}`", row->name, name));
      }
    }

    CriteriaNode result{.op = row->op, .body = CriteriaList{}};
    std::string field;
    if (row->shape != CriteriaShape::list && row->shape != CriteriaShape::negation) {
      const Json* field_value = object->find("field");
      if (!field_value) return fail(fmt::format("`{}` needs `field`", row->name));
      auto name = property_name(*field_value, "field");
      if (!name) return std::unexpected(std::move(name.error()));
      field = std::move(*name);
    }

    switch (row->shape) {
      case CriteriaShape::list: {
        const Json* args = object->find("args");
        if (!args) return fail(fmt::format("`{}` needs `args`", row->name));
        const auto* items = args->if_array();
        if (!items) return fail_at("args", "`args` is a list of criteria");
        CriteriaList list;
        list.args.reserve(items->size());
        for (std::size_t i = 0; i < items->size(); ++i) {
          auto child = indexed_child("args", i, (*items)[i]);
          if (!child) return child;
          list.args.push_back(std::move(*child));
        }
        result.body = std::move(list);
        break;
      }
      case CriteriaShape::negation: {
        const Json* arg = object->find("arg");
        if (!arg) return fail(fmt::format("`{}` needs `arg`", row->name));
        auto child = member_child("arg", *arg);
        if (!child) return child;
        result.body = CriteriaNot{std::make_unique<CriteriaNode>(std::move(*child))};
        break;
      }
      case CriteriaShape::comparison:
      case CriteriaShape::text_function: {
        const Json* value = object->find("value");
        const Json* other = object->find("other");
        if (value && other) return fail(fmt::format("`{}` takes `value` or `other`, not both", row->name));
        if (!value && !other) return fail(fmt::format("`{}` needs `value` or `other`", row->name));
        CriteriaOperand operand;
        if (other) {
          auto name = property_name(*other, "other");
          if (!name) return std::unexpected(std::move(name.error()));
          operand = CriteriaOther{std::move(*name)};
        } else {
          auto literal_value = literal_at(*value, "value");
          if (!literal_value) return std::unexpected(std::move(literal_value.error()));
          operand = std::move(*literal_value);
        }
        result.body = CriteriaComparison{std::move(field), std::move(operand)};
        break;
      }
      case CriteriaShape::range: {
        CriteriaRange range{.field = std::move(field)};
        auto lower = range_end(*object, "ge", "gt", "lower", range.lower_exclusive);
        if (!lower) return std::unexpected(std::move(lower.error()));
        auto upper = range_end(*object, "le", "lt", "upper", range.upper_exclusive);
        if (!upper) return std::unexpected(std::move(upper.error()));
        range.lower = std::move(*lower);
        range.upper = std::move(*upper);
        result.body = std::move(range);
        break;
      }
      case CriteriaShape::membership: {
        const Json* values = object->find("values");
        if (!values) return fail(fmt::format("`{}` needs `values`", row->name));
        const auto* items = values->if_array();
        if (!items) return fail_at("values", "`values` is a list of literals");
        CriteriaMembership membership{.field = std::move(field)};
        membership.values.reserve(items->size());
        for (std::size_t i = 0; i < items->size(); ++i) {
          auto item = literal((*items)[i]);
          if (!item) {
            const std::size_t length = pointer_.size();
            push_path_segment(pointer_, "values");
            push_path_segment(pointer_, std::to_string(i));
            auto error = fail(std::string(not_a_literal));
            pointer_.resize(length);
            return error;
          }
          membership.values.push_back(std::move(*item));
        }
        result.body = std::move(membership);
        break;
      }
      case CriteriaShape::pattern: {
        const Json* pattern = object->find("pattern");
        if (!pattern) return fail(fmt::format("`{}` needs `pattern`", row->name));
        auto literal_value = literal_at(*pattern, "pattern");
        if (!literal_value) return std::unexpected(std::move(literal_value.error()));
        result.body = CriteriaPattern{std::move(field), std::move(*literal_value)};
        break;
      }
      case CriteriaShape::blank_test: result.body = CriteriaBlank{std::move(field)}; break;
      case CriteriaShape::navigation: {
        const Json* where = object->find("where");
        if (!where) return fail(fmt::format("`{}` needs `where`", row->name));
        auto child = member_child("where", *where);
        if (!child) return child;
        result.body = CriteriaNavigation{std::move(field), std::make_unique<CriteriaNode>(std::move(*child))};
        break;
      }
    }
    return result;
  }

 private:
  std::unexpected<CriteriaError> fail(std::string message) const {
    return std::unexpected(CriteriaError{pointer_, std::move(message)});
  }
  std::unexpected<CriteriaError> fail_at(std::string_view member, std::string message) const {
    std::string pointer = pointer_;
    push_path_segment(pointer, member);
    return std::unexpected(CriteriaError{std::move(pointer), std::move(message)});
  }

  [[nodiscard]] std::expected<CriteriaNode, CriteriaError> member_child(std::string_view member, const Json& value) {
    const std::size_t length = pointer_.size();
    push_path_segment(pointer_, member);
    auto child = node(value);
    pointer_.resize(length);
    return child;
  }
  [[nodiscard]] std::expected<CriteriaNode, CriteriaError> indexed_child(std::string_view member, std::size_t index, const Json& value) {
    const std::size_t length = pointer_.size();
    push_path_segment(pointer_, member);
    push_path_segment(pointer_, std::to_string(index));
    auto child = node(value);
    pointer_.resize(length);
    return child;
  }

  // A plain property name: one identifier token covering the whole string.
  [[nodiscard]] std::expected<std::string, CriteriaError> property_name(const Json& value, std::string_view member) const {
    const std::string* text = value.if_string();
    if (!text) return fail_at(member, fmt::format("`{}` is a string", member));
    const auto tokens = tokenize(*text);
    const bool plain = tokens.size() == 1 && tokens[0].kind == TokenKind::name && tokens[0].start == 0 &&
                       tokens[0].end == text->size();
    if (!plain) {
      return fail_at(member, fmt::format("`{}` is a plain property name; follow a navigation with `via`", member));
    }
    return *text;
  }

  static std::optional<CriteriaLiteral> literal(const Json& value) {
    switch (value.kind()) {
      case platform::JsonKind::null: return CriteriaLiteral{};
      case platform::JsonKind::boolean:
        return CriteriaLiteral{.kind = CriteriaLiteral::Kind::boolean, .boolean = *value.as_bool()};
      case platform::JsonKind::number:
        return CriteriaLiteral{.kind = CriteriaLiteral::Kind::number, .text = std::string(value.number_text())};
      case platform::JsonKind::string: return CriteriaLiteral{.kind = CriteriaLiteral::Kind::string, .text = *value.if_string()};
      default: return std::nullopt;
    }
  }
  [[nodiscard]] std::expected<CriteriaLiteral, CriteriaError> literal_at(const Json& value, std::string_view member) const {
    if (auto result = literal(value)) return std::move(*result);
    return fail_at(member, std::string(not_a_literal));
  }

  [[nodiscard]] std::expected<CriteriaLiteral, CriteriaError> range_end(const JsonObject& object, std::string_view inclusive,
                                                          std::string_view exclusive, std::string_view end,
                                                          bool& is_exclusive) const {
    const Json* closed = object.find(inclusive);
    const Json* open = object.find(exclusive);
    if (closed && open) {
      return fail(fmt::format("`between` takes `{}` or `{}` for its {} end, not both", inclusive, exclusive, end));
    }
    if (!closed && !open) return fail(fmt::format("`between` needs `{}` or `{}`", inclusive, exclusive));
    is_exclusive = open != nullptr;
    return literal_at(open ? *open : *closed, open ? exclusive : inclusive);
  }

  std::string pointer_;
};

}  // namespace

std::expected<CriteriaNode, CriteriaError> decode_criteria(const platform::Json& value, std::string pointer) {
  return Decoder(std::move(pointer)).node(value);
}

}  // namespace vorel::odata_query
