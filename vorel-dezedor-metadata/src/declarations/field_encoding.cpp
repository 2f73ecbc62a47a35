#include <vorel/metadata/field_encoding.hpp>

#include <string>

#include <fmt/format.h>

#include <vorel/metadata/field_edm_type.hpp>

namespace vorel::metadata {
namespace {

using platform::Json;

Error declaration_error(std::string message) { return Error{ErrorCode::invalid_declaration, std::move(message)}; }

Error from_catalog(catalog::Error error) { return declaration_error(std::move(error.message)); }

Error unknown_encoding(const Json& declaration) {
  return declaration_error(fmt::format(
      "unknown encoding {}: decimal, {{padded: N}}, {{globalId: Tag}} or {{recordId: {{model: N, key: Key}}}}",
      platform::to_json_text(declaration)));
}

// The object form has exactly one member; its name and the shape of its value choose the form.
[[nodiscard]] Result<catalog::CodecForm> object_form(const Json& declaration) {
  const platform::JsonObject& object = *declaration.if_object();
  if (object.size() != 1) return std::unexpected(unknown_encoding(declaration));
  const auto& [name, value] = *object.begin();
  if (name == "padded" && value.is_number()) {
    const auto width = value.as_uint64();
    if (!width || *width > 255) {
      return std::unexpected(declaration_error(
          fmt::format("`encoding: {{padded: {}}}`: the width is a whole number up to 64", value.number_text())));
    }
    return catalog::PaddedForm{.width = static_cast<std::uint8_t>(*width)};
  }
  if (name == "globalId" && value.is_string()) {
    auto form = catalog::GlobalIdForm::make(*value.if_string());
    if (!form) return std::unexpected(from_catalog(std::move(form.error())));
    return *form;
  }
  if (name == "recordId" && value.is_object() && value.if_object()->size() == 2) {
    const Json* model = value.find("model");
    const auto model_number = model != nullptr && model->is_number() ? model->as_uint64() : std::nullopt;
    if (!model_number || *model_number > 65535) {
      return std::unexpected(declaration_error("recordId requires a numeric model"));
    }
    const Json* key = value.find("key");
    if (key == nullptr || !key->is_string()) return std::unexpected(declaration_error("recordId requires a string key"));
    auto encoding = catalog::RecordEncoding::make(static_cast<std::uint16_t>(*model_number), *key->if_string());
    if (!encoding) return std::unexpected(from_catalog(std::move(encoding.error())));
    return *encoding;
  }
  return std::unexpected(unknown_encoding(declaration));
}

}  // namespace

Result<std::optional<catalog::Codec>> parse_field_encoding(std::optional<std::string_view> type,
                                                           std::string_view edm_type, const Json* encoding) {
  const bool declared = encoding != nullptr && !encoding->is_null();
  catalog::StoredType stored = catalog::StoredType::int64;
  if (type == "uint128") {
    stored = catalog::StoredType::uint128;
  } else if (!is_integer_edm_type(edm_type)) {
    if (!declared) return std::nullopt;
    return std::unexpected(
        declaration_error(fmt::format("`encoding` applies to integer and {} fields, not to {}", "uint128", edm_type)));
  }

  std::optional<catalog::Codec> codec;
  if (!declared) {
    if (stored == catalog::StoredType::int64) return std::nullopt;
    codec = *catalog::Codec::make(stored, catalog::DecimalForm{});
  } else if (encoding->is_string()) {
    auto parsed = catalog::Codec::parse_spec(stored, *encoding->if_string());
    if (!parsed) return std::unexpected(from_catalog(std::move(parsed.error())));
    codec = *parsed;
  } else if (encoding->is_object()) {
    auto form = object_form(*encoding);
    if (!form) return std::unexpected(std::move(form.error()));
    auto made = catalog::Codec::make(stored, *form);
    if (!made) return std::unexpected(from_catalog(std::move(made.error())));
    codec = *made;
  } else {
    return std::unexpected(unknown_encoding(*encoding));
  }

  // A record id packs the model number into the stored value, which only a 64-bit key column holds.
  if (codec->record_encoding() != nullptr && edm_type != "Edm.Int64") {
    return std::unexpected(declaration_error("recordId requires a long or sequence field"));
  }
  return codec;
}

}  // namespace vorel::metadata
