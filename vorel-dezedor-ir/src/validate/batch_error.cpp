#include <vorel/ir/validate_error.hpp>

#include <fmt/format.h>

namespace vorel::ir {

std::string BatchError::text() const {
  switch (kind) {
    case Kind::operation_out_of_range: return fmt::format("operation index {} is out of range", number);
    case Kind::depends_on_itself: return fmt::format("operation {} depends on itself", number);
    case Kind::dependency_cycle: return fmt::format("the dependencies form a cycle through operation {}", number);
    case Kind::chain_too_long: return fmt::format("dependency chain of {} exceeds the limit of {}", number, limit);
    case Kind::too_many_operations: return fmt::format("{} operations exceed the limit of {}", number, limit);
    case Kind::in_several_atomic_groups: return fmt::format("operation {} is in more than one atomic group", number);
    case Kind::empty_atomic_group: return "an atomic group is empty";
    case Kind::param_not_in_operation: return fmt::format("param#{} does not occur in operation {}", param, number);
    case Kind::binding_type:
      return fmt::format("`{}` of operation {} is {}, but param#{} is {}", field.view(), number, field_type.text(), param,
                         param_type.text());
    case Kind::no_such_field: return fmt::format("operation {} returns no field `{}`", number, field.view());
    case Kind::not_root: return "a batch can only be the root of a plan";
  }
  return {};
}

void BatchError::fmt_text(TextSink& sink) const { sink.append(text()); }

}  // namespace vorel::ir
