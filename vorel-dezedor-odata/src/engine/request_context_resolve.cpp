#include <vorel/odata/request_context_resolve.hpp>

#include <fmt/format.h>

#include <vorel/odata/engine.hpp>

namespace vorel::odata {

Result<EngineRequest> resolve_request_context(const ODataEngine& engine, const EngineRequest& request,
                                              const UserSourceResult* handed_in) {
  EngineRequest resolved = request;
  auto raw = parse_request_context(request);
  if (!raw) return std::unexpected(std::move(raw.error()));
  const auto& settings = engine.settings().context;
  if (settings.values.empty() && !settings.user_source && !*raw) return resolved;

  std::vector<ContextMember> members;
  if (*raw) {
    if ((*raw)->size() > max_context_bytes) {
      return std::unexpected(ODataError(431, "RequestHeaderFieldsTooLarge",
                                        fmt::format("Vorel-Context is {} bytes; at most 1024 are accepted", (*raw)->size())));
    }
    auto parsed = parse_context_dictionary(**raw);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    members = std::move(*parsed);
  }
  auto values = type_context_values(settings.values, members);
  if (!values) return std::unexpected(std::move(values.error()));

  UserSourceResult user;
  if (handed_in != nullptr) {
    user = *handed_in;
  } else {
    auto read = resolve_user_source(engine, request);
    if (!read) return std::unexpected(std::move(read.error()));
    user = std::move(*read);
  }
  resolved.scope = RequestFacts{.context_values = std::move(*values),
                                .context_types = context_types(settings.values),
                                .user_record = std::move(user.record),
                                .user_types = std::move(user.types)};
  return resolved;
}

}  // namespace vorel::odata
