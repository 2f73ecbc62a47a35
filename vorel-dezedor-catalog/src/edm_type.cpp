#include <vorel/catalog/edm_type.hpp>

#include <array>

#include <fmt/format.h>

namespace vorel::catalog {
namespace {

struct KindInfo {
  std::string_view diagnostic;
  std::string_view edm_name;
  ir::ScalarKind scalar;
};

constexpr std::array<KindInfo, 17> kinds = {{
    {"String", "Edm.String", ir::ScalarKind::string},
    {"Boolean", "Edm.Boolean", ir::ScalarKind::boolean},
    {"Byte", "Edm.Byte", ir::ScalarKind::int64},
    {"SByte", "Edm.SByte", ir::ScalarKind::int64},
    {"Int16", "Edm.Int16", ir::ScalarKind::int64},
    {"Int32", "Edm.Int32", ir::ScalarKind::int64},
    {"Int64", "Edm.Int64", ir::ScalarKind::int64},
    {"Single", "Edm.Single", ir::ScalarKind::double_},
    {"Double", "Edm.Double", ir::ScalarKind::double_},
    {"Decimal", "Edm.Decimal", ir::ScalarKind::decimal},
    {"Date", "Edm.Date", ir::ScalarKind::date},
    {"TimeOfDay", "Edm.TimeOfDay", ir::ScalarKind::time_of_day},
    {"DateTimeOffset", "Edm.DateTimeOffset", ir::ScalarKind::date_time_offset},
    {"Duration", "Edm.Duration", ir::ScalarKind::duration},
    {"Guid", "Edm.Guid", ir::ScalarKind::guid},
    {"Binary", "Edm.Binary", ir::ScalarKind::binary},
    {"Encoded", "Edm.String", ir::ScalarKind::int64},
}};

std::string optional_text(std::optional<std::uint8_t> value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

std::string form_text(const CodecForm& form) {
  return std::visit(
      [](const auto& f) -> std::string {
        using Form = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<Form, DecimalForm>) {
          return "Decimal";
        } else if constexpr (std::is_same_v<Form, PaddedForm>) {
          return fmt::format("Padded({})", f.width);
        } else if constexpr (std::is_same_v<Form, GlobalIdForm>) {
          return fmt::format("GlobalId({})", f.tag());
        } else {
          return fmt::format("RecordId(RecordEncoding {{ model: ModelId({}), key: {} }})", f.model().value, f.key());
        }
      },
      form);
}

}  // namespace

ir::ScalarType EdmType::scalar_type() const {
  if (kind == EdmKind::decimal) return ir::ScalarType::decimal(precision, scale);
  if (kind == EdmKind::encoded && codec && codec->stored() == StoredType::uint128) {
    return ir::ScalarType::of(ir::ScalarKind::uint128);
  }
  return ir::ScalarType::of(kinds[std::size_t(kind)].scalar);
}

std::string_view EdmType::edm_name() const noexcept { return kinds[std::size_t(kind)].edm_name; }

std::string EdmType::diagnostic_text() const {
  if (kind == EdmKind::decimal) {
    return fmt::format("Decimal {{ precision: {}, scale: {} }}", optional_text(precision), optional_text(scale));
  }
  if (kind == EdmKind::encoded && codec) {
    return fmt::format("Encoded(Codec {{ stored: {}, form: {} }})", stored_type_name(codec->stored()),
                       form_text(codec->form()));
  }
  return std::string(kinds[std::size_t(kind)].diagnostic);
}

bool EdmType::comparable(const EdmType& other) const {
  const ir::ScalarType mine = scalar_type(), theirs = other.scalar_type();
  if (mine.kind != theirs.kind) return false;
  return mine.kind != ir::ScalarKind::decimal || (precision == other.precision && scale == other.scale);
}

}  // namespace vorel::catalog
