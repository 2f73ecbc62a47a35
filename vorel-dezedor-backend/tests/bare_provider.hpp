#pragma once
// A provider that supplies only what every provider must, so the rest shows the defaults.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/backend/provider.hpp>
#include <vorel/backend/type_profile.hpp>
#include <vorel/config/database_section.hpp>

namespace vorel::backend::testing {

class BareProvider final : public BackendProvider {
 public:
  /// Takes the kind the provider answers to; it must outlive the provider.
  explicit BareProvider(std::string_view name = "bare") : BackendProvider({}), name_(name) {}

  std::string_view name() const override { return name_; }
  std::optional<std::string> check_connection_settings(const config::DatabaseSection&) const override { return std::nullopt; }
  ProbeOutcome probe(std::string_view, const config::DatabaseSection&, const ir::Plan&) const override { return {}; }
  Introspection introspect(std::string_view, const config::DatabaseSection&, const IntrospectionScope&) const override {
    return {};
  }
  planner::CapabilitiesRef lowering_context(const config::DatabaseSection&, const std::optional<std::string>&) const override {
    return nullptr;
  }
  std::expected<std::shared_ptr<OpenedDatabase>, std::string> open(const OpenRequest&) const override {
    return std::unexpected(std::string("closed"));
  }

 private:
  std::string_view name_;
};

}  // namespace vorel::backend::testing
