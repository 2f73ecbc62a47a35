#include "app/database_carry_over.hpp"

#include <fmt/format.h>

namespace vorel::server {
namespace {

bool same_directory(const std::filesystem::path& first, const std::filesystem::path& second) {
  return std::ranges::equal(first, second);
}

}  // namespace

bool connection_settings_equal(const config::ResolvedConnection& resolved, const config::ResolvedConnection& stored) {
  if (resolved.index() != stored.index()) return false;
  if (const auto* url = std::get_if<config::ConnectionUrl>(&resolved)) return url->url == std::get<config::ConnectionUrl>(stored).url;
  if (const auto* parts = std::get_if<config::ConnectionParts>(&resolved)) {
    const auto& other = std::get<config::ConnectionParts>(stored);
    return parts->host == other.host && parts->port == other.port && parts->user == other.user &&
           parts->password == other.password && parts->database == other.database;
  }
  return true;
}

std::expected<Adoption, std::string> adopt_running_database(DatabaseEntry& next, const DatabaseEntry& running) {
  if (next.name != running.name || next.settings_text != running.settings_text ||
      !same_directory(next.config_dir, running.config_dir) || next.effective_schema != running.effective_schema ||
      next.strict_tls != running.strict_tls) {
    return Adoption::not_adopted;
  }
  std::shared_ptr<backend::OpenedDatabase> handle;
  std::optional<config::ResolvedConnection> opened_with;
  {
    std::lock_guard lock(running.state->mutex);
    handle = running.state->opened;
    opened_with = running.state->opened_with;
  }
  if (!handle || !opened_with) return Adoption::not_adopted;
  auto resolved = config::resolve_database_connection(next.name, next.section, next.config_dir);
  if (!resolved || !connection_settings_equal(*resolved, *opened_with)) return Adoption::not_adopted;

  if (!backend::table_layouts_equal(next.table_layouts, running.table_layouts)) {
    if (auto successor = handle->reopen(next.table_layouts, next.seed_rows.get())) {
      handle = std::move(successor);
    } else if (next.section.setup == config::Setup::recreate || next.settings_text.find(":memory:") != std::string::npos) {
      return std::unexpected(fmt::format("databases.{}: the tables changed, and this database is recreated or held in "
                                         "memory, so a reload would lose its rows: restart the server to apply the change",
                                         next.name));
    }
  }
  next.sequence = running.sequence;
  std::lock_guard lock(next.state->mutex);
  next.state->opened = std::move(handle);
  next.state->opened_with = std::move(opened_with);
  return Adoption::adopted;
}

}  // namespace vorel::server
