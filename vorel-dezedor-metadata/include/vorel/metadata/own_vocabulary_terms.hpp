#pragma once
// The term declarations of the own vocabulary, Vorel.Data.V1.
#include <functional>
#include <map>
#include <string>

#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {

/// Returns every term of the own vocabulary keyed by name, in byte order of the name: one per
/// attribute that can travel as a term, then the rule, client and service terms, which replace a
/// generated term of the same name.
[[nodiscard]] std::map<std::string, CsdlTerm, std::less<>> own_vocabulary_terms();

}  // namespace vorel::metadata
