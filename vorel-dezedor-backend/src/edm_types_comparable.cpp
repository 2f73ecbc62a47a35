#include <vorel/backend/edm_types_comparable.hpp>

#include <cstdint>

#include <vorel/catalog/edm_type.hpp>

namespace vorel::backend {
namespace {

enum class ComparisonGroup : std::uint8_t { number, text, boolean, date, time_of_day, instant, duration, guid, binary };

// An encoded key is stored as a whole number, so it compares as one (a foreign key column that
// holds the stored key is a plain integer).
ComparisonGroup group_of(catalog::EdmKind kind) noexcept {
  using catalog::EdmKind;
  switch (kind) {
    case EdmKind::byte:
    case EdmKind::sbyte:
    case EdmKind::int16:
    case EdmKind::int32:
    case EdmKind::int64:
    case EdmKind::single:
    case EdmKind::double_:
    case EdmKind::decimal:
    case EdmKind::encoded:
      return ComparisonGroup::number;
    case EdmKind::string:
      return ComparisonGroup::text;
    case EdmKind::boolean:
      return ComparisonGroup::boolean;
    case EdmKind::date:
      return ComparisonGroup::date;
    case EdmKind::time_of_day:
      return ComparisonGroup::time_of_day;
    case EdmKind::date_time_offset:
      return ComparisonGroup::instant;
    case EdmKind::duration:
      return ComparisonGroup::duration;
    case EdmKind::guid:
      return ComparisonGroup::guid;
    case EdmKind::binary:
      return ComparisonGroup::binary;
  }
  return ComparisonGroup::binary;
}

}  // namespace

bool edm_types_comparable(const catalog::EdmType& first, const catalog::EdmType& second) noexcept {
  return group_of(first.kind) == group_of(second.kind);
}

}  // namespace vorel::backend
