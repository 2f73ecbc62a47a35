#include "fake_backends.hpp"

#include <array>
#include <initializer_list>
#include <vector>

#include <vorel/backend/memory_provider.hpp>
#include <vorel/backend/provider.hpp>

namespace vorel::server::testing {
namespace {

struct FakeAnswers {
  std::string_view kind;
  backend::ProviderFacts facts;
};

class FakeSqlProvider final : public backend::BackendProvider {
 public:
  explicit FakeSqlProvider(const FakeAnswers& answers) : BackendProvider(answers.facts), kind_(answers.kind) {}
  std::string_view name() const override { return kind_; }
  std::optional<std::string> check_connection_settings(const config::DatabaseSection&) const override {
    return std::nullopt;
  }
  backend::ProbeOutcome probe(std::string_view, const config::DatabaseSection&, const ir::Plan&) const override {
    return {.kind = backend::ProbeOutcome::Kind::failed, .message = "a stand-in backend cannot probe"};
  }
  Introspection introspect(std::string_view, const config::DatabaseSection&,
                           const backend::IntrospectionScope&) const override {
    return {.kind = Introspection::Kind::failed, .message = "a stand-in backend reads no catalog"};
  }
  planner::CapabilitiesRef lowering_context(const config::DatabaseSection&,
                                            const std::optional<std::string>&) const override {
    return nullptr;
  }
  std::expected<std::shared_ptr<backend::OpenedDatabase>, std::string> open(const backend::OpenRequest&) const override {
    return std::unexpected(std::string("a stand-in backend cannot open databases"));
  }

 private:
  std::string_view kind_;
};

template <int Which>
std::shared_ptr<const backend::BackendProvider> make_fake() {
  using config::ChangeCapture;
  static const std::array<FakeAnswers, 4> answers = {{
      {"postgres",
       {.default_schema = backend::SchemaSupport::named("public"),
        .row_version_expression = "{row}.xmin",
        .is_transactional = true,
        .type_profile = {.default_collation = "default", .default_fraction_digits = 6, .max_fraction_digits = 6},
        .tls = true,
        .change_capture = ChangeCapture::replication_slot,
        .stores_job_state = true,
        .generates_record_ids = true}},
      {"mariadb",
       {.default_schema = backend::SchemaSupport::database_is_schema(),
        .is_transactional = true,
        .type_profile = {.default_collation = "utf8mb4_bin", .default_fraction_digits = 6,
                         .decimal_limits = std::pair(65U, 30U), .year_range = std::pair(1, 9999),
                         .max_fraction_digits = 6},
        .tls = true,
        .change_capture = ChangeCapture::binlog_reader}},
      {"sqlite",
       {.default_schema = backend::SchemaSupport::no_schemas(),
        .is_transactional = true,
        .type_profile = {.default_collation = "BINARY", .default_fraction_digits = 6, .year_range = std::pair(1, 9999),
                         .max_fraction_digits = 6}}},
      {"duckdb",
       {.default_schema = backend::SchemaSupport::named("main"),
        .is_transactional = true,
        .type_profile = {.default_collation = "binary", .default_fraction_digits = 6, .max_fraction_digits = 6}}},
  }};
  return std::make_shared<const FakeSqlProvider>(answers[Which]);
}

backend::BackendRegistration postgres{.module_name = "vorel-dezedor-test-postgres", .factory = &make_fake<0>};
backend::BackendRegistration mariadb{.module_name = "vorel-dezedor-test-mariadb", .factory = &make_fake<1>};
backend::BackendRegistration sqlite{.module_name = "vorel-dezedor-test-sqlite", .factory = &make_fake<2>};
backend::BackendRegistration duckdb{.module_name = "vorel-dezedor-test-duckdb", .factory = &make_fake<3>};

}  // namespace

std::span<const backend::BackendRegistration* const> fake_sql_registrations() {
  static const std::array<const backend::BackendRegistration*, 4> all = {&postgres, &mariadb, &sqlite, &duckdb};
  return all;
}

void register_fake_sql_backends() {
  // The server links the real `postgres` and `sqlite` backends; only the kinds it lacks get
  // stand-ins.
  for (backend::BackendRegistration* registration : {&mariadb, &duckdb}) {
    backend::register_backend(*registration);
  }
}

const backend::BackendRegistry& test_backend_registry() {
  static const backend::BackendRegistry registry = [] {
    std::vector<const backend::BackendRegistration*> all(fake_sql_registrations().begin(),
                                                         fake_sql_registrations().end());
    all.push_back(&backend::memory_backend_registration());
    return backend::build_backend_registry(all);
  }();
  return registry;
}

}  // namespace vorel::server::testing
