#include <vorel/catalog/entity_set.hpp>

#include <gtest/gtest.h>

#include <vorel/catalog/property_index.hpp>

namespace vorel::catalog {
namespace {

EntitySet orders() {
  EntitySet set = EntitySet::make(SharedText("Orders"), SharedText("main"));
  set.properties.push_back({.name = SharedText("id"), .type = EdmType::of(EdmKind::int64), .nullable = false});
  set.properties.push_back({.name = SharedText("note"), .type = EdmType::of(EdmKind::string)});
  set.properties.push_back({.name = SharedText("tags"), .type = EdmType::of(EdmKind::string), .list_valued = true});
  set.keys.push_back(SharedText("id"));
  return set;
}

TEST(PropertyIndex, FindsWhatTheScanFindsTheFirstOfANameCounting) {
  EntitySet set = orders();
  set.properties.push_back({.name = SharedText("note"), .type = EdmType::of(EdmKind::int32)});  // a second `note`
  const PropertyIndex index(set.properties);
  for (const std::string_view name : {"id", "note", "tags", "missing", "", "ID"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(index.find(name), find_property_by_name(set.properties, name));
  }
  EXPECT_EQ(index.find("note"), &set.properties[1]);
}

TEST(EntitySetWriteRefusal, ChecksUnionThenForeignTagsThenReadOnlyThenPerKind) {
  EntitySet set = orders();
  set.write_refusals.push_back({WriteKind::remove, "no deletes here"});
  EXPECT_EQ(set.write_refusal(WriteKind::insert), std::nullopt);
  EXPECT_EQ(set.write_refusal(WriteKind::remove), "no deletes here");
  set.read_only_reason = "archived";
  EXPECT_EQ(set.write_refusal(WriteKind::insert), "archived");
  set.etag.kind = EtagMode::Kind::foreign;
  EXPECT_EQ(set.write_refusal(WriteKind::update), "`Orders` exposes another service's entity tags and is read-only");
  set.union_members.emplace();
  for (const WriteKind kind : {WriteKind::insert, WriteKind::update, WriteKind::remove}) {
    EXPECT_EQ(set.write_refusal(kind), "`Orders` is a union of other sets and is read-only");
  }
  EXPECT_EQ(set.read_only_message(), "`Orders` is a union of other sets and is read-only");
}

TEST(EntitySetAllowedMethods, FollowsTheWriteRefusals) {
  EntitySet set = orders();
  EXPECT_EQ(set.allowed_methods(true),
            (std::vector{RequestMethod::get, RequestMethod::put, RequestMethod::patch, RequestMethod::remove}));
  EXPECT_EQ(set.allowed_methods(false), (std::vector{RequestMethod::get, RequestMethod::post}));
  set = std::move(set).with_restrictions({.refused_writes = {{WriteKind::update, "u"}, {WriteKind::insert, "i"}}});
  EXPECT_EQ(set.allowed_methods(true), (std::vector{RequestMethod::get, RequestMethod::remove}));
  EXPECT_EQ(set.allowed_methods(false), (std::vector{RequestMethod::get}));
}

TEST(EntitySetConcurrency, NeedsATagAndAnUpdateOrDelete) {
  EntitySet set = orders();
  EXPECT_FALSE(set.concurrency_checked());
  set.etag.kind = EtagMode::Kind::native;
  EXPECT_TRUE(set.concurrency_checked());
  set = std::move(set).with_restrictions({.refused_writes = {{WriteKind::update, "u"}}});
  EXPECT_TRUE(set.concurrency_checked());
  set = std::move(set).with_restrictions({.refused_writes = {{WriteKind::remove, "d"}}});
  EXPECT_FALSE(set.concurrency_checked());
}

TEST(EntitySetBuilders, RestrictionsKeepTheFirstMessageAndCollationsTheLastOverride) {
  EntitySet set = orders()
                      .with_restrictions({.refused_writes = {{WriteKind::insert, "first"}},
                                          .refused_options = {QueryOptionKind::skip, QueryOptionKind::skip}})
                      .with_restrictions({.refused_writes = {{WriteKind::insert, "second"}},
                                          .refused_options = {QueryOptionKind::skip, QueryOptionKind::count}})
                      .with_collation("note", "de")
                      .with_collation("note", "fr");
  ASSERT_EQ(set.write_refusals.size(), 1u);
  EXPECT_EQ(set.write_refusals[0].message, "first");
  EXPECT_EQ(set.refused_options, (std::vector{QueryOptionKind::skip, QueryOptionKind::count}));
  ASSERT_EQ(set.collation_overrides.size(), 1u);
  EXPECT_EQ(set.collation_overrides[0].collation, "fr");
}

TEST(EntitySetPropertyInfo, SynthesizesEtagOnlyForTagsThatAreNotColumns) {
  EntitySet set = orders();
  set.etag = {.kind = EtagMode::Kind::columns, .columns = {SharedText("note")}};
  EXPECT_EQ(set.property_info("$etag"), std::nullopt);
  EXPECT_EQ(set.etag_columns().value().size(), 1u);
  set.etag = {.kind = EtagMode::Kind::native};
  const auto etag = set.property_info("$etag");
  ASSERT_TRUE(etag.has_value());
  EXPECT_EQ(etag->type, EdmType::of(EdmKind::string));
  EXPECT_TRUE(etag->nullable);
  EXPECT_EQ(set.etag_columns().value().at(0), "$etag");
  set.etag = {};
  EXPECT_EQ(set.etag_columns(), std::nullopt);
}

TEST(EntitySetColumns, GiveCollationsOnlyToSingleTextPropertiesUnderADefault) {
  const EntitySet set = orders().with_collation("note", "de").with_collation("id", "x");
  const ir::Collation fallback{.name = {ir::CollationName::Kind::codepoint}};
  const auto with_default = set.columns(fallback);
  ASSERT_EQ(with_default.size(), 3u);
  EXPECT_EQ(with_default[0].collation, std::nullopt);  // not a string
  ASSERT_TRUE(with_default[1].collation.has_value());
  EXPECT_EQ(with_default[1].collation->name.name, "de");
  EXPECT_EQ(with_default[2].collation, std::nullopt);  // list-valued
  EXPECT_EQ(with_default[2].type, ir::IrType::collection_of(ir::ScalarType::of(ir::ScalarKind::string)));
  EXPECT_FALSE(with_default[0].nullable);
  for (const auto& column : set.columns(std::nullopt)) EXPECT_EQ(column.collation, std::nullopt);
  EXPECT_EQ(set.property_collation("tags", fallback), std::nullopt);
  EXPECT_EQ(set.property_collation("missing", fallback), std::nullopt);
}

TEST(ParseMethod, ReadsNamesInAnyCase) {
  EXPECT_EQ(parse_method("merge"), RequestMethod::patch);
  EXPECT_EQ(parse_method("Delete"), RequestMethod::remove);
  EXPECT_EQ(parse_method("HEAD"), std::nullopt);
}

TEST(RefuseQueryOption, NamesTheCapabilityAnnotation) {
  const std::vector refused{QueryOptionKind::filter, QueryOptionKind::skip};
  EXPECT_EQ(refuse_query_option(refused, "Orders", QueryOptionKind::filter)->message,
            "`Orders` does not take $filter (Capabilities.FilterRestrictions/Filterable is false)");
  EXPECT_EQ(refuse_query_option(refused, "Orders", QueryOptionKind::skip)->message,
            "`Orders` does not take $skip (Capabilities.SkipSupported is false)");
  EXPECT_EQ(refuse_query_option(refused, "Orders", QueryOptionKind::select), std::nullopt);
}

}  // namespace
}  // namespace vorel::catalog
