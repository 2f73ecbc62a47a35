#include "http/resource_probe.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <vorel/catalog/codes.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/odata/error_builders.hpp>
#include <vorel/odata/error_reply.hpp>
#include <vorel/odata/resource_path.hpp>
#include <vorel/platform/utf8_text.hpp>

namespace vorel::server {
namespace {

using catalog::RequestMethod;
using odata::ResolvedPath;
using Codes = std::vector<std::uint8_t>;

std::uint8_t code(RequestMethod method) { return static_cast<std::uint8_t>(method); }

// The innermost path: what remains once every property and $ref wrapper is taken off.
const ResolvedPath& innermost(const ResolvedPath& path) {
  if (const auto* property = std::get_if<odata::PropertyPath>(&path.node)) return innermost(*property->path);
  if (const auto* reference = std::get_if<odata::RefPath>(&path.node)) return innermost(*reference->path);
  return path;
}

std::string_view set_named_by(const ResolvedPath& path) {
  return std::visit(
      [](const auto& node) -> std::string_view {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, odata::NavigationPath>) {
          return node.target;
        } else if constexpr (std::is_same_v<Node, odata::PropertyPath> || std::is_same_v<Node, odata::RefPath>) {
          return {};  // unwrapped before
        } else {
          return node.set;
        }
      },
      path.node);
}

bool refused(const catalog::EntitySet& set, catalog::WriteKind kind) { return set.write_refusal(kind).has_value(); }

Codes codes_of(const std::vector<RequestMethod>& methods) {
  Codes codes;
  for (const RequestMethod method : methods) codes.push_back(code(method));
  return codes;
}

Codes allowed_codes(const ResolvedPath& path, const catalog::EntitySet& set) {
  const ResolvedPath& inner = innermost(path);
  return std::visit(
      [&](const auto& node) -> Codes {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, odata::CollectionPath>) {
          return codes_of(set.allowed_methods(false));
        } else if constexpr (std::is_same_v<Node, odata::EntityPath>) {
          return codes_of(set.allowed_methods(true));
        } else if constexpr (std::is_same_v<Node, odata::OperationPath>) {
          return {code(node.operation.function ? RequestMethod::get : RequestMethod::post)};
        } else if constexpr (std::is_same_v<Node, odata::CountPath>) {
          return {code(RequestMethod::get)};
        } else if constexpr (std::is_same_v<Node, odata::FilteredEachPath>) {
          return {code(RequestMethod::patch), code(RequestMethod::remove)};
        } else if constexpr (std::is_same_v<Node, odata::NavigationPath>) {
          Codes codes{code(RequestMethod::get)};
          if (!node.single && !node.count && !refused(set, catalog::WriteKind::insert)) {
            codes.push_back(code(RequestMethod::post));
          }
          return codes;
        } else if constexpr (std::is_same_v<Node, odata::PropertyPath>) {
          Codes codes{code(RequestMethod::get)};
          if (std::holds_alternative<odata::EntityPath>(node.path->node) && !refused(set, catalog::WriteKind::update)) {
            codes.insert(codes.end(), {code(RequestMethod::put), code(RequestMethod::patch), code(RequestMethod::remove)});
          }
          return codes;
        } else {
          const auto* navigation = std::get_if<odata::NavigationPath>(&inner.node);
          const bool one = std::holds_alternative<odata::EntityPath>(inner.node) ||
                           (navigation != nullptr && navigation->single && !navigation->count);
          return one ? Codes{code(RequestMethod::get), code(RequestMethod::put), code(RequestMethod::remove)}
                     : Codes{code(RequestMethod::get), code(RequestMethod::post), code(RequestMethod::remove)};
        }
      },
      path.node);
}

// The engine's rule for the version its replies carry, from the request's OData-MaxVersion.
std::string_view answer_version(const odata::EngineRequest& request) {
  if (!request.odata_max_version) return "4.01";
  const std::string_view value = platform::trim_unicode_space(*request.odata_max_version);
  if (value.size() < 3 || !value.starts_with("4.0")) return "4.01";
  if (value == "4.0") return "4.0";
  if (value.starts_with("4.01")) return "4.01";
  return "4.0";
}

odata::EngineResponse allow_reply(const odata::EngineRequest& request, const Codes& codes) {
  odata::EngineResponse reply;
  reply.status = 204;
  reply.headers.emplace_back("Allow", odata::allow_header_value(codes));
  reply.headers.emplace_back("OData-Version", std::string(answer_version(request)));
  return reply;
}

}  // namespace

odata::EngineResponse resource_probe(const odata::ODataEngine& engine, const odata::EngineRequest& request) {
  std::string_view path = request.target;
  path = path.substr(0, path.find('#'));
  path = path.substr(0, path.find('?'));
  if (path.ends_with("/$query") || path.ends_with("/%24query")) return allow_reply(request, {code(RequestMethod::post)});
  auto segments = odata::split_path_segments(path);
  if (!segments) return odata::error_response(request, std::move(segments.error()));
  auto resolved = odata::parse_resource_path(*segments, engine.catalog());
  if (!resolved) return odata::error_response(request, std::move(resolved.error()));
  const std::string_view set_name = set_named_by(innermost(*resolved));
  const catalog::EntitySet* set = catalog::find_entity_set_by_name(engine.catalog().sets(), set_name);
  if (set == nullptr) {
    return odata::error_response(request, odata::ODataError(404, "NotFound", fmt::format("the resource `{}` does not exist", set_name)));
  }
  return allow_reply(request, allowed_codes(*resolved, *set));
}

}  // namespace vorel::server
