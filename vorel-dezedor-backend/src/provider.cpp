#include <vorel/backend/provider.hpp>

#include <vorel/config/database_section.hpp>

namespace vorel::backend {

std::optional<std::string> SchemaSupport::default_schema_name() const {
  if (kind != Kind::named_default) return std::nullopt;
  return std::string(default_name);
}

std::optional<std::string> OpenedDatabase::ping() { return std::string(no_health_check); }

std::shared_ptr<OpenedDatabase> OpenedDatabase::reopen(std::span<const TableLayout>, const TableSeed*) {
  return nullptr;
}

std::expected<std::shared_ptr<const Backend>, std::string> OpenedDatabase::bind(std::span<const SetBinding> sets) const {
  if (sets.empty()) return std::unexpected(std::string("this database serves no entity sets"));
  return std::unexpected("entity set `" + std::string(sets.front().set.set.view()) + "`: this database serves no entity sets");
}

void OpenedDatabase::close(std::chrono::steady_clock::time_point) {}

std::vector<std::string> BackendProvider::config_warnings(const config::DatabaseSection&) const { return {}; }

std::optional<Error> BackendProvider::check_setup(const config::DatabaseSection& section, const SetupUsage& usage) const {
  return default_check_setup(section, usage);
}

std::optional<std::string> BackendProvider::check_change_tracking(std::string_view, const config::ChangeSettings&) const {
  return std::string(no_native_change_tracking);
}

std::optional<std::string> BackendProvider::check_model(const config::DatabaseSection&, std::span<const TableLayout>) const {
  return std::nullopt;
}

std::optional<ir::Value> BackendProvider::parse_column_default(std::string_view, const ir::ScalarType&) const {
  return std::nullopt;
}

std::optional<std::string> BackendProvider::check_column_type(const ColumnLayout&, const IntrospectedColumn&) const {
  return std::nullopt;
}

Error no_datasources_refusal() {
  return Error{ErrorCode::service_setting, "name at least one file or directory", "datasources"};
}

std::optional<Error> default_check_setup(const config::DatabaseSection& section, const SetupUsage& usage) {
  if (usage.datasource_count == 0) return no_datasources_refusal();
  if (usage.reseed_action && section.setup != config::Setup::recreate) {
    return Error{ErrorCode::database_setting, "the reseed action needs `setup: recreate` on a database"};
  }
  if (usage.seed && section.setup != config::Setup::recreate) {
    return Error{ErrorCode::database_setting, "a seed is loaded into a database only with `setup: recreate`"};
  }
  return std::nullopt;
}

}  // namespace vorel::backend
