#include <vorel/odata/request_context.hpp>

#include <string>

#include <gtest/gtest.h>

#include <vorel/odata/request_context_resolve.hpp>

#include "test_engine.hpp"

namespace vorel::odata {
namespace {

using ir::ScalarKind;
using ir::ScalarType;
using ir::Value;

struct SourceCase {
  std::optional<std::string> header;
  std::string target;
  std::optional<std::string> text;  // expected raw text
  std::uint16_t status = 0;
  std::string_view message;
};

TEST(ParseRequestContext, TakesTheHeaderElseTheQueryParameter) {
  const SourceCase cases[] = {
      {std::nullopt, "/Orders", std::nullopt},
      {std::nullopt, "/Orders?$top=1", std::nullopt},
      {"a=1", "/Orders?vorel-context=%ZZ&vorel-context=b", "a=1"},  // the header wins, the query is not read
      {std::nullopt, "/Orders?vorel-context=a%3D1", "a=1"},
      {std::nullopt, "/Orders?vorel-context=a=1", "a=1"},
      {std::nullopt, "/Orders?vorel-context=s+x", "s x"},
      {std::nullopt, "/Orders?vorel-context", ""},
      {std::nullopt, "/Orders#?vorel-context=a", std::nullopt},
      {std::nullopt, "/Orders?Vorel-Context=a", std::nullopt},
      {std::nullopt, "/Orders?vorel-context=%ZZ", std::nullopt, 400, "vorel-context is not percent-encoded correctly"},
      {std::nullopt, "/Orders?vorel-context=a&vorel-context=b", std::nullopt, 400, "vorel-context is given more than once"},
      {std::nullopt, "/Orders?vorel-context=" + std::string(3073, 'a'), std::nullopt, 431,
       "vorel-context exceeds 1024 bytes"},
  };
  for (const auto& [header, target, text, status, message] : cases) {
    SCOPED_TRACE(target.substr(0, 60));
    EngineRequest request{.target = target, .context_header = header};
    auto result = parse_request_context(request);
    if (status == 0) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(*result, text);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().status, status);
      EXPECT_EQ(result.error().message, message);
    }
  }
}

std::string describe(const std::vector<ContextMember>& members) {
  std::string out;
  for (const auto& member : members) {
    if (!out.empty()) out += ' ';
    out += member.key + "=";
    std::visit(
        [&](const auto& item) {
          using Item = std::decay_t<decltype(item)>;
          if constexpr (std::is_same_v<Item, ContextItem::Integer>) out += "int:" + item.text;
          else if constexpr (std::is_same_v<Item, ContextItem::Decimal>) out += "dec:" + item.text;
          else if constexpr (std::is_same_v<Item, ContextItem::String>) out += "str:" + item.text;
          else if constexpr (std::is_same_v<Item, ContextItem::Token>) out += "tok:" + item.text;
          else if constexpr (std::is_same_v<Item, ContextItem::Boolean>) out += item.value ? "?1" : "?0";
          else out += "unsupported:" + std::string(item.description);
        },
        member.item.value);
  }
  return out;
}

struct DictionaryCase {
  std::string text;
  std::string_view members;
  std::uint16_t status = 0;
  std::string_view message;
};

std::string keys(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::string("k") + std::to_string(i);
  return text;
}

TEST(ParseContextDictionary, ReadsMembersOrNamesTheOffsetAtFault) {
  const DictionaryCase cases[] = {
      {"", ""},
      {" \t ", ""},
      {"flag", "flag=?1"},
      {"flag=?0", "flag=?0"},
      {"a=1;unit=kg", "a=int:1"},
      {"a=1, a=2", "a=int:2"},
      {"a=1,b=2,a=3", "b=int:2 a=int:3"},
      {"n=123456789012345", "n=int:123456789012345"},
      {"n=-5", "n=int:-5"},
      {"d=123456789012.123", "d=dec:123456789012.123"},
      {R"(s="a\"b\\c")", R"(s=str:a"b\c)"},
      {"t=abc:/x*", "t=tok:abc:/x*"},
      {"b=:AAA=:", "b=unsupported:a byte sequence"},
      {"b=:AAA", "b=unsupported:a byte sequence"},
      {R"(s=%"x")", "s=unsupported:a display string"},
      {"d=@1700000000", "d=unsupported:a date"},
      {"l=(1 2);p=1", "l=unsupported:an inner list"},
      {"l=(1\"x\")", "l=unsupported:an inner list"},
      {keys(16), "k0=?1 k1=?1 k2=?1 k3=?1 k4=?1 k5=?1 k6=?1 k7=?1 k8=?1 k9=?1 k10=?1 k11=?1 k12=?1 k13=?1 k14=?1 k15=?1"},
      {keys(16) + ",k0", "k1=?1 k2=?1 k3=?1 k4=?1 k5=?1 k6=?1 k7=?1 k8=?1 k9=?1 k10=?1 k11=?1 k12=?1 k13=?1 k14=?1 k15=?1 k0=?1"},
      {keys(17) + ",!!!", "", 431, "Vorel-Context has more than 16 entries"},
      {"flag=?2", "", 400, "Vorel-Context: a boolean is ?0 or ?1 (offset 5)"},
      {"a=1;U=2", "", 400, "Vorel-Context: a key (lower case) expected at offset 4"},
      {"A=1", "", 400, "Vorel-Context: a key (lower case) expected at offset 0"},
      {"a=1 b=2", "", 400, "Vorel-Context is not a Structured Fields dictionary: `,` expected at offset 4"},
      {"a=1,", "", 400, "Vorel-Context ends with `,`"},
      {"a=1, ", "", 400, "Vorel-Context ends with `,`"},
      {"n=1234567890123456", "", 400, "Vorel-Context: an integer longer than 15 digits at offset 2"},
      {"d=1.2345", "", 400, "Vorel-Context: a malformed decimal at offset 2"},
      {"d=1.", "", 400, "Vorel-Context: a malformed decimal at offset 2"},
      {"d=1234567890123.1", "", 400, "Vorel-Context: a malformed decimal at offset 2"},
      {"n=-", "", 400, "Vorel-Context: a number expected at offset 2"},
      {R"(s="a\n")", "", 400, "Vorel-Context: a bad escape in the string at offset 2"},
      {"s=\"a\x7f\"", "", 400, "Vorel-Context: a string holds only printable ASCII"},
      {"s=\"abc", "", 400, "Vorel-Context: an unterminated string at offset 2"},
      {"l=(1 2", "", 400, "Vorel-Context: an unterminated inner list"},
      {"a=", "", 400, "Vorel-Context: a value expected at offset 2"},
      {"a=)", "", 400, "Vorel-Context: a value expected at offset 2"},
  };
  for (const auto& [text, members, status, message] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    auto result = parse_context_dictionary(text);
    if (status == 0) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(describe(*result), members);
    } else {
      ASSERT_FALSE(result.has_value()) << describe(*result);
      EXPECT_EQ(result.error().status, status);
      EXPECT_EQ(result.error().message, message);
      if (status == 400) {
        EXPECT_EQ(result.error().target(), "Vorel-Context");
      }
    }
  }
}

const std::vector<ContextDeclaration> declarations = {
    {"tenant", ScalarType::of(ScalarKind::int64), false, std::nullopt},
    {"flag", ScalarType::of(ScalarKind::boolean), false, std::nullopt},
    {"amount", ScalarType::decimal(10, 3), false, std::nullopt},
    {"region", ScalarType::of(ScalarKind::string), false, std::nullopt},
    {"day", ScalarType::of(ScalarKind::date), false, std::nullopt},
    {"id", ScalarType::of(ScalarKind::guid), false, std::nullopt},
};

struct TypingCase {
  std::string_view text;
  std::optional<Value> value;  // of the only member
  std::string_view message;
};

TEST(TypeContextValues, TypesMembersByTheirDeclaration) {
  const TypingCase cases[] = {
      {"flag", Value::boolean(true), ""},
      {"tenant=42", Value::int64(42), ""},
      {"region=\"north\"", Value::string("north"), ""},
      {"region=north", Value::string("north"), ""},
      {"day=\"2024-02-29\"", Value::parse_scalar(ScalarType::of(ScalarKind::date), "2024-02-29"), ""},
      {"amount=12", Value::parse_scalar(ScalarType::decimal(10, 3), "12"), ""},
      {"amount=1.5", Value::parse_scalar(ScalarType::decimal(10, 3), "1.5"), ""},
      {"tenant", std::nullopt, "context value `tenant`: Edm.Int64 expected"},
      {"tenant=\"42\"", std::nullopt, "context value `tenant`: Edm.Int64 expected"},
      {"day=\"yesterday\"", std::nullopt, "context value `day`: `yesterday` is not a valid Edm.Date"},
      {"id=abc", std::nullopt, "context value `id`: `abc` is not a valid Edm.Guid"},
      {"day=@1700000000", std::nullopt, "context value `day`: a date is not a context value (values are scalars)"},
      {"region=(1 2)", std::nullopt, "context value `region`: an inner list is not a context value (values are scalars)"},
      {"other=1", std::nullopt, "`other` is not a context value this service declares"},
  };
  for (const auto& [text, value, message] : cases) {
    SCOPED_TRACE(std::string(text));
    auto members = parse_context_dictionary(text);
    ASSERT_TRUE(members.has_value()) << members.error().message;
    auto typed = type_context_values(declarations, *members);
    if (value) {
      ASSERT_TRUE(typed.has_value()) << typed.error().message;
      ASSERT_EQ(typed->size(), 1u);
      EXPECT_EQ(typed->begin()->second, *value) << typed->begin()->second.text();
    } else {
      ASSERT_FALSE(typed.has_value());
      EXPECT_EQ(typed.error().message, message);
      EXPECT_EQ(typed.error().target(), "Vorel-Context");
    }
  }
}

EngineSettings settings_with(std::vector<ContextDeclaration> values) {
  EngineSettings settings;
  settings.context.values = std::move(values);
  return settings;
}

TEST(ResolveRequestContext, SkipsServicesWithoutDeclarationsButStillChecksTheText) {
  const auto engine = testing::make_engine();
  EngineRequest plain{.target = "/Orders"};
  auto resolved = resolve_request_context(engine, plain);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_TRUE(resolved->scope.context_values.empty());

  EngineRequest repeated{.target = "/Orders?vorel-context=a&vorel-context=b"};
  EXPECT_EQ(resolve_request_context(engine, repeated).error().message, "vorel-context is given more than once");

  EngineRequest large{.target = "/Orders", .context_header = std::string(1025, 'a')};
  auto refused = resolve_request_context(engine, large);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().status, 431);
  EXPECT_EQ(refused.error().message, "Vorel-Context is 1025 bytes; at most 1024 are accepted");

  EngineRequest sent{.target = "/Orders", .context_header = "a=1"};
  EXPECT_EQ(resolve_request_context(engine, sent).error().message, "`a` is not a context value this service declares");
}

TEST(ResolveRequestContext, FillsValuesTypesAndRequiredChecks) {
  auto declared = declarations;
  declared.push_back({"must", ScalarType::of(ScalarKind::int64), true, std::nullopt});
  const auto engine = testing::make_engine(settings_with(declared));

  EngineRequest missing{.target = "/Orders"};
  EXPECT_EQ(resolve_request_context(engine, missing).error().message, "the context value `must` is required");

  EngineRequest empty_header{.target = "/Orders", .context_header = ""};
  EXPECT_EQ(resolve_request_context(engine, empty_header).error().message, "the context value `must` is required");

  std::string exact(1024, ' ');
  exact.replace(0, 6, "must=7");
  EngineRequest sent{.target = "/Orders", .context_header = exact};
  auto resolved = resolve_request_context(engine, sent);
  ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
  EXPECT_EQ(resolved->scope.context_values.size(), 1u);
  EXPECT_EQ(resolved->scope.context_values.at("must"), Value::int64(7));
  EXPECT_EQ(resolved->scope.context_types.size(), declared.size());
  EXPECT_EQ(resolved->scope.context_types.at("day").kind, ScalarKind::date);
}

}  // namespace
}  // namespace vorel::odata
