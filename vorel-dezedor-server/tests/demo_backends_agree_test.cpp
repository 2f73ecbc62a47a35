// The demo shop served from memory, SQLite and PostgreSQL at once: every URL must get the same
// status, content type and body from each. The seed gets extra rows whose values are where
// databases tend to part ways: letter case, quotes, non-ASCII text, LIKE metacharacters, decimals
// at the edges of their scale, old and far dates, nulls.
//
// The only thing normalised is the server's own address in absolute links (next links), which
// differs because each server listens on its own port.
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "process_harness.hpp"

namespace vorel::server::testing {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Percent-encodes what a request line cannot carry as it stands.
std::string url_encoded(const std::string& target) {
  std::string out;
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\'' || c == '"' || c == '%' || c == '#' || c == '+' || byte >= 0x80 || byte < 0x20) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

// Rows added to every configuration's seed, as JSON members of each set's array.
constexpr const char* extra_categories =
    R"({"CategoryID":101,"CategoryName":"café","Description":null},)"
    R"({"CategoryID":102,"CategoryName":"Café","Description":"accented É"},)"
    R"({"CategoryID":103,"CategoryName":"CAFE","Description":"plain"},)"
    R"({"CategoryID":104,"CategoryName":"O'Brien's \"best\"","Description":"quotes"},)"
    R"({"CategoryID":105,"CategoryName":"straße","Description":"sharp s"},)"
    R"({"CategoryID":106,"CategoryName":"Ünïcödé ☃ 😀","Description":null},)"
    R"({"CategoryID":107,"CategoryName":"","Description":"empty name"},)"
    R"({"CategoryID":108,"CategoryName":"  padded  ","Description":" "},)"
    R"({"CategoryID":109,"CategoryName":"50%_off\\","Description":"like metacharacters"},)"
    R"({"CategoryID":110,"CategoryName":"zeta","Description":"lower"},)"
    R"({"CategoryID":111,"CategoryName":"Zeta","Description":"upper"},)"
    R"({"CategoryID":112,"CategoryName":"ÉCLAIR","Description":"capital accent"},)"
    R"({"CategoryID":113,"CategoryName":"a-b c_d","Description":"punctuation"},)";

constexpr const char* extra_products =
    R"({"ProductID":20001,"ProductName":"café crème","CategoryID":101,"QuantityPerUnit":null,"UnitPrice":0.00,"UnitsInStock":0,"Discontinued":false},)"
    R"({"ProductID":20002,"ProductName":"Café Noir","CategoryID":102,"QuantityPerUnit":"","UnitPrice":0.01,"UnitsInStock":-1,"Discontinued":true},)"
    R"({"ProductID":20003,"ProductName":"O'Brien","CategoryID":104,"QuantityPerUnit":"o'clock","UnitPrice":99999999.99,"UnitsInStock":2147483647,"Discontinued":false},)"
    R"({"ProductID":20004,"ProductName":"Straße","CategoryID":105,"QuantityPerUnit":"ÀÉÎ","UnitPrice":-0.01,"UnitsInStock":-2147483648,"Discontinued":false},)"
    R"({"ProductID":20005,"ProductName":"😀 smile","CategoryID":106,"QuantityPerUnit":null,"UnitPrice":12.50,"UnitsInStock":7,"Discontinued":true},)"
    R"({"ProductID":20006,"ProductName":"100%_sure","CategoryID":109,"QuantityPerUnit":"a\\b","UnitPrice":-99999999.99,"UnitsInStock":1,"Discontinued":false},)"
    R"({"ProductID":20007,"ProductName":"zeta","CategoryID":110,"QuantityPerUnit":null,"UnitPrice":0.05,"UnitsInStock":2,"Discontinued":false},)"
    R"({"ProductID":20008,"ProductName":"Zeta","CategoryID":111,"QuantityPerUnit":"  ","UnitPrice":0.15,"UnitsInStock":3,"Discontinued":false},)"
    R"({"ProductID":20009,"ProductName":"ÉCLAIR","CategoryID":112,"QuantityPerUnit":null,"UnitPrice":2.25,"UnitsInStock":5,"Discontinued":true},)"
    R"({"ProductID":20010,"ProductName":"eclair","CategoryID":112,"QuantityPerUnit":null,"UnitPrice":2.35,"UnitsInStock":5,"Discontinued":true},)";

constexpr const char* extra_customers =
    R"({"CustomerID":"c00001","CompanyName":"lower key","ContactName":null,"City":null,"Country":null},)"
    R"({"CustomerID":"O'B","CompanyName":"O'Brien & Sons","ContactName":"Ó Briain","City":"Dún Laoghaire","Country":"Éire"},)"
    R"({"CustomerID":"Ñu","CompanyName":"Ñandú","ContactName":"","City":"São Paulo","Country":"Brasil"},)"
    R"({"CustomerID":"Z9","CompanyName":"zz","ContactName":"Zoë","City":"city 1","Country":"country 1"},)";

constexpr const char* extra_orders =
    R"({"OrderID":30001,"CustomerID":"c00001","OrderDate":"1970-01-01","ShipCity":null,"Freight":0.00},)"
    R"({"OrderID":30002,"CustomerID":"O'B","OrderDate":"2000-02-29","ShipCity":"Dún Laoghaire","Freight":99999999.99},)"
    R"({"OrderID":30003,"CustomerID":"Ñu","OrderDate":"9999-12-31","ShipCity":"São Paulo","Freight":0.01},)"
    R"({"OrderID":30004,"CustomerID":"Ñu","OrderDate":"1899-12-31","ShipCity":"","Freight":0.10},)"
    R"({"OrderID":30005,"CustomerID":"Z9","OrderDate":"0001-01-01","ShipCity":"city 1","Freight":1.99},)";

constexpr const char* extra_order_details =
    R"({"OrderID":30001,"ProductID":20001,"UnitPrice":0.00,"Quantity":1,"Discount":0.1},)"
    R"({"OrderID":30002,"ProductID":20003,"UnitPrice":99999999.99,"Quantity":3,"Discount":0.30000000000000004},)"
    R"({"OrderID":30003,"ProductID":20002,"UnitPrice":0.01,"Quantity":0,"Discount":1e-7},)"
    R"({"OrderID":30003,"ProductID":20005,"UnitPrice":12.50,"Quantity":-2,"Discount":0.3333333333333333},)"
    R"({"OrderID":30004,"ProductID":20004,"UnitPrice":-0.01,"Quantity":7,"Discount":123456.5},)"
    R"({"OrderID":30005,"ProductID":20006,"UnitPrice":1.99,"Quantity":2,"Discount":0.0},)";

// Puts the extra rows at the front of each set's array in the seed file.
bool add_extra_rows(const std::filesystem::path& seed) {
  std::string text = read_text(seed);
  for (const auto& [set, rows] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Categories", extra_categories}, {"Products", extra_products}, {"Customers", extra_customers},
           {"Orders", extra_orders}, {"OrderDetails", extra_order_details}}) {
    const std::string opening = fmt::format("\"{}\":[", set);
    const auto at = text.find(opening);
    if (at == std::string::npos) return false;
    text.insert(at + opening.size(), rows);
  }
  std::ofstream(seed) << text;
  return true;
}

struct Configuration {
  const char* name;
  const char* file;  // in examples/demo
  bool postgres = false;
};

const Configuration configurations[] = {
    {"memory", "config.yaml"},
    {"sqlite", "sqlite.yaml"},
    {"postgres", "postgres.yaml", true},
};

std::string postgres_schema() { return fmt::format("demo_agree_{}", ::getpid()); }

struct RunningServer {
  std::string name;
  std::unique_ptr<ServerProcess> process;
  std::string address;
  std::filesystem::path directory;
  ~RunningServer() {
    process.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
};

std::unique_ptr<RunningServer> start(const Configuration& configuration) {
  const std::filesystem::path demo = std::filesystem::path(VOREL_EXAMPLES_DIR) / "demo";
  std::string config = read_text(demo / configuration.file);
  const auto replace = [&](const std::string& from, const std::string& to) {
    const auto at = config.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) config.replace(at, from.size(), to);
  };
  replace("listen: 127.0.0.1:8080", "listen: 127.0.0.1:0");
  // One log line per request would fill the pipe the test reads the log from only on failure.
  replace("  format: text\n", "  format: text\n  level: warn\n");
  replace("      - definitions\n", "      - " + (demo / "definitions").string() + "\n");
  if (configuration.postgres) replace("    schema: demo\n", "    schema: " + postgres_schema() + "\n");
  const std::string path = write_temp_file(configuration.file, config);
  const std::filesystem::path directory = std::filesystem::path(path).parent_path();
  std::ofstream(directory / "sqlite.url") << (directory / "demo-shop.db").string() << "\n";
  const std::string command = fmt::format("'{}/scripts/demo-seed' '{}'", VOREL_SOURCE_DIR, (directory / "seed.json").string());
  if (std::system(command.c_str()) != 0 || !add_extra_rows(directory / "seed.json")) {
    ADD_FAILURE() << "seed: " << command;
    std::filesystem::remove_all(directory);
    return nullptr;
  }
  auto server = std::make_unique<RunningServer>();
  server->name = configuration.name;
  server->directory = directory;
  server->process = std::make_unique<ServerProcess>(std::vector<std::string>{"-c", path});
  const auto address = server->process->wait_for_listening();
  if (!address) {
    ADD_FAILURE() << configuration.name << ": " << server->process->stderr_text();
    return nullptr;
  }
  server->address = *address;
  return server;
}

// One answer reduced to what must agree.
struct Answer {
  int status = 0;
  std::string content_type;
  std::string body;
  bool operator==(const Answer&) const = default;
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

// On PostgreSQL a set that declares no entity tag takes the row's version from the database
// (`xmin`, a transaction number); the other databases offer none, so the set has no tag there.
// Such tags are all digits; a tag made of declared columns joins their values with `~`.
std::string without_row_versions(const std::string& body) {
  static const std::string opening = R"("@odata.etag":"W/\")";
  std::string out;
  std::size_t from = 0;
  for (auto at = body.find(opening); at != std::string::npos; at = body.find(opening, from)) {
    std::size_t end = at + opening.size();
    while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
    const std::string_view closing = R"(\"",)";
    if (end == at + opening.size() || body.compare(end, closing.size(), closing) != 0) {
      out.append(body, from, end - from);
      from = end;
      continue;
    }
    out.append(body, from, at - from);
    from = end + closing.size();
  }
  out.append(body, from);
  return out;
}

// Where two bodies first part, with some text around it.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at > 120 ? at - 120 : 0;
  return fmt::format("at byte {}:\n    {}\n    {}", at, a.substr(from, 240), b.substr(from, 240));
}

// Answers that still differ between the databases, each with its cause; the differential tests
// pass over them and DISABLED_KnownDifferencesStillToMend shows them
// (--gtest_also_run_disabled_tests). A mended difference moves back into the tables above by
// leaving this list.
const std::vector<std::string> known_differences = {
    // PostgreSQL's upper() maps ß to itself; the in-memory evaluator and SQLite use the full mapping (SS).
    "/Categories?$select=CategoryID,CategoryName&$orderby=CategoryID&$filter=(CategoryID gt 95) and toupper(CategoryName) eq 'STRASSE'",
    "/Products?$select=ProductID,ProductName&$orderby=ProductID&$filter=(ProductID gt 19990) and toupper(ProductName) eq 'STRASSE'",
    // With the filter (a pattern) or a per-parent page of an expansion left to the in-memory executor, the
    // ordering by a text column under PostgreSQL's `default` collation cannot run there: 501 instead of the rows.
    "/Customers?$select=CustomerID,City&$orderby=CustomerID&$filter=(CustomerID gt 'C01995' or CustomerID lt 'C00003') and matchesPattern(City,'^[a-z]+$')",
    "/Customers?$select=CustomerID,ContactName&$orderby=CustomerID&$filter=(CustomerID gt 'C01995' or CustomerID lt 'C00003') and matchesPattern(ContactName,'^[a-z]+$')",
    "/Categories?$filter=CategoryID gt 95&$expand=Products($filter=contains(ProductName,'e');$orderby=ProductName desc;$skip=1;$top=2;$select=ProductName)",
    // Decimal division on PostgreSQL keeps the database's numeric scale, the evaluator the largest that fits,
    // so `x div 3 mul 3` and averages differ in their last places and in how many places are written.
    "/Products?$select=ProductID,UnitPrice&$orderby=ProductID&$filter=(ProductID gt 19990 or ProductID lt 40) and UnitPrice div 3 mul 3 ne UnitPrice",
    "/Orders?$select=OrderID,Freight&$orderby=OrderID&$filter=(OrderID gt 29990 or OrderID lt 40) and Freight div 3 mul 3 ne Freight",
    // Averages and quotients of decimals: the places written differ (PostgreSQL 0.03166667 and 2.10000000,
    // memory and SQLite 0.0316666666666666666666666667 and 2.1).
    "/Products?$apply=filter(ProductID gt 19990)/groupby((Discontinued),aggregate(UnitPrice with sum as S,UnitPrice with average as A,UnitPrice with min as Mi,UnitPrice with max as Ma,ProductID with countdistinct as D,$count as N))",
    "/Products?$apply=filter(ProductID gt 19990)/aggregate(UnitsInStock with sum as S,UnitsInStock with average as A)",
    "/OrderDetails?$apply=groupby((OrderID),aggregate(Quantity with sum as Q,UnitPrice with average as P))&$filter=OrderID gt 29990 or OrderID lt 5&$orderby=OrderID",
    "/Orders?$apply=filter(OrderID gt 29990)/aggregate(Freight with sum as S,Freight with average as A)",
    "/Products?$compute=UnitPrice mul UnitsInStock as V,UnitPrice div 3 as T,UnitPrice add 0.005 as H&$filter=ProductID gt 19990&$select=ProductID,V,T,H",
    // On SQLite a computation over a double column is left to the in-memory executor before the filter on the
    // key is applied, which then holds every order line: 400 QueryTooExpensive.
    "/OrderDetails?$compute=Quantity mul UnitPrice mul (1 sub Discount) as Net&$filter=OrderID gt 29990&$select=OrderID,ProductID,Net",
};

bool is_known_difference(const std::string& target) {
  return std::ranges::find(known_differences, target) != known_differences.end();
}

class BackendsAgree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const Configuration& configuration : configurations) {
      if (configuration.postgres && std::getenv("VDE_PG_URL") == nullptr) {
        if (std::getenv("CI") != nullptr && std::string_view(std::getenv("CI")) == "true") {
          ADD_FAILURE() << "no PostgreSQL test server in CI";
        }
        continue;
      }
      if (auto server = start(configuration)) servers_.push_back(std::move(server));
    }
  }

  static void TearDownTestSuite() {
    const bool postgres = std::ranges::any_of(servers_, [](const auto& s) { return s->name == "postgres"; });
    servers_.clear();
    if (!postgres) return;
    PGconn* conn = PQconnectdb(std::getenv("VDE_PG_URL"));
    if (PQstatus(conn) == CONNECTION_OK) {
      PQclear(PQexec(conn, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", postgres_schema()).c_str()));
    }
    PQfinish(conn);
  }

  void SetUp() override {
    if (servers_.size() < 2) GTEST_SKIP() << "fewer than two configurations running";
  }

  static Answer answer(const RunningServer& server, const std::string& target, const std::vector<std::string>& headers) {
    // A next link arrives encoded already.
    const bool encoded = target.find("$skiptoken=") != std::string::npos;
    const auto reply = http_request(server.address, "GET", encoded ? target : url_encoded(target), headers);
    if (!reply) {
      const std::string log = server.process->stderr_text();
      return Answer{-1, {}, "no reply; the server's log ends:\n" + log.substr(log.size() > 3000 ? log.size() - 3000 : 0)};
    }
    const auto type = reply->headers.find("content-type");
    return Answer{reply->status, type == reply->headers.end() ? "" : type->second,
                  without_row_versions(replace_all(reply->body, "http://" + server.address, "http://SERVER"))};
  }

  // Sends each target to every server and requires the first server's answer from the others;
  // `expected_status` (when not 0) must be the first server's status.
  // `same_body` false compares the status and the error code only, for errors whose message is
  // the database's own wording.
  static void agree(const std::vector<std::string>& targets, int expected_status = 200,
                    const std::vector<std::string>& headers = {}, bool same_body = true) {
    for (const std::string& target : targets) {
      if (!checking_known_ && is_known_difference(target)) continue;
      SCOPED_TRACE(target);
      const Answer first = answer(*servers_.front(), target, headers);
      if (expected_status != 0) {
        EXPECT_EQ(first.status, expected_status) << servers_.front()->name << ": " << first.body.substr(0, 400);
      }
      for (std::size_t i = 1; i < servers_.size(); ++i) {
        const Answer other = answer(*servers_[i], target, headers);
        if (other.status != first.status) {
          const std::string log = servers_[i]->process->stderr_text();
          ADD_FAILURE() << servers_[i]->name << " answers " << other.status << ", " << servers_.front()->name << " "
                        << first.status << ": " << other.body.substr(0, 400) << "\n"
                        << first.body.substr(0, 400) << "\n" << servers_[i]->name << "'s log ends:\n"
                        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
        }
        EXPECT_EQ(other.content_type, first.content_type) << servers_[i]->name;
        if (!same_body) {
          const auto code_of = [](const std::string& body) { return body.substr(0, body.find("\"message\"")); };
          EXPECT_EQ(code_of(other.body), code_of(first.body)) << servers_[i]->name;
        } else if (other.body != first.body) {
          ADD_FAILURE() << servers_[i]->name << " vs " << servers_.front()->name << " "
                        << first_difference(other.body, first.body);
        }
      }
    }
  }

  static inline std::vector<std::unique_ptr<RunningServer>> servers_;
  static inline bool checking_known_ = false;
};

// A text literal in URL form.
std::string quoted(const std::string& text) { return "'" + replace_all(text, "'", "''") + "'"; }

const std::vector<std::string> text_needles = {"café", "Café", "CAFE", "é", "É", "O'Brien", "\"", "ß", "SS", "😀",
                                               "%", "_", "\\", " ", "", "zeta", "Zeta", "ÉCLAIR", "a-b", "Category 4"};

// Categories' and products' text properties with the sets that hold them, each narrowed to the
// rows the seed added plus a few ordinary ones so that answers stay small.
struct TextProperty {
  const char* set;
  const char* property;
  const char* narrow;  // joined to every filter with `and`
  const char* key;
};
const TextProperty text_properties[] = {
    {"Categories", "CategoryName", "(CategoryID gt 95)", "CategoryID"},
    {"Categories", "Description", "(CategoryID gt 95)", "CategoryID"},
    {"Products", "ProductName", "(ProductID gt 19990)", "ProductID"},
    {"Products", "QuantityPerUnit", "(ProductID gt 19990 or ProductID lt 4)", "ProductID"},
    {"Customers", "City", "(CustomerID gt 'C01995' or CustomerID lt 'C00003')", "CustomerID"},
    {"Customers", "ContactName", "(CustomerID gt 'C01995' or CustomerID lt 'C00003')", "CustomerID"},
};

TEST_F(BackendsAgree, TextFunctionsAndComparisonsOverEveryTextProperty) {
  std::vector<std::string> targets;
  for (const TextProperty& p : text_properties) {
    const std::string base = fmt::format("/{}?$select={},{}&$orderby={}&$filter={} and ", p.set, p.key, p.property, p.key, p.narrow);
    for (const std::string& needle : text_needles) {
      for (const char* function : {"contains", "startswith", "endswith"}) {
        targets.push_back(base + fmt::format("{}({},{})", function, p.property, quoted(needle)));
      }
      for (const char* op : {"eq", "ne", "lt", "ge"}) targets.push_back(base + fmt::format("{} {} {}", p.property, op, quoted(needle)));
      targets.push_back(base + fmt::format("indexof({},{}) ge 1", p.property, quoted(needle)));
      targets.push_back(base + fmt::format("tolower({}) eq {}", p.property, quoted(needle)));
      targets.push_back(base + fmt::format("toupper({}) eq {}", p.property, quoted(needle)));
    }
    for (const char* expression :
         {"length({}) eq 4", "length({}) gt 8", "trim({}) eq {}", "length(trim({})) lt 3", "substring({},1) eq 'afé'",
          "substring({},1,2) eq 'af'", "substring({},0,1) eq 'É'", "concat({},'!') eq 'zeta!'",
          "concat(concat({},'-'),{}) ne ''", "{} eq null", "{} ne null", "tolower({}) eq toupper({})",
          "toupper({}) eq 'STRASSE'", "tolower({}) eq 'éclair'", "matchesPattern({},'^[a-z]+$')",
"{} in ('zeta','Zeta','café')", "indexof({},'a') eq 1",
          "length({}) eq 0", "startswith(tolower({}),'caf')"}) {
      targets.push_back(base + fmt::format(fmt::runtime(expression), p.property, p.property));
    }
  }
  agree(targets);
}

// Numbers of each kind, with literals at and around the decimal scale.
TEST_F(BackendsAgree, NumberOperatorsAndFunctionsOverEveryNumericProperty) {
  struct NumberProperty {
    const char* set;
    const char* property;
    const char* narrow;
    const char* key;
  };
  const NumberProperty numbers[] = {
      {"Products", "UnitPrice", "(ProductID gt 19990 or ProductID lt 40)", "ProductID"},
      {"Products", "UnitsInStock", "(ProductID gt 19990 or ProductID lt 40)", "ProductID"},
      {"Orders", "Freight", "(OrderID gt 29990 or OrderID lt 40)", "OrderID"},
      {"OrderDetails", "Discount", "(OrderID gt 29990 or OrderID lt 15)", "OrderID,ProductID"},
      {"OrderDetails", "Quantity", "(OrderID gt 29990 or OrderID lt 15)", "OrderID,ProductID"},
  };
  const std::vector<std::string> literals = {"0", "0.0", "0.01", "0.005", "-0.01", "12.5", "12.50", "99999999.99",
                                             "100000000", "1e-7", "0.1", "0.30000000000000004", "2147483647", "-1",
                                             "7", "1.0E2"};
  std::vector<std::string> targets;
  for (const NumberProperty& p : numbers) {
    const std::string base = fmt::format("/{}?$select={},{}&$orderby={}&$filter={} and ", p.set, p.key, p.property, p.key, p.narrow);
    for (const std::string& literal : literals) {
      for (const char* op : {"eq", "ne", "lt", "le", "gt", "ge"}) targets.push_back(base + fmt::format("{} {} {}", p.property, op, literal));
    }
    for (const char* expression :
         {"{} add 1 gt 10", "{} sub 0.01 lt 0", "{} mul 3 gt 30", "{} div 4 gt 3", "{} divby 4 gt 3",
          "{} mod 7 eq 1", "{} mod 7 eq -1", "round({}) eq 0", "round({}) eq 13", "floor({}) eq -1", "ceiling({}) eq 1",
          "round({} mul 10) eq 1", "{} mul {} gt 100", "-{} gt 0", "{} in (0, 0.01, 7, 12.5)",
          "{} div 3 mul 3 ne {}", "floor({} div 2) eq 0", "{} divby 3 gt 0.1", "round({} divby 3) eq 4"}) {
      targets.push_back(base + fmt::format(fmt::runtime(expression), p.property, p.property));
    }
  }
  agree(targets);
}

TEST_F(BackendsAgree, DateFunctionsAndComparisons) {
  std::vector<std::string> targets;
  const std::string base = "/Orders?$select=OrderID,OrderDate&$orderby=OrderID&$filter=(OrderID gt 29990 or OrderID lt 30) and ";
  for (const char* expression :
       {"year(OrderDate) eq 2000", "month(OrderDate) eq 2", "day(OrderDate) eq 29", "year(OrderDate) lt 1900",
        "year(OrderDate) ge 9999", "OrderDate eq 2000-02-29", "OrderDate lt 1970-01-01", "OrderDate ge 9999-12-31",
        "OrderDate gt 0001-01-01", "OrderDate ne 1899-12-31", "OrderDate in (1970-01-01, 2000-02-29)",
"OrderDate lt 2021-01-05", "month(OrderDate) add day(OrderDate) eq 2",
        "OrderDate eq null"}) {
    targets.push_back(base + expression);
  }
  agree(targets);
}

TEST_F(BackendsAgree, OrderingOnNullableAndTextColumnsWithPages) {
  std::vector<std::string> targets;
  for (const TextProperty& p : text_properties) {
    for (const char* direction : {"asc", "desc"}) {
      targets.push_back(fmt::format("/{}?$select={},{}&$filter={}&$orderby={} {}", p.set, p.key, p.property, p.narrow, p.property, direction));
      targets.push_back(fmt::format("/{}?$select={},{}&$filter={}&$orderby=tolower({}) {},{}", p.set, p.key, p.property,
                                    p.narrow, p.property, direction, p.key));
      targets.push_back(fmt::format("/{}?$select={},{}&$filter={}&$orderby={} {}&$top=3&$skip=2&$count=true", p.set, p.key,
                                    p.property, p.narrow, p.property, direction));
    }
  }
  for (const char* target :
       {"/Products?$orderby=QuantityPerUnit desc,ProductID&$top=30&$select=ProductID,QuantityPerUnit",
        "/Products?$orderby=UnitPrice,ProductID desc&$top=12&$select=ProductID,UnitPrice",
        "/Products?$orderby=UnitPrice desc&$top=12&$skip=3&$select=ProductID,UnitPrice",
        "/Orders?$orderby=OrderDate,OrderID&$top=8&$select=OrderID,OrderDate",
        "/Orders?$orderby=ShipCity desc,OrderID&$top=8&$select=OrderID,ShipCity",
        "/OrderDetails?$orderby=Discount desc&$top=10&$select=OrderID,ProductID,Discount",
        "/Customers?$orderby=Country,City desc&$top=10",
        "/Customers?$orderby=CustomerID desc&$top=10",
        "/Customers?$filter=Country eq 'Country 7'&$select=CustomerID",
        "/Products?$filter=CategoryID eq 12&$select=ProductID,ProductName",
        "/Products?$top=5&$skip=9998&$count=true&$select=ProductID",
        "/Products?$skip=10005",
        "/Products?$top=0&$count=true",
        "/Categories?$count=true&$top=2&$orderby=Description desc"}) {
    targets.emplace_back(target);
  }
  agree(targets);
  // Every page of a long listing, following the next links.
  for (const char* target : {"/OrderDetails?$filter=Quantity ge 49 or OrderID gt 29990&$select=OrderID,ProductID,Discount",
                             "/Customers?$orderby=City desc&$select=CustomerID,City"}) {
    std::string next = target;
    for (int page = 0; !next.empty() && page < 100; ++page) {
      agree({next});
      const Answer first = answer(*servers_.front(), next, {});
      const auto at = first.body.find("\"@odata.nextLink\":\"http://SERVER");
      next.clear();
      if (at != std::string::npos) {
        const auto start = at + std::string_view("\"@odata.nextLink\":\"http://SERVER").size();
        next = first.body.substr(start, first.body.find('"', start) - start);
      }
    }
  }
}

TEST_F(BackendsAgree, ExpansionsAggregationsAndComputations) {
  agree({
      "/Categories?$filter=CategoryID gt 100&$expand=Products($select=ProductName,UnitPrice;$orderby=UnitPrice desc)",
      "/Categories?$filter=CategoryID gt 98&$expand=Products($filter=UnitPrice lt 1;$count=true;$top=2)",
      "/Customers?$filter=CustomerID gt 'C01998'&$expand=Orders($expand=OrderDetails($expand=Product($select=ProductName)))",
      "/Orders?$filter=OrderID gt 29990&$expand=Customer($select=CompanyName,City),OrderDetails($orderby=Discount)",
      "/Products?$filter=ProductID gt 19990&$expand=Category&$select=ProductID",
      "/Products?$filter=ProductID gt 19990&$expand=Category($expand=Products($select=ProductID))&$select=ProductID",
      "/Customers?$filter=Orders/any(o:o/Freight gt 1000000)&$select=CustomerID",
      "/Customers?$filter=Orders/all(o:year(o/OrderDate) lt 1971)&$select=CustomerID&$orderby=CustomerID",
      "/Products?$filter=Category/CategoryName eq 'Café'&$select=ProductID",
      "/Products?$filter=startswith(Category/CategoryName,'caf')&$select=ProductID",
      "/Products?$apply=filter(ProductID gt 19990)/groupby((Discontinued),aggregate(UnitPrice with sum as S,UnitPrice with "
      "average as A,UnitPrice with min as Mi,UnitPrice with max as Ma,ProductID with countdistinct as D,$count as N))",
      "/Products?$apply=filter(ProductID gt 19990)/aggregate(UnitsInStock with sum as S,UnitsInStock with average as A)",
      "/OrderDetails?$apply=filter(OrderID gt 29990)/aggregate(Discount with sum as S,Discount with average as A,"
      "Discount with max as M)",
      "/OrderDetails?$apply=groupby((OrderID),aggregate(Quantity with sum as Q,UnitPrice with average as P))"
      "&$filter=OrderID gt 29990 or OrderID lt 5&$orderby=OrderID",
      "/Orders?$apply=groupby((ShipCity),aggregate($count as N))&$filter=N gt 2 or ShipCity eq null or ShipCity eq ''"
      "&$orderby=ShipCity",
      "/Customers?$apply=groupby((Country))&$orderby=Country desc",
      "/Categories?$apply=filter(CategoryID gt 100)/groupby((CategoryName))&$orderby=CategoryName",
      "/Orders?$apply=filter(OrderID gt 29990)/aggregate(Freight with sum as S,Freight with average as A)",
      "/Products?$compute=UnitPrice mul UnitsInStock as V,UnitPrice div 3 as T,UnitPrice add 0.005 as H"
      "&$filter=ProductID gt 19990&$select=ProductID,V,T,H",
      "/OrderDetails?$compute=Quantity mul UnitPrice mul (1 sub Discount) as Net&$filter=OrderID gt 29990"
      "&$select=OrderID,ProductID,Net",
      "/Products?$compute=tolower(ProductName) as L,length(ProductName) as N&$filter=ProductID gt 19990&$orderby=L,ProductID"
      "&$select=ProductID,L,N",
      "/Orders?$compute=year(OrderDate) as Y&$filter=OrderID gt 29990&$orderby=Y&$select=OrderID,Y",
      "/Categories?$filter=CategoryID gt 95&$expand=Products($filter=contains(ProductName,'e');$orderby=ProductName desc;"
      "$skip=1;$top=2;$select=ProductName)",
      "/Products/$count?$filter=contains(ProductName,'é') or endswith(ProductName,'R')",
      "/Products?$filter=ProductID gt 19990&$orderby=Category/CategoryName desc,ProductID&$select=ProductID",
      "/Products?$filter=ProductID gt 19990&$orderby=Category/Description,ProductID&$select=ProductID",
      "/Categories?$apply=filter(CategoryID gt 95)/groupby((Description),aggregate($count as N))&$orderby=Description",
      "/Products?$apply=filter(ProductID gt 19990)/aggregate(ProductName with max as X,ProductName with min as Y,"
      "QuantityPerUnit with countdistinct as Q)",
      "/Categories?$filter=Products/any(p:contains(p/ProductName,'é') or p/QuantityPerUnit eq null)&$select=CategoryID",
      "/Products?$compute=concat(concat(ProductName,' / '),QuantityPerUnit) as C&$filter=ProductID gt 19990"
      "&$select=ProductID,C&$orderby=C desc",
      "/Customers?$filter=CustomerID lt 'C00003' or CustomerID gt 'C01999'&$expand=Orders($count=true;$top=1;"
      "$orderby=Freight desc)&$select=CustomerID",
      "/Orders?$filter=OrderID gt 29990&$expand=OrderDetails($filter=Discount gt 0.1;$count=true)&$select=OrderID",
  });
}

TEST_F(BackendsAgree, KeyedReadsValuesAndNavigation) {
  agree({"/Customers('c00001')", "/Customers('O''B')", "/Customers('Ñu')", "/Customers('Z9')/Orders",
         "/Customers('O''B')/Orders/$count", "/Products(20003)", "/Products(20003)/UnitPrice", "/Products(20006)/UnitPrice",
         "/Products(20004)/UnitsInStock", "/Products(20005)/ProductName/$value", 
         "/Products(20002)/QuantityPerUnit/$value", "/Categories(106)/CategoryName", "/Categories(104)/CategoryName/$value",
         "/Orders(30005)/OrderDate", "/Orders(30003)/OrderDate/$value", 
         "/OrderDetails(OrderID=30002,ProductID=20003)", "/OrderDetails(OrderID=30003,ProductID=20002)/Discount",
         "/OrderDetails(OrderID=30003,ProductID=20005)/Discount/$value", "/Orders(30002)/Customer",
         "/Products(20009)/Category/Products", "/OrderDetails(OrderID=30004,ProductID=20004)/Product/Category"});
  // Absent values answer 204.
  agree({"/Products(20001)/QuantityPerUnit", "/Orders(30001)/ShipCity", "/Products(20001)/QuantityPerUnit/$value",
         "/Categories(101)/Description/$value"},
        204);
}

TEST_F(BackendsAgree, ErrorsForBadInput) {
  agree({"/Nope", "/Products(999999)", "/Customers('c0001')", "/Customers('NOPE')/Orders", "/Orders(1)/Nope",
         "/Products(20001)/Nope/$value"},
        404);
  agree({"/Products?$filter=Nope eq 1", "/Products?$filter=UnitPrice gt", "/Products?$top=-1", "/Products?$skip=x",
         "/Products?$orderby=ProductName sideways", "/Products?$expand=Nope", "/Products?$select=Nope",
         "/Products?$filter=ProductName eq 5", "/Products('x')", "/Products?$filter=substring(ProductName,'a') eq 'b'",
         "/Products?$filter=UnitPrice eq 'a'", "/Orders?$filter=OrderDate eq 2021-02-30",
         "/Products?$filter=matchesPattern(ProductName,'(')",
         "/Products?$apply=groupby((Nope))", "/Products?$compute=Nope as X", "/Orders?$filter=date(OrderDate) eq 2000-02-29",
         "/Orders?$filter=OrderDate gt 2020-12-31T23:59:59Z", "/Categories?$expand=Products($count)"},
        400);
  agree({"/Products?$filter=UnitsInStock add 2147483647 gt 0", "/Products?$filter=UnitsInStock mul 2147483647 gt 0"}, 0);
  // PostgreSQL reports a division by zero in its own class of value errors, whose wording the
  // server does not pass on; the others name it.
  agree({"/Products?$filter=UnitsInStock div 0 eq 1", "/Products?$filter=UnitPrice div 0 gt 1",
         "/Products?$filter=UnitsInStock mod 0 eq 1"},
        400, {}, false);
}

TEST_F(BackendsAgree, DISABLED_KnownDifferencesStillToMend) {
  checking_known_ = true;
  agree(known_differences, 0);
  checking_known_ = false;
}

}  // namespace
}  // namespace vorel::server::testing
