#include <vorel/definitions/load_definitions.hpp>

#include <chrono>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vorel/definitions/yaml_definition.hpp>
#include <vorel/platform/log_capture.hpp>

namespace vorel::definitions {
namespace {

namespace fs = std::filesystem;

class DefinitionFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("vorel-defs-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path write(const std::string& name, std::string_view text) {
    const fs::path path = directory_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::expected<DefinitionSet, std::string> load(std::initializer_list<fs::path> files) {
    const std::vector<fs::path> list(files);
    return load_service_definitions(list);
  }

  fs::path directory_;
};

struct BadFile {
  std::string_view name;
  std::string_view text;
  std::string_view expected;  // after "<path>: "
};

constexpr BadFile bad_files[] = {
    {"empty.ds.yaml", "", "yaml parse error: EOF while parsing a value"},
    {"comments.ds.yaml", "# nothing\n", "yaml parse error: EOF while parsing a value"},
    {"two.ds.yaml", "id: A\n---\nid: B\n",
     "yaml parse error: deserializing from YAML containing more than one document is not supported"},
    {"number.ds.yaml", "id: 5\n", "DataSource definition missing `id`"},
    {"list.ds.yaml", "id: [1]\nID: Orders\n", "DataSource definition missing `id`"},
    {"scalar.ds.yaml", "Orders\n", "DataSource definition missing `id`"},
    {"tagged.ds.yaml", "id: A\nflag: !!bool maybe\n", "yaml parse error: flag: invalid value: string \"maybe\", expected a boolean at line 2 column 7"},
    {"bad.ds.xml", "<DataSource>", "xml parse error: the root node was opened but never closed"},
    {"noid.ds.xml", "<DataSource tableName='t'/>", "DataSource definition has no ID"},
    {"latin1.ds.yaml", "id: caf\xE9\n", "stream did not contain valid UTF-8"},
};

TEST_F(DefinitionFiles, RefusesAFileWithItsPathAndOneMessage) {
  for (const auto& [name, text, expected] : bad_files) {
    SCOPED_TRACE(name);
    const fs::path path = write(std::string(name), text);
    auto result = load({path});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), path.string() + ": " + std::string(expected));
  }
}

TEST_F(DefinitionFiles, MissingFileGivesTheSystemsText) {
  auto result = load({directory_ / "gone.ds.yaml"});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with((directory_ / "gone.ds.yaml").string() + ": No such file or directory"))
      << result.error();
}

TEST_F(DefinitionFiles, ADefinitionFileIsReadOnlyWhenItIsARegularFileOfAtMost64MiB) {
  const fs::path fifo = directory_ / "piped.ds.yaml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = write("huge.ds.yaml", "id: A\n");
  fs::resize_file(huge, (64U << 20) + 1);  // sparse: takes no room on disk
  EXPECT_EQ(load({fifo}).error(), fifo.string() + ": not a regular file");
  EXPECT_EQ(load({"/dev/zero"}).error(), "/dev/zero: not a regular file");
  EXPECT_EQ(load({huge}).error(), huge.string() + ": longer than 67108864 bytes");
}

TEST_F(DefinitionFiles, SecondDefinitionOfAnIdIsRefusedAcrossForms) {
  const fs::path xml = write("a.ds.xml", R"(<DataSource ID="Orders"/>)");
  const fs::path yaml = write("b.ds.yaml", "id: Orders\n");
  const fs::path lower = write("c.ds.yaml", "id: orders\n");
  auto result = load({xml, lower, yaml});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "DataSource `Orders` is defined twice: " + xml.string() + " and " + yaml.string());
}

TEST_F(DefinitionFiles, BothFormsGiveTheSameObject) {
  const fs::path xml = write("orders.ds.xml",
                             R"(<DataSource ID="orders" tableName="ORDERS" dataSourceVersion="2"><fields>)"
                             R"(<field name="id" type="sequence" primaryKey="true"/><field name="customer" type="integer" length="10"/>)"
                             R"(<field name="status"><valueMap><value>open</value><value>closed</value></valueMap>)"
                             R"(<validators><validator type="lengthRange" max="20"/></validators></field></fields></DataSource>)");
  const fs::path yaml = write("Orders.DS.XML",
                              "dataSource:\n  ID: orders2\n  tableName: ORDERS\n  dataSourceVersion: 2\n  fields:\n"
                              "    - {name: id, type: sequence, primaryKey: true}\n"
                              "    - {name: customer, type: integer, length: 10}\n"
                              "    - name: status\n      valueMap: [open, closed]\n"
                              "      validators: [{type: lengthRange, max: 20}]\ncomment: ignored\n");
  auto result = load({xml, yaml});
  ASSERT_TRUE(result.has_value()) << result.error();
  platform::Json from_xml = result->definitions[0].object;
  platform::Json from_yaml = result->definitions[1].object;
  from_xml.if_object()->erase("id");
  from_yaml.if_object()->erase("ID");
  EXPECT_EQ(platform::to_json_text(from_xml), platform::to_json_text(from_yaml));
  EXPECT_EQ(result->definitions[1].id, "orders2");
  EXPECT_EQ(result->sources.at("orders2"), yaml);
}

TEST(ReadYamlValue, ScalarsFollowTheCoreSchemaWithCanonicalNumbers) {
  auto value = read_yaml_value(
      "a: 0755\nb: 0x10\nc: 1.0\nd: .nan\ne: \"12\"\nf: 1e3\ng: 1e16\nh: 1.5e-7\ni: -0x1F\nj: +5\nk: ~\nl: TRUE\n"
      "m: 1e-5\nn: !!str 3\no: 007\np: -.inf\nq: 170141183460469231731687303715884105727\nb: later\n");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(platform::to_json_text(*value),
            R"({"a":"0755","b":"later","c":1.0,"d":null,"e":"12","f":1000.0,"g":1e+16,"h":1.5e-7,"i":-31,"j":5,)"
            R"("k":null,"l":true,"m":0.00001,"n":"3","o":"007","p":null,"q":170141183460469231731687303715884105727})");
}

TEST(ReadYamlValue, AliasesAndNestingAreBounded) {
  std::string deep;
  for (int i = 0; i < 130; ++i) deep += "[";
  auto too_deep = read_yaml_value(deep + "x" + std::string(130, ']'));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_TRUE(too_deep.error().starts_with("recursion limit exceeded")) << too_deep.error();
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    const std::string previous = std::string("*") + static_cast<char>(c - 1);
    laughs += std::string(1, c) + ": &" + std::string(1, c) + " [" + previous;
    for (int i = 1; i < 10; ++i) laughs += ", " + previous;
    laughs += "]\n";
  }
  auto result = read_yaml_value(laughs);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("the document holds more than 1000000 nodes once its aliases are expanded"))
      << result.error();
  // A long document without aliases reaches the same cap, and the message does not blame aliases.
  std::string many = "[0";
  for (int i = 0; i < 1'000'000; ++i) many += ",0";
  many += "]\n";
  auto long_document = read_yaml_value(many);
  ASSERT_FALSE(long_document.has_value());
  EXPECT_TRUE(long_document.error().starts_with(
      "the document holds more than 1000000 nodes (every mapping, sequence and scalar counts); a document may hold at "
      "most that many"))
      << long_document.error();
  // Few nodes, but each alias copies a long text.
  std::string long_texts = "a: &a " + std::string(2000, 'x') + "\n";
  for (char c = 'b'; c <= 'e'; ++c) {
    const std::string previous = std::string("*") + static_cast<char>(c - 1);
    long_texts += std::string(1, c) + ": &" + std::string(1, c) + " [" + previous;
    for (int i = 1; i < 10; ++i) long_texts += ", " + previous;
    long_texts += "]\n";
  }
  auto copied = read_yaml_value(long_texts);
  ASSERT_FALSE(copied.has_value());
  EXPECT_TRUE(copied.error().starts_with("the document's aliases add more than 16777216 bytes of text")) << copied.error();
}

TEST(ReadYamlValue, EscapesOfQuotedScalarsComeOutAsUtf8) {
  auto value = read_yaml_value("a: \"x\\N\\_\\L\\x41\\u00e9y\"\nb: \"q\\N5vorel\"\n");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(*value->find("a")->if_string(), "x\xC2\x85\xC2\xA0\xE2\x80\xA8" "A\xC3\xA9y");
  EXPECT_EQ(*value->find("b")->if_string(), "q\xC2\x85" "5vorel");
}

TEST(ReadYamlValue, TextThatIsNotUtf8IsRefusedBeforeAnyScalarHoldsIt) {
  // Such a scalar would be written into metadata documents as JSON that is not UTF-8.
  for (const std::string_view text : {"id: P\nfields:\n  - {name: pri\xF5\xF5" "ce, type: text}\n",
                                      "id: \"\xC3\"\n", "\xEF\xBB\xBFid: \xED\xA0\x80\n"}) {
    auto definition = read_yaml_definition(text);
    ASSERT_FALSE(definition.has_value());
    EXPECT_EQ(to_text(definition.error()), "yaml parse error: stream did not contain valid UTF-8");
  }
  EXPECT_TRUE(read_yaml_definition("id: \"caf\xC3\xA9\"\n").has_value());
  // NUL bytes at the start would have the text read as UTF-32, other control characters would
  // pass into values.
  for (const std::string& text : {std::string("\0\0\0\x17\0\x12" "d!", 8), std::string("id: a\x02\n"),
                                  std::string("id: a\nfields: [\xC2\x9F]\n")}) {
    auto definition = read_yaml_definition(text);
    ASSERT_FALSE(definition.has_value());
    EXPECT_TRUE(to_text(definition.error()).starts_with("yaml parse error: control characters are not allowed"))
        << to_text(definition.error());
  }
}

TEST(ReadYamlValue, AMappingWithManyKeysIsReadInTimeThatGrowsWithItsSize) {
  constexpr int keys = 200'000;
  std::string text;
  for (int i = 0; i < keys; ++i) text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  text += "k7: later\n";
  const auto started = std::chrono::steady_clock::now();
  auto value = read_yaml_value(text);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  ASSERT_EQ(value->if_object()->size(), std::size_t{keys});
  EXPECT_EQ(platform::to_json_text(*value->find("k7")), "\"later\"");
  EXPECT_EQ(value->if_object()->begin()->name, "k0");
  EXPECT_EQ(std::next(value->if_object()->begin())->name, "k1");
  EXPECT_EQ(std::next(value->if_object()->begin(), 2)->name, "k10");
}

TEST_F(DefinitionFiles, ResolvesCompletesAndWarnsAboutMissingDataSources) {
  const fs::path order = write("order.ds.yaml",
                               "id: Order\ninheritsFrom: Nowhere\nfields:\n"
                               "  - {name: customerId, foreignKey: Customer.id, displayField: customerName}\n"
                               "  - {name: customerName, includeFrom: Customer.name}\n"
                               "  - {name: created, type: creatorTimestamp}\n");
  const fs::path customer = write("customer.ds.yaml", "id: Customer\nfields: [{name: id}, {name: name, title: Name}]\n");
  platform::LogCapture capture("warn");
  auto result = load({order, customer});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(platform::to_json_text(result->definitions[0].object.find("fields")->if_array()->at(0)),
            R"({"displayField":"customerName","foreignDisplayField":"name","foreignKey":"Customer.id","name":"customerId","useLocalDisplayFieldValue":true})");
  EXPECT_EQ(platform::to_json_text(result->definitions[0].fields[1].object),
            R"({"canEdit":false,"includeFrom":"Customer.name","name":"customerName","title":"Name"})");
  EXPECT_EQ(platform::to_json_text(result->definitions[0].fields[2].object),
            R"({"canEdit":false,"hidden":true,"name":"created","type":"creatorTimestamp"})");
  const auto warnings = capture.events_with_message("definitions reference DataSources the service does not have");
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].target, "vorel_dezedor_server::model");
  EXPECT_EQ(*warnings[0].field("unresolved"), platform::LogValue(platform::DebugText{R"(["Nowhere"])"}));
}

TEST_F(DefinitionFiles, ForeignKeysOfYamlDefinitionsMustNameAFieldTheSetHas) {
  const fs::path orders = write("orders.ds.yaml", "id: Orders\nfields: [{name: CustomerID, foreignKey: Customers.ID}]\n");
  auto missing_set = load({orders});
  ASSERT_FALSE(missing_set.has_value());
  EXPECT_EQ(missing_set.error(),
            orders.string() +
                ": DataSource `Orders`, field `CustomerID`: foreignKey `Customers.ID` names the DataSource `Customers`, "
                "which the service does not have; the navigation `CustomerID` would have no key");

  const fs::path customers = write("customers.ds.yaml", "id: Customers\nfields: [{name: Address.ID}, {name: Key}]\n");
  const fs::path self = write("self.ds.yaml", "id: Tree\nfields: [{name: ParentID, foreignKey: Missing}]\n");
  auto missing_field = load({customers, self});
  ASSERT_FALSE(missing_field.has_value());
  EXPECT_EQ(missing_field.error(),
            self.string() +
                ": DataSource `Tree`, field `ParentID`: foreignKey `Missing` names `Missing`, which is not a field of "
                "`Tree`; the navigation `ParentID` would have no key");

  const fs::path dotted = write("dotted.ds.yaml", "id: Orders\nfields: [{name: C, foreignKey: Customers.Address.ID}]\n");
  EXPECT_TRUE(load({customers, dotted}).has_value());
  const fs::path xml = write("orders.ds.xml", R"(<DataSource ID="Orders"><field name="C" foreignKey="Customers.ID"/></DataSource>)");
  EXPECT_TRUE(load({xml}).has_value());
}

}  // namespace
}  // namespace vorel::definitions
