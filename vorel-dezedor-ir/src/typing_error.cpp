#include <vorel/ir/typing_error.hpp>

#include <fmt/format.h>

namespace vorel::ir {

std::string TypingError::text() const {
  const std::string a = first.text();
  const std::string b = second.text();
  switch (kind) {
    case Kind::unknown_field: return fmt::format("unknown field `{}`", text_field);
    case Kind::collection_path:
      return fmt::format("`{}` is a collection; use a lambda (any/all) to reach its elements", text_field);
    case Kind::no_properties: return fmt::format("`{}` is {}, which has no properties", text_field, a);
    case Kind::variable_out_of_scope:
      return fmt::format("lambda variable `{}` is used outside the lambda that binds it", name.view());
    case Kind::not_comparable: return fmt::format("cannot compare {} with {}", a, b);
    case Kind::no_ordering: return fmt::format("{} has no ordering", a);
    case Kind::collation_required: return "comparison of strings needs an explicit collation";
    case Kind::collation_not_allowed: return "collation given for a comparison that is not between strings";
    case Kind::not_boolean: return fmt::format("expected a boolean, found {}", a);
    case Kind::operator_types: return fmt::format("`{}` is not defined for {} and {}", text_field, a, b);
    case Kind::negation_type: return fmt::format("negation is not defined for {}", a);
    case Kind::arity: return fmt::format("`{}` takes {} argument(s), found {}", text_field, expected, found);
    case Kind::no_signature: {
      std::string list;
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) list += ", ";
        list += arguments[i].text();
      }
      return fmt::format("`{}` is not defined for ({})", text_field, list);
    }
    case Kind::like_types: return fmt::format("like input and pattern must be strings, found {} and {}", a, b);
    case Kind::regex_types: return fmt::format("regex input and pattern must be strings, found {} and {}", a, b);
    case Kind::case_types: return fmt::format("`case` results have incompatible types {} and {}", a, b);
    case Kind::cast_types: return fmt::format("cannot cast {} to {}", a, b);
    case Kind::not_collection: return fmt::format("expected a collection, found {}", a);
    case Kind::not_enum_member:
      return fmt::format("`{}` is not a member of enum type {}", member.view(), name.view());
    case Kind::integer_width: return "an integer width applies only to casts to int64";
    case Kind::subplan_shape:
      return fmt::format("sub-plan plan#{} is unknown or does not have exactly one column", index(plan));
  }
  return {};
}

void TypingError::fmt_text(TextSink& sink) const { sink.append(text()); }

}  // namespace vorel::ir
