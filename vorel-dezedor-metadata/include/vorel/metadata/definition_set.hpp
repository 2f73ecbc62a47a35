#pragma once
// The data-source definitions of one service, keyed by their ID.
#include <functional>
#include <map>
#include <string>

#include <vorel/platform/json.hpp>

namespace vorel::metadata {

/// Definitions by ID, in byte order of the IDs; each value is the definition object.
using DefinitionSet = std::map<std::string, platform::Json, std::less<>>;

}  // namespace vorel::metadata
