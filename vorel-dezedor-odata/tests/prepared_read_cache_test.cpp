// Reads served from kept prepared reads answer exactly as reads prepared afresh.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/literal_slots.hpp"
#include "shop_fixture.hpp"

namespace vorel::odata {
namespace {

using shop::get;
using shop::serve;

void expect_same(const EngineResponse& cached, const EngineResponse& fresh) {
  EXPECT_EQ(cached.status, fresh.status);
  EXPECT_EQ(cached.body, fresh.body);
  EXPECT_EQ(cached.headers, fresh.headers);
}

// Each family is one shape: the first two requests prepare it (the second keeps it), the others
// reuse it with their own literal values; every answer must equal the uncached one, including
// empty results and errors.
TEST(PreparedReadCache, ReusedShapesAnswerAsFreshReadsForEveryLiteralValue) {
  struct Family {
    std::vector<std::string> targets;
    bool shared;  // the family's literals are expected to be taken as slots of one template
  };
  const std::vector<Family> families = {
      {{"/Orders(1)", "/Orders(2)", "/Orders(7)", "/Orders(99)", "/Orders(3)"}, true},
      {{"/Orders(ID=4)/Name", "/Orders(ID=5)/Name", "/Orders(ID=42)/Name"}, true},
      {{"/Orders(2)/Lines", "/Orders(4)/Lines", "/Orders(99)/Lines", "/Orders(8)/Lines"}, true},
      {{"/Orders(4)/Lines?$filter=Qty%20gt%2041", "/Orders(99)/Lines?$filter=Qty%20gt%2083", "/Orders(3)/Lines?$filter=Qty%20gt%200"}, true},
      {{"/Orders(2)/Lines/$count", "/Orders(77)/Lines/$count", "/Orders(3)/Lines/$count"}, true},
      {{"/Lines(OrderId=4,LineNo=2)", "/Lines(OrderId=3,LineNo=3)", "/Lines(OrderId=1,LineNo=2)"}, true},
      {{"/Orders?$filter=ID%20gt%203", "/Orders?$filter=ID%20gt%206", "/Orders?$filter=ID%20gt%20-5",
        "/Orders?$filter=ID%20gt%20100"},
       true},
      {{"/Orders?$filter=Name%20eq%20'Al'", "/Orders?$filter=Name%20eq%20'Bo'", "/Orders?$filter=Name%20eq%20'it''s'",
        "/Orders?$filter=Name%20eq%20'nobody'", "/Orders?$filter=Name%20eq%20''"},
       true},
      {{"/Orders?$filter=Total%20lt%2012.45&$orderby=Total", "/Orders?$filter=Total%20lt%2011.15&$orderby=Total",
        "/Orders?$filter=Total%20lt%2099.99&$orderby=Total"},
       true},
      {{"/Orders?$filter=ID%20ge%202%20and%20ID%20le%205&$select=Name", "/Orders?$filter=ID%20ge%205%20and%20ID%20le%202&$select=Name",
        "/Orders?$filter=ID%20ge%201%20and%20ID%20le%208&$select=Name"},
       true},
      {{"/Orders/$count?$filter=Name%20eq%20'Al'", "/Orders/$count?$filter=Name%20eq%20'Cy'"}, true},
      {{"/Orders?$filter=contains(Name,'o')", "/Orders?$filter=contains(Name,'l')", "/Orders?$filter=contains(Name,'x')"},
       true},
      // A number inside a string whose quotes are encoded looks like a literal to the scan; the
      // template check finds it is not, and the reads are kept by their exact targets.
      {{"/Orders?$filter=Name%20eq%20%27x%2012%20y%27", "/Orders?$filter=Name%20eq%20%27x%2013%20y%27"}, false},
      {{"/Orders?$top=2&$filter=ID%20ne%201", "/Orders?$top=2&$filter=ID%20ne%202"}, true},
      {{"/Orders?$filter=ID+gt+3+and+Name+ne+'Al'", "/Orders?$filter=ID+gt+6+and+Name+ne+'Bo'",
        "/Orders?$filter=ID+gt+1+and+Name+ne+'Di'"},
       true},
  };
  for (const bool fragments : {false, true}) {
    for (const auto& family : families) {
      const auto cached = serve(64, fragments);
      const auto fresh = serve(0, fragments);
      for (std::size_t round = 0; round < 2; ++round) {
        for (const auto& target : family.targets) {
          SCOPED_TRACE(::testing::Message() << target << " fragments=" << fragments << " round=" << round);
          expect_same(get(cached, target), get(fresh, target));
        }
      }
      const auto stats = prepared_read_stats(*cached.reads);
      SCOPED_TRACE(family.targets.front());
      EXPECT_EQ(stats.hits + stats.misses, 2 * family.targets.size());
      if (family.shared) {
        EXPECT_EQ(stats.templates, 1u);
        EXPECT_EQ(stats.misses, 2u);
      } else {
        EXPECT_EQ(stats.templates, 0u);
        EXPECT_GE(stats.misses, family.targets.size());
      }
      EXPECT_EQ(prepared_read_stats(*fresh.reads).hits, 0u);
    }
  }
}

// Next links, ETags and 304s are the request's own, not the first request of the shape's.
TEST(PreparedReadCache, PagesAndEntityTagsFollowTheRequestsOwnValues) {
  const auto cached = serve(64);
  const auto fresh = serve(0);
  for (const std::string target : {"/Orders?$filter=ID%20gt%201", "/Orders?$filter=ID%20gt%202",
                                   "/Orders?$filter=ID%20gt%202&$skiptoken=4", "/Orders?$filter=ID%20gt%203"}) {
    SCOPED_TRACE(target);
    const auto left = get(cached, target);
    expect_same(left, get(fresh, target));
    if (left.status == 200) EXPECT_NE(left.body.find("@odata.nextLink"), std::string::npos) << left.body;
  }
  for (const std::string target : {"/Orders(1)", "/Orders(2)", "/Orders(3)"}) {
    const auto first = get(fresh, target);
    EngineRequest request{.target = target};
    request.if_none_match = [&] {
      for (const auto& [name, value] : first.headers) {
        if (name == "ETag") return value;
      }
      return std::string();
    }();
    const auto again = handle(*cached.engine, request);
    EXPECT_EQ(again.status, 304) << target;
    request.target = target == "/Orders(1)" ? "/Orders(2)" : "/Orders(1)";
    EXPECT_EQ(handle(*cached.engine, request).status, 200) << target;
  }
}

// A caller's rights and the request context are part of the shape: a field withheld from one
// caller is never written to another from a kept read, and each context keeps its own read.
TEST(PreparedReadCache, CallersAndContextsKeepTheirOwnReads) {
  const auto cached = serve(64);
  const auto fresh = serve(0);
  const std::vector<std::optional<Caller>> callers = {
      std::nullopt, Caller{.user_id = "u", .roles = {"admin"}}, Caller{.user_id = "u", .roles = {"clerk"}},
      Caller{.user_id = "v", .roles = {"admin"}}};
  for (std::size_t round = 0; round < 2; ++round) {
    for (const auto& caller : callers) {
      for (const std::string target : {"/Orders(2)", "/Orders(3)", "/Orders?$filter=ID%20lt%203&$select=ID,Salary"}) {
        SCOPED_TRACE(::testing::Message() << target << " caller=" << (caller ? caller->roles.front() : "none"));
        const auto left = get(cached, target, caller);
        expect_same(left, get(fresh, target, caller));
        const bool admin = caller && caller->roles.front() == "admin";
        if (left.status == 200) EXPECT_EQ(left.body.find("Salary") != std::string::npos, admin) << left.body;
      }
    }
  }
  const auto before = prepared_read_stats(*cached.reads).entries;
  for (const std::string_view region : {"north", "south", "north"}) {
    RequestFacts scope;
    scope.context_values.emplace("region", ir::Value::string(region));
    expect_same(get(cached, "/Orders(2)", std::nullopt, scope), get(fresh, "/Orders(2)", std::nullopt, scope));
  }
  EXPECT_EQ(prepared_read_stats(*cached.reads).entries, before + 2);
}

// A shape blocked after a time-out is refused whether its read is kept or prepared afresh, and
// a blocked shape blocks no other.
TEST(PreparedReadCache, TimedOutShapesAreBlockedForKeptReadsToo) {
  for (const std::size_t capacity : {std::size_t(0), std::size_t(64)}) {
    SCOPED_TRACE(capacity);
    const auto served = serve(capacity);
    ASSERT_TRUE(served.engine->timeout_blocks());
    EXPECT_EQ(get(served, "/Orders(1)").status, 200);
    EXPECT_EQ(get(served, "/Orders?$filter=ID%20gt%202").status, 200);
    served.runner->time_out = true;
    EXPECT_NE(get(served, "/Orders(2)").status, 200);
    served.runner->time_out = false;
    for (const std::string target : {"/Orders(3)", "/Orders(1)", "/Orders(ID=4)"}) {
      const auto refused = get(served, target);
      EXPECT_EQ(refused.status, 429) << target << " " << refused.body;
    }
    EXPECT_EQ(get(served, "/Orders?$filter=ID%20gt%203").status, 200);
  }
}

// The cache holds at most its capacity, keeps a read only once its shape comes back, forgets
// reads planned under another runner generation, and a new read execution (a reloaded service)
// starts empty.
TEST(PreparedReadCache, IsBoundedAndStartsAgainForNewBackendsAndReloads) {
  auto served = serve(32);
  for (int i = 0; i < 200; ++i) {
    const std::string target = "/Orders?$top=" + std::to_string(i + 1);
    EXPECT_EQ(get(served, target).status, 200) << target;
  }
  EXPECT_LE(prepared_read_stats(*served.reads).entries, 32u);
  EXPECT_GT(prepared_read_stats(*served.reads).entries, 0u);

  const auto hits = prepared_read_stats(*served.reads).hits;
  EXPECT_EQ(get(served, "/Orders(5)").status, 200);
  EXPECT_EQ(get(served, "/Orders(6)").status, 200);
  EXPECT_EQ(prepared_read_stats(*served.reads).hits, hits);
  EXPECT_EQ(get(served, "/Orders(7)").status, 200);
  EXPECT_EQ(prepared_read_stats(*served.reads).hits, hits + 1);
  served.runner->generation_ = 2;
  EXPECT_EQ(get(served, "/Orders(7)").status, 200);
  EXPECT_EQ(prepared_read_stats(*served.reads).hits, hits + 1);

  const auto reloaded = serve(32);
  EXPECT_EQ(prepared_read_stats(*reloaded.reads).entries, 0u);
}

// Many threads reading shapes that evict each other from a small cache all get the uncached
// answers.
TEST(PreparedReadCache, ConcurrentReadersAndEvictionsKeepEveryAnswer) {
  const auto cached = serve(16);
  const auto fresh = serve(0);
  std::vector<std::string> targets;
  for (int i = 1; i <= 9; ++i) {
    targets.push_back("/Orders(" + std::to_string(i) + ")");
    targets.push_back("/Orders?$filter=ID%20gt%20" + std::to_string(i) + "&$top=" + std::to_string(i % 3 + 1));
    targets.push_back("/Orders(" + std::to_string(i) + ")/Lines?$filter=Qty%20lt%20" + std::to_string(10 * i));
    targets.push_back("/Orders?$filter=Name%20eq%20'" + std::string(1, char('A' + i)) + "'&$select=Name,Total");
  }
  std::vector<EngineResponse> expected;
  for (const auto& target : targets) expected.push_back(get(fresh, target));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
          const std::size_t at = (i * 7 + std::size_t(t) * 5 + std::size_t(round)) % targets.size();
          const auto response = get(cached, targets[at]);
          if (response.status != expected[at].status || response.body != expected[at].body) ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  const auto stats = prepared_read_stats(*cached.reads);
  EXPECT_LE(stats.entries, 16u);
  EXPECT_GT(stats.hits, 0u);
}

TEST(LiteralSlots, FindsKeyAndFilterLiteralsOnly) {
  struct Case {
    std::string_view target;
    std::vector<std::string_view> literals;
  };
  const Case cases[] = {
      {"/Orders(7)", {"7"}},
      {"/Orders(ID=7)/Lines(OrderId=7,LineNo=-2)", {"7", "7", "-2"}},
      {"/Customers('AL''FKI')/Orders", {"'AL''FKI'"}},
      {"/Orders?$filter=Total%20gt%2012.5%20and%20Name%20eq%20'a%20b'", {"12.5", "'a b'"}},
      {"/Orders?$filter=startswith(Name,'x')&$top=5&$skip=2", {"'x'"}},
      {"/Orders?$filter=D%20eq%202024-01-31%20or%20G%20eq%20duration'P1D'", {}},
      {"/Orders?$filter=Name%20eq%20'12%2034'", {"'12 34'"}},
      {"/Orders?$orderby=ID&$expand=Lines($filter=Qty%20gt%205)", {}},
      {"/Orders?$filter=Prop1%20eq%20x2", {}},
      {"/Orders?@p=5&$filter=ID%20eq%20@p", {}},
      {"/Customers('a+b')/Orders?$filter=Name%20eq%20'c+d'%20or%20ID+eq+4", {"4"}},
  };
  for (const auto& [target, literals] : cases) {
    SCOPED_TRACE(target);
    const auto slots = find_literal_slots(target);
    std::vector<std::string> found;
    for (const auto& slot : slots) {
      std::string text(target.substr(slot.begin, slot.end - slot.begin));
      std::string decoded;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && text.compare(i, 3, "%20") == 0) {
          decoded += ' ';
          i += 2;
        } else {
          decoded += text[i];
        }
      }
      found.push_back(decoded);
    }
    EXPECT_EQ(found, std::vector<std::string>(literals.begin(), literals.end()));
  }
}

TEST(LiteralSlots, PlainLiteralsReadDirectlyAsTheParserReadsThem) {
  const std::string_view raws[] = {"0",    "-0",    "007",      "42",          "-17",  "9223372036854775807",
                                   "-9223372036854775808", "9223372036854775808", "'Al'", "''",  "'a b'",
                                   "'a%20b'", "'it''s'",  "'x+y'",   "'%C3%A9'",   "'tab\t'", "12.50", "1e3"};
  for (const std::string_view raw : raws) {
    SCOPED_TRACE(raw);
    const auto direct = slot_value(raw);
    const auto parsed = parsed_slot_value(raw);
    ASSERT_EQ(direct.has_value(), parsed.has_value());
    if (!direct) continue;
    EXPECT_EQ(direct->kind(), parsed->kind());
    EXPECT_TRUE(direct->eq(*parsed)) << direct->text() << " " << parsed->text();
  }
}

TEST(LiteralSlots, SentinelsKeepTheKindAndAreDistinctPerSlotAndVariant) {
  struct Case {
    std::string_view raw;
    SlotLook look;
  };
  const Case cases[] = {{"7", SlotLook::integer},      {"-3", SlotLook::integer}, {"200", SlotLook::integer},
                        {"70000", SlotLook::integer},  {"9000000000", SlotLook::integer},
                        {"12.45", SlotLook::decimal}, {"-0.5", SlotLook::decimal}, {"'Al'", SlotLook::string}};
  for (const auto& [raw, look] : cases) {
    SCOPED_TRACE(raw);
    const auto original = slot_value(raw);
    ASSERT_TRUE(original);
    std::vector<std::string> seen;
    for (std::size_t slot = 0; slot < 4; ++slot) {
      for (std::size_t variant = 0; variant < 2; ++variant) {
        const auto text = sentinel_text(raw, look, slot, variant);
        ASSERT_TRUE(text) << slot << " " << variant;
        const auto value = slot_value(*text);
        ASSERT_TRUE(value) << *text;
        EXPECT_EQ(value->kind(), original->kind()) << *text;
        if (const auto* decimal = original->get_if<ir::Decimal>()) {
          EXPECT_EQ(value->get_if<ir::Decimal>()->scale, decimal->scale) << *text;
        }
        EXPECT_EQ(std::find(seen.begin(), seen.end(), *text), seen.end()) << *text;
        seen.push_back(*text);
      }
    }
  }
}

}  // namespace
}  // namespace vorel::odata
