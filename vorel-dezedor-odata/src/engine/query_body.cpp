#include <vorel/odata/query_body.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/query_options.hpp>
#include <vorel/odata_query/criteria.hpp>
#include <vorel/odata_query/criteria_printer.hpp>
#include <vorel/odata_query/parse.hpp>
#include <vorel/odata_query/percent.hpp>
#include <vorel/odata_query/tokenize.hpp>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/json.hpp>

#include "engine/ascii.hpp"
#include "json/repeated_member.hpp"

namespace vorel::odata {
namespace {

using platform::Json;
using platform::JsonObject;

constexpr std::uint64_t largest_body_count = 9007199254740991;  // 2^53 - 1

constexpr std::string_view string_option_names[] = {"$filter", "$orderby", "$select", "$expand", "$apply",
                                                    "$compute", "$search", "$format", "$skiptoken"};

// Reads the set's properties and keys for the criteria printer.
class CatalogCriteriaResolver final : public odata_query::CriteriaResolver {
 public:
  explicit CatalogCriteriaResolver(const catalog::ServiceCatalog& catalog) : catalog_(catalog) {}

  std::optional<ir::ScalarType> property_type(std::string_view entity_set, std::string_view property) const override {
    const auto* set = catalog::find_entity_set_by_name(catalog_.sets(), entity_set);
    if (set == nullptr) return std::nullopt;
    const auto* found = catalog::find_property_by_name(set->properties, property);
    if (found == nullptr) return std::nullopt;
    if (found->type.kind == catalog::EdmKind::encoded) return ir::ScalarType::of(ir::ScalarKind::string);
    return found->type.scalar_type();
  }
  std::optional<std::string> navigation_target(std::string_view entity_set, std::string_view navigation) const override {
    const auto* nav = find_navigation(entity_set, navigation);
    if (nav == nullptr) return std::nullopt;
    return std::string(nav->target.view());
  }
  std::optional<std::string> key_property(std::string_view entity_set) const override {
    const auto* set = catalog::find_entity_set_by_name(catalog_.sets(), entity_set);
    if (set == nullptr || set->keys.empty()) return std::nullopt;
    return std::string(set->keys.front().view());
  }

 private:
  const catalog::CatalogNavigation* find_navigation(std::string_view entity_set, std::string_view navigation) const {
    const auto* set = catalog::find_entity_set_by_name(catalog_.sets(), entity_set);
    return set == nullptr ? nullptr : catalog::find_navigation_by_name(set->navigations, navigation);
  }

  const catalog::ServiceCatalog& catalog_;
};

struct BodyOption {
  std::string name;
  std::uint64_t rank = 0;
  std::string tie_break;
  std::string value;  // URL query spelling
};

std::pair<std::uint64_t, std::string> option_rank(std::string_view name) {
  constexpr std::pair<std::string_view, std::uint64_t> ranks[] = {
      {"$filter", 0}, {"$orderby", 1}, {"$select", 2}, {"$expand", 3}, {"$apply", 4},      {"$compute", 5},
      {"$search", 6}, {"$count", 7},   {"$format", 8}, {"$top", 10},   {"$skip", 11},      {"$skiptoken", 12},
  };
  for (const auto& [option, rank] : ranks) {
    if (option == name) return {rank, {}};
  }
  return {9, std::string(name)};
}

std::string pointer_token(std::string_view name) {
  std::string pointer;
  odata_query::push_path_segment(pointer, name);
  return pointer;
}

ODataError body_member_error(std::string_view member, std::string_view message) {
  return invalid_query(fmt::format("the $query body: {}", message)).with_target(pointer_token(member));
}

// A list member of the body is held to the item limit of a list written in the URL.
std::optional<ODataError> too_many_items(std::string_view member, const Json& value, std::uint32_t limit) {
  const auto* array = value.if_array();
  if (array == nullptr || array->size() <= limit) return std::nullopt;
  const std::string message = fmt::format("the $query body: `{}` has more than {} items", member, limit);
  return ODataError(400, "QueryTooExpensive", message).with_target(pointer_token(member));
}


// Whether `text` is "/"-separated segments, each exactly one Name token.
bool is_name_path(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = std::min(text.find('/', start), text.size());
    const std::string_view segment = text.substr(start, slash - start);
    const auto tokens = odata_query::tokenize(segment);
    if (segment.empty() || tokens.size() != 1 || tokens[0].kind != odata_query::TokenKind::name ||
        tokens[0].start != 0 || tokens[0].end != segment.size()) {
      return false;
    }
    if (slash == text.size()) return true;
    start = slash + 1;
  }
}

std::optional<std::uint64_t> whole_count(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const std::string_view text = value.number_text();
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc() && end == text.data() + text.size()) {
    if (number > largest_body_count) return std::nullopt;
    return number;
  }
  double real = 0;
  const auto [real_end, real_error] = std::from_chars(text.data(), text.data() + text.size(), real);
  if (real_error != std::errc() || real_end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(real) || real < 0 || std::trunc(real) != real || real > double(largest_body_count)) {
    return std::nullopt;
  }
  return std::uint64_t(real);
}

bool is_query_option(std::string_view piece, std::string_view option) {
  const auto name = percent_decode_strict(plus_as_space(piece.substr(0, piece.find('='))));
  if (!name) return false;
  std::string_view rest = *name;
  if (rest.starts_with('$')) rest.remove_prefix(1);
  if (rest.starts_with('@')) return false;
  return platform::ascii_lower(rest) == option;
}

struct FilterSource {
  std::string text;
  bool from_body = false;
};

}  // namespace

Result<JsonQueryBody> parse_query_json_body(std::string_view body, std::string_view url_query, std::string_view set,
                                            const ODataEngine& engine) {
  auto parsed = platform::parse_json(body);
  if (!parsed) return std::unexpected(invalid_request(fmt::format("the $query body is not valid JSON: {}", parsed.error().message)));
  if (auto repeated = repeated_member(*parsed, "")) {
    return std::unexpected(
        invalid_request("the $query body gives a member more than once: a reader may take either value")
            .with_target(*repeated));
  }
  const JsonObject* object = parsed->if_object();
  if (object == nullptr) return std::unexpected(invalid_request("the $query body is a JSON object of query options"));

  JsonQueryBody result;
  std::vector<const platform::JsonMember*> members;
  for (const auto& member : *object) {
    members.push_back(&member);
    result.origin.members.emplace_back(member.name);
  }
  std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->name < b->name; });

  std::vector<BodyOption> options;
  const auto add_option = [&](std::string_view name, std::string value) {
    auto [rank, tie_break] = option_rank(name);
    options.push_back(BodyOption{std::string(name), rank, std::move(tie_break), std::move(value)});
  };
  std::string order_text;
  std::vector<QueryBodyOrigin::OrderItem> order_items;
  std::optional<odata_query::CriteriaPrinter> criteria;
  const CatalogCriteriaResolver resolver(engine.catalog());

  for (const auto* member : members) {
    const std::string& name = member->name;
    const Json& value = member->value;
    const bool string_option = std::find(std::begin(string_option_names), std::end(string_option_names), name) !=
                               std::end(string_option_names);
    if (string_option || name.starts_with('@')) {
      if (!value.if_string()) return std::unexpected(body_member_error(name, fmt::format("`{}` is a string", name)));
      add_option(name, odata_query::percent_encode_query_value(*value.if_string()));
    } else if (name == "$top" || name == "$skip") {
      const auto count = whole_count(value);
      if (!count) {
        return std::unexpected(
            body_member_error(name, fmt::format("`{}` is a whole number from 0 to {}", name, largest_body_count)));
      }
      add_option(name, fmt::format("{}", *count));
    } else if (name == "$count") {
      if (!value.is_bool()) return std::unexpected(body_member_error(name, "`$count` is true or false"));
      add_option(name, *value.as_bool() ? "true" : "false");
    } else if (name == "select") {
      if (auto refused = too_many_items(name, value, engine.settings().max_list_items)) {
        return std::unexpected(std::move(*refused));
      }
      const auto* array = value.if_array();
      std::string joined;
      bool valid = array != nullptr;
      for (std::size_t i = 0; valid && i < array->size(); ++i) {
        const auto* path = (*array)[i].if_string();
        valid = path != nullptr && (*path == "*" || is_name_path(*path));
        if (valid) {
          if (i > 0) joined += ',';
          joined += *path;
        }
      }
      if (!valid) return std::unexpected(body_member_error(name, "`select` is a list of property names"));
      add_option("$select", odata_query::percent_encode_query_value(joined));
      result.origin.select_member = true;
    } else if (name == "orderBy") {
      if (auto refused = too_many_items(name, value, engine.settings().max_list_items)) {
        return std::unexpected(std::move(*refused));
      }
      const auto* array = value.if_array();
      if (array == nullptr) return std::unexpected(body_member_error(name, "`orderBy` is a list of {field, descending}"));
      for (std::size_t i = 0; i < array->size(); ++i) {
        const auto* item = (*array)[i].if_object();
        const std::string item_pointer = fmt::format("/orderBy/{}", i);
        if (item == nullptr) {
          return std::unexpected(
              invalid_query("the $query body: an `orderBy` item is {field, descending}").with_target(item_pointer));
        }
        std::vector<std::string_view> item_members;
        for (const auto& item_member : *item) item_members.push_back(item_member.name);
        std::sort(item_members.begin(), item_members.end());
        for (const auto item_member : item_members) {
          if (item_member != "field" && item_member != "descending") {
            return std::unexpected(invalid_query(fmt::format("the $query body: an `orderBy` item has no member `{}`",
                                                             item_member))
                                       .with_target(item_pointer + pointer_token(item_member)));
          }
        }
        const Json* field = item->find("field");
        if (field == nullptr || !field->if_string() || !is_name_path(*field->if_string())) {
          return std::unexpected(invalid_query("the $query body: `field` is a property name or a path of navigations")
                                     .with_target(item_pointer + "/field"));
        }
        const Json* descending = item->find("descending");
        if (descending != nullptr && !descending->is_bool()) {
          return std::unexpected(
              invalid_query("the $query body: `descending` is true or false").with_target(item_pointer + "/descending"));
        }
        if (i > 0) order_text += ',';
        const std::size_t start = order_text.size();
        order_text += "$it/" + *field->if_string();
        order_items.push_back({start, order_text.size(), i});
        if (descending != nullptr && *descending->as_bool()) order_text += "%20desc";
      }
      add_option("$orderby", order_text);
    } else if (name == "criteria") {
      auto tree = odata_query::decode_criteria(value);
      if (!tree) {
        return std::unexpected(
            invalid_query(fmt::format("criteria: {}", tree.error().message)).with_target("/criteria" + tree.error().pointer));
      }
      criteria.emplace(resolver);
      odata_query::print_criteria(*criteria, *tree, odata_query::CriteriaPrintContext{.entity_set = std::string(set)},
                                  false);
    } else {
      return std::unexpected(body_member_error(name, fmt::format("unknown member `{}`", name)));
    }
  }
  result.origin.order_by = std::move(order_items);

  std::stable_sort(options.begin(), options.end(),
                   [](const BodyOption& a, const BodyOption& b) { return std::tie(a.rank, a.tie_break) < std::tie(b.rank, b.tie_break); });

  std::vector<std::string> url_pieces;
  for (std::size_t start = 0; start <= url_query.size();) {
    const std::size_t amp = std::min(url_query.find('&', start), url_query.size());
    if (amp > start) url_pieces.emplace_back(url_query.substr(start, amp - start));
    start = amp + 1;
  }

  std::vector<std::string> output;
  if (criteria) {
    const bool has_apply =
        std::any_of(url_pieces.begin(), url_pieces.end(), [](const auto& piece) { return is_query_option(piece, "apply"); }) ||
        std::any_of(options.begin(), options.end(), [](const BodyOption& option) { return option.name == "$apply"; });
    if (has_apply) {
      return std::unexpected(
          invalid_query("criteria filters the set's own fields; put the filter inside `$apply` as `filter(...)`")
              .with_target("/criteria"));
    }
    std::vector<FilterSource> filters;
    std::erase_if(url_pieces, [&](const std::string& piece) {
      if (!is_query_option(piece, "filter")) return false;
      const auto equals = piece.find('=');
      filters.push_back({equals == std::string::npos ? std::string() : piece.substr(equals + 1), false});
      return true;
    });
    std::erase_if(options, [&](BodyOption& option) {
      if (option.name != "$filter") return false;
      filters.push_back({std::move(option.value), true});
      return true;
    });
    if (filters.size() > 1) {
      auto error = duplicate_option_error("filter");
      const bool from_body = std::any_of(filters.begin(), filters.end(), [](const auto& f) { return f.from_body; });
      return std::unexpected(from_body ? std::move(error).with_target("/$filter") : std::move(error));
    }
    std::string filter_value;
    const std::size_t criteria_length = criteria->text.size();
    if (filters.empty()) {
      filter_value = criteria->text;
      result.origin.criteria = QueryBodyOrigin::Criteria{0, criteria_length, nullptr};
    } else {
      const FilterSource& filter = filters.front();
      auto checked = odata_query::parse_filter(plus_as_space(filter.text));
      if (!checked) {
        auto error = invalid_query(checked.error().message)
                         .with_location(QueryLocation{"$filter", std::size_t(checked.error().start),
                                                      std::size_t(checked.error().end)});
        return std::unexpected(filter.from_body ? std::move(error).with_target("/$filter") : std::move(error));
      }
      filter_value = "(" + criteria->text + ")%20and%20(";
      const std::size_t filter_start = filter_value.size();
      filter_value += filter.text;
      if (filter.from_body) result.origin.verbatim_filter = std::pair{filter_start, filter_value.size()};
      filter_value += ")";
      result.origin.criteria = QueryBodyOrigin::Criteria{1, criteria_length, nullptr};
    }
    result.origin.criteria->map = std::make_shared<const odata_query::CriteriaSourceMap>(std::move(criteria->map));
    output.push_back("$filter=" + filter_value);
  } else {
    for (const auto& option : options) {
      if (option.name == "$filter") result.origin.verbatim_filter = std::pair<std::size_t, std::size_t>{0, option.value.size()};
    }
  }
  for (auto& piece : url_pieces) output.push_back(std::move(piece));
  for (const auto& option : options) {
    output.push_back(odata_query::percent_encode_query_value(option.name) + "=" + option.value);
  }
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (i > 0) result.query += '&';
    result.query += output[i];
  }
  return result;
}

}  // namespace vorel::odata
