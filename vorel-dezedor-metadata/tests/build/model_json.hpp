#pragma once
// A JSON view of a built model for golden comparisons, and a comparison that names the first
// member that differs.
#include <string>

#include <vorel/metadata/model_build.hpp>
#include <vorel/platform/json.hpp>

namespace vorel::metadata::testing {

/// Returns the document's schema and container, the catalog's sets, the diagnostics and the client
/// diagnostics as JSON.
platform::Json model_json(const ServiceModel& model);

/// Returns the paths where `actual` differs from `expected` ("sets[1].etag: ..."), empty when equal.
std::vector<std::string> json_differences(const platform::Json& expected, const platform::Json& actual,
                                          const std::string& path = "$");

}  // namespace vorel::metadata::testing
