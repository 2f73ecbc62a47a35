#pragma once
// A small resolved catalog for lowering tests, an engine over it, and a helper that lowers a
// request target the way the read road does:
//   Customers(ID Int64; Name String collated "de_DE" ci, Country String?) -> Orders (many), Secret (one),
//     Contact (one)
//   Orders(ID Int32; Total Decimal(10,2)?, Name String?, CustomerId Int64?, Ref Encoded padded 20?,
//          Alt Encoded decimal?)
//     -> Lines (many), Customer (one), Tags (many, through the link table OrderTags)
//   Lines(OrderId Int32, LineNo Int32; Qty Int32?) -> Order (one), Remarks (many, on both keys)
//   Remarks(OrderId Int32, LineNo Int32, Seq Int32; Text String?): Text not filterable, Seq not sortable
//   Tags(ID Int64; Label String), OrderTags(OrderId Int32, TagId Int64)
//   Notes(ID Int64; Text String): page size 20, not filterable on Text, tagged by Text
//   Secrets(ID Int64; Value String): an access policy that restricts rows
//   Contacts(ID Int64; Name String?, Country String?): the union of Customers and Tags
//   Employees(ID Int64; ManagerId Int64?) -> Manager (one), Reports (many); hierarchies OrgChart
//     (ID under ManagerId) and Mentors (ID under ManagerId, roots under 0)
//   Marks(ID Int64; Stamp Guid?): a union of Tags that leaves Stamp out
//   Assets(ID Int64; Photo Binary?, Keywords String list?, Internal Int32? not sortable, not filterable)
//   Archive(ID Int64; Year Int32?): does not take $filter, request calculations disabled
// Tags' Label joins as "[label]" with "; " between.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <vorel/catalog/service_catalog.hpp>
#include <vorel/ir/explain.hpp>
#include <vorel/ir/text_sink.hpp>
#include <vorel/odata/engine.hpp>
#include <vorel/odata/lower.hpp>
#include <vorel/odata/query_options.hpp>
#include <vorel/odata/resource_path.hpp>

namespace vorel::odata::testing {

inline catalog::CatalogProperty lower_property(std::string_view name, catalog::EdmType type, bool nullable = true) {
  return catalog::CatalogProperty{.name = ir::SharedText(name), .type = std::move(type), .nullable = nullable};
}

class RestrictingPolicy final : public catalog::AccessPolicy {
 public:
  [[nodiscard]] bool is_unrestricted() const override { return false; }
};

inline catalog::ServiceCatalog lower_catalog() {
  using catalog::EdmKind;
  using catalog::EdmType;
  auto keyed = [](std::string_view name, std::vector<catalog::CatalogProperty> properties, std::size_t keys = 1) {
    auto set = catalog::EntitySet::make(ir::SharedText(name), ir::SharedText("main"));
    set.properties = std::move(properties);
    for (std::size_t i = 0; i < keys; ++i) set.keys.push_back(set.properties.at(i).name);
    return set;
  };
  auto customers = keyed("Customers", {lower_property("ID", EdmType::of(EdmKind::int64), false),
                                       lower_property("Name", EdmType::of(EdmKind::string), false),
                                       lower_property("Country", EdmType::of(EdmKind::string))})
                       .with_navigation("Orders", "Orders", {{"ID", "CustomerId"}}, true)
                       .with_navigation("Secret", "Secrets", {{"ID", "ID"}}, false)
                       .with_navigation("Contact", "Contacts", {{"ID", "ID"}}, false);
  customers.collation_overrides.push_back(
      {ir::SharedText("Name"), ir::SharedText("de_DE"), false, true});
  auto codec = catalog::Codec::parse_spec(catalog::StoredType::int64, "padded:20");
  auto orders = keyed("Orders", {lower_property("ID", EdmType::of(EdmKind::int32), false),
                                 lower_property("Total", EdmType::decimal(10, 2)),
                                 lower_property("Name", EdmType::of(EdmKind::string)),
                                 lower_property("CustomerId", EdmType::of(EdmKind::int64)),
                                 lower_property("Ref", EdmType::encoded(*codec)),
                                 lower_property("Alt", EdmType::encoded(*catalog::Codec::parse_spec(catalog::StoredType::int64, "decimal")))})
                    .with_navigation("Lines", "Lines", {{"ID", "OrderId"}}, true)
                    .with_navigation("Customer", "Customers", {{"CustomerId", "ID"}}, false)
                    .with_link_navigation("Tags", "Tags", "OrderTags", {"ID", "OrderId"}, {"TagId", "ID"});
  auto lines = keyed("Lines", {lower_property("OrderId", EdmType::of(EdmKind::int32), false),
                               lower_property("LineNo", EdmType::of(EdmKind::int32), false),
                               lower_property("Qty", EdmType::of(EdmKind::int32))},
                     2)
                   .with_navigation("Order", "Orders", {{"OrderId", "ID"}}, false)
                   .with_navigation("Remarks", "Remarks", {{"OrderId", "OrderId"}, {"LineNo", "LineNo"}}, true);
  auto remarks = keyed("Remarks", {lower_property("OrderId", EdmType::of(EdmKind::int32), false),
                                   lower_property("LineNo", EdmType::of(EdmKind::int32), false),
                                   lower_property("Seq", EdmType::of(EdmKind::int32), false),
                                   lower_property("Text", EdmType::of(EdmKind::string))},
                       3);
  remarks.non_filterable_properties.push_back(ir::SharedText("Text"));
  remarks.non_sortable_properties.push_back(ir::SharedText("Seq"));
  auto tags = keyed("Tags", {lower_property("ID", EdmType::of(EdmKind::int64), false),
                             lower_property("Label", EdmType::of(EdmKind::string), false)});
  tags.join_strings.push_back({ir::SharedText("Label"), ir::SharedText("; "), ir::SharedText("["), ir::SharedText("]")});
  auto links = keyed("OrderTags", {lower_property("OrderId", EdmType::of(EdmKind::int32), false),
                                   lower_property("TagId", EdmType::of(EdmKind::int64), false)},
                     2);
  auto notes = keyed("Notes", {lower_property("ID", EdmType::of(EdmKind::int64), false),
                               lower_property("Text", EdmType::of(EdmKind::string))});
  notes.page_size = 20;
  notes.etag = catalog::EtagMode{.kind = catalog::EtagMode::Kind::columns, .columns = {ir::SharedText("Text")}};
  notes.non_filterable_properties.push_back(ir::SharedText("Text"));
  auto secrets = keyed("Secrets", {lower_property("ID", EdmType::of(EdmKind::int64), false),
                                   lower_property("Value", EdmType::of(EdmKind::string))});
  // A union of customers and tags: Label stands in for Name, tags have no country.
  auto contacts = keyed("Contacts", {lower_property("ID", EdmType::of(EdmKind::int64), false),
                                     lower_property("Name", EdmType::of(EdmKind::string)),
                                     lower_property("Country", EdmType::of(EdmKind::string))});
  auto member = [](std::string_view set, std::vector<std::pair<std::string_view, std::optional<std::string_view>>> map) {
    catalog::UnionMember entry{.set = ir::SharedText(set)};
    for (const auto& [property, column] : map) {
      entry.columns.push_back({ir::SharedText(property),
                               column ? std::optional<ir::SharedText>(ir::SharedText(*column)) : std::nullopt});
    }
    return entry;
  };
  contacts.union_members = std::vector<catalog::UnionMember>{
      member("Customers", {{"ID", "ID"}, {"Name", "Name"}, {"Country", "Country"}}),
      member("Tags", {{"ID", "ID"}, {"Name", "Label"}, {"Country", std::nullopt}})};
  // A union with a Guid property no member carries: it has no typed null.
  auto marks = keyed("Marks", {lower_property("ID", EdmType::of(EdmKind::int64), false),
                               lower_property("Stamp", EdmType::of(EdmKind::guid))});
  marks.union_members = std::vector<catalog::UnionMember>{member("Tags", {{"ID", "ID"}})};
  auto employees = keyed("Employees", {lower_property("ID", EdmType::of(EdmKind::int64), false),
                                       lower_property("ManagerId", EdmType::of(EdmKind::int64))})
                       .with_navigation("Manager", "Employees", {{"ManagerId", "ID"}}, false)
                       .with_navigation("Reports", "Employees", {{"ID", "ManagerId"}}, true);
  employees.hierarchies.push_back(
      {ir::SharedText("OrgChart"), std::nullopt, ir::SharedText("ID"), ir::SharedText("ManagerId"), ir::SharedText("Manager")});
  employees.hierarchies.push_back({ir::SharedText("Mentors"), ir::Value::int64(0), ir::SharedText("ID"),
                                   ir::SharedText("ManagerId"), ir::SharedText("Manager")});
  auto assets = keyed("Assets", {lower_property("ID", EdmType::of(EdmKind::int64), false),
                                 lower_property("Photo", EdmType::of(EdmKind::binary)),
                                 lower_property("Keywords", EdmType::of(EdmKind::string)),
                                 lower_property("Internal", EdmType::of(EdmKind::int32))});
  assets.properties[2].list_valued = true;
  assets.non_sortable_properties.push_back(ir::SharedText("Internal"));
  assets.non_filterable_properties.push_back(ir::SharedText("Internal"));
  auto archive = keyed("Archive", {lower_property("ID", EdmType::of(EdmKind::int64), false),
                                   lower_property("Year", EdmType::of(EdmKind::int32))});
  archive.refused_options.push_back(catalog::QueryOptionKind::filter);
  archive.request_calculations.mode = catalog::RequestCalculations::Mode::disabled;
  auto catalog = catalog::ServiceCatalog()
                     .with_set(std::move(customers))
                     .with_set(std::move(orders))
                     .with_set(std::move(lines))
                     .with_set(std::move(tags))
                     .with_set(std::move(links))
                     .with_set(std::move(notes))
                     .with_set(std::move(secrets))
                     .with_set(std::move(contacts))
                     .with_set(std::move(employees))
                     .with_set(std::move(marks))
                     .with_set(std::move(assets))
                     .with_set(std::move(archive))
                     .with_set(std::move(remarks))
                     .with_access_policy(ir::SharedText("Secrets"), std::make_shared<RestrictingPolicy>());
  return std::move(*catalog::ServiceCatalog::resolve(std::move(catalog)));
}

/// An engine whose catalog compares text by code point unless a property says otherwise.
inline ODataEngine lower_engine(EngineSettings settings = {}) {
  if (!settings.default_collation) settings.default_collation = ir::Collation{};
  return std::move(*ODataEngine::create(std::move(settings), lower_catalog()));
}

/// What a test tweaks about a lowered request besides its target.
struct LowerCall {
  std::optional<std::uint64_t> client_page_size;
  bool keyset_backend = false;
  std::optional<std::vector<ir::Value>> cursor;
};

/// Resolves and lowers "/Path?query" as the read road does.
/// Returns the system query option a message begins with ("$apply: ..."), or nothing.
inline std::optional<std::string_view> option_named_first(std::string_view message) {
  const auto colon = message.find(": ");
  if (!message.starts_with('$') || colon == std::string_view::npos) return std::nullopt;
  const auto option = message.substr(0, colon);
  if (option.find_first_of(" =(/") != std::string_view::npos) return std::nullopt;
  return option;
}

/// Returns true when the error carries `option` as data: as the option it concerns or as the
/// option of its location.
inline bool concerns_option(const ODataError& error, std::string_view option) {
  if (!error.extra) return false;
  if (error.extra->option == option) return true;
  return error.extra->location && error.extra->location->option == option;
}

inline Result<LoweredRead> lower_target(const ODataEngine& engine, std::string_view target, LowerCall call = {}) {
  const auto question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  auto segments = split_path_segments(path);
  if (!segments) return std::unexpected(std::move(segments.error()));
  auto resolved = parse_resource_path(*segments, engine.catalog());
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  auto options = parse_query_options(query, OptionLimits{.expand_depth = engine.settings().expand_limit});
  if (!options) return std::unexpected(std::move(options.error()));
  if (auto bound = bind_path_key_aliases(*resolved, options->aliases); !bound) return std::unexpected(std::move(bound.error()));
  if (call.cursor) options->options.values = std::move(call.cursor);
  ReadRequest request{.path = &*resolved,
                      .options = &options->options,
                      .aliases = &options->aliases,
                      .secure_projection = true,
                      .keyset_backend = call.keyset_backend,
                      .client_page_size = call.client_page_size};
  return lower_request(engine, request);
}

/// The plan's text form from its root.
inline std::string plan_text(const LoweredRead& read) {
  std::string out;
  ir::StringSink sink(out);
  ir::explain_tree(sink, read.plan, read.root, 0);
  return out;
}

}  // namespace vorel::odata::testing
