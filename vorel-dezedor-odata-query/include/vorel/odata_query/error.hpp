#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorel::odata_query {

/// The class of a query-option failure; the engine picks the reply status from it.
enum class QueryParseErrorKind : std::uint16_t {
  syntax,          // the text does not follow the grammar, or a value cannot be used
  nesting,         // the nesting limit was hit
  limit,           // a size limit (nodes, list items) was hit
  not_supported,   // valid OData without an IR form
  unbound_alias,   // a parameter alias has no value
  encoding,        // the raw text cannot be percent-decoded
  invalid_literal, // a typed literal breaks its rules
};

/// One failure of a query option, with the byte span of the raw (still encoded) option text.
struct QueryParseError {
  std::string message;
  QueryParseErrorKind kind = QueryParseErrorKind::syntax;
  std::uint16_t nesting_limit = 0;   // nesting only
  std::uint64_t limit_value = 0;     // limit only
  std::string_view limit_name;       // limit only: "expression nodes" or "items in a list"
  std::uint64_t start = 0;
  std::uint64_t end = 0;             // never below start
  bool names_alias = false;          // the message already says in which alias value it arose
};

template <class T>
using Result = std::expected<T, QueryParseError>;

}  // namespace vorel::odata_query
