#pragma once
#include <string_view>
#include <vector>

#include <vorel/odata_query/token.hpp>

namespace vorel::odata_query {

/// Cuts decoded query text into tokens in text order; text that begins no token comes out as
/// `unrecognized` tokens, and spaces and tabs between tokens as nothing.
[[nodiscard]] std::vector<Token> tokenize(std::string_view text);

}  // namespace vorel::odata_query
