#include <vorel/config/rules_file.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace vorel::config {
namespace {

// One rule entry with the four required keys; `host` and `kind` are written as given.
std::string rule(const std::string& host, const std::string& kind, const std::string& extra = "") {
  return "rules:\n  - {id: r, entity: Order, host: " + host + ", kind: " + kind + extra + "}\n";
}

struct BadRules {
  std::string text;
  std::string message;  // without the position
};

const BadRules bad_rules[] = {
    {"- a\n", "invalid type: sequence, expected struct RulesFile"},
    {"~\n", "invalid type: unit value, expected struct RulesFile"},
    {"rule: []\n", "unknown field `rule`, expected `rules`"},
    {"rules: []\nrules: []\n", "duplicate field `rules`"},
    {"rules: ~\n", "rules: invalid type: unit value, expected a sequence"},
    {"rules: {id: r}\n", "rules: invalid type: map, expected a sequence"},
    {"rules:\n  - x\n", "rules[0]: invalid type: string \"x\", expected struct RuleEntry"},
    {"rules:\n  -\n", "rules[0]: missing field `id`"},
    {"rules:\n  - {id: r, entity: E, host: Entity}\n", "rules[0]: missing field `kind`"},
    {"rules:\n  - {id: r, host: Entity, kind: Constraint}\n", "rules[0]: missing field `entity`"},
    {"rules:\n  - {id: r, id: s}\n", "rules[0]: duplicate field `id`"},
    {"rules:\n  - {id: r, when: x}\n",
     "rules[0]: unknown field `when`, expected one of `id`, `entity`, `host`, `kind`, `condition`, `database`, "
     "`message`"},
    {"rules:\n  - {id: [r]}\n", "rules[0].id: invalid type: sequence, expected a string"},
    {rule("Entity", "Constraint", ", message: {a: b}"), "rules[0].message: invalid type: map, expected a string"},
    // Hosts.
    {rule("Property", "ReadOnlyWhen"), "rules[0].host: invalid type: unit variant, expected newtype variant"},
    {rule("Binding", "RequiresWhen"), "rules[0].host: invalid type: unit variant, expected newtype variant"},
    {rule("Validator", "ApplyWhen"), "rules[0].host: invalid type: unit variant, expected struct variant"},
    {rule("{Entity: x}", "Constraint"), "rules[0].host: invalid type: map, expected unit variant"},
    {rule("{Property: a, Binding: b}", "Constraint"),
     "rules[0].host: invalid value: map, expected map with a single key"},
    {rule("{}", "Constraint"), "rules[0].host: invalid value: map, expected map with a single key"},
    {rule("entity", "Constraint"),
     "rules[0].host: unknown variant `entity`, expected one of `Entity`, `EntitySet`, `Property`, `Binding`, "
     "`Validator`"},
    {rule("{Column: a}", "Constraint"),
     "rules[0].host: unknown variant `Column`, expected one of `Entity`, `EntitySet`, `Property`, `Binding`, "
     "`Validator`"},
    {rule("[Entity]", "Constraint"), "rules[0].host: invalid type: sequence, expected enum HostEntry"},
    {rule("!Entity", "Constraint"), "rules[0].host: invalid type: enum, expected enum HostEntry"},
    {rule("{Validator: [p]}", "ApplyWhen"),
     "rules[0].host.Validator: invalid type: sequence, expected struct variant HostEntry::Validator"},
    {rule("{Validator: {property: p}}", "ApplyWhen"), "rules[0].host.Validator: missing field `terms`"},
    {rule("{Validator: {terms: [a]}}", "ApplyWhen"), "rules[0].host.Validator: missing field `property`"},
    {rule("{Validator: {property: p, terms: [a], property: q}}", "ApplyWhen"),
     "rules[0].host.Validator: duplicate field `property`"},
    {rule("{Property: [a]}", "Constraint"), "rules[0].host.Property: invalid type: sequence, expected a string"},
    // Kinds and operations.
    {rule("EntitySet", "RequiresWhen"), "rules[0].kind: invalid type: unit variant, expected newtype variant"},
    {rule("EntitySet", "{RequiresWhen: update}"),
     "rules[0].kind.RequiresWhen: unknown variant `update`, expected one of `Read`, `Insert`, `Update`, `Delete`"},
    {rule("EntitySet", "{RequiresWhen: {Update: x}}"),
     "rules[0].kind.RequiresWhen: invalid type: map, expected a YAML tag starting with '!'"},
    {rule("EntitySet", "{RequiresWhen: [Update]}"),
     "rules[0].kind.RequiresWhen: invalid type: sequence, expected a YAML tag starting with '!'"},
    {rule("Entity", "visiblewhen"),
     "rules[0].kind: unknown variant `visiblewhen`, expected one of `VisibleWhen`, `ViewableWhen`, `ReadOnlyWhen`, "
     "`RequiredWhen`, `Constraint`, `ApplyWhen`, `RequiresWhen`"},
    {rule("Entity", "3"), "rules[0].kind: invalid type: integer `3`, expected enum KindEntry"},
    {rule("Entity", "true"), "rules[0].kind: invalid type: boolean `true`, expected enum KindEntry"},
    {rule("Entity", "'3'"),
     "rules[0].kind: unknown variant `3`, expected one of `VisibleWhen`, `ViewableWhen`, `ReadOnlyWhen`, "
     "`RequiredWhen`, `Constraint`, `ApplyWhen`, `RequiresWhen`"},
    {rule("Entity", "!ApplyWhen"), "rules[0].kind: invalid type: enum, expected enum KindEntry"},
    {rule("Entity", "{Constraint: x}"), "rules[0].kind: invalid type: map, expected unit variant"},
    // The second entry is named by its index.
    {"rules:\n  - {id: a, entity: E, host: Entity, kind: Constraint}\n  - {id: b}\n", "rules[1]: missing field `entity`"},
    // The document itself.
    {"", "EOF while parsing a value"},
    {"# only a comment\n", "EOF while parsing a value"},
    {"rules: []\n---\nrules: []\n", "deserializing from YAML containing more than one document is not supported"},
    // Bytes that are not UTF-8 never reach a rule's text.
    {rule("Entity", "Constraint", ", message: pri\xF5\xF5"), "stream did not contain valid UTF-8"},
    {"rules: [\xC3]\n", "stream did not contain valid UTF-8"},
    // Nor do control characters, nor NUL bytes that would make the text read as UTF-16 or UTF-32.
    {rule("Entity", "Constraint", ", message: a\x01b"), "control characters are not allowed"},
    {std::string("\0\0\0\x17\0\x12" "d!", 8), "control characters are not allowed"},
    {"rules: []\n\x7F", "control characters are not allowed"},
};

TEST(ReadRulesText, RefusesWordForWord) {
  for (const auto& [text, message] : bad_rules) {
    SCOPED_TRACE(text);
    auto rules = read_rules_text(text);
    ASSERT_FALSE(rules.has_value());
    EXPECT_EQ(rules.error().substr(0, rules.error().find(" at line")), message);
  }
}

TEST(ReadRulesText, NamesThePositionOfTheFault) {
  auto rules = read_rules_text("rules:\n  - id: r\n    entity: E\n    host: Entity\n    kind: Later\n");
  ASSERT_FALSE(rules.has_value());
  EXPECT_EQ(rules.error(),
            "rules[0].kind: unknown variant `Later`, expected one of `VisibleWhen`, `ViewableWhen`, `ReadOnlyWhen`, "
            "`RequiredWhen`, `Constraint`, `ApplyWhen`, `RequiresWhen` at line 5 column 11");
}

TEST(ReadRulesText, ReadsEntriesInFileOrder) {
  auto rules = read_rules_text(
      "rules:\n"
      "  - {id: 7, entity: true, host: {Property: Name}, kind: ReadOnlyWhen, condition: ~, message: \"null\"}\n"
      "  - {id: b, entity: E, host: EntitySet, kind: {RequiresWhen: Update}, condition: 'x > 1', database:}\n"
      "  - {id: c, entity: E, host: {Validator: {property: p, terms: [min, max], note: x}}, kind: ApplyWhen}\n"
      "  - {id: d, entity: E, host: {Validator: {property: p, terms:}}, kind: ApplyWhen, condition: null}\n"
      "  - {id: e, entity: E, host: {Binding: approve}, kind: {RequiresWhen: !Delete }}\n"
      "  - {id: b, entity: E, host: Entity, kind: Constraint, database: chk_total}\n");
  ASSERT_TRUE(rules.has_value()) << rules.error();
  const auto& list = rules->rules;
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0].id, "7");
  EXPECT_EQ(list[0].entity, "true");
  EXPECT_EQ(list[0].host, (HostEntry{HostEntry::Kind::property, "Name", {}}));
  EXPECT_EQ(list[0].kind, (KindEntry{KindEntry::Kind::read_only_when, std::nullopt}));
  EXPECT_FALSE(list[0].condition.has_value());
  EXPECT_EQ(list[0].message, "null");
  EXPECT_EQ(list[1].host.kind, HostEntry::Kind::entity_set);
  EXPECT_EQ(list[1].kind, (KindEntry{KindEntry::Kind::requires_when, OperationEntry::update}));
  EXPECT_EQ(list[1].condition, "x > 1");
  EXPECT_FALSE(list[1].database.has_value());
  EXPECT_EQ(list[2].host, (HostEntry{HostEntry::Kind::validator, "p", {"min", "max"}}));
  EXPECT_EQ(list[3].host, (HostEntry{HostEntry::Kind::validator, "p", {}}));
  EXPECT_FALSE(list[3].condition.has_value());
  EXPECT_EQ(list[4].host, (HostEntry{HostEntry::Kind::binding, "approve", {}}));
  EXPECT_EQ(list[4].kind.operation, OperationEntry::delete_);
  EXPECT_EQ(list[5].id, "b");  // repeated ids are the rule compiler's concern
  EXPECT_EQ(list[5].database, "chk_total");
}

TEST(ReadRulesText, AnEmptyDocumentOrAnEmptyListHasNoRules) {
  for (const char* text : {"---\n", "rules:\n", "rules: []\n", "{}\n"}) {
    SCOPED_TRACE(text);
    auto rules = read_rules_text(text);
    ASSERT_TRUE(rules.has_value()) << rules.error();
    EXPECT_TRUE(rules->rules.empty());
  }
}

TEST(LoadRulesFile, PutsThePathInFrontOfEveryRefusal) {
  const auto dir = std::filesystem::temp_directory_path() / ("rules_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  };
  const auto good = write("good.yaml", rule("Entity", "Constraint"));
  auto loaded = load_rules_file(good);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->rules.size(), 1u);

  const auto bad = write("bad.yaml", rule("Entity", "Nope"));
  EXPECT_TRUE(load_rules_file(bad).error().starts_with(bad.string() + ": rules[0].kind: unknown variant `Nope`"));
  const auto latin1 = write("latin1.yaml", "rules: [\xE9]\n");
  EXPECT_EQ(load_rules_file(latin1).error(), latin1.string() + ": stream did not contain valid UTF-8");
  EXPECT_TRUE(load_rules_file(dir / "missing.yaml").error().starts_with((dir / "missing.yaml").string() +
                                                                         ": No such file or directory"));
  // Only a regular file of at most 16 MiB is read: a device is refused at once, never read.
  EXPECT_EQ(load_rules_file("/dev/zero").error(), "/dev/zero: not a regular file");
  const auto huge = write("huge.yaml", "rules: []\n");
  std::filesystem::resize_file(huge, (16U << 20) + 1);
  EXPECT_EQ(load_rules_file(huge).error(), huge.string() + ": longer than 16777216 bytes");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorel::config
