#include "service_build/enforceability_check.hpp"

#include <vector>

#include <fmt/format.h>

#include "model/post_build_checks.hpp"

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
    std::vector<model::UnenforceableValidator> validators;
    for (const metadata::UnenforceableValidator& validator : model.unenforceable_validators) {
      validators.push_back({.data_source = validator.data_source,
                            .field = validator.field,
                            .validator_type = validator.validator_type,
                            .reason = validator.reason});
    }
    return fmt::format(
        "{} validator(s) cannot be enforced by this server; remove them or replace them with rules it can check:\n{}",
        validators.size(), joined_lines(model::validator_lines(validators)));
  }
  if (!model.unenforceable_conditions.empty()) {
    std::vector<model::UnenforceableCondition> conditions;
    for (const metadata::UnenforceableCondition& condition : model.unenforceable_conditions) {
      conditions.push_back({.data_source = condition.data_source,
                            .subject = condition.subject,
                            .reason = condition.reason,
                            .field = condition.field});
    }
    return fmt::format(
        "{} security condition(s) cannot be enforced by this server; remove them or rewrite them as conditions it "
        "can read:\n{}",
        conditions.size(), joined_lines(model::condition_lines(conditions)));
  }
  return std::nullopt;
}

}  // namespace vorel::server::service_build
