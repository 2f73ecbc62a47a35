#pragma once
// The server's own vocabulary, namespace Vorel.Data.V1 (alias VorelData): its complex types, its
// filter functions, the bound operations every entity type offers and its terms.
#include <array>
#include <cstdint>
#include <string_view>

#include <vorel/metadata/csdl.hpp>

namespace vorel::metadata {

inline constexpr std::string_view own_vocabulary_namespace = "Vorel.Data.V1";
inline constexpr std::string_view own_vocabulary_alias = "VorelData";

struct OwnFilterParameter {
  std::string_view name;
  std::string_view type;
  bool optional = false;
};

/// One filter function of the own vocabulary; `code` identifies it to the query side.
struct OwnFilterFunction {
  std::string_view name;
  std::array<OwnFilterParameter, 3> parameters;
  std::size_t parameter_count;
  std::string_view return_type;
  std::string_view description;
  std::uint8_t code;
  bool case_insensitive;
};

/// The six own filter functions in code order.
extern const std::array<OwnFilterFunction, 6> own_filter_functions;

/// Returns the own vocabulary's document; it is the same for every service.
[[nodiscard]] CsdlDocument build_own_vocabulary();

}  // namespace vorel::metadata
