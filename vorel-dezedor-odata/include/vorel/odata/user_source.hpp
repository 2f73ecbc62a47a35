#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vorel/catalog/fwd.hpp>
#include <vorel/ir/value.hpp>
#include <vorel/odata/error.hpp>
#include <vorel/odata/request_facts.hpp>

namespace vorel::odata {

class ODataEngine;
struct EngineRequest;

using UserRecord = std::map<std::string, ir::Value, std::less<>>;
using UserTypes = std::map<std::string, ir::ScalarType, std::less<>>;

/// The caller's user record and the types of the user-source set's properties.
struct UserSourceResult {
  UserRecord record;
  UserTypes types;
};

/// The types of the set's properties and the caller's subject converted to the subject's type.
struct UserSubject {
  UserTypes types;
  std::optional<ir::Value> subject;  // absent: no usable subject, so no read
};

/// Returns the (name, scalar type) pairs of the set's properties, in order.
[[nodiscard]] std::vector<std::pair<std::string, ir::ScalarType>> user_source_properties(const catalog::EntitySet& set);

/// Finds the user-source set, builds its types and converts the caller's user id.
[[nodiscard]] Result<UserSubject> user_source_subject(const ODataEngine& engine, const std::optional<Caller>& caller);

/// Returns the $filter text of the user-source read, as the query parser reads it: the subject
/// compared with its printed literal, and the issuer with a string literal when one is declared.
[[nodiscard]] Result<std::string> user_source_filter(const ODataEngine& engine, const std::optional<Caller>& caller,
                                                     const ir::Value& subject);

/// Returns the OData literal of one value; a value without a literal form is refused, never
/// written as null.
[[nodiscard]] Result<std::string> value_literal_text(const ir::Value& value);

/// Reads the caller's row of the user source (none declared: an empty record and types).
[[nodiscard]] Result<UserSourceResult> resolve_user_source(const ODataEngine& engine, const EngineRequest& request);

}  // namespace vorel::odata
