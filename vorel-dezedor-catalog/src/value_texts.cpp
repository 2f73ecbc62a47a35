// JSON forms and message texts of values.
#include <cmath>

#include <fmt/format.h>

#include <vorel/catalog/base64url.hpp>
#include <vorel/catalog/edm_type.hpp>
#include <vorel/catalog/operation_declaration.hpp>
#include <vorel/catalog/property_value.hpp>
#include <vorel/ir/calendar.hpp>
#include <vorel/ir/decimal.hpp>
#include <vorel/ir/value_text.hpp>

namespace vorel::catalog {
namespace {

using platform::Json;

struct LocalDateTime {
  ir::CivilDate date;
  std::uint32_t seconds = 0;  // of the day
};

LocalDateTime local_of(const ir::DateTimeOffset& value, std::int32_t shift) {
  const std::int64_t total = std::int64_t(value.date.days) * 86400 + value.time.seconds + shift;
  const std::int64_t days = total >= 0 ? total / 86400 : (total - 86399) / 86400;
  return {ir::civil_from_days(days), std::uint32_t(total - days * 86400)};
}

// The year in at least four places, a negative year's "-" inside them.
std::string json_date_text(const ir::CivilDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

// The year with a sign outside 0 to 9999, as RFC 3339 writes extended years.
std::string message_date_text(const ir::CivilDate& date) {
  if (date.year < 0 || date.year > 9999) return fmt::format("{:+05}-{:02}-{:02}", date.year, date.month, date.day);
  return json_date_text(date);
}

std::string clock_text(std::uint32_t seconds) {
  return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

// Nine digits without their trailing zeros; empty for zero.
std::string trimmed_fraction(std::uint32_t nanoseconds) {
  if (nanoseconds == 0) return {};
  std::string digits = fmt::format("{:09}", nanoseconds);
  while (digits.back() == '0') digits.pop_back();
  return "." + digits;
}

// Three, six or nine digits: as many as the value needs in steps of milli, micro and nano.
std::string stepped_fraction(std::uint32_t nanoseconds) {
  if (nanoseconds == 0) return {};
  if (nanoseconds % 1000000 == 0) return fmt::format(".{:03}", nanoseconds / 1000000);
  if (nanoseconds % 1000 == 0) return fmt::format(".{:06}", nanoseconds / 1000);
  return fmt::format(".{:09}", nanoseconds);
}

std::string offset_text(std::int32_t offset) {
  const std::int32_t magnitude = offset < 0 ? -offset : offset;
  return fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
}

std::string json_date_time_offset_text(const ir::DateTimeOffset& value) {
  const bool utc = value.offset_seconds == 0 || value.offset_seconds % 60 != 0;
  const LocalDateTime local = local_of(value, utc ? 0 : value.offset_seconds);
  return fmt::format("{}T{}{}{}", json_date_text(local.date), clock_text(local.seconds), trimmed_fraction(value.time.nanoseconds),
                     utc ? "Z" : offset_text(value.offset_seconds));
}

std::string guid_text(const ir::Guid& guid) {
  std::string text;
  for (std::size_t i = 0; i < guid.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02x}", guid.bytes[i]);
  }
  return text;
}

std::optional<Json> double_json(double value) {
  if (std::isnan(value)) return Json("NaN");
  if (std::isinf(value)) return Json(value > 0 ? "INF" : "-INF");
  return Json::number_from_text(ir::format_double(value));
}

const OperationType* element_hint(const OperationType* hint) {
  return hint && hint->kind == OperationType::Kind::list ? hint->element.get() : nullptr;
}

std::optional<Json> row_json(const std::vector<ir::Value>& fields, const OperationType* hint) {
  if (!hint || hint->kind != OperationType::Kind::object || hint->fields.size() != fields.size()) return std::nullopt;
  platform::JsonObject object;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto member = catalog_value_to_json(fields[i], &hint->fields[i].type, nullptr);
    if (!member) return std::nullopt;
    object.push_back(std::string(hint->fields[i].name.view()), std::move(*member));
  }
  object.sort_members_by_name();
  return Json(std::move(object));
}

}  // namespace

std::string duration_text(const ir::Duration& duration) {
  // A negative duration is "-" and the text of its magnitude.
  if (duration.seconds < 0) {
    const bool whole = duration.nanoseconds == 0;
    const auto magnitude_seconds = std::uint64_t(-(duration.seconds + 1)) + (whole ? 1 : 0);
    return "-" + duration_text(ir::Duration{std::int64_t(magnitude_seconds),
                                            whole ? 0u : std::uint32_t(1000000000 - duration.nanoseconds)});
  }
  const std::uint64_t seconds = std::uint64_t(duration.seconds);
  const std::uint64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60,
                      rest = seconds % 60;
  std::string text = "P";
  if (days > 0) text += fmt::format("{}D", days);
  if (duration.nanoseconds != 0 || hours != 0 || minutes != 0 || rest != 0) {
    text += 'T';
    if (hours != 0) text += fmt::format("{}H", hours);
    if (minutes != 0) text += fmt::format("{}M", minutes);
    if (duration.nanoseconds != 0 || rest != 0) text += fmt::format("{}{}S", rest, trimmed_fraction(duration.nanoseconds));
  }
  return text == "P" ? "PT0S" : text;
}

std::optional<Json> catalog_value_to_json(const ir::Value& value, const OperationType* hint, const Codec* codec) {
  if (!value.is_null() && codec) {
    auto text = codec->format(value);
    if (!text) return std::nullopt;
    return Json(std::move(*text));
  }
  switch (value.kind()) {
    case ir::ValueKind::null: return Json(nullptr);
    case ir::ValueKind::boolean: return Json(*value.get_if<bool>());
    case ir::ValueKind::int64: return Json(*value.get_if<std::int64_t>());
    case ir::ValueKind::decimal: return Json::number_from_text(ir::decimal_text(*value.get_if<ir::Decimal>()));
    case ir::ValueKind::double_: return double_json(*value.get_if<double>());
    case ir::ValueKind::string: return Json(value.get_if<ir::StringValue>()->text.view());
    case ir::ValueKind::date: return Json(json_date_text(ir::civil_from_days(value.get_if<ir::Date>()->days)));
    case ir::ValueKind::time_of_day: {
      const auto& time = *value.get_if<ir::TimeOfDay>();
      return Json(clock_text(time.seconds) + trimmed_fraction(time.nanoseconds));
    }
    case ir::ValueKind::date_time_offset: return Json(json_date_time_offset_text(*value.get_if<ir::DateTimeOffset>()));
    case ir::ValueKind::duration: return Json(duration_text(*value.get_if<ir::Duration>()));
    case ir::ValueKind::guid: return Json(guid_text(*value.get_if<ir::Guid>()));
    case ir::ValueKind::binary: return Json(base64url_encode(value.get_if<ir::BinaryValue>()->bytes.view()));
    case ir::ValueKind::collection: {
      platform::JsonArray items;
      for (const ir::Value& item : value.get_if<ir::CollectionValue>()->items) {
        auto json = catalog_value_to_json(item, element_hint(hint), nullptr);
        if (!json) return std::nullopt;
        items.push_back(std::move(*json));
      }
      return Json(std::move(items));
    }
    case ir::ValueKind::row: return row_json(value.get_if<ir::RowValue>()->fields, hint);
    case ir::ValueKind::rows: {
      platform::JsonArray rows;
      for (const auto& row : value.get_if<ir::RowsValue>()->rows) {
        auto json = row_json(row, element_hint(hint));
        if (!json) return std::nullopt;
        rows.push_back(std::move(*json));
      }
      return Json(std::move(rows));
    }
    case ir::ValueKind::uint128:
    case ir::ValueKind::json:
    case ir::ValueKind::enum_: return std::nullopt;
  }
  return std::nullopt;
}

std::string value_message_text(const ir::Value& value) {
  if (const auto* date = value.get_if<ir::Date>()) return json_date_text(ir::civil_from_days(date->days));
  if (const auto* time = value.get_if<ir::TimeOfDay>()) return clock_text(time->seconds) + stepped_fraction(time->nanoseconds);
  if (const auto* instant = value.get_if<ir::DateTimeOffset>()) {
    const LocalDateTime local = local_of(*instant, instant->offset_seconds);
    return fmt::format("{}T{}{}{}", message_date_text(local.date), clock_text(local.seconds),
                       stepped_fraction(instant->time.nanoseconds),
                       instant->offset_seconds == 0 ? std::string("Z") : offset_text(instant->offset_seconds));
  }
  return value.text();
}

}  // namespace vorel::catalog
