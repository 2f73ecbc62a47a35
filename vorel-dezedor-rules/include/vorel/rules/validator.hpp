#pragma once
// A declared property validator: the checks of a field's value that the service enforces on
// writes, declared beside the rules.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vorel/ir/shared_text.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::rules {

struct ValidatorKind {
  struct Pattern {
    std::string pattern;
    friend bool operator==(const Pattern&, const Pattern&) = default;
  };
  struct Range {
    std::optional<ir::Value> min;
    std::optional<ir::Value> max;
    bool exclusive = false;
    friend bool operator==(const Range&, const Range&) = default;
  };
  struct Length {
    std::optional<std::uint32_t> min;
    std::optional<std::uint32_t> max;
    friend bool operator==(const Length&, const Length&) = default;
  };
  struct OneOf {
    std::vector<ir::Value> values;
    friend bool operator==(const OneOf&, const OneOf&) = default;
  };
  std::variant<Pattern, Range, Length, OneOf> kind;
  friend bool operator==(const ValidatorKind&, const ValidatorKind&) = default;
};

struct Validator {
  ir::SharedText entity;
  ir::SharedText property;
  ir::SharedText id;
  ValidatorKind kind;
  std::optional<std::string> message;
  std::vector<std::string> terms;  // the annotation terms it is published under, in byte order
  bool stop_on_error = false;
  friend bool operator==(const Validator&, const Validator&) = default;
};

}  // namespace vorel::rules
