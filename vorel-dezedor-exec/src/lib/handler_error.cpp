#include <algorithm>
#include <vorel/exec/handler_error.hpp>

namespace vorel::exec {

ir::ExecError handler_error(std::uint8_t category, std::string_view code, std::optional<std::string_view> target,
                            std::string_view message) {
  ir::HandlerFailure failure{.category = ir::HandlerCategory(category),
                             .code = ir::SharedText(code),
                             .message = ir::SharedText(message)};
  if (target && !target->empty()) failure.target = ir::SharedText(*target);
  return ir::ExecError::handler(std::move(failure));
}

}  // namespace vorel::exec
