#pragma once
// The fixed answers of a database backend: facts of its kind that never depend on a database's
// settings. The server reads them here instead of knowing kinds by name.
#include <optional>
#include <string_view>

#include <vorel/backend/schema_support.hpp>
#include <vorel/backend/type_profile.hpp>
#include <vorel/config/database_section.hpp>

namespace vorel::backend {

struct ProviderFacts {
  SchemaSupport default_schema;                            // whether tables live in schemas, and the default one
  std::optional<std::string_view> row_version_expression;  // a native row version, "{row}" standing for the row
  bool is_transactional = false;                           // writes run in transactions
  TypeProfile type_profile;                                // what the backend imposes on columns
  bool tls = false;                                        // takes `tls`, `ca_file` and `tls_strict`
  config::ChangeCapture change_capture = config::ChangeCapture::none;
  bool stores_job_state = false;      // an existing, writable database of the kind can hold scheduled jobs' state
  bool generates_record_ids = false;  // an existing table of the kind can generate `recordId` keys
  std::optional<std::string_view> fixed_catalog;  // what a catalog the kind fixes holds; none when it reads one
  friend bool operator==(const ProviderFacts&, const ProviderFacts&) = default;
};

}  // namespace vorel::backend
