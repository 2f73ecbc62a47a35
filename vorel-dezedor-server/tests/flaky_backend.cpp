#include "flaky_backend.hpp"

#include <array>
#include <stdexcept>

#include <vorel/backend/backend.hpp>
#include <vorel/backend/memory_provider.hpp>
#include <vorel/backend/provider.hpp>
#include <vorel/backend/registration.hpp>

namespace vorel::server::testing {
namespace {

class FlakyDatabase final : public backend::OpenedDatabase {
 public:
  explicit FlakyDatabase(std::shared_ptr<backend::OpenedDatabase> inner) : inner_(std::move(inner)) {}
  std::expected<std::shared_ptr<const backend::Backend>, std::string> bind(std::span<const backend::SetBinding> sets) const override {
    flaky_control().binds.fetch_add(1);
    return inner_->bind(sets);
  }
  std::optional<std::string> ping() override {
    if (flaky_control().ping_fails) return std::string("the server did not answer (test)");
    return inner_->ping();
  }
  backend::SeedCounts seed_counts() const override { return inner_->seed_counts(); }
  backend::ReseedOutcome reseed() override { return inner_->reseed(); }

 private:
  std::shared_ptr<backend::OpenedDatabase> inner_;
};

class FlakyProvider final : public backend::BackendProvider {
 public:
  FlakyProvider() : BackendProvider(backend::memory_provider()->facts()), inner_(backend::memory_provider()) {}
  std::string_view name() const override { return "flaky"; }
  std::optional<std::string> check_connection_settings(const config::DatabaseSection& section) const override {
    return inner_->check_connection_settings(section);
  }
  backend::ProbeOutcome probe(std::string_view database, const config::DatabaseSection& section, const ir::Plan& plan) const override {
    return inner_->probe(database, section, plan);
  }
  Introspection introspect(std::string_view, const config::DatabaseSection&, const backend::IntrospectionScope&) const override {
    flaky_control().catalog_reads.fetch_add(1);
    if (flaky_control().catalog_misses_tables) return Introspection{.kind = Introspection::Kind::catalog};
    if (!flaky_control().read_catalog) return Introspection{.kind = Introspection::Kind::reads_no_catalog};
    Introspection read{.kind = Introspection::Kind::catalog};
    read.catalog.default_collation = flaky_control().default_collation;
    for (const auto& [table, text] : {std::pair<std::string, std::string>{"Categories", "name"}, {"Notes", "text"}}) {
      backend::IntrospectedTable columns;
      columns.columns.push_back(backend::IntrospectedColumn{.name = "id", .data_type = "bigint"});
      columns.columns.push_back(
          backend::IntrospectedColumn{.name = text, .data_type = "text", .collation = flaky_control().text_collation});
      read.catalog.tables[{std::string(), table}] = std::move(columns);
    }
    return read;
  }
  planner::CapabilitiesRef lowering_context(const config::DatabaseSection& section,
                                            const std::optional<std::string>& facts) const override {
    return inner_->lowering_context(section, facts);
  }
  std::expected<std::shared_ptr<backend::OpenedDatabase>, std::string> open(const backend::OpenRequest& request) const override {
    if (flaky_control().open_throws) throw std::runtime_error("a backend fault (test)");
    if (flaky_control().open_fails) return std::unexpected(std::string("connection refused (test)"));
    auto opened = inner_->open(request);
    if (!opened) return std::unexpected(std::move(opened.error()));
    flaky_control().opens.fetch_add(1);
    return std::make_shared<FlakyDatabase>(std::move(*opened));
  }

 private:
  std::shared_ptr<const backend::BackendProvider> inner_;
};

std::shared_ptr<const backend::BackendProvider> make_flaky() {
  static const auto provider = std::make_shared<const FlakyProvider>();
  return provider;
}

backend::BackendRegistration flaky_registration{.module_name = "vorel-dezedor-test-flaky", .factory = &make_flaky};

}  // namespace

void FlakyControl::reset() {
  open_fails = false;
  open_throws = false;
  ping_fails = false;
  catalog_misses_tables = false;
  text_collation.reset();
  default_collation.reset();
  read_catalog = false;
  opens = 0;
  catalog_reads = 0;
  binds = 0;
}

FlakyControl& flaky_control() {
  static FlakyControl control;
  return control;
}

const backend::BackendRegistry& flaky_registry() {
  static const backend::BackendRegistry registry = [] {
    const std::array<const backend::BackendRegistration*, 2> all = {&flaky_registration,
                                                                    &backend::memory_backend_registration()};
    return backend::build_backend_registry(all);
  }();
  return registry;
}

}  // namespace vorel::server::testing
