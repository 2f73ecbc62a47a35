#include "app/service_builds.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/platform/json.hpp>
#include <vorel/platform/log_capture.hpp>

#include "http/service_engine.hpp"
#include "service_build_fixture.hpp"

namespace vorel::server {
namespace {

class ServiceBuilds : public testing::ServiceBuildFixture {
 protected:
  void SetUp() override {
    definition("good/orders.ds.yaml", testing::orders_definition);
    definition("broken/feed.ds.yaml", "id: Feed\nserverType: virtual\nfields:\n  - {name: id, type: int, primaryKey: true}\n");
    config_ = config(
        "  good:\n    root: /good\n    datasources: [good]\n"
        "  broken:\n    root: /broken\n    datasources: [broken]\n");
    for (const auto& entry : config_.services) {
      app_.services.push_back(ServiceEntry{.name = entry.first,
                                           .root = entry.second.root,
                                           .built = std::make_shared<BuiltServiceSlot>()});
    }
  }

  ServiceEntry& service(std::string_view name) {
    for (ServiceEntry& entry : app_.services) {
      if (entry.name == name) return entry;
    }
    throw std::logic_error("no such service in the fixture");
  }

  config::Config config_;
  App app_;
};

TEST_F(ServiceBuilds, ARefusedServiceIsReportedAloneAndTheOtherIsPublished) {
  platform::LogCapture capture;
  build_configured_services(config_, listen_address(), {}, app_);

  const auto good = service("good").loaded();
  ASSERT_NE(good, nullptr);
  ASSERT_TRUE(good->summary.has_value());
  EXPECT_EQ(good->summary->entity_sets, std::vector<std::string>{"Orders"});
  EXPECT_TRUE(good->engine->has_entity_set("Orders"));
  EXPECT_EQ(service("broken").loaded(), nullptr);

  std::vector<std::string> errors;
  for (const auto& event : capture.events()) {
    if (event.level == platform::LogLevel::error) errors.push_back(event.message);
  }
  EXPECT_EQ(errors, std::vector<std::string>{
                        "services.broken: DataSource `Feed`: virtual sources (`serverType: virtual`) are not served "
                        "by this build"});
}

TEST_F(ServiceBuilds, ARefusedRebuildLeavesTheRunningServiceAndASuccessfulOneReplacesIt) {
  build_configured_services(config_, listen_address(), {}, app_);
  ServiceEntry& good = service("good");
  const auto running = good.loaded();
  ASSERT_NE(running, nullptr);

  config::Config refusing = config_;
  refusing.scripts.ceilings = *platform::parse_json(R"({"speed": 3})");
  auto refused = rebuild_service(refusing, app_, good);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("services.good: ")) << refused.error();
  EXPECT_EQ(good.loaded(), running);

  ASSERT_TRUE(rebuild_service(config_, app_, good).has_value());
  const auto rebuilt = good.loaded();
  EXPECT_NE(rebuilt, running);
  EXPECT_TRUE(rebuilt->engine->has_entity_set("Orders"));
  EXPECT_EQ(running.use_count(), 1) << "a request that copied the old service keeps it to its end, alone";

  auto never_prepared = rebuild_service(config_, app_, service("broken"));
  ASSERT_FALSE(never_prepared.has_value());
  EXPECT_EQ(service("broken").loaded(), nullptr);
}

TEST_F(ServiceBuilds, LearnedCollationsRebuildTheServiceOnlyWhenTheyChangeWhatItKnows) {
  build_configured_services(config_, listen_address(), {}, app_);
  ServiceEntry& good = service("good");
  const auto first = good.loaded();
  const std::vector<service_build::LearnedCollation> learned = {{"Orders", "title", "C"}};

  ASSERT_TRUE(rebuild_after_learned_collations(config_, app_, good, learned).has_value());
  const auto second = good.loaded();
  EXPECT_NE(second, first);
  ASSERT_TRUE(rebuild_after_learned_collations(config_, app_, good, learned).has_value());
  EXPECT_EQ(good.loaded(), second) << "nothing new was learned, so nothing is built";
}


// The entity-tag check sees the read access the definitions give single fields, so a tag cannot
// show a set's readers a value they may not read.
class ServiceBuildTags : public testing::ServiceBuildFixture {
 protected:
  // Builds the service `notes` of `config`; gives the error events' messages and whether it is served.
  std::pair<std::vector<std::string>, bool> build_notes(const config::Config& config) {
    App app;
    app.services.push_back(
        ServiceEntry{.name = "notes", .root = "/notes", .built = std::make_shared<BuiltServiceSlot>()});
    platform::LogCapture capture;
    build_configured_services(config, listen_address(), {}, app);
    std::vector<std::string> errors;
    for (const auto& event : capture.events()) {
      if (event.level == platform::LogLevel::error) errors.push_back(event.message);
    }
    return {std::move(errors), app.services[0].loaded() != nullptr};
  }
};

TEST_F(ServiceBuildTags, ATagOverAFieldSomeReadersMayNotSeeRefusesTheService) {
  struct Case {
    std::string name;
    std::string secret_field;  // the `secret` field's definition
    std::string tag_column;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"field readable by fewer than the set", "{name: secret, type: text, viewRequiresRole: admin}", "secret",
       "services.notes: DataSource `Notes`: etag column `secret` is hidden from some callers who can read the set, and "
       "the tag would show them its value: make `secret` readable by everyone who can read `Notes`, or use another "
       "column"},
      {"field readable by the set's readers", "{name: secret, type: text, viewRequiresRole: clerk}", "secret",
       std::nullopt},
      {"field checked only when written", "{name: secret, type: text, editRequiresRole: admin}", "secret",
       std::nullopt},
      {"tag over another field", "{name: secret, type: text, viewRequiresRole: admin}", "title", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    definition("notes/notes.ds.yaml", "id: Notes\netag: {columns: [" + c.tag_column +
                                                  "]}\nfields:\n  - {name: id, type: int, primaryKey: true}\n"
                                                  "  - {name: title, type: text}\n  - " +
                                                  c.secret_field + "\n");
    const config::Config config = this->config(
        "  notes:\n    root: /notes\n    datasources: [notes]\n"
        "    security: {Notes: {read: {roles: [clerk]}, write: {roles: [clerk]}}}\n");
    const auto [errors, served] = build_notes(config);
    if (c.refusal) {
      EXPECT_EQ(errors, std::vector<std::string>{*c.refusal});
      EXPECT_FALSE(served);
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{});
      EXPECT_TRUE(served);
    }
  }
}

// The caller-chosen keys check reads each set's built access policy, which holds what the
// definitions declare (an owner field, a named binding that creates) besides the service's `security`.
TEST_F(ServiceBuildTags, CallerChosenKeysAreJudgedByWhatTheDefinitionsRestrict) {
  const std::string verdict =
      "services.notes: 1 entity set(s) cannot be created in: their keys are chosen by the caller, the callers who may "
      "create see only part of the set, and the server has no key to give, so a create there can neither send a key "
      "(refused, so that a taken key does not show which rows exist) nor omit it:\n  `Notes`: {}; create with POST "
      "/Notes; the caller must supply the key part(s) id\nGive the key a generator (a `sequence` field), or list the "
      "set in `caller_keys`. `caller_keys` lets a create answer 409 for a key that is taken, even by a row the caller "
      "cannot read";
  const std::string intake_binding =
      "requiresRole: clerk\noperationBindings:\n  - {operationType: add, operationId: intake, requiresRole: ";
  struct Case {
    std::string name;
    std::string access;  // the definition's access declarations
    std::string key_type;
    std::string service_extra;  // more of the service section
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases = {
      {"owner field, key chosen by the caller", "ownerIdField: owner\n", "text", "",
       "callers see only the rows they own"},
      {"owner field, set listed in caller_keys", "ownerIdField: owner\n", "text", "    caller_keys: [Notes]\n",
       std::nullopt},
      {"owner field, generated key", "ownerIdField: owner\n", "sequence", "", std::nullopt},
      {"a named binding lets others create", intake_binding + "porter}\n", "text", "",
       "some callers who may create in it may not read it"},
      {"a named binding for the readers", intake_binding + "clerk}\n", "text", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    definition("notes/notes.ds.yaml", "id: Notes\n" + c.access + "fields:\n  - {name: id, type: " + c.key_type +
                                          ", primaryKey: true}\n  - {name: owner, type: text}\n");
    const config::Config config =
        this->config("  notes:\n    root: /notes\n    datasources: [notes]\n" + c.service_extra);
    const auto [errors, served] = build_notes(config);
    EXPECT_EQ(errors, c.reason ? std::vector<std::string>{fmt::format(fmt::runtime(verdict), *c.reason)}
                               : std::vector<std::string>{});
    EXPECT_EQ(served, !c.reason.has_value());
  }
}

// With named issuers an owner must be matched with its issuer, whether the owner field is named by
// the definition or by the service's `security`.
TEST_F(ServiceBuildTags, OwnershipUnderNamedIssuersNeedsAnIssuerPropertyWhereverTheOwnerIsDeclared) {
  struct Case {
    std::string name;
    std::string owner_declaration;  // more of the definition
    std::string security;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"owner field in the definition", "ownerIdField: owner\n", "{}",
       "services.notes: security.Notes: model ownership requires owner and owner_issuer with named issuers"},
      {"owner and issuer in security", "", "{Notes: {owner: owner, owner_issuer: issuer}}", std::nullopt},
      {"no owner", "", "{}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    definition("notes/notes.ds.yaml", "id: Notes\n" + c.owner_declaration +
                                          "fields:\n  - {name: id, type: sequence, primaryKey: true}\n"
                                          "  - {name: owner, type: text}\n  - {name: issuer, type: text}\n");
    const config::Config config = this->config(
        "  notes:\n    root: /notes\n    datasources: [notes]\n    security: " + c.security + "\n",
        "auth:\n  kind: jwt\n  issuers:\n    a: {issuer: 'https://id.test', audience: [x], secret_env: S}\n");
    ASSERT_TRUE(config.auth.issuers.has_value());
    const auto [errors, served] = build_notes(config);
    EXPECT_EQ(errors, c.refusal ? std::vector<std::string>{*c.refusal} : std::vector<std::string>{});
    EXPECT_EQ(served, !c.refusal.has_value());
  }
}

}  // namespace
}  // namespace vorel::server
