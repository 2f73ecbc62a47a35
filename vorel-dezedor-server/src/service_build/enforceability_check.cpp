#include "service_build/enforceability_check.hpp"

#include <vector>

#include <fmt/format.h>

#include "service_build/post_build_checks.hpp"

namespace vorel::server::service_build {
namespace {

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

}  // namespace

std::optional<std::string> unenforceable_refusal(const metadata::ServiceModel& model) {
  if (!model.unenforceable_validators.empty()) {
    const auto& validators = model.unenforceable_validators;
    return fmt::format(
        "{} validator(s) cannot be enforced by this server; remove them or replace them with rules it can check:\n{}",
        validators.size(), joined_lines(service_build::validator_lines(validators)));
  }
  if (!model.unenforceable_conditions.empty()) {
    const auto& conditions = model.unenforceable_conditions;
    return fmt::format(
        "{} security condition(s) cannot be enforced by this server; remove them or rewrite them as conditions it "
        "can read:\n{}",
        conditions.size(), joined_lines(service_build::condition_lines(conditions)));
  }
  return std::nullopt;
}

}  // namespace vorel::server::service_build
