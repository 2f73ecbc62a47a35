#include "service_build/pushdown.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vorel::server::service_build {
namespace {

constexpr std::array<std::string_view, 6> setting_names = {"filter", "sort", "paging", "select", "collation", "key_batches"};
constexpr std::array<std::string_view, 8> op_names = {"eq", "ne", "lt", "le", "gt", "ge", "in", "isnull"};

std::unexpected<std::string> refuse(std::string_view inner) { return std::unexpected(fmt::format("pushdown: {}", inner)); }

// The first member name, in byte order, that `known` does not hold.
template <std::size_t N>
std::optional<std::string_view> first_unknown_key(const platform::JsonObject& object,
                                                  const std::array<std::string_view, N>& known) {
  std::optional<std::string_view> first;
  for (const platform::JsonMember& member : object) {
    if (std::ranges::find(known, member.name) != known.end()) continue;
    if (!first || member.name < *first) first = member.name;
  }
  return first;
}

std::expected<bool, std::string> read_flag(const platform::JsonObject& object, std::string_view key) {
  const platform::Json* value = object.find(key);
  if (value == nullptr) return false;
  if (const auto flag = value->as_bool(); value->is_bool() && flag) return *flag;
  return refuse(fmt::format("{}: expected true or false", key));
}

// The text items of a non-empty list under `filter.<key>`.
std::expected<std::vector<std::string_view>, std::string> read_names(const platform::JsonObject& filter,
                                                                     std::string_view key) {
  const platform::Json* value = filter.find(key);
  const platform::JsonArray* list = value != nullptr ? value->if_array() : nullptr;
  if (list == nullptr || list->empty()) return refuse(fmt::format("filter.{}: expected a non-empty list of names", key));
  std::vector<std::string_view> names;
  for (const platform::Json& item : *list) {
    const std::string* text = item.if_string();
    if (text == nullptr) return refuse(fmt::format("filter.{}: expected a list of names", key));
    names.push_back(*text);
  }
  return names;
}

std::expected<std::optional<PushdownFilter>, std::string> read_filter(const platform::Json* value,
                                                                      std::span<const SourceColumn> columns) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  const platform::JsonObject* filter = value->if_object();
  if (filter == nullptr) return refuse("filter: expected a mapping with fields and ops");
  if (const auto unknown = first_unknown_key(*filter, std::array<std::string_view, 2>{"fields", "ops"})) {
    return refuse(fmt::format("filter: `{}` is not a setting (use fields and ops)", *unknown));
  }
  PushdownFilter read;
  auto fields = read_names(*filter, "fields");
  if (!fields) return std::unexpected(std::move(fields.error()));
  for (std::string_view field : *fields) {
    if (std::ranges::find(columns, field, &SourceColumn::name) == columns.end()) {
      std::vector<std::string_view> known;
      for (const SourceColumn& column : columns) known.push_back(column.name);
      return refuse(fmt::format("filter.fields: `{}` is not a field of the source (fields: {})", field, fmt::join(known, ", ")));
    }
    read.fields.emplace(field);
  }
  auto ops = read_names(*filter, "ops");
  if (!ops) return std::unexpected(std::move(ops.error()));
  for (std::string_view op : *ops) {
    const auto found = std::ranges::find(op_names, op);
    if (found == op_names.end()) {
      return refuse(fmt::format("filter.ops: `{}` is not an operator (use {})", op, fmt::join(op_names, ", ")));
    }
    read.ops.insert(static_cast<PushdownOp>(found - op_names.begin()));
  }
  return read;
}

}  // namespace

std::expected<Pushdown, std::string> read_pushdown(const platform::Json& value, std::span<const SourceColumn> columns) {
  const platform::JsonObject* object = value.if_object();
  if (object == nullptr) return refuse("expected a mapping with filter, sort, paging, select, collation and key_batches");
  if (const auto unknown = first_unknown_key(*object, setting_names)) {
    return refuse(fmt::format("`{}` is not a pushdown setting (use {})", *unknown, fmt::join(setting_names, ", ")));
  }
  Pushdown pushdown;
  for (auto [key, flag] : {std::pair{"sort", &pushdown.sort}, std::pair{"paging", &pushdown.paging},
                           std::pair{"select", &pushdown.select}, std::pair{"key_batches", &pushdown.key_batches}}) {
    auto read = read_flag(*object, key);
    if (!read) return std::unexpected(std::move(read.error()));
    *flag = *read;
  }
  if (const platform::Json* collation = object->find("collation"); collation != nullptr && !collation->is_null()) {
    if (!collation->is_string() || *collation->if_string() != "ordinal") {
      return refuse(fmt::format("collation: {} is not supported; the only collation is `ordinal`",
                                platform::to_json_text(*collation)));
    }
    pushdown.ordinal_collation = true;
  }
  auto filter = read_filter(object->find("filter"), columns);
  if (!filter) return std::unexpected(std::move(filter.error()));
  pushdown.filter = std::move(*filter);
  return pushdown;
}

std::vector<std::string> pushdown_warnings(const Pushdown& pushdown, std::span<const SourceColumn> columns) {
  std::vector<std::string> warnings;
  if (pushdown.paging && !pushdown.sort) {
    warnings.emplace_back(
        "paging is declared without sort: `$top` and `$skip` always carry a key order, so vorel never passes the page "
        "to a source that cannot sort (declare `sort: true` as well)");
  }
  if (!pushdown.filter || pushdown.ordinal_collation) return warnings;
  const bool compares = std::ranges::any_of(pushdown.filter->ops, [](PushdownOp op) { return op != PushdownOp::isnull; });
  if (!compares) return warnings;
  for (const std::string& field : pushdown.filter->fields) {  // in field-name order
    const auto column = std::ranges::find(columns, field, &SourceColumn::name);
    if (column != columns.end() && column->type.kind == ir::ScalarKind::string) {
      warnings.push_back(fmt::format(
          "filter field `{}` is text: its comparisons are passed only when the source declares `collation: ordinal`",
          field));
    }
  }
  return warnings;
}

}  // namespace vorel::server::service_build
