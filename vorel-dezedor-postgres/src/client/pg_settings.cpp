#include <vorel/postgres/pg_settings.hpp>

#include <fmt/format.h>

#include <vorel/platform/request_context.hpp>

namespace vorel::postgres {
namespace {

constexpr std::string_view custom_plan_setting = "plan_cache_mode";

std::string uuid_text(const std::optional<std::string>& hex) {
  if (!hex) return {};
  if (hex->size() != 32) return *hex;
  return fmt::format("{}-{}-{}-{}-{}", hex->substr(0, 8), hex->substr(8, 4), hex->substr(12, 4), hex->substr(16, 4),
                     hex->substr(20));
}

}  // namespace

RequestDiagnostics RequestDiagnostics::current(std::string traceparent, std::string tracestate) {
  RequestDiagnostics out;
  if (auto diagnostic = platform::current_diagnostic()) {
    out.operation_id = uuid_text(diagnostic->operation_id);
    out.cause_id = uuid_text(diagnostic->cause_id);
  }
  out.traceparent = std::move(traceparent);
  out.tracestate = std::move(tracestate);
  return out;
}

std::expected<void, ir::ExecError> check_setting_value(std::string_view value) {
  if (value.find('\0') != std::string_view::npos)
    return std::unexpected(ir::ExecError(ir::ExecError::Other{ir::SharedText("a NUL character in a session setting")}));
  return {};
}

PrefixStatement settings_statement(const std::vector<std::pair<std::string, std::string>>& settings) {
  PrefixStatement statement;
  statement.text = "SELECT ";
  for (std::size_t i = 0; i < settings.size(); ++i) {
    if (i > 0) statement.text += ", ";
    statement.text += fmt::format("set_config(${}, ${}, true)", 2 * i + 1, 2 * i + 2);
    statement.params.push_back(TextParam{settings[i].first, oid::text});
    statement.params.push_back(TextParam{settings[i].second, oid::text});
  }
  return statement;
}

std::expected<std::vector<PrefixStatement>, ir::ExecError> begin_with_settings(std::string_view opening,
                                                                              const SessionIdentity& identity,
                                                                              const RequestDiagnostics& diagnostics,
                                                                              std::uint64_t statement_timeout_ms) {
  const std::vector<std::pair<std::string, std::string>> settings{
      {"vorel.user", identity.user},
      {"vorel.roles", identity.roles},
      {"vorel.issuer", identity.issuer},
      {"statement_timeout", std::to_string(statement_timeout_ms)},
      {"vorel.operation_id", diagnostics.operation_id},
      {"vorel.cause_id", diagnostics.cause_id},
      {"vorel.traceparent", diagnostics.traceparent},
      {"vorel.tracestate", diagnostics.tracestate},
  };
  for (const auto& [name, value] : settings)
    if (auto ok = check_setting_value(value); !ok) return std::unexpected(ok.error());
  std::vector<PrefixStatement> prefix;
  prefix.push_back(PrefixStatement{std::string(opening), {}});
  prefix.push_back(settings_statement(settings));
  return prefix;
}

std::vector<PrefixStatement> with_custom_plans(std::vector<PrefixStatement> prefix, bool custom) {
  if (!custom) return prefix;
  if (prefix.empty() || prefix.back().params.empty()) {
    prefix.push_back(settings_statement({{std::string(custom_plan_setting), "force_custom_plan"}}));
    return prefix;
  }
  auto& last = prefix.back();
  const std::size_t n = last.params.size();
  last.text += fmt::format(", set_config(${}, ${}, true)", n + 1, n + 2);
  last.params.push_back(TextParam{std::string(custom_plan_setting), oid::text});
  last.params.push_back(TextParam{"force_custom_plan", oid::text});
  return prefix;
}

std::string roles_json(const std::vector<std::string>& roles) {
  std::string out = "[";
  for (std::size_t i = 0; i < roles.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (const unsigned char c : roles[i]) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
          if (c < 0x20) out += fmt::format("\\u00{:02x}", c);
          else out += static_cast<char>(c);
      }
    }
    out += '"';
  }
  out += ']';
  return out;
}

}  // namespace vorel::postgres
