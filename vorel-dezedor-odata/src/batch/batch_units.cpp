// One unit of a batch: the dependency gate, each member's request with its references resolved,
// the run through the engine's single-request road, and the answers and states of the members.
#include "batch/batch_units.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/engine_entry.hpp>
#include <vorel/odata/error_reply.hpp>
#include <vorel/odata/request_context.hpp>
#include <vorel/odata/resource_path.hpp>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/json.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "engine/ascii.hpp"
#include "engine/request_target.hpp"

namespace vorel::odata {
namespace {

constexpr std::string_view failed_dependency_message =
    "a request this one depends on, or another request of its atomicity group, failed";

struct UnitView {
  const ODataEngine& engine;
  const EngineRequest& context;
  std::span<const BatchMember> members;
  std::size_t first = 0;
  std::vector<BatchMemberState>& states;
  std::vector<bool> reads;  // per member of the unit that has run: whether it was a read
};

EngineResponse failed_dependency(const EngineRequest& request) {
  return error_response(request, ODataError(424, "FailedDependency", std::string(failed_dependency_message)));
}

// Every member of the unit answers 424, except the one whose own answer is kept.
std::vector<MemberResponse> unit_failed_dependency(std::size_t first, std::size_t end, const EngineRequest& context,
                                                   std::optional<MemberResponse> kept,
                                                   std::vector<BatchMemberState>& states) {
  std::vector<MemberResponse> answers;
  const EngineResponse others = failed_dependency(context);
  for (std::size_t i = first; i < end; ++i) {
    states[i] = BatchMemberState{};
    if (kept && kept->index == i) {
      answers.push_back(std::move(*kept));
    } else {
      answers.push_back(MemberResponse{.index = i, .response = others});
    }
  }
  return answers;
}

std::optional<std::string_view> member_header(const BatchMember& member, std::string_view name) {
  for (const auto& [key, value] : member.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string_view> response_header(const EngineResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (platform::equals_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

ODataError targeted(ODataError error, const BatchMember& member) { return std::move(error).with_target(member.id); }

// 4 "." and an unsigned 32-bit decimal number, one leading "+" allowed.
bool is_version_four(std::string_view text) {
  if (!text.starts_with("4.")) return false;
  std::string_view rest = text.substr(2);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::uint64_t value = 0;
  for (const char c : rest) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return false;
  }
  return true;
}

// The first top-level member name of a 4.0 body that is 4.01 control information ("@id",
// "Items@count"), in ascending name order.
std::optional<std::string> find_v401_control_member(const platform::JsonObject& object) {
  std::vector<std::string_view> names;
  for (const auto& member : object) names.emplace_back(member.name);
  std::ranges::sort(names);
  for (const std::string_view name : names) {
    const std::size_t at = name.rfind('@');
    if (at != std::string_view::npos && name.find('.', at) == std::string_view::npos) return std::string(name);
  }
  return std::nullopt;
}

Result<void> check_version(const BatchMember& member) {
  if (member.has_if) {
    return std::unexpected(targeted(ODataError(424, "FailedDependency", "the `if` member of a batch request is not supported"), member));
  }
  const auto header = member_header(member, "odata-version");
  if (!header) return {};
  const std::string_view version = platform::trim_unicode_space(*header);
  const bool accepted = member.body ? (version == "4.0" || version == "4.01") : is_version_four(version);
  if (!accepted) {
    return std::unexpected(targeted(
        invalid_request(fmt::format("OData-Version {} is not supported; this service speaks 4.0 and 4.01", version)), member));
  }
  if (version == "4.0" && member.body) {
    auto body = platform::parse_json(*member.body);
    if (body && body->is_object()) {
      if (auto name = find_v401_control_member(*body->if_object())) {
        return std::unexpected(targeted(
            invalid_request(fmt::format("`{}` is OData 4.01 control information; the request's OData-Version is 4.0", *name)),
            member));
      }
    }
  }
  return {};
}

ODataError no_single_entity(const BatchMember& member, std::string_view referenced_id) {
  return targeted(
      invalid_request(fmt::format("`${}` does not address one entity, so it cannot be referred to", referenced_id)), member);
}

// The url text of a member: its path, or the address an earlier member named followed by the rest.
Result<std::string> resolve_member_url(const UnitView& unit, const BatchMember& member, bool is_read) {
  if (const auto* path = std::get_if<MemberPath>(&member.url)) return path->path;
  const auto& reference = std::get<MemberReference>(member.url);
  const BatchMember& referenced = unit.members[reference.index];
  if (reference.index >= unit.first && !is_read && unit.reads[reference.index - unit.first]) {
    return std::unexpected(targeted(not_implemented("a write cannot refer to a read of the same atomicity group, or to "
                                                    "an entity no request of the group created"),
                                    member));
  }
  const auto& location = unit.states[reference.index].location;
  if (!location) return std::unexpected(no_single_entity(member, referenced.id));
  return *location + reference.rest;
}

// The If-Match value: unchanged, or the ETag that an earlier member's answer carried.
Result<std::optional<std::string>> resolve_if_match(const UnitView& unit, const BatchMember& member, std::size_t index) {
  const auto header = member_header(member, "if-match");
  if (!header) return std::nullopt;
  if (!header->starts_with('$')) return std::string(*header);
  const std::string_view id = header->substr(1);
  std::optional<std::size_t> found;
  for (std::size_t j = 0; j < index; ++j) {
    if (unit.members[j].id == id) {
      found = j;
      break;
    }
  }
  if (!found) return std::unexpected(targeted(invalid_request(fmt::format("If-Match: `${}` names no preceding request", id)), member));
  if (*found >= unit.first) {
    return std::unexpected(targeted(not_implemented("If-Match: $<id> of a request in the same atomicity group"), member));
  }
  const auto& etag = unit.states[*found].etag;
  if (!etag) return std::unexpected(targeted(invalid_request(fmt::format("request `{}` returned no ETag", id)), member));
  return *etag;
}

// The body of a write with each `@odata.bind` reference to an earlier member replaced by its address.
Result<std::string> resolve_bind_values(const UnitView& unit, const BatchMember& member, std::size_t index,
                                        std::string_view body) {
  std::optional<ODataError> first_error;
  const auto resolve = [&](std::string_view id) -> std::optional<std::string> {
    std::optional<std::size_t> found;
    for (std::size_t j = 0; j < index; ++j) {
      if (unit.members[j].id == id) {
        found = j;
        break;
      }
    }
    if (!found) return std::nullopt;
    const auto fail = [&](ODataError error) -> std::optional<std::string> {
      if (!first_error) first_error = targeted(std::move(error), member);
      return std::nullopt;
    };
    if (!std::ranges::binary_search(member.depends_on, *found)) {
      return fail(invalid_request(fmt::format("`${}` is referred to but not listed in dependsOn", id)));
    }
    if (*found >= unit.first && unit.reads[*found - unit.first]) {
      return fail(not_implemented("`@odata.bind` cannot name an entity a read of the same atomicity group returned"));
    }
    const auto& location = unit.states[*found].location;
    if (!location) return fail(invalid_request(fmt::format("`${}` does not address one entity, so it cannot be bound", id)));
    return unit.engine.settings().service_root + *location;
  };
  std::string rewritten = rewrite_bind_values(body, resolve);
  if (first_error) return std::unexpected(std::move(*first_error));
  return rewritten;
}

// The request-context text a member runs with: its own header; none when its url carries one
// for the engine to read there; else the batch request's.
std::optional<std::string> member_context_text(const EngineRequest& context, const BatchMember& member,
                                               std::string_view url) {
  if (auto own = member_header(member, "vorel-context")) return std::string(*own);
  EngineRequest probe;
  probe.target = std::string(url);
  auto in_url = parse_request_context(probe);
  if (!in_url || *in_url) return std::nullopt;
  auto inherited = parse_request_context(context);
  if (!inherited) return std::nullopt;
  return *inherited;
}

std::optional<EngineMethod> engine_method(std::string_view method) {
  if (method == "GET") return EngineMethod::get;
  if (method == "POST") return EngineMethod::post;
  if (method == "PATCH") return EngineMethod::patch;
  if (method == "PUT") return EngineMethod::put;
  if (method == "DELETE") return EngineMethod::delete_;
  return std::nullopt;
}

// Builds the member's own request from the member and the batch request.
Result<EngineRequest> member_request(const UnitView& unit, std::size_t index) {
  const BatchMember& member = unit.members[index];
  if (auto checked = check_version(member); !checked) return std::unexpected(std::move(checked.error()));
  const bool is_read = member.method == "GET";
  auto url = resolve_member_url(unit, member, is_read);
  if (!url) return std::unexpected(std::move(url.error()));
  auto if_match = resolve_if_match(unit, member, index);
  if (!if_match) return std::unexpected(std::move(if_match.error()));
  std::optional<std::string> body = member.body;
  if (body && !is_read && body->find("@odata.bind") != std::string::npos) {
    auto rewritten = resolve_bind_values(unit, member, index, *body);
    if (!rewritten) return std::unexpected(std::move(rewritten.error()));
    body = std::move(*rewritten);
  }

  const EngineRequest& context = unit.context;
  EngineRequest request = context;
  request.context_header = member_context_text(context, member, *url);
  request.target = std::move(*url);
  request.method = *engine_method(member.method);
  if (auto accept = member_header(member, "accept")) request.accept = std::string(*accept);
  if (auto language = member_header(member, "accept-language")) request.accept_language = std::string(*language);
  if (auto version = member_header(member, "odata-maxversion")) request.odata_max_version = std::string(*version);
  const auto own = [&](std::string_view name) -> std::optional<std::string> {
    if (auto value = member_header(member, name)) return std::string(*value);
    return std::nullopt;
  };
  request.prefer = own("prefer");
  request.content_type = own("content-type");
  request.if_none_match = own("if-none-match");
  request.if_match = std::move(*if_match);
  request.body = std::move(body);
  request.read_handle.reset();
  request.call_form.reset();
  return request;
}

// Where the member's answer points, below the service root: a write's Location or
// OData-EntityId, a read's one entity.
std::optional<std::string> answer_location(const UnitView& unit, const EngineRequest& request,
                                           const EngineResponse& response, bool is_read) {
  if (response.status < 200 || response.status > 299) return std::nullopt;
  if (is_read) return single_entity_location(unit.engine, request.target);
  auto named = response_header(response, "Location");
  if (!named) named = response_header(response, "OData-EntityId");
  if (!named) return std::nullopt;
  const std::string& root = unit.engine.settings().service_root;
  if (!named->starts_with(root)) return std::nullopt;
  return std::string(named->substr(root.size()));
}

// A key literal as a url carries it: percent-encoded, its quotes left readable.
std::string key_text(std::string_view literal) {
  const std::string encoded = percent_encode_unreserved(literal);
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded.compare(i, 3, "%27") == 0) {
      out += '\'';
      i += 2;
    } else {
      out += encoded[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> single_entity_location(const ODataEngine& engine, std::string_view target) {
  const RequestTarget split = split_request_target(target);
  auto segments = split_path_segments(split.path);
  if (!segments) return std::nullopt;
  auto resolved = parse_resource_path(*segments, engine.catalog());
  if (!resolved) return std::nullopt;
  const auto* entity = std::get_if<EntityPath>(&resolved->node);
  if (entity == nullptr) return std::nullopt;
  const auto* set = catalog::find_entity_set_by_name(engine.catalog().sets(), entity->set);
  if (set == nullptr || set->keys.empty()) return std::nullopt;
  std::string location = "/" + entity->set + "(";
  bool first = true;
  for (const auto& key : set->keys) {
    const auto pair = std::ranges::find_if(entity->key.pairs, [&](const KeyPair& p) { return p.property == key; });
    if (pair == entity->key.pairs.end()) return std::nullopt;
    if (!first) location += ',';
    first = false;
    if (set->keys.size() > 1) {
      location += key.view();
      location += '=';
    }
    location += key_text(pair->literal);
  }
  location += ')';
  return location;
}

std::vector<MemberResponse> run_batch_members(const ODataEngine& engine, const EngineRequest& context,
                                              std::span<const BatchMember> members, std::size_t first, std::size_t end,
                                              std::vector<BatchMemberState>& states) {
  for (std::size_t i = first; i < end; ++i) {
    for (const std::size_t d : members[i].depends_on) {
      if ((d < first || d >= end) && !states[d].succeeded) return unit_failed_dependency(first, end, context, std::nullopt, states);
    }
  }
  const bool atomic = members[first].atomicity_group.has_value();
  UnitView unit{.engine = engine, .context = context, .members = members, .first = first, .states = states, .reads = {}};
  std::vector<MemberResponse> answers;
  answers.reserve(end - first);
  // The members of a group run one after another; the first that fails keeps its answer and
  // every other member of the group answers 424, as none of the group took effect.
  for (std::size_t i = first; i < end; ++i) {
    const bool is_read = members[i].method == "GET";
    auto request = member_request(unit, i);
    EngineResponse response;
    if (!request) {
      response = error_response(context, std::move(request.error()));
    } else if (atomic && !is_read) {
      // The members of a group run one after another, so a write that took effect could not be
      // undone when a later member fails: writes wait for a runner that plans the group as one.
      response = error_response(*request, targeted(not_implemented("a write inside an atomicity group is not served yet"),
                                                   members[i]));
    } else {
      response = handle(engine, *request);
    }
    const bool succeeded = response.status >= 200 && response.status <= 299;
    if (atomic && !succeeded) {
      return unit_failed_dependency(first, end, context, MemberResponse{.index = i, .response = std::move(response)}, states);
    }
    BatchMemberState& state = states[i];
    state.location = request ? answer_location(unit, *request, response, is_read) : std::nullopt;
    const auto etag = response_header(response, "ETag");
    state.etag = etag ? std::optional<std::string>(std::string(*etag)) : std::nullopt;
    state.succeeded = succeeded;
    unit.reads.push_back(is_read);
    answers.push_back(MemberResponse{.index = i, .response = std::move(response)});
  }
  return answers;
}

}  // namespace vorel::odata
