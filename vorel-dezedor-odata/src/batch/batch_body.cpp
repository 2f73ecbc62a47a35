// Reading a batch body into validated members: shape, ids, methods, groups, dependencies, urls.
#include <vorel/odata/batch.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_set>

#include <fmt/format.h>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/json.hpp>

#include "json/repeated_member.hpp"

namespace vorel::odata {
namespace {

using platform::Json;
using platform::JsonArray;
using platform::JsonKind;
using platform::JsonObject;

constexpr std::string_view subject = "the batch request";

ODataError batch_error(std::string message) { return invalid_request(std::move(message)).with_target("$batch"); }

ODataError not_json(std::string_view reader_message) {
  return batch_error(fmt::format("{} is not valid JSON: {}", subject, reader_message));
}

// How the reader names a value it did not expect.
std::string describe(const Json& value) {
  switch (value.kind()) {
    case JsonKind::null:
      return "null";
    case JsonKind::boolean:
      return fmt::format("boolean `{}`", *value.as_bool() ? "true" : "false");
    case JsonKind::number: {
      const std::string_view text = value.number_text();
      const bool whole = text.find_first_of(".eE") == std::string_view::npos;
      return fmt::format("{} `{}`", whole ? "integer" : "floating point", text);
    }
    case JsonKind::string:
      return fmt::format("string \"{}\"", *value.if_string());
    case JsonKind::array:
      return "sequence";
    case JsonKind::object:
      return "map";
  }
  return "value";
}

ODataError wrong_type(const Json& value, std::string_view expected) {
  return not_json(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

ODataError wrong_length(std::size_t length, std::string_view expected) {
  return not_json(fmt::format("invalid length {}, expected {}", length, expected));
}


bool numbers_in_range(const Json& value) {
  if (value.is_number()) {
    // Only an overflow is out of range; a value too small for a double reads as zero.
    const std::string_view text = value.number_text();
    return value.as_double().has_value() || text.find("e-") != std::string_view::npos ||
           text.find("E-") != std::string_view::npos;
  }
  if (const auto* array = value.if_array()) return std::ranges::all_of(*array, numbers_in_range);
  if (const auto* object = value.if_object()) {
    return std::ranges::all_of(*object, [](const auto& member) { return numbers_in_range(member.value); });
  }
  return true;
}

// One member as the client wrote it; null counts as absent.
struct RawMember {
  std::optional<std::string> id;
  std::optional<std::string> method;
  std::optional<std::string> url;
  const JsonObject* headers = nullptr;
  const Json* body = nullptr;
  std::optional<std::string> atomicity_group;
  std::optional<std::vector<std::string>> depends_on;
  bool has_if = false;
};

Result<std::optional<std::string>> read_string(const Json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (const auto* text = value->if_string()) return *text;
  return std::unexpected(wrong_type(*value, "a string"));
}

Result<RawMember> read_raw_member(const Json& value) {
  constexpr std::array<std::string_view, 8> names = {"id",   "method",         "url",       "headers",
                                                     "body", "atomicityGroup", "dependsOn", "if"};
  std::array<const Json*, 8> fields{};
  if (const auto* object = value.if_object()) {
    for (std::size_t i = 0; i < names.size(); ++i) fields[i] = object->find(names[i]);
  } else if (const auto* array = value.if_array()) {
    if (array->size() < 8) return std::unexpected(wrong_length(array->size(), "struct RawMember with 8 elements"));
    if (array->size() > 8) return std::unexpected(wrong_length(array->size(), "fewer elements in array"));
    for (std::size_t i = 0; i < names.size(); ++i) fields[i] = &(*array)[i];
  } else {
    return std::unexpected(wrong_type(value, "struct RawMember"));
  }
  RawMember raw;
  auto id = read_string(fields[0]);
  if (!id) return std::unexpected(std::move(id.error()));
  raw.id = std::move(*id);
  auto method = read_string(fields[1]);
  if (!method) return std::unexpected(std::move(method.error()));
  raw.method = std::move(*method);
  auto url = read_string(fields[2]);
  if (!url) return std::unexpected(std::move(url.error()));
  raw.url = std::move(*url);
  if (fields[3] != nullptr && !fields[3]->is_null()) {
    raw.headers = fields[3]->if_object();
    if (raw.headers == nullptr) return std::unexpected(wrong_type(*fields[3], "a map"));
  }
  if (fields[4] != nullptr && !fields[4]->is_null()) raw.body = fields[4];
  auto group = read_string(fields[5]);
  if (!group) return std::unexpected(std::move(group.error()));
  raw.atomicity_group = std::move(*group);
  if (fields[6] != nullptr && !fields[6]->is_null()) {
    const auto* list = fields[6]->if_array();
    if (list == nullptr) return std::unexpected(wrong_type(*fields[6], "a sequence"));
    std::vector<std::string> names_written;
    for (const Json& element : *list) {
      const auto* text = element.if_string();
      if (text == nullptr) return std::unexpected(wrong_type(element, "a string"));
      names_written.push_back(*text);
    }
    raw.depends_on = std::move(names_written);
  }
  if (fields[7] != nullptr && !fields[7]->is_null()) {
    if (!numbers_in_range(*fields[7])) return std::unexpected(not_json("JSON number out of range"));
    raw.has_if = true;
  }
  return raw;
}

// The `requests` value of the body, or nothing when it is absent or null.
Result<const Json*> requests_of(const Json& body) {
  if (body.is_object()) return body.find("requests");
  if (const auto* array = body.if_array()) {
    if (array->empty()) return std::unexpected(wrong_length(0, "struct BatchBody with 1 element"));
    if (array->size() > 1) return std::unexpected(wrong_length(array->size(), "fewer elements in array"));
    return &array->front();
  }
  return std::unexpected(wrong_type(body, "struct BatchBody"));
}

ODataError member_error(std::string_view id, std::string_view message) {
  return batch_error(fmt::format("request `{}`: {}", id, message));
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_batch_method(std::string_view method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// The path part of the service root: from the first "/" after "://" to the end.
std::string_view root_path_prefix(std::string_view root) {
  const std::size_t scheme = root.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::size_t slash = root.find('/', scheme + 3);
  if (slash == std::string_view::npos) return {};
  return root.substr(slash);
}

// The part of a member url below the service root, or nothing when it lies elsewhere.
std::optional<std::string> below_root(std::string_view url, std::string_view root) {
  std::string rest;
  if (url.starts_with(root) && (url.size() == root.size() || url[root.size()] == '/' || url[root.size()] == '?')) {
    rest = url.substr(root.size());
  } else if (url.find("://") != std::string_view::npos) {
    return std::nullopt;
  } else if (url.starts_with('/')) {
    const std::string_view prefix = root_path_prefix(root);
    if (!url.starts_with(prefix)) return std::nullopt;
    if (!prefix.empty() && url.size() > prefix.size() && url[prefix.size()] != '/' && url[prefix.size()] != '?') {
      return std::nullopt;
    }
    rest = url.substr(prefix.size());
  } else {
    rest = "/" + std::string(url);
  }
  if (!rest.starts_with('/')) rest.insert(rest.begin(), '/');
  return rest;
}

bool is_plain_dollar_segment(std::string_view segment) {
  // A cross join names its sets in parentheses: "$crossjoin(People,Orders)".
  if (segment.starts_with("$crossjoin(")) return true;
  return segment == "$id" || segment == "$all" || segment == "$root" || segment == "$count" || segment == "$entity" ||
         segment == "$metadata" || segment == "$crossjoin";
}

struct GroupSpan {
  std::size_t first = 0;
  std::size_t last = 0;
};

// The state of one parse: the ids and groups met so far.
class MemberChecker {
 public:
  MemberChecker(std::string_view root, std::vector<BatchMember>& members) : root_(root), members_(members) {}

  Result<void> check(std::size_t index, RawMember raw) {
    if (!raw.id) return std::unexpected(batch_error(fmt::format("request {} has no `id`", index)));
    const std::string& id = *raw.id;
    if (ids_.contains(id) || groups_.contains(id)) return std::unexpected(member_error(id, "the id is not unique"));
    if (!raw.method) return std::unexpected(member_error(id, "no `method`"));
    std::string method = ascii_upper(*raw.method);
    if (!is_batch_method(method)) {
      return std::unexpected(member_error(id, fmt::format("`{}` is not get, post, put, patch or delete", method)));
    }
    if (!raw.url) return std::unexpected(member_error(id, "no `url`"));
    BatchMember member{.id = id, .method = std::move(method)};
    if (raw.body != nullptr) {
      if (member.method == "GET" || member.method == "DELETE") {
        return std::unexpected(member_error(id, fmt::format("a {} request has no body", member.method)));
      }
      Json sorted = *raw.body;
      platform::sort_members_by_name_recursive(sorted);
      member.body = platform::to_json_text(sorted);
    }
    if (raw.headers != nullptr) {
      std::vector<const platform::JsonMember*> written;
      for (const auto& header : *raw.headers) written.push_back(&header);
      std::ranges::stable_sort(written, {}, [](const auto* header) -> std::string_view { return header->name; });
      for (const auto* header : written) {
        const auto* value = header->value.if_string();
        if (value == nullptr) return std::unexpected(member_error(id, fmt::format("header `{}` is not a string", header->name)));
        member.headers.emplace_back(platform::ascii_lower(header->name), *value);
      }
    }
    if (raw.atomicity_group) {
      const std::string& group = *raw.atomicity_group;
      if (ids_.contains(group)) {
        return std::unexpected(member_error(id, fmt::format("atomicity group `{}` has the name of a request", group)));
      }
      if (auto found = groups_.find(group); found != groups_.end()) {
        if (found->second.last + 1 != index) {
          return std::unexpected(member_error(id, fmt::format("the requests of atomicity group `{}` are not adjacent", group)));
        }
        found->second.last = index;
      } else {
        groups_.emplace(group, GroupSpan{index, index});
      }
      member.atomicity_group = group;
    }
    std::set<std::string, std::less<>> handled;
    std::set<std::size_t> depends_on;
    if (raw.depends_on) {
      const std::set<std::string, std::less<>> named(raw.depends_on->begin(), raw.depends_on->end());
      for (const std::string& name : *raw.depends_on) {
        if (handled.contains(name)) continue;
        if (auto found = ids_.find(name); found != ids_.end()) {
          const BatchMember& earlier = members_[found->second];
          if (earlier.atomicity_group && earlier.atomicity_group != member.atomicity_group &&
              !named.contains(*earlier.atomicity_group)) {
            return std::unexpected(member_error(
                id, fmt::format("`{}` is in atomicity group `{}`; depend on the group", name, *earlier.atomicity_group)));
          }
          depends_on.insert(found->second);
        } else if (auto group = groups_.find(name); group != groups_.end()) {
          if (member.atomicity_group == name) {
            return std::unexpected(member_error(id, fmt::format("it cannot depend on its own group `{}`", name)));
          }
          for (std::size_t j = group->second.first; j <= group->second.last; ++j) depends_on.insert(j);
        } else {
          return std::unexpected(member_error(
              id, fmt::format("dependsOn names `{}`, which is not a preceding request or atomicity group", name)));
        }
        handled.insert(name);
      }
    }
    member.depends_on.assign(depends_on.begin(), depends_on.end());

    auto rest = below_root(*raw.url, root_);
    if (!rest) return std::unexpected(member_error(id, fmt::format("`{}` is not below the service root", *raw.url)));
    const std::size_t segment_end = std::min(rest->find_first_of("/?", 1), rest->size());
    const std::string_view segment = std::string_view(*rest).substr(1, segment_end - 1);
    if (!segment.empty() && segment.front() == '$' && !is_plain_dollar_segment(segment)) {
      if (segment == "$batch") return std::unexpected(member_error(id, "a batch request cannot contain a batch request"));
      const std::string_view named = segment.substr(1);
      auto found = ids_.find(named);
      if (found == ids_.end()) {
        return std::unexpected(member_error(id, fmt::format("`${}` does not name a preceding request", named)));
      }
      if (!handled.contains(named)) {
        return std::unexpected(member_error(id, fmt::format("`${}` is referred to but not listed in dependsOn", named)));
      }
      member.url = MemberReference{.index = found->second, .rest = rest->substr(segment_end)};
    } else {
      member.url = MemberPath{std::move(*rest)};
    }
    member.has_if = raw.has_if;
    ids_.emplace(id, index);
    members_.push_back(std::move(member));
    return {};
  }

 private:
  std::string_view root_;
  std::vector<BatchMember>& members_;
  std::map<std::string, std::size_t, std::less<>> ids_;
  std::map<std::string, GroupSpan, std::less<>> groups_;
};

}  // namespace

Result<std::vector<BatchMember>> parse_batch_body(std::string_view service_root, BatchBodyLimits limits,
                                                  std::string_view body) {
  auto parsed = platform::parse_json(body);
  if (!parsed) return std::unexpected(not_json(parsed.error().message));
  if (auto repeated = repeated_member(*parsed, "")) {
    return std::unexpected(
        invalid_request(fmt::format("{} gives a member more than once: a reader may take either value", subject))
            .with_target(*repeated));
  }
  auto requests = requests_of(*parsed);
  if (!requests) return std::unexpected(std::move(requests.error()));
  const Json* list = *requests;
  std::vector<RawMember> raw_members;
  if (list != nullptr && !list->is_null()) {
    const auto* array = list->if_array();
    if (array == nullptr) return std::unexpected(wrong_type(*list, "a sequence"));
    raw_members.reserve(array->size());
    for (const Json& element : *array) {
      auto raw = read_raw_member(element);
      if (!raw) return std::unexpected(std::move(raw.error()));
      raw_members.push_back(std::move(*raw));
    }
  } else {
    return std::unexpected(batch_error("the batch request has no `requests` array"));
  }
  if (raw_members.size() > limits.max_members) {
    return std::unexpected(ODataError(400, "QueryTooExpensive",
                                      fmt::format("the batch has {} requests; at most {} are allowed",
                                                  raw_members.size(), limits.max_members))
                               .with_target("$batch"));
  }
  std::vector<BatchMember> members;
  members.reserve(raw_members.size());
  MemberChecker checker(service_root, members);
  for (std::size_t i = 0; i < raw_members.size(); ++i) {
    if (auto checked = checker.check(i, std::move(raw_members[i])); !checked) return std::unexpected(std::move(checked.error()));
  }
  std::vector<std::uint32_t> depth(members.size(), 0);
  for (std::size_t i = 0; i < members.size(); ++i) {
    for (const std::size_t j : members[i].depends_on) depth[i] = std::max(depth[i], depth[j] + 1);
    if (depth[i] > limits.max_depth) {
      return std::unexpected(ODataError(400, "QueryTooExpensive",
                                        fmt::format("the batch's dependency chains are longer than {}", limits.max_depth))
                                 .with_target(members[i].id));
    }
  }
  return members;
}

}  // namespace vorel::odata
