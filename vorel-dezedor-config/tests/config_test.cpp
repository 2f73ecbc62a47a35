#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <vorel/config/config.hpp>
#include <vorel/config/config_checks.hpp>
#include <vorel/config/effective_limits.hpp>

namespace vorel::config {
namespace {

// A sound document; cases append sections or replace the service and database lines.
const std::string services = "services:\n  demo: {datasources: []}\n";
const std::string databases = "databases:\n  main: {kind: memory}\n";
const std::string minimal = services + databases;

struct BadConfig {
  std::string text;
  std::string message;  // without the "config.yaml: " prefix
};

const BadConfig bad_configs[] = {
    // The document as a whole.
    {"", "missing field `services`"},
    {"# only a comment\n", "missing field `services`"},
    {"---\n", "missing field `services`"},
    {databases, "missing field `services`"},
    {services, "missing field `databases`"},
    {"- a\n- b\n", "invalid type: sequence, expected struct Config"},
    {minimal + "limits: {}\nlimits: {}\n", "duplicate field `limits`"},
    {"services: ~\n" + databases, "services: invalid type: unit value, expected a map at line 1 column 11"},
    {minimal + "---\nservices: {}\n", "deserializing from YAML containing more than one document is not supported"},
    {minimal + "<<: {listen: x}\n",
     "unknown field `<<`, expected one of `listen`, `services`, `databases`, `startup`, `limits`, `auth`, `cors`, "
     "`request_facts`, `i18n`, `metadata`, `log`, `shutdown`, `disable_update_check`, `scripts`, `http`, "
     "`reactions`, `jobs`, `files`, `stream_stores`, `libraries`, `observability`, `health`, `observe`, `explain` "
     "at line 5 column 1"},
    {minimal + "disable_update_check: yes\n",
     "disable_update_check: invalid type: string \"yes\", expected a boolean at line 5 column 23"},
    {minimal + "disable_update_check: 'true'\n",
     "disable_update_check: invalid type: string \"true\", expected a boolean at line 5 column 23"},
    {minimal + "auth: ~\n", "auth: invalid type: unit value, expected struct AuthSection at line 5 column 7"},
    {minimal + "log: {format: JSON}\n", "log.format: unknown variant `JSON`, expected `json` or `text` at line 5 column 15"},
    {minimal + "log:\n  format:\n", "log.format: unknown variant ``, expected `json` or `text` at line 6 column 3"},
    {minimal + "health: {port: 65536}\n", "health.port: invalid value: integer `65536`, expected u16 at line 5 column 16"},
    {minimal + "limits: {max_expand_depth: 010}\n",
     "limits.max_expand_depth: invalid type: string \"010\", expected u16 at line 5 column 28"},
    {minimal + "shutdown: {grace_seconds: -1}\n",
     "shutdown.grace_seconds: invalid value: integer `-1`, expected u64 at line 5 column 27"},
    {minimal + "limits: {unbounded_residual: Refuse}\n",
     "limits.unbounded_residual: unknown variant `Refuse`, expected `warn` or `refuse` at line 5 column 30"},
    {minimal + "observe: {plan_shapes: Off}\n", "observe.plan_shapes: `Off` is not `on` or `off` at line 5 column 24"},
    {minimal + "observe: {plan_shapes: 1}\n",
     "observe.plan_shapes: data did not match any variant of untagged enum Raw at line 5 column 24"},
    {minimal + "request_facts: {client_address_header: [a, 2, 3]}\n",
     "request_facts.client_address_header: data did not match any variant of untagged enum ClientAddressHeader at "
     "line 5 column 40"},
    {minimal + "cors: {}\n", "cors: missing field `allowed_origins` at line 5 column 7"},
    {minimal + "a: &a [1, 1]\n", "unknown field `a`, expected one of `listen`, `services`, `databases`, `startup`, "
                                "`limits`, `auth`, `cors`, `request_facts`, `i18n`, `metadata`, `log`, `shutdown`, "
                                "`disable_update_check`, `scripts`, `http`, `reactions`, `jobs`, `files`, "
                                "`stream_stores`, `libraries`, `observability`, `health`, `observe`, `explain` at line "
                                "5 column 1"},
    // Services and databases.
    {"services:\n  demo:\n" + databases, "services.demo: missing field `datasources` at line 2 column 3"},
    {"services:\n  demo: {datasources: [], Openapi: true}\n" + databases,
     "services.demo: unknown field `Openapi`, expected one of `issuers`, `openapi`, `root`, `public_url`, "
     "`namespace`, `datasources`, `database`, `seed`, `max_page_size`, `etag_opt_out`, `change_tracking_opt_out`, "
     "`change_notifications`, `change_polling_limits`, `share_empty_delta_polls`, `updates_without_read`, "
     "`caller_keys`, `deletes_without_read`, `rules`, `select_without_keys`, `reseed_action`, `security`, "
     "`context`, `limits`, `streams` at line 2 column 27"},
    {services + "databases: {}\n", "databases: name at least one database"},
    {"services: {}\n" + databases, "services: name at least one service"},
    {services + "databases:\n  main:\n", "databases.main: missing field `kind` at line 4 column 3"},
    {services + "databases:\n  main: {kind: postgres, port: '5432'}\n",
     "databases.main.port: invalid type: string \"5432\", expected u16 at line 4 column 32"},
    {services + "databases:\n  main: {kind: sqlite, retry: {initial: 30}}\n",
     "databases.main.retry.initial: `30` is not a duration (a whole number and ms, s, m or h) at line 4 column 41"},
    {services + "databases:\n  main: {kind: sqlite, tls: Prefer}\n",
     "databases.main.tls: unknown variant `Prefer`, expected one of `disable`, `prefer`, `require`, `verify-ca`, "
     "`verify-full` at line 4 column 29"},
    {services + "databases:\n  main: {kind: postgres, changes: ON}\n",
     "databases.main.changes: data did not match any variant of untagged enum ChangesConfig at line 4 column 35"},
    {services + "databases:\n  main: {kind: postgres, url_env: A, host: h, user: u}\n",
     "databases.main: name one of `url_env`, `url_file` or `host` (the parts form)"},
    {services + "databases:\n  main: {kind: postgres, url_file: f, port: 1}\n",
     "databases.main: `port`, `user` and the password keys belong to the parts form, which needs `host`"},
    {services + "databases:\n  main: {kind: postgres, host: h}\n", "databases.main: the parts form needs `user`"},
    {services + "databases:\n  main: {kind: postgres, ca_file: ca.pem, tls: require}\n",
     "databases.main: `ca_file` applies to `tls: verify-ca` and `tls: verify-full`"},
    {services + "databases:\n  main: {kind: postgres, schema: ''}\n", "databases.main: `schema` must not be empty"},
    {services + "databases:\n  main: {kind: postgres, retry: {initial: 0s}}\n",
     "databases.main: `retry`: `initial` must be above zero and `max` at least `initial`"},
    {services + "databases:\n  main: {kind: postgres, pool: {max: 2, min_idle: 3}}\n",
     "databases.main: pool.min_idle (3) is more than pool.max (2)"},
    {services + "databases:\n  main: {kind: postgres, changes: on, setup: recreate}\n",
     "databases.main.changes: use setup: existing on a tracked database"},
    {services + "databases:\n  main: {kind: postgres, changes: {retention: 0s}}\n",
     "databases.main: changes: `retention`, `max_memory` and `push_interval` must be positive"},
    {services + "databases:\n  bad name: {kind: memory}\n",
     "databases: `bad name` is not a database name (letters, digits, `_` and `-`)"},
    {"services:\n  demo: {datasources: [], database: other}\n" + databases,
     "services.demo.database: `other` is not a configured database"},
    {"services:\n  a.b: {datasources: []}\n" + databases,
     "services: `a.b` is not a service name (letters, digits, `_` and `-`)"},
    {"services:\n  demo: {datasources: [], root: /x/}\n" + databases,
     "services.demo.root: `/x/` must start with `/` and not end with one"},
    {"services:\n  demo: {datasources: [], root: '/shop?x=1'}\n" + databases,
     "services.demo.root: `/shop?x=1` must not contain `?` or `#`"},
    {"services:\n  demo: {datasources: [], root: '/shop#top'}\n" + databases,
     "services.demo.root: `/shop#top` must not contain `?` or `#`"},
    {"services:\n  demo: {datasources: [], root: /health}\n" + databases,
     "services.demo.root: `/health` is taken by the server's own `/health` route; the health, metrics and vocabulary "
     "paths (/health, /healthz, /readyz, /shapes, /metrics, /vocabularies/Vorel.Data.V1) cannot be service roots"},
    {"services:\n  demo: {datasources: [], root: /health/ready}\n" + databases,
     "services.demo.root: `/health/ready` is taken by the server's own `/health` route; the health, metrics and "
     "vocabulary paths (/health, /healthz, /readyz, /shapes, /metrics, /vocabularies/Vorel.Data.V1) cannot be "
     "service roots"},
    {"services:\n  demo: {datasources: [], root: /metrics}\n" + databases,
     "services.demo.root: `/metrics` is taken by the server's own `/metrics` route; the health, metrics and "
     "vocabulary paths (/health, /healthz, /readyz, /shapes, /metrics, /vocabularies/Vorel.Data.V1) cannot be "
     "service roots"},
    {"services:\n  z: {datasources: [], root: /a}\n  b: {datasources: [], root: /a/b}\n" + databases,
     "services.z.root `/a` is a path prefix of services.b.root `/a/b`; no root may contain another"},
    {"services:\n  b: {datasources: [], root: /x}\n  a: {datasources: [], root: /x}\n" + databases,
     "services.a.root and services.b.root: both are `/x`; each service needs a root of its own"},
    // The first clashing pair in name order is named, whichever root is the outer one.
    {"services:\n  a: {datasources: [], root: /p}\n  b: {datasources: [], root: /q}\n"
     "  c: {datasources: [], root: /q/r}\n  d: {datasources: [], root: /p/s}\n" + databases,
     "services.a.root `/p` is a path prefix of services.d.root `/p/s`; no root may contain another"},
    {"services:\n  a: {datasources: [], root: /m/n}\n  b: {datasources: [], root: /m/o}\n"
     "  c: {datasources: [], root: /m/o}\n  d: {datasources: [], root: /}\n" + databases,
     "services.d.root `/` is a path prefix of services.a.root `/m/n`; no root may contain another"},
    {"services:\n  demo: {datasources: [], change_polling_limits: {max_in_flight: 0}}\n" + databases,
     "services.demo.change_polling_limits.max_in_flight: must be positive and fit the aggregate budget"},
    {"services:\n  demo: {datasources: [], context: {values: {p: {type: int64}}}}\n" + databases,
     "services.demo.context.values.p.type: `int64` is not one of String, Int64, Decimal, Boolean, Guid, Date"},
    {"services:\n  demo: {datasources: [], limits: {max_connections: 5}}\n" + databases,
     "services.demo.limits.max_connections: set it in the top-level `limits`; it covers the whole process"},
    {"services:\n  demo: {datasources: [], security: {Orders: {read: admins}}}\n" + databases,
     "services.demo.security.Orders.read: invalid value: string \"admins\", expected `anyone`, `authenticated`, "
     "`never`, or a mapping of `authenticated`, `roles` and `never` at line 2 column 53"},
    {"services:\n  demo: {datasources: [], security: {Orders: [a, b, c, d, e, f, g, h, i, j, k]}}\n" + databases,
     "services.demo.security.Orders: invalid value: sequence, expected struct SetSecurity with 10 elements at line 2 "
     "column 46"},
    {"services:\n  demo: {datasources: [], security: {Orders: 5}}\n" + databases,
     "services.demo.security.Orders: invalid type: integer `5`, expected struct SetSecurity at line 2 column 46"},
    {"services:\n  demo: {datasources: [], security: {Orders: {requestCalculations: {roles: []}}}}\n" + databases,
     "services.demo.security.Orders.requestCalculations: requestCalculations must be disabled, readers, or {roles: "
     "[non-empty role names]} at line 2 column 68"},
    {"services:\n  demo: {datasources: [], streams: {Doc.Body: {store: s}}}\n" + databases,
     "services.demo.streams.Doc.Body: missing field `reference_field` at line 2 column 47"},
    // Loader checks.
    {minimal + "observe: {max_plan_shapes: 0}\n", "observe.max_plan_shapes: between 1 and 100000"},
    {minimal + "limits: {max_connections: 0, max_batch_response_bytes: 0}\n", "limits.max_connections: must be at least 1"},
    {minimal + "auth: {kind: jwt, jwt: {}, roles: [a]}\n", "auth.user and auth.roles apply to `kind: fixed` only"},
    {minimal + "auth: {kind: fixed, user_header: x}\n",
     "auth.user_header and auth.roles_header apply to `kind: dev-headers` only"},
    {minimal + "cors: {allowed_origins: ['*'], allow_credentials: true}\n",
     "cors: `allow_credentials` cannot be combined with origin `*`"},
    {minimal + "i18n: {default: en}\n", "i18n.default: no messages file for `en`"},
    {minimal + "log: {level: INFO}\n", "log.level: unknown level `INFO`"},
    {minimal + "observability: {traces_exporter: 'otlp;prometheus'}\n",
     "observability.traces_exporter: unknown exporter `otlp;prometheus` (otlp, prometheus or none)"},
    // Authentication.
    {minimal + "auth: {kind: jwt}\n", "auth: kind jwt requires exactly one of jwt or issuers"},
    {minimal + "auth: {kind: jwt, jwt: {}, issuers: {}}\n", "auth: jwt and issuers cannot be mixed"},
    {minimal + "auth: {kind: jwt, issuers: {}}\n", "auth.issuers: name at least one issuer"},
    {minimal + "auth: {kind: Jwt}\n",
     "auth.kind: unknown variant `Jwt`, expected one of `anonymous`, `fixed`, `dev-headers`, `jwt` at line 5 column 14"},
    {minimal + "auth:\n  kind: jwt\n  issuers:\n    a: {issuer: 'http://id.test', audience: [x]}\n",
     "auth.issuers.a: issuer must be an absolute HTTPS URL without credentials, query or fragment"},
    {minimal + "auth:\n  kind: jwt\n  issuers:\n    a: {issuer: 'https://id.test?', audience: [x]}\n",
     "auth.issuers.a: issuer must be an absolute HTTPS URL without credentials, query or fragment"},
    {minimal + "auth:\n  kind: jwt\n  issuers:\n    a: {issuer: 'not a url', audience: [x]}\n",
     "auth.issuers.a: issuer must be an absolute HTTPS URL"},
    {minimal + "auth:\n  kind: jwt\n  issuers:\n    a: {issuer: 'https://id.test', audience: [x]}\n"
               "    b: {issuer: 'https://id.test', audience: [y]}\n",
     "auth.issuers.b: duplicate issuer identifier"},
    {minimal + "auth:\n  kind: jwt\n  issuers:\n    a: {issuer: 'https://id.test', audience: [x], secret_env: S, "
               "ca_file: c}\n",
     "auth.issuers.a: ca_file applies only to discovery, not a local key source"},
    {minimal + "auth:\n  kind: jwt\n  issuers:\n    a: {issuer: 'https://id.test'}\n",
     "auth.issuers.a: missing field `audience` at line 8 column 8"},
    {minimal + "auth: {algorithms: [RS256]}\n", "auth.algorithms and auth.leeway_seconds apply only to named issuers"},
    {"services:\n  demo: {datasources: [], issuers: []}\n" + databases, "services.demo.issuers requires auth.issuers"},
    {"services:\n  demo: {datasources: [], security: {S: {owner_issuer: iss}}}\n" + databases,
     "services.demo.security.S.owner_issuer requires owner and named issuers"},
    // Jobs, reactions, files and stream stores: reading only.
    {minimal + "jobs:\n  nightly:\n", "jobs.nightly: missing field `state` at line 6 column 3"},
    {minimal + "jobs:\n  j: {state: {database: d, schema: s}, schedule: {every: 5S}, script: {file: a.py, function: f}, "
               "apply: {schema: s, function: f}}\n",
     "jobs.j.schedule.every: `5S` is not a duration (a whole number and ms, s, m or h) at line 6 column 58"},
    {minimal + "jobs:\n  j: {state: {database: d, schema: s}, schedule: {every: 1s}, script: {file: a.py, function: f}, "
               "apply: {schema: s, function: f}, history: {failed: {max_age: 7 d}}}\n",
     "jobs.j.history.failed.max_age: invalid retention age at line 6 column 159"},
    {minimal + "reactions:\n  r: {on: {files: f, paths: 5}, run: {script: a.ts, function: f}}\n",
     "reactions.r.on.paths: data did not match any variant of untagged enum PathGlobs at line 6 column 29"},
    {minimal + "reactions:\n  r: {on: {files: f}, run: {script: a.ts}}\n",
     "reactions.r.run: missing field `function` at line 6 column 28"},
    {minimal + "files:\n  docs: {roots: x}\n",
     "files.docs: unknown field `roots`, expected one of `root`, `root_env`, `root_file`, `mode`, `include`, "
     "`max_file_bytes`, `max_list_entries`, `follow_symlinks`, `watch`, `poll_ms`, `settle_ms`, `reconcile_ms` at "
     "line 6 column 10"},
    {minimal + "stream_stores:\n  media: {max_concurrent_transfers: '4'}\n",
     "stream_stores.media.max_concurrent_transfers: invalid type: string \"4\", expected u64 at line 6 column 37"},
    {minimal + "http:\n  api: !custom {base_url: x}\n",
     "http.api: invalid type: enum, expected any valid JSON value at line 6 column 8"},
    // The reading limits.
    {minimal + "http:\n  deep: " + std::string(130, '[') + std::string(130, ']') + "\n",
     "http.deep: recursion limit exceeded at line 6 column "},
    {minimal + "http:\n  bomb:\n    a: &a [x, x, x, x, x, x, x, x, x, x]\n    b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
               "    c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\n    d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
               "    e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n    f: &f [*e, *e, *e, *e, *e, *e, *e, *e, *e, *e]\n",
     "the document holds more than 1000000 nodes once its aliases are expanded (every mapping, sequence and scalar "
     "counts, and an alias counts the nodes it repeats); a document may hold at most that many at line 12 column 48"},
    {minimal + "http:\n  bomb:\n    a: &a " + std::string(2000, 'x') + "\n    b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
               "    c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\n    d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
               "    e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n",
     "the document's aliases add more than 16777216 bytes of text once expanded; a document may add at most that "
     "many through aliases at line 11 column "},
};

TEST(LoadConfig, RefusesBadDocumentsWithOneMessage) {
  for (const auto& [text, message] : bad_configs) {
    SCOPED_TRACE(text);
    auto config = parse_config(text, "config.yaml");
    if (config.has_value()) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    if (message.ends_with("column ")) {
      EXPECT_TRUE(config.error().starts_with("config.yaml: " + message)) << config.error();
    } else {
      EXPECT_EQ(config.error(), "config.yaml: " + message);
    }
  }
}

// The keys of `changes` that belong to one way of capturing changes are judged by how the
// database's backend captures them, never by the kind's name.
TEST(QualifyServiceMessage, NamesTheServiceAndTheSetting) {
  struct Case {
    std::string got;
    std::string expected;
  };
  const Case cases[] = {
      {qualify_service_setting("shop", {"limits.max_in_flight", "set it in the top-level `limits`"}),
       "services.shop.limits.max_in_flight: set it in the top-level `limits`"},
      {qualify_service_message("shop", "DataSource `X`: no such field"), "services.shop: DataSource `X`: no such field"},
      {qualify_service_setting("shop", {"", "DataSource `X`: no such field"}),
       "services.shop: DataSource `X`: no such field"},
      {qualify_service_message("shop", "service.datasources: taken as it stands"),
       "services.shop: service.datasources: taken as it stands"},
      {qualify_service_message("shop", "services are many"), "services.shop: services are many"},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

TEST(CheckChangeCaptureKeys, JudgesTheKeysByHowTheBackendCapturesChanges) {
  const auto capture_of = [](std::string_view kind) {
    if (kind == "slots") return ChangeCapture::replication_slot;
    if (kind == "binlog") return ChangeCapture::binlog_reader;
    return ChangeCapture::none;
  };
  struct Case {
    std::string database;
    std::string message;  // empty when accepted
  };
  const Case cases[] = {
      {"{kind: slots, changes: {slot: vorel_orders, publication: p}}", ""},
      {"{kind: slots, changes: {slot: vorel_Orders}}",
       "databases.main.changes.slot: use a namespace of 1 to 24 lowercase letters, digits or underscores"},
      {"{kind: slots, changes: {reader_server_id: 3}}", "databases.main.changes.reader_server_id is only for MariaDB"},
      {"{kind: binlog, changes: {reader_server_id: 3}}", ""},
      {"{kind: binlog, changes: {slot: s, reader_server_id: 3}}", "databases.main.changes.slot is only for PostgreSQL"},
      {"{kind: binlog, changes: {fence_url_env: F, reader_server_id: 3}}",
       "databases.main.changes.fence_url_env is only for PostgreSQL"},
      {"{kind: binlog, changes: on}", "databases.main.changes.reader_server_id must be a positive MariaDB reader ID"},
      {"{kind: binlog, changes: {reader_server_id: 0}}",
       "databases.main.changes.reader_server_id must be a positive MariaDB reader ID"},
      {"{kind: other, changes: {reader_server_id: 3}}", "databases.main.changes.reader_server_id is only for MariaDB"},
      {"{kind: other, changes: {publication: p}}", "databases.main.changes.publication is only for PostgreSQL"},
      {"{kind: other, changes: on}", ""},
      // An untracked database's keys are not judged.
      {"{kind: binlog, changes: {enabled: false, slot: s}}", ""},
      {"{kind: binlog, changes: off}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    auto config = parse_config(services + "databases:\n  main: " + c.database + "\n", "c.yaml");
    ASSERT_TRUE(config.has_value()) << config.error();
    auto checked = check_change_capture_keys(*config, capture_of);
    EXPECT_EQ(checked.has_value() ? std::string() : checked.error(), c.message);
  }
}

TEST(LoadConfig, RootsBesideTheServersOwnPathsAreAccepted) {
  for (const std::string root : {"/", "/healthy", "/metrics-api", "/api/health", "/vocabularies", "/shop%3Fx"}) {
    SCOPED_TRACE(root);
    auto config = parse_config("services:\n  demo: {datasources: [], root: '" + root + "'}\n" + databases, "c.yaml");
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(config->services.at("demo").root, root);
  }
}

TEST(LoadConfig, FillsDefaultsAndOrdersServicesByName) {
  auto config = parse_config(
      "services:\n  b: {datasources: []}\n  a: {root: /x, datasources: []}\n  B: {datasources: []}\n"
      "databases:\n  1: {kind: memory}\n",
      "dir/config.yaml");
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->listen, "127.0.0.1:8080");
  std::vector<std::string> names;
  for (const auto& [name, service] : config->services) names.push_back(name + "=" + service.root);
  EXPECT_EQ(names, (std::vector<std::string>{"B=/B", "a=/x", "b=/b"}));
  EXPECT_EQ(config->databases.begin()->first, "1");
  EXPECT_EQ(config->shutdown.grace_seconds, 30u);
  EXPECT_EQ(config->shutdown.ready_delay_seconds, 0u);
  EXPECT_FALSE(config->disable_update_check);
  EXPECT_EQ(config->config_dir, "dir");
  EXPECT_EQ(config->auth.kind, AuthSection::Kind::anonymous);
  EXPECT_FALSE(config->cors.has_value());
  EXPECT_EQ(config->observe.plan_shapes, Switch::on);
  EXPECT_EQ(config->observe.max_plan_shapes, 1000u);
  EXPECT_EQ(config->log.format, platform::LogFormat::json);
  const ServiceSection& b = config->services.at("b");
  EXPECT_TRUE(b.openapi);
  EXPECT_EQ(b.namespace_name, "Vorel");
  EXPECT_EQ(b.change_polling_limits.max_in_flight, 6u);
  EXPECT_EQ(b.change_polling_limits.requests_per_second, 300u);
  EXPECT_EQ(b.change_polling_limits.max_retained_handles, 2048u);
  EXPECT_EQ(b.security.default_access, UndeclaredAccess::closed);
  const DatabaseSection& db = config->databases.at("1");
  EXPECT_EQ(db.setup, Setup::existing);
  EXPECT_EQ(db.retry.initial, (ConfigDuration{1, 0}));
  EXPECT_EQ(db.retry.max, (ConfigDuration{60, 0}));
  EXPECT_FALSE(db.changes.has_value());
}

TEST(LoadConfig, ReadsScalarsByTheCoreSchema) {
  auto config = parse_config(minimal +
                                 "listen: 8080\n"
                                 "limits: {max_body_bytes: 0x100000, residual_rows: ~, timeout_block_seconds: -1}\n"
                                 "log: {format: !text , level: info}\n"
                                 "cors: {allowed_origins: [' *'], allow_credentials: true}\n"
                                 "observe: {plan_shapes: 'off'}\n"
                                 "request_facts: {client_address_header: [X-Forwarded-For, 2]}\n"
                                 "http:\n  api: {n: 0x1F, t: 007, q: '42', f: .nan, b: b, a: a, b: z}\n",
                             "c.yaml");
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->listen, "8080");
  EXPECT_EQ(config->limits.max_body_bytes, 1048576u);
  EXPECT_FALSE(config->limits.residual_rows.has_value());
  EXPECT_EQ(config->limits.timeout_block_seconds, -1);
  EXPECT_EQ(config->log.format, platform::LogFormat::text);
  EXPECT_EQ(config->observe.plan_shapes, Switch::off);
  ASSERT_TRUE(config->request_facts.client_address_header.has_value());
  EXPECT_EQ(config->request_facts.client_address_header->name, "X-Forwarded-For");
  EXPECT_EQ(config->request_facts.client_address_header->hops, 2u);
  const platform::Json& api = config->http.at("api");
  EXPECT_EQ(api.find("n")->number_text(), "31");
  EXPECT_EQ(*api.find("t")->if_string(), "007");
  EXPECT_EQ(*api.find("q")->if_string(), "42");
  EXPECT_TRUE(api.find("f")->is_null());
  EXPECT_EQ(*api.find("b")->if_string(), "z");
  EXPECT_EQ(api.if_object()->begin()->name, "a");  // keys in byte order
}

TEST(LoadConfig, ReadsDatabaseAndServiceBlocks) {
  auto config = parse_config(
      "services:\n  demo:\n    datasources: [ds]\n    security:\n      default: open\n"
      "      Orders: {write: authenticated, insert: anyone, requestCalculations: {roles: [r]}}\n"
      "      Lines: [disabled, anyone, authenticated]\n"
      "    context:\n      values: {workspace: {type: String}, project: {type: Edm.Int64, required: true}}\n"
      "databases:\n  main:\n    kind: postgres\n    url_env: PG_URL\n    tls: verify-full\n    ca_file: ca.pem\n"
      "    retry: {max: 5m}\n    pool: {checkout_timeout: 1500ms, max: ~}\n"
      "    changes: {max_memory: 512 MiB, retention: 1 h, slot: vorel_orders}\n",
      "c.yaml");
  ASSERT_TRUE(config.has_value()) << config.error();
  const DatabaseSection& db = config->databases.at("main");
  EXPECT_EQ(db.tls, TlsSetting::verify_full);
  EXPECT_EQ(db.retry.initial, (ConfigDuration{1, 0}));
  EXPECT_EQ(db.retry.max, (ConfigDuration{300, 0}));
  EXPECT_EQ(db.pool.checkout_timeout, (ConfigDuration{1, 500'000'000}));
  EXPECT_FALSE(db.pool.max.has_value());
  auto settings = resolve_change_settings(db.changes);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->max_memory, 536870912u);
  EXPECT_EQ(settings->retention, (ConfigDuration{3600, 0}));
  EXPECT_EQ(settings->push_interval, (ConfigDuration{0, 250'000'000}));
  const ServiceSection& demo = config->services.at("demo");
  EXPECT_EQ(demo.security.default_access, UndeclaredAccess::open);
  const SetSecurity& orders = demo.security.sets.at("Orders");
  EXPECT_TRUE(orders.write->authenticated);
  EXPECT_EQ(orders.insert, AccessGrant{});
  EXPECT_FALSE(orders.read.has_value());
  EXPECT_EQ(std::get<RequestCalculationRoles>(orders.request_calculations).roles, std::vector<std::string>{"r"});
  EXPECT_FALSE(demo.fully_open());
  // A set's security may also be written by position, in the order of its keys.
  const SetSecurity& lines = demo.security.sets.at("Lines");
  EXPECT_EQ(lines.read, AccessGrant{});
  EXPECT_TRUE(lines.write->authenticated);
  EXPECT_EQ(demo.context.values.begin()->first, "project");
  EXPECT_TRUE(demo.context.values.at("project").required);
}

TEST(LoadConfig, ManyServiceRootsAreCheckedInTimeThatGrowsWithTheirNumber) {
  constexpr int count = 100'000;
  std::string text = "services:\n";
  for (int i = 0; i < count; ++i) text += "  s" + std::to_string(i) + ": {datasources: []}\n";
  const auto started = std::chrono::steady_clock::now();
  auto config = parse_config(text + databases, "config.yaml");
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  EXPECT_EQ(config->services.size(), std::size_t{count});
}

TEST(LoadConfig, AnUntypedMappingWithManyKeysIsReadInTimeThatGrowsWithItsSize) {
  constexpr int keys = 200'000;
  std::string text = minimal + "http:\n  wide:\n";
  for (int i = 0; i < keys; ++i) text += "    k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  text += "    k7: later\n";
  const auto started = std::chrono::steady_clock::now();
  auto config = parse_config(text, "config.yaml");
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  const platform::Json& wide = config->http.at("wide");
  ASSERT_EQ(wide.if_object()->size(), std::size_t{keys});
  EXPECT_EQ(platform::to_json_text(*wide.find("k7")), "\"later\"");
  EXPECT_EQ(std::next(wide.if_object()->begin(), 2)->name, "k10");
}

TEST(LoadConfig, AliasesReadAsTheNodeTheyName) {
  auto config = parse_config("services:\n  demo: {datasources: []}\nx: 1\n", "c.yaml");
  ASSERT_FALSE(config.has_value());
  auto aliased = parse_config("services:\n  demo: {datasources: []}\ndatabases: &d {main: {kind: memory}}\n"
                              "http: {copy: *d}\n",
                              "c.yaml");
  ASSERT_TRUE(aliased.has_value()) << aliased.error();
  EXPECT_TRUE(aliased->http.at("copy").find("main")->is_object());
}

TEST(LoadConfig, RequireFlagsFromTheEnvironmentAreChecked) {
  ::setenv("VOREL_DEZEDOR_REQUIRE_TLS", " TRUE ", 1);
  EXPECT_TRUE(parse_config(minimal, "c.yaml").has_value());
  ::setenv("VOREL_DEZEDOR_REQUIRE_TLS", "yes", 1);
  auto refused = parse_config(minimal, "c.yaml");
  ::unsetenv("VOREL_DEZEDOR_REQUIRE_TLS");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "c.yaml: VOREL_DEZEDOR_REQUIRE_TLS: `yes` is not 1, 0, true or false");
}

TEST(LoadConfig, RequestDeadlineComesFromTheServiceThenTheTopLevel) {
  auto config = parse_config(
      "limits: {request_deadline_ms: 10000}\nservices:\n  a: {datasources: [], limits: {request_deadline_ms: 45000}}\n"
      "  b: {datasources: []}\n" + databases,
      "c.yaml");
  ASSERT_TRUE(config.has_value()) << config.error();
  auto deadline_ms = [](const Config& resolved, std::string_view name) {
    auto limits = resolve_service_limits(resolved, name);
    EXPECT_TRUE(limits.has_value());
    return limits ? limits->engine.request_deadline.saturating_milliseconds() : -1;
  };
  EXPECT_EQ(deadline_ms(*config, "a"), 45000);
  EXPECT_EQ(deadline_ms(*config, "b"), 10000);
  auto defaults = parse_config(minimal, "c.yaml");
  EXPECT_EQ(deadline_ms(*defaults, "demo"), 60000);
}

TEST(LoadConfig, MissingFileNamesTheFile) {
  auto config = load_config("/nonexistent/vorel.yaml");
  ASSERT_FALSE(config.has_value());
  EXPECT_TRUE(config.error().starts_with("/nonexistent/vorel.yaml: No such file or directory")) << config.error();
}

}  // namespace
}  // namespace vorel::config
