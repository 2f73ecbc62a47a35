#include <vorel/backend/memory_provider.hpp>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/registration.hpp>
#include <vorel/backend/store_backend.hpp>
#include <vorel/config/database_section.hpp>

#include "memory_database.hpp"

namespace vorel::backend {
namespace {

class MemoryProvider final : public BackendProvider {
 public:
  MemoryProvider()
      : BackendProvider({.default_schema = SchemaSupport::no_schemas(),
                         .is_transactional = false,
                         .type_profile = {.default_collation = "utf8mb4_bin",
                                          .default_fraction_digits = 9,
                                          .max_fraction_digits = 9}}) {}

  std::string_view name() const override { return "memory"; }

  std::optional<std::string> check_connection_settings(const config::DatabaseSection& section) const override {
    if (section.setup == config::Setup::recreate) return std::string("`setup: recreate` applies to database backends only");
    if (!section.url_env && !section.url_file && !section.host && !section.database) {
      if (section.options) return std::string("the memory backend has no `options`");
      return std::nullopt;
    }
    return std::string("the memory backend takes no connection settings");
  }

  // Tables are always created and seeded at open, so seeds and the reseed action need no
  // `setup: recreate` here.
  std::optional<Error> check_setup(const config::DatabaseSection&, const SetupUsage& usage) const override {
    if (usage.datasource_count == 0) return no_datasources_refusal();
    return std::nullopt;
  }

  ProbeOutcome probe(std::string_view, const config::DatabaseSection&, const ir::Plan&) const override {
    return ProbeOutcome{.kind = ProbeOutcome::Kind::unsupported};
  }

  Introspection introspect(std::string_view, const config::DatabaseSection&, const IntrospectionScope&) const override {
    return Introspection{.kind = Introspection::Kind::reads_no_catalog};
  }

  planner::CapabilitiesRef lowering_context(const config::DatabaseSection&, const std::optional<std::string>&) const override {
    return shared_residual_capabilities();
  }

  // Nothing here reads a file or a connection, so opening cannot fail.
  [[nodiscard]] std::expected<std::shared_ptr<OpenedDatabase>, std::string> open(const OpenRequest& request) const override {
    return MemoryDatabase::open(request);
  }
};

std::shared_ptr<const BackendProvider> make_memory_provider() { return memory_provider(); }

}  // namespace

std::shared_ptr<const BackendProvider> memory_provider() {
  static const std::shared_ptr<const BackendProvider> provider = std::make_shared<const MemoryProvider>();
  return provider;
}

BackendRegistration& memory_backend_registration() {
  static BackendRegistration registration{.module_name = "vorel-dezedor-backend", .factory = &make_memory_provider};
  return registration;
}

}  // namespace vorel::backend
