#include <vorel/catalog/entity_set.hpp>

#include <string>

#include <gtest/gtest.h>

namespace vorel::catalog {
namespace {

// Returns "Orders@sales" for the table a write goes to, or "refused: " and the message.
std::string outcome(const EntitySet& set, WriteKind kind) {
  auto table = set.write_table(kind);
  if (!table) return "refused: " + table.error();
  return std::string(table->set.view()) + "@" + std::string(table->database.view());
}

TEST(EntitySetWriteTable, GivesTheSetsTableOrTheRefusalInTheWriteRefusalOrder) {
  EntitySet set = EntitySet::make(SharedText("Orders"), SharedText("sales"));
  set = std::move(set).with_restrictions({.refused_writes = {{WriteKind::remove, "Orders are never deleted"}}});
  EXPECT_EQ(outcome(set, WriteKind::insert), "Orders@sales");
  EXPECT_EQ(outcome(set, WriteKind::update), "Orders@sales");
  EXPECT_EQ(outcome(set, WriteKind::remove), "refused: Orders are never deleted");

  set.read_only_reason = "`Orders` is a virtual source and is read-only";
  EXPECT_EQ(outcome(set, WriteKind::insert), "refused: `Orders` is a virtual source and is read-only");

  set.etag.kind = EtagMode::Kind::foreign;
  EXPECT_EQ(outcome(set, WriteKind::update), "refused: `Orders` exposes another service's entity tags and is read-only");

  set.union_members.emplace();
  for (const WriteKind kind : {WriteKind::insert, WriteKind::update, WriteKind::remove}) {
    EXPECT_EQ(outcome(set, kind), "refused: `Orders` is a union of other sets and is read-only");
  }
}

}  // namespace
}  // namespace vorel::catalog
