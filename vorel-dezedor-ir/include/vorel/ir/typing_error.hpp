#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <vorel/ir/ids.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/text_sink.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::ir {

/// A problem found while typing an expression.
struct TypingError {
  enum class Kind : std::uint8_t {
    unknown_field, collection_path, no_properties, variable_out_of_scope, not_comparable, no_ordering,
    collation_required, collation_not_allowed, not_boolean, operator_types, negation_type, arity, no_signature,
    like_types, regex_types, case_types, cast_types, not_collection, not_enum_member, integer_width, subplan_shape,
  };
  Kind kind{};
  std::string text_field;        // unknown_field, collection_path, no_properties: the path; operator_types: the
                                 // operator; arity, no_signature: the name
  std::string expected;          // arity: the accepted counts ("2 or 3")
  SharedText name;               // variable_out_of_scope: the variable; not_enum_member: the enum type
  SharedText member;             // not_enum_member
  IrType first;                  // the found, left, input, from or single type
  IrType second;                 // the right, pattern or target type
  std::vector<IrType> arguments; // no_signature
  std::uint64_t found = 0;       // arity
  PlanId plan{};                 // subplan_shape

  /// Writes the message, such as "cannot compare int64 with string".
  void fmt_text(TextSink& sink) const;
  [[nodiscard]] std::string text() const;
};

}  // namespace vorel::ir
