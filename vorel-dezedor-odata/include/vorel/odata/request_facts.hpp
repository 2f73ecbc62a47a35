#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <vorel/ir/value.hpp>

namespace vorel::odata {

/// The caller as authentication established it; absent for an anonymous request.
struct Caller {
  std::optional<std::string> issuer;
  std::optional<std::string> user_id;  // the token subject
  std::vector<std::string> roles;
};

/// What rules, filters and policies read about the request besides the caller.
struct RequestFacts {
  std::map<std::string, ir::Value, std::less<>> context_values;     // exactly the members sent, typed
  std::map<std::string, ir::ScalarType, std::less<>> context_types;  // every declared value
  std::map<std::string, ir::Value, std::less<>> user_record;
  std::map<std::string, ir::ScalarType, std::less<>> user_types;
};

}  // namespace vorel::odata
