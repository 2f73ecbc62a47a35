#pragma once
// What the checks after the model build ask of a database's backend. Each backend answers for
// itself; the checks only read the answers.
#include <memory>
#include <optional>
#include <string>

#include "model/declared_facets.hpp"

namespace vorel::server::model {

class BackendProfile {
 public:
  virtual ~BackendProfile() = default;
  /// Returns the schema tables live in when none is named, or nothing when the backend has no schemas.
  [[nodiscard]] virtual std::optional<std::string> default_schema() const = 0;
  /// Returns the expression a native entity tag reads ("{row}.xmin"), or nothing.
  [[nodiscard]] virtual std::optional<std::string> row_version_expression() const = 0;
  /// Returns the collation and temporal and decimal facets the backend imposes.
  [[nodiscard]] virtual TypeProfile type_profile() const = 0;
};

using BackendHandle = std::shared_ptr<const BackendProfile>;

}  // namespace vorel::server::model
