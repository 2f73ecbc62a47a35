#pragma once
// The rules and validators one service declares, as the rule checks receive them.
#include <vector>

#include <vorel/rules/rule.hpp>
#include <vorel/rules/validator.hpp>

namespace vorel::rules {

struct RuleDeclarations {
  std::vector<Rule> rules;
  std::vector<Validator> validators;
};

}  // namespace vorel::rules
