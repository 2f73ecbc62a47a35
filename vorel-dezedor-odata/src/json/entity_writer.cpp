#include <vorel/odata/entity_writer.hpp>

#include <charconv>

#include <fmt/format.h>

#include <vorel/ir/decimal.hpp>
#include <vorel/odata/entity_tag.hpp>
#include <vorel/odata/resource_url.hpp>

namespace vorel::odata {
namespace {

using catalog::EdmKind;

// The member key of a name: the escaped JSON string and a colon.
std::string json_key(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 3);
  write_json_string(key, name);
  key.push_back(':');
  return key;
}

// The key of an annotation of a property or navigation: "Name@odata.type":.
std::string annotated_key(const JsonWriteSettings& settings, std::string_view name, std::string_view annotation) {
  std::string full(name);
  full.append(control_name(settings, annotation));
  return json_key(full);
}

bool takes_type_annotation(const catalog::EdmType& type) {
  return type.kind != EdmKind::string && type.kind != EdmKind::boolean && type.kind != EdmKind::double_ &&
         type.kind != EdmKind::encoded;
}

// "#Int64": the Edm name without "Edm.".
std::string type_annotation_value(const catalog::EdmType& type) {
  std::string_view name = type.edm_name();
  if (name.starts_with("Edm.")) name.remove_prefix(4);
  std::string value = "#";
  value.append(name);
  return value;
}

void append_int(std::string& out, std::int64_t value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

ODataError value_type_mismatch(const catalog::EdmType& type, const ir::Value& value) {
  return internal_error(fmt::format("a {} property holds {}", type.edm_name(), value.text()));
}

// Writes one member separator: nothing before the first member of an object.
struct Members {
  std::string& out;
  bool first = true;
  void next() {
    if (!first) out.push_back(',');
    first = false;
  }
};

// A member of the nested objects that property names with "/" make.
struct NestedMember {
  std::string name;
  const ir::Value* value = nullptr;
  const catalog::EdmType* type = nullptr;
  std::vector<NestedMember> children;  // a group when value is null
};

Result<void> write_nested_members(const JsonWriteSettings& settings, std::string& out,
                                  const std::vector<NestedMember>& members) {
  bool first = true;
  for (const auto& member : members) {
    if (!first) out.push_back(',');
    first = false;
    if (member.value != nullptr && settings.metadata == MetadataLevel::full && !member.value->is_null() &&
        takes_type_annotation(*member.type)) {
      out.append(annotated_key(settings, member.name, "type"));
      write_json_string(out, type_annotation_value(*member.type));
      out.push_back(',');
    }
    out.append(json_key(member.name));
    if (member.value == nullptr) {
      out.push_back('{');
      if (auto written = write_nested_members(settings, out, member.children); !written) return written;
      out.push_back('}');
      continue;
    }
    if (auto written = write_entity_value(out, settings.ieee754_compatible, *member.type, *member.value); !written) {
      return written;
    }
  }
  return {};
}

bool rolled_up(const EntityWritePlan::Property& property, std::uint64_t mask) {
  return property.rollup_bit && *property.rollup_bit < 64 && (mask >> *property.rollup_bit & 1) != 0;
}

Result<void> write_nested_properties(const JsonWriteSettings& settings, std::string& out, const EntityWritePlan& plan,
                                     std::span<const ir::Value> row, std::uint64_t mask) {
  std::vector<NestedMember> root;
  for (const auto& property : plan.properties) {
    if (property.cell >= row.size() || rolled_up(property, mask)) continue;
    const std::string_view name = std::string_view(property.key).substr(1, property.key.size() - 3);
    std::vector<NestedMember>* level = &root;
    std::string_view rest = name;
    bool blocked = false;
    while (true) {
      const auto slash = rest.find('/');
      if (slash == std::string_view::npos) break;
      const std::string_view segment = rest.substr(0, slash);
      rest.remove_prefix(slash + 1);
      NestedMember* group = nullptr;
      for (auto& member : *level) {
        if (member.name == segment) group = &member;
      }
      if (group != nullptr && group->value != nullptr) {
        blocked = true;  // a value member already holds this name
        break;
      }
      if (group == nullptr) group = &level->emplace_back(NestedMember{std::string(segment), nullptr, nullptr, {}});
      level = &group->children;
    }
    if (blocked) continue;
    level->push_back(NestedMember{std::string(rest), &row[property.cell], property.type, {}});
  }
  return write_nested_members(settings, out, root);
}

Result<void> write_expansion(const JsonWriteSettings& settings, Members& members, const EntityWritePlan::Expansion& entry,
                             const ShapeExpansion& expansion, std::span<const ir::Value> extras) {
  std::string& out = members.out;
  const ir::Value* inline_value = entry.inline_cell && *entry.inline_cell < extras.size() ? &extras[*entry.inline_cell] : nullptr;
  if (entry.count != ExpandCount::none) {
    std::int64_t count = 0;
    if (entry.count == ExpandCount::from_rows) {
      const auto* rows = inline_value != nullptr ? inline_value->get_if<ir::RowsValue>() : nullptr;
      if (rows == nullptr) {
        return std::unexpected(internal_error(fmt::format("`{}` expanded to {}", entry.name,
                                                          inline_value ? inline_value->text() : "nothing")));
      }
      count = std::int64_t(rows->rows.size());
    } else {
      const ir::Value* cell = entry.count_cell && *entry.count_cell < extras.size() ? &extras[*entry.count_cell] : nullptr;
      const auto* row = cell != nullptr ? cell->get_if<ir::RowValue>() : nullptr;
      if (row == nullptr) {
        return std::unexpected(internal_error(fmt::format("the count cell of `{}` is {}", entry.name,
                                                          cell ? cell->text() : "absent")));
      }
      const auto* number = row->fields.empty() ? nullptr : row->fields.front().get_if<std::int64_t>();
      if (number == nullptr) {
        return std::unexpected(internal_error(fmt::format("the count of `{}` is {}", entry.name, cell->text())));
      }
      count = std::max<std::int64_t>(*number, 0);
    }
    members.next();
    out.append(entry.count_key);
    if (settings.ieee754_compatible) out.push_back('"');
    append_int(out, count);
    if (settings.ieee754_compatible) out.push_back('"');
  }
  if (!entry.inline_cell) return {};
  if (inline_value == nullptr || entry.nested == nullptr || expansion.nested == nullptr) {
    return std::unexpected(internal_error(fmt::format("`{}` expanded to nothing", entry.name)));
  }
  members.next();
  out.append(entry.key);
  if (entry.collection) {
    const auto* rows = inline_value->get_if<ir::RowsValue>();
    if (rows == nullptr) {
      return std::unexpected(internal_error(fmt::format("`{}` expanded to {}", entry.name, inline_value->text())));
    }
    out.push_back('[');
    for (std::size_t i = 0; i < rows->rows.size(); ++i) {
      if (i > 0) out.push_back(',');
      if (auto written = write_entity(settings, out, *entry.nested, *expansion.nested, rows->rows[i], true); !written) {
        return written;
      }
    }
    out.push_back(']');
    return {};
  }
  if (inline_value->is_null()) {
    out.append("null");
    return {};
  }
  const auto* row = inline_value->get_if<ir::RowValue>();
  if (row == nullptr) {
    return std::unexpected(internal_error(fmt::format("`{}` expanded to {}", entry.name, inline_value->text())));
  }
  return write_entity(settings, out, *entry.nested, *expansion.nested, row->fields, true);
}

// A stored tag passes through unchanged only when it is a valid entity-tag.
bool valid_stored_tag(std::string_view tag) {
  if (tag.size() > 1024) return false;
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return false;
  for (const char c : tag.substr(1, tag.size() - 2)) {
    const auto byte = static_cast<unsigned char>(c);
    if (!(byte == 0x21 || (byte >= 0x23 && byte <= 0x7E) || byte >= 0x80)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> context_select_list(const ReadShape& shape) {
  std::string list;
  bool any = false;
  auto add = [&](std::string_view item) {
    if (any) list.push_back(',');
    list.append(item);
    any = true;
  };
  if (shape.projected) {
    for (const auto& column : shape.columns) {
      if (column.visible) add(column.property.name.view());
    }
  }
  for (const auto& expansion : shape.expansions) {
    std::string item = expansion.navigation;
    item.push_back('(');
    if (expansion.nested) {
      if (auto inner = context_select_list(*expansion.nested)) item.append(*inner);
    }
    item.push_back(')');
    add(item);
  }
  if (!any) return std::nullopt;
  return list;
}

std::string collection_context_url(const JsonWriteSettings& settings, const ReadShape& shape) {
  std::string url = settings.service_root;
  url.append("/$metadata#");
  url.append(shape.set_name.view());
  if (auto list = context_select_list(shape)) {
    url.push_back('(');
    url.append(*list);
    url.push_back(')');
  }
  return url;
}

EntityWritePlan build_entity_write_plan(const JsonWriteSettings& settings, const ReadShape& shape) {
  EntityWritePlan plan;
  plan.context_key = json_key(control_name(settings, "context"));
  plan.id_key = json_key(control_name(settings, "id"));
  plan.etag_key = json_key(control_name(settings, "etag"));
  plan.edit_link_key = json_key(control_name(settings, "editLink"));
  if (settings.metadata == MetadataLevel::full && shape.type_text) {
    plan.type_member = json_key(control_name(settings, "type"));
    write_json_string(plan.type_member, "#" + *shape.type_text);
  }
  if (shape.member.kind == MemberSelector::Kind::reference) {
    plan.entity_context_url = settings.service_root + "/$metadata#$ref";
  } else {
    plan.entity_context_url = collection_context_url(settings, shape) + "/$entity";
  }
  for (std::size_t i = 0; i < shape.columns.size(); ++i) {
    const ShapeColumn& column = shape.columns[i];
    if (column.property.name.view() == "$rolled") plan.rolled_cell = i;
    if (!column.visible) continue;
    EntityWritePlan::Property entry;
    const std::string_view name = column.property.name.view();
    entry.key = json_key(name);
    const bool annotate = settings.metadata == MetadataLevel::full ||
                          (column.computed && settings.metadata != MetadataLevel::none);
    if (annotate && takes_type_annotation(column.property.type)) {
      entry.annotation = annotated_key(settings, name, "type");
      write_json_string(entry.annotation, type_annotation_value(column.property.type));
      entry.annotation.push_back(',');
    }
    entry.type = &column.property.type;
    entry.cell = i;
    entry.text_list = column.property.list_valued;
    const std::size_t rolled = shape.rollup_columns ? shape.rollup_columns->size() : 0;
    for (std::size_t bit = 0; bit < rolled; ++bit) {
      if ((*shape.rollup_columns)[bit] == column.property.name) {
        entry.rollup_bit = unsigned(bit);
        break;
      }
    }
    if (name.find('/') != std::string_view::npos) plan.nested_members = true;
    plan.properties.push_back(std::move(entry));
  }
  if (settings.metadata == MetadataLevel::full) {
    for (const auto& navigation : shape.navigations) {
      bool expanded = false;
      for (const auto& expansion : shape.expansions) expanded = expanded || expansion.navigation == navigation.view();
      if (expanded) continue;
      plan.links.push_back({annotated_key(settings, navigation.view(), "navigationLink"), std::string(navigation.view())});
    }
  }
  std::size_t attached = 0;
  for (const auto& expansion : shape.expansions) {
    EntityWritePlan::Expansion entry;
    entry.key = json_key(expansion.navigation);
    entry.count_key = annotated_key(settings, expansion.navigation, "count");
    entry.name = expansion.navigation;
    entry.count = expansion.count;
    entry.collection = expansion.collection;
    if (expansion.nested) {
      entry.inline_cell = attached++;
      entry.nested = std::make_unique<EntityWritePlan>(build_entity_write_plan(settings, *expansion.nested));
    }
    if (expansion.count_column) entry.count_cell = expansion.count_position;
    plan.expansions.push_back(std::move(entry));
  }
  for (const auto& key : shape.key_columns) {
    EntityWritePlan::KeyCell cell{key.view(), std::nullopt, nullptr};
    for (std::size_t i = 0; i < shape.columns.size(); ++i) {
      if (shape.columns[i].property.name == key) {
        cell.cell = i;
        cell.type = &shape.columns[i].property.type;
        break;
      }
    }
    plan.keys.push_back(cell);
  }
  plan.expected_cells = shape.columns.size() + shape.attached_expansions;
  return plan;
}

Result<std::optional<std::string>> entity_id(const JsonWriteSettings& settings, const EntityWritePlan& plan,
                                             const ReadShape& shape, std::span<const ir::Value> row) {
  if (plan.keys.empty()) return std::optional<std::string>();
  std::vector<KeyValueRef> keys;
  keys.reserve(plan.keys.size());
  for (const auto& key : plan.keys) {
    if (!key.cell || *key.cell >= row.size() || row[*key.cell].is_null()) return std::optional<std::string>();
    keys.push_back({key.name, &row[*key.cell], key.type});
  }
  auto url = entity_url(settings.service_root, shape.set_name.view(), keys);
  if (!url) return std::unexpected(std::move(url.error()));
  return std::optional<std::string>(std::move(*url));
}

std::optional<std::string> row_entity_tag(const ReadShape& shape, std::span<const ir::Value> row) {
  if (!shape.token_columns || shape.token_columns->empty()) return std::nullopt;
  std::vector<const ir::Value*> values;
  static const ir::Value null_value;
  for (const auto& [name, cell] : *shape.token_columns) values.push_back(cell < row.size() ? &row[cell] : &null_value);
  std::string tag;
  write_entity_tag(tag, values);
  return tag;
}

Result<void> write_entity(const JsonWriteSettings& settings, std::string& out, const EntityWritePlan& plan,
                          const ReadShape& shape, std::span<const ir::Value> row, bool nested) {
  const MetadataLevel level = settings.metadata;
  const bool full = level == MetadataLevel::full;
  const bool transient = shape.apply_output;
  const bool reference = shape.member.kind == MemberSelector::Kind::reference;
  out.push_back('{');
  Members members{out};
  if (level != MetadataLevel::none && !nested) {
    members.next();
    out.append(plan.context_key);
    write_json_string(out, plan.entity_context_url);
  }
  std::optional<std::string> id;
  if (!transient && (reference || full)) {
    auto computed = entity_id(settings, plan, shape, row);
    if (!computed) return std::unexpected(std::move(computed.error()));
    id = std::move(*computed);
  }
  if (reference) {
    if (!id) return std::unexpected(internal_error(fmt::format("a reference of {} has no key", shape.set_name.view())));
    members.next();
    out.append(plan.id_key);
    write_json_string(out, *id);
    out.push_back('}');
    return {};
  }
  if (transient && level != MetadataLevel::none) {
    members.next();
    out.append(plan.id_key);
    out.append("null");
  }
  if (full && !transient && !plan.type_member.empty()) {
    members.next();
    out.append(plan.type_member);
  }
  if (full && !transient && id) {
    members.next();
    out.append(plan.id_key);
    write_json_string(out, *id);
  }
  if (level != MetadataLevel::none && shape.token_columns && !shape.token_columns->empty() &&
      row.size() >= shape.columns.size()) {
    if (shape.foreign_tags) {
      const std::size_t cell = shape.token_columns->front().second;
      const ir::Value& stored = row[cell];
      if (!stored.is_null()) {
        const auto* text = stored.get_if<ir::StringValue>();
        if (text == nullptr || !valid_stored_tag(text->text.view())) {
          return std::unexpected(internal_error(
              fmt::format("the stored entity tag of {} is not a valid entity-tag", shape.set_name.view())));
        }
        members.next();
        out.append(plan.etag_key);
        write_json_string(out, text->text.view());
      }
    } else {
      // The parts are escaped for the tag, so they hold no quote, backslash or control
      // character: the tag goes into the JSON string with only its own quotes escaped.
      members.next();
      out.append(plan.etag_key);
      out.append("\"W/\\\"");
      bool first_part = true;
      for (const auto& [name, cell] : *shape.token_columns) {
        if (!first_part) out.push_back('~');
        first_part = false;
        write_etag_part(out, row[cell]);
      }
      out.append("\\\"\"");
    }
  }
  if (full && !transient && id) {
    members.next();
    out.append(plan.edit_link_key);
    write_json_string(out, *id);
  }
  if (row.size() != plan.expected_cells) {
    return std::unexpected(internal_error(fmt::format("a row of {} has {} cells, expected {}", shape.set_name.view(),
                                                      row.size(), plan.expected_cells)));
  }
  bool any_hidden = false;
  for (const auto& [name, cell] : shape.hidden_flags) {
    const auto* flag = cell < row.size() ? row[cell].get_if<bool>() : nullptr;
    if (flag != nullptr && *flag) {
      if (!any_hidden) {
        members.next();
        out.append("\"@VorelData.Hidden\":[");
      } else {
        out.push_back(',');
      }
      write_json_string(out, name.view());
      any_hidden = true;
    }
  }
  if (any_hidden) out.push_back(']');

  std::uint64_t mask = 0;
  if (plan.rolled_cell) {
    if (const auto* bits = row[*plan.rolled_cell].get_if<std::int64_t>()) mask = std::uint64_t(*bits);
  }
  if (plan.nested_members) {
    const bool was_first = members.first;
    if (!was_first) out.push_back(',');
    const std::size_t mark = out.size();
    if (auto written = write_nested_properties(settings, out, plan, row, mask); !written) return written;
    if (out.size() != mark) {
      members.first = false;
    } else if (!was_first) {
      out.pop_back();  // no member was written: take back the separator
    }
  } else {
    for (const auto& property : plan.properties) {
      if (rolled_up(property, mask)) continue;
      const ir::Value& value = row[property.cell];
      members.next();
      if (!property.annotation.empty() && !value.is_null()) out.append(property.annotation);
      out.append(property.key);
      auto written = property.text_list ? write_text_list(out, value)
                                        : write_entity_value(out, settings.ieee754_compatible, *property.type, value);
      if (!written) {
        if (property.type->is_record_id() && written.error().status == 500 && written.error().code == "InternalError") {
          const std::string_view name = std::string_view(property.key).substr(1, property.key.size() - 3);
          return std::unexpected(internal_error_with_message(
              fmt::format("`{}.{}`: {}", shape.set_name.view(), name, written.error().message)));
        }
        return written;
      }
    }
  }
  if (full && !transient && id) {
    for (const auto& link : plan.links) {
      members.next();
      out.append(link.key);
      std::string url = *id;
      url.push_back('/');
      url.append(link.name);
      write_json_string(out, url);
    }
  }
  const std::span<const ir::Value> extras = row.subspan(shape.columns.size());
  const std::size_t pairs = std::min(plan.expansions.size(), shape.expansions.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    if (auto written = write_expansion(settings, members, plan.expansions[i], shape.expansions[i], extras); !written) {
      return written;
    }
  }
  out.push_back('}');
  return {};
}

Result<std::string> write_entity_response(const JsonWriteSettings& settings, const ReadShape& shape,
                                          std::span<const ir::Value> row) {
  const EntityWritePlan plan = build_entity_write_plan(settings, shape);
  std::string out;
  if (auto written = write_entity(settings, out, plan, shape, row, false); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return out;
}

Result<void> write_entity_value(std::string& out, bool ieee754_compatible, const catalog::EdmType& type,
                                const ir::Value& value) {
  if (value.is_null()) {
    out.append("null");
    return {};
  }
  if (type.kind == EdmKind::encoded) {
    if (!type.codec) return std::unexpected(value_type_mismatch(type, value));
    auto text = type.codec->format(value);
    if (!text) return std::unexpected(internal_error_with_message(std::move(text.error().message)));
    write_json_string(out, *text);
    return {};
  }
  switch (value.kind()) {
    case ir::ValueKind::boolean:
      if (type.kind != EdmKind::boolean) break;
      out.append(*value.get_if<bool>() ? "true" : "false");
      return {};
    case ir::ValueKind::int64: {
      const std::int64_t number = *value.get_if<std::int64_t>();
      switch (type.kind) {
        case EdmKind::byte:
        case EdmKind::sbyte:
        case EdmKind::int16:
        case EdmKind::int32:
          append_int(out, number);
          return {};
        case EdmKind::int64:
        case EdmKind::decimal:
          if (ieee754_compatible) out.push_back('"');
          append_int(out, number);
          if (ieee754_compatible) out.push_back('"');
          return {};
        case EdmKind::single:
        case EdmKind::double_:
          write_double(out, double(number));
          return {};
        default:
          break;
      }
      break;
    }
    case ir::ValueKind::decimal:
      if (type.kind != EdmKind::decimal) break;
      if (ieee754_compatible) out.push_back('"');
      ir::append_decimal_text(out, *value.get_if<ir::Decimal>());
      if (ieee754_compatible) out.push_back('"');
      return {};
    case ir::ValueKind::double_:
      if (type.kind != EdmKind::single && type.kind != EdmKind::double_) break;
      write_double(out, *value.get_if<double>());
      return {};
    case ir::ValueKind::string:
      if (type.kind != EdmKind::string) break;
      write_json_string(out, value.get_if<ir::StringValue>()->text.view());
      return {};
    case ir::ValueKind::date:
      out.push_back('"');
      write_date(out, *value.get_if<ir::Date>());
      out.push_back('"');
      return {};
    case ir::ValueKind::time_of_day: {
      const auto& time = *value.get_if<ir::TimeOfDay>();
      out.push_back('"');
      write_time_of_day(out, time.seconds, time.nanoseconds);
      out.push_back('"');
      return {};
    }
    case ir::ValueKind::date_time_offset:
      out.push_back('"');
      write_date_time_offset(out, *value.get_if<ir::DateTimeOffset>());
      out.push_back('"');
      return {};
    case ir::ValueKind::duration:
      out.push_back('"');
      write_duration(out, *value.get_if<ir::Duration>());
      out.push_back('"');
      return {};
    case ir::ValueKind::guid:
      out.push_back('"');
      write_guid_text(out, *value.get_if<ir::Guid>());
      out.push_back('"');
      return {};
    case ir::ValueKind::binary:
      out.push_back('"');
      append_base64url(out, value.get_if<ir::BinaryValue>()->bytes.view());
      out.push_back('"');
      return {};
    default:
      break;
  }
  return std::unexpected(value_type_mismatch(type, value));
}

Result<void> write_text_list(std::string& out, const ir::Value& value) {
  if (value.is_null()) {
    out.append("null");
    return {};
  }
  const auto* collection = value.get_if<ir::CollectionValue>();
  if (collection == nullptr) {
    return std::unexpected(internal_error_with_message("a text list column returned a scalar"));
  }
  out.push_back('[');
  for (std::size_t i = 0; i < collection->items.size(); ++i) {
    const auto* text = collection->items[i].get_if<ir::StringValue>();
    if (text == nullptr) {
      return std::unexpected(internal_error_with_message("a text list column returned an item that is not a string"));
    }
    if (i > 0) out.push_back(',');
    write_json_string(out, text->text.view());
  }
  out.push_back(']');
  return {};
}

}  // namespace vorel::odata
