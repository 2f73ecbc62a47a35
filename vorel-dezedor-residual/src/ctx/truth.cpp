#include <vorel/residual/truth.hpp>

#include <fmt/format.h>

#include <vorel/residual/arith.hpp>

namespace vorel::residual {

Result<Truth> as_truth(const ir::Value& value) {
  if (value.is_null()) return Truth::unknown;
  if (const auto* b = value.get_if<bool>()) return *b ? Truth::true_ : Truth::false_;
  return std::unexpected(Error::evaluation(fmt::format("expected a boolean, found {}", type_text(value))));
}

ir::Value truth_to_value(Truth truth) {
  if (truth == Truth::unknown) return ir::Value::null();
  return ir::Value::boolean(truth == Truth::true_);
}

}  // namespace vorel::residual
