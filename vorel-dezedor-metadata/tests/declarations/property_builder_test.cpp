#include <vorel/metadata/property_builder.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include "json_text.hpp"

namespace vorel::metadata {
namespace {

using testing::parse_sorted;

using platform::Json;

std::string annotation_text(const CsdlAnnotation& annotation) {
  std::string text = annotation.term;
  switch (annotation.value.kind) {
    case AnnotationValue::Kind::json: text += "=" + platform::to_json_text(annotation.value.json); break;
    case AnnotationValue::Kind::boolean: text += annotation.value.boolean ? "=true" : "=false"; break;
    case AnnotationValue::Kind::string:
    case AnnotationValue::Kind::enum_member:
    case AnnotationValue::Kind::number: text += "=" + annotation.value.text; break;
    case AnnotationValue::Kind::record:
      text += "={";
      for (const auto& value : annotation.value.record_values) text += value.property + ":" + value.value.text + ";";
      text += "}";
      break;
    default: break;
  }
  return text;
}

// "Type nullable|not-null [max=N] [p=N] [s=N] [list] : annotations : flags"
std::string summary(const BuiltProperty& built) {
  const CsdlProperty& p = built.property;
  std::string text = p.type + (p.nullable ? " nullable" : " not-null");
  if (p.max_length) text += " max=" + std::to_string(*p.max_length);
  if (p.precision) text += " p=" + std::to_string(*p.precision);
  if (p.scale) text += " s=" + std::to_string(*p.scale);
  if (p.collection) text += " list";
  text += " :";
  for (const auto& annotation : p.annotations) text += " " + annotation_text(annotation);
  text += " :";
  const std::pair<bool, const char*> flags[] = {{built.generated, "generated"},         {built.sequence, "sequence"},
                                                {built.computed, "computed"},           {built.not_updatable, "no-update"},
                                                {built.not_insertable, "no-insert"},    {built.not_filterable, "no-filter"},
                                                {built.not_sortable, "no-sort"}};
  for (const auto& [set, name] : flags) {
    if (set) text += std::string(" ") + name;
  }
  return text;
}

struct PropertyCase {
  std::string_view field;
  bool is_key;
  std::string_view expected;
  std::string_view written = {};  // the written field, when it differs
};

const PropertyCase property_cases[] = {
    {R"({"name": "f"})", false, "Edm.String nullable : :"},
    {R"({"name": "f", "type": "int"})", false, "Edm.Int32 nullable : :"},
    {R"({"name": "f", "type": "localeInt"})", false, "Edm.Int32 nullable : VorelData.Type=localeInt :"},
    {R"({"name": "f", "type": "sequence"})", true, "Edm.Int64 not-null : : generated sequence"},
    {R"({"name": "f", "type": "long"})", true, "Edm.Int64 not-null : :"},
    {R"({"name": "f", "type": "long", "canSave": false})", true,
     "Edm.Int64 not-null : Core.Permissions=Read VorelData.Type=long : generated"},
    {R"({"name": "f", "canView": false, "canSave": false})", false, "Edm.String nullable : Core.Permissions=None : generated"},
    {R"({"name": "f", "canView": false})", false, "Edm.String nullable : Core.Permissions=Write :"},
    {R"({"name": "f", "canUpdate": "false"})", false, "Edm.String nullable : :"},
    {R"({"name": "f", "canUpdate": false})", false, "Edm.String nullable : : no-update"},
    // canInit is a boolean field attribute: its own term carries the text "false" as false.
    {R"({"name": "f", "canInit": "false"})", false, "Edm.String nullable : VorelData.CanInit=false : no-insert"},
    {R"({"name": "f", "canGroupBy": "false", "canExport": true})", false, "Edm.String nullable : VorelData.CanGroupBy=false :"},
    {R"({"name": "f", "canSave": false, "formula": "a+b"})", false,
     "Edm.String nullable : Core.Permissions=Read VorelData.Formula=\"a+b\" : generated computed"},
    {R"({"name": "f", "required": "TRUE"})", false, "Edm.String not-null : :"},
    {R"({"name": "f", "required": "TRUE", "type": "long"})", true, "Edm.Int64 not-null : VorelData.Required=true :"},
    {R"({"name": "f", "length": " 40 "})", false, "Edm.String nullable max=40 : :"},
    {R"({"name": "f", "length": -4})", false, "Edm.String nullable : :"},
    {R"({"name": "f", "length": 4, "type": "int"})", false, "Edm.Int32 nullable : :"},
    {R"({"name": "f", "type": "decimal", "precision": 10})", false, "Edm.Decimal nullable p=10 : :"},
    {R"({"name": "f", "type": "decimal", "scale": 4294967296})", false, "Edm.Decimal nullable : :"},
    {R"({"name": "f", "encoding": "decimal"})", false,
     "Edm.Untyped nullable : :"},
    {R"({"name": "f", "type": "long", "encoding": {"padded": 20}})", false, "Sales.Int64Padded20 nullable : :"},
    {R"({"name": "f", "title": "Amount", "prompt": {"key": "unknown"}})", false,
     "Edm.String nullable : Core.Description=Amount VorelData.PromptRef={\"key\":\"unknown\"} :"},
    {R"({"name": "f", "title": null})", false, "Edm.String nullable : VorelData.TitleRef=null :"},
    {R"({"name": "f", "foreignKey": "Customers.id", "type": "long"})", false,
     "Edm.Int64 nullable : VorelData.ForeignKey=Customers.id :"},
    {R"({"name": "f", "canFilter": false, "canSort": false})", false, "Edm.String nullable : : no-filter no-sort"},
    {R"({"name": "f", "customSQL": true})", false, "Edm.String nullable : :"},
    {R"({"name": "f"})", false, "Edm.String nullable : : computed no-filter", R"({"customSQL": "true"})"},
    {R"({"name": "f", "emptyAsNull": true, "secret": 1})", false, "Edm.String nullable : VorelData.EmptyAsNull=true :"},
    {R"({"name": "f", "emptyAsNull": "TRUE"})", false, "Edm.String nullable : VorelData.Attributes={\"emptyAsNull\":\"TRUE\"} :"},
    {R"({"name": "f", "hidden": false})", false, "Edm.String nullable : :"},
    {R"({"name": "f", "joinType": "outer"})", false, "Edm.String nullable : :"},
    {R"({"name": "f", "valueMap": {"b": "Bee", "a": {"key": "x"}}})", false,
     "Edm.String nullable : Validation.AllowedValues VorelData.ValueMapRef={\"a\":{\"key\":\"x\"},\"b\":\"Bee\"} :"},
    {R"({"name": "f", "validators": [{"type": "lengthRange", "max": 5}]})", false, "Edm.String nullable : VorelData.MaxLength=5 :"},
    {R"({"name": "f", "type": "string", "multiple": true})", false, "Edm.String nullable list : :"},
    // The written field's keys are read first for the encoding, derivations and canInit.
    {R"({"name": "f", "type": "long"})", false, "Sales.Int64Text nullable : :", R"({"encoding": "decimal"})"},
    {R"({"name": "f"})", false, "Edm.String nullable : : generated computed", R"({"includeFrom": "Other.f"})"},
};

TEST(BuildProperty, TurnsFieldsIntoProperties) {
  for (const auto& [field, is_key, expected, written] : property_cases) {
    SCOPED_TRACE(field);
    ServiceSettings settings;
    settings.namespace_name = "Sales";
    BuildContext context(settings);
    const Json merged = parse_sorted(field);
    const Json written_field = written.empty() ? Json() : parse_sorted(written);
    const BuiltProperty built = build_property(
        context, FieldInput{"Orders", "f", merged, written.empty() ? nullptr : &written_field, is_key});
    EXPECT_EQ(summary(built), expected);
    EXPECT_EQ(built.property.name, "f");
  }
}

TEST(BuildProperty, UsesTheRecordedTypeAndTheCatalogFacts) {
  ServiceSettings settings;
  settings.namespace_name = "Sales";
  settings.column_facts[{"Orders", "amount"}] = catalog::ColumnFacts{.decimal_places = 2, .digits = 12, .fractional_digits = {}, .years = {}};
  settings.column_facts[{"Orders", "at"}] = catalog::ColumnFacts{.decimal_places = {}, .digits = {}, .fractional_digits = 3, .years = {}};
  settings.column_collations[{"Orders", "code"}] = "utf8mb4_general_ci";
  settings.non_null_multiple_fields.insert({"Orders", "tags"});
  settings.publish_all_client_attributes = true;
  BuildContext context(settings);
  insert_field_type(context.field_types, "Orders", "ref", "Edm.Int64");

  const auto build = [&](std::string_view name, std::string_view field) {
    const Json merged = parse_sorted(field);
    return summary(build_property(context, FieldInput{"Orders", name, merged, nullptr, false}));
  };
  EXPECT_EQ(build("amount", R"({"name": "amount", "type": "decimal"})"), "Edm.Decimal nullable p=12 s=2 : :");
  EXPECT_EQ(build("at", R"({"name": "at", "type": "datetime", "precision": 6})"), "Edm.DateTimeOffset nullable p=3 : :");
  EXPECT_EQ(build("code", R"({"name": "code"})"),
            "Edm.String nullable : VorelData.Collation={Kind:caseInsensitive;Name:utf8mb4_general_ci;} :");
  EXPECT_EQ(build("tags", R"({"name": "tags", "multiple": true, "required": true})"),
            "Edm.String not-null list : VorelData.Required=true :");
  EXPECT_EQ(build("ref", R"({"name": "ref", "type": "int"})"), "Edm.Int64 nullable : VorelData.Type=integer :");
  // "TRUE" is no boolean text, so it is neither left out as canExport's default nor fits its term.
  EXPECT_EQ(build("x", R"({"name": "x", "secret": 1, "canExport": "TRUE", "emptyAsNull": "true"})"),
            "Edm.String nullable : VorelData.EmptyAsNull=true VorelData.Attributes={\"canExport\":\"TRUE\",\"secret\":1} :");
}

TEST(BuildProperty, RecordsEncodedKeyTypesAndUnreadableEncodings) {
  ServiceSettings settings;
  settings.namespace_name = "Sales";
  BuildContext context(settings);
  const Json padded = parse_sorted(R"({"name": "a", "type": "long", "encoding": {"padded": 20}})");
  (void)build_property(context, FieldInput{"Orders", "a", padded, nullptr, true});
  (void)build_property(context, FieldInput{"Orders", "b", padded, nullptr, true});
  ASSERT_EQ(context.encoded_key_types.size(), 1u);
  EXPECT_EQ(context.encoded_key_types.begin()->first, "Int64Padded20");

  const Json text = parse_sorted(R"({"name": "c", "encoding": "decimal"})");
  (void)build_property(context, FieldInput{"Orders", "c", text, nullptr, false});
  ASSERT_EQ(context.diagnostics.size(), 1u);
  EXPECT_EQ(context.diagnostics[0].kind, ModelDiagnosticKind::not_readable);
  EXPECT_EQ(context.diagnostics[0].field, "c");
  EXPECT_EQ(context.diagnostics[0].message, "`encoding` applies to integer and uint128 fields, not to Edm.String");
}

}  // namespace
}  // namespace vorel::metadata
