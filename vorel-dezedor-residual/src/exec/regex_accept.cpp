#include <vorel/residual/regex_accept.hpp>

#include <vorel/residual/resolve.hpp>

namespace vorel::residual {

bool regex_translates(std::string_view pattern, ir::RegexSyntax syntax, ir::CaseMode case_mode) {
  auto outcome = translate_literal_pattern(pattern, syntax, case_mode);
  return outcome && outcome->has_value();
}

}  // namespace vorel::residual
