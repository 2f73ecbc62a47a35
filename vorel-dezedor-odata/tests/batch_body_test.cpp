#include <vorel/odata/batch.hpp>

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vorel::odata {
namespace {

constexpr std::string_view root = "https://h.example/svc";

Result<std::vector<BatchMember>> parse(std::string_view body, BatchBodyLimits limits = {}) {
  return parse_batch_body(root, limits, body);
}

std::string refusal(std::string_view body, BatchBodyLimits limits = {}) {
  auto parsed = parse(body, limits);
  if (parsed) return "accepted";
  return fmt::format("{} {} {} [{}]", parsed.error().status, parsed.error().code, parsed.error().message,
                     parsed.error().target().value_or(""));
}

std::string chain(std::size_t length) {
  std::string body = R"({"requests":[{"id":"0","method":"get","url":"People"})";
  for (std::size_t i = 1; i < length; ++i) {
    body += fmt::format(R"(,{{"id":"{}","method":"get","url":"People","dependsOn":["{}"]}})", i, i - 1);
  }
  return body + "]}";
}

std::string members(std::size_t count) {
  std::string body = R"({"requests":[)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) body += ',';
    body += fmt::format(R"({{"id":"m{}","method":"GET","url":"People"}})", i);
  }
  return body + "]}";
}

TEST(BatchBody, RefusesMalformedBodiesWithTheirMessages) {
  struct Case {
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"{", "400 InvalidRequest the batch request is not valid JSON: "},
      {R"({"requests":[],"requests":[]})",
       "400 InvalidRequest the batch request gives a member more than once: a reader may take either value [/requests]"},
      {"{}", "400 InvalidRequest the batch request has no `requests` array [$batch]"},
      {R"({"requests":null})", "400 InvalidRequest the batch request has no `requests` array [$batch]"},
      {R"("x")", "400 InvalidRequest the batch request is not valid JSON: invalid type: string \"x\", expected struct BatchBody [$batch]"},
      {"[]", "400 InvalidRequest the batch request is not valid JSON: invalid length 0, expected struct BatchBody with 1 element [$batch]"},
      {"[[],[]]", "400 InvalidRequest the batch request is not valid JSON: invalid length 2, expected fewer elements in array [$batch]"},
      {R"({"requests":{}})", "400 InvalidRequest the batch request is not valid JSON: invalid type: map, expected a sequence [$batch]"},
      {R"({"requests":[5]})", "400 InvalidRequest the batch request is not valid JSON: invalid type: integer `5`, expected struct RawMember [$batch]"},
      {R"({"requests":[["a","GET"]]})",
       "400 InvalidRequest the batch request is not valid JSON: invalid length 2, expected struct RawMember with 8 elements [$batch]"},
      {R"({"requests":[{"id":1}]})", "400 InvalidRequest the batch request is not valid JSON: invalid type: integer `1`, expected a string [$batch]"},
      {R"({"requests":[{"id":"a","headers":[]}]})",
       "400 InvalidRequest the batch request is not valid JSON: invalid type: sequence, expected a map [$batch]"},
      {R"({"requests":[{"id":"a","dependsOn":"b"}]})",
       "400 InvalidRequest the batch request is not valid JSON: invalid type: string \"b\", expected a sequence [$batch]"},
      {R"({"requests":[{"id":"a","if":1e999}]})", "400 InvalidRequest the batch request is not valid JSON: JSON number out of range [$batch]"},
      {R"({"requests":[{"id":null,"method":"GET","url":"People"}]})", "400 InvalidRequest request 0 has no `id` [$batch]"},
      {R"({"requests":[{"ID":"a","method":"GET","url":"People"}]})", "400 InvalidRequest request 0 has no `id` [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"P"},{"id":"a","method":"GET","url":"P"}]})",
       "400 InvalidRequest request `a`: the id is not unique [$batch]"},
      {R"({"requests":[{"id":"a","url":"P"}]})", "400 InvalidRequest request `a`: no `method` [$batch]"},
      {R"({"requests":[{"id":"a","method":"merge","url":"P"}]})",
       "400 InvalidRequest request `a`: `MERGE` is not get, post, put, patch or delete [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET"}]})", "400 InvalidRequest request `a`: no `url` [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"P","body":{}}]})",
       "400 InvalidRequest request `a`: a GET request has no body [$batch]"},
      {R"({"requests":[{"id":"a","method":"delete","url":"P","body":1}]})",
       "400 InvalidRequest request `a`: a DELETE request has no body [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"P","headers":{"X-N":5}}]})",
       "400 InvalidRequest request `a`: header `X-N` is not a string [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"P"},{"id":"b","method":"GET","url":"P","atomicityGroup":"a"}]})",
       "400 InvalidRequest request `b`: atomicity group `a` has the name of a request [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"P","atomicityGroup":"g"},{"id":"b","method":"GET","url":"P"},)"
       R"({"id":"c","method":"GET","url":"P","atomicityGroup":"g"}]})",
       "400 InvalidRequest request `c`: the requests of atomicity group `g` are not adjacent [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"P","atomicityGroup":"g"},{"id":"b","method":"GET","url":"P","dependsOn":["a"]}]})",
       "400 InvalidRequest request `b`: `a` is in atomicity group `g`; depend on the group [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"P","atomicityGroup":"g"},{"id":"b","method":"GET","url":"P","atomicityGroup":"g","dependsOn":["g"]}]})",
       "400 InvalidRequest request `b`: it cannot depend on its own group `g` [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"P","dependsOn":["a"]}]})",
       "400 InvalidRequest request `a`: dependsOn names `a`, which is not a preceding request or atomicity group [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"/other/People"}]})",
       "400 InvalidRequest request `a`: `/other/People` is not below the service root [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"https://h.example/svc2/People"}]})",
       "400 InvalidRequest request `a`: `https://h.example/svc2/People` is not below the service root [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"https://other.example/svc/People"}]})",
       "400 InvalidRequest request `a`: `https://other.example/svc/People` is not below the service root [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"People?x=https://h"}]})",
       "400 InvalidRequest request `a`: `People?x=https://h` is not below the service root [$batch]"},
      {R"({"requests":[{"id":"a","method":"POST","url":"$batch"}]})",
       "400 InvalidRequest request `a`: a batch request cannot contain a batch request [$batch]"},
      {R"({"requests":[{"id":"a","method":"GET","url":"$b/Items"}]})",
       "400 InvalidRequest request `a`: `$b` does not name a preceding request [$batch]"},
      {R"({"requests":[{"id":"1","method":"GET","url":"P"},{"id":"2","method":"GET","url":"$1/Items"}]})",
       "400 InvalidRequest request `2`: `$1` is referred to but not listed in dependsOn [$batch]"},
  };
  for (const Case& c : cases) {
    const std::string got = refusal(c.body);
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.expected)) << c.body << "\n  got " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.body;
    }
  }
}

TEST(BatchBody, CountsMembersBeforeCheckingThemAndLimitsDependencyChains) {
  EXPECT_EQ(refusal(members(3), {.max_members = 3}), "accepted");
  // The count is refused before the first member's missing id is looked at.
  const std::string four = R"({"requests":[{"method":"GET"},{},{},{}]})";
  EXPECT_EQ(refusal(four, {.max_members = 3}),
            "400 QueryTooExpensive the batch has 4 requests; at most 3 are allowed [$batch]");
  // ... but a type fault anywhere comes first.
  EXPECT_EQ(refusal(R"({"requests":[{},{},{},{"id":7}]})", {.max_members = 3}),
            "400 InvalidRequest the batch request is not valid JSON: invalid type: integer `7`, expected a string [$batch]");
  EXPECT_EQ(refusal(members(1000)), "accepted");
  EXPECT_EQ(refusal(members(1001)), "400 QueryTooExpensive the batch has 1001 requests; at most 1000 are allowed [$batch]");
  EXPECT_EQ(refusal(chain(17)), "accepted");
  EXPECT_EQ(refusal(chain(18)), "400 QueryTooExpensive the batch's dependency chains are longer than 16 [17]");
  EXPECT_EQ(refusal(R"({"requests":[]})"), "accepted");
  // A body nested deeper than the JSON reader follows is refused before any member is read.
  const std::string deep = R"({"requests":[{"id":"a","method":"POST","url":"P","body":)" + std::string(600, '[') +
                           std::string(600, ']') + "}]}";
  const std::string refused = refusal(deep);
  EXPECT_TRUE(refused.starts_with("400 InvalidRequest the batch request is not valid JSON: ")) << refused;
  EXPECT_TRUE(refused.ends_with("[$batch]")) << refused;
}

TEST(BatchBody, ResolvesUrlsBelowTheServiceRoot) {
  struct Case {
    std::string url;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"People", "/People"},
      {"/svc/People", "/People"},
      {"https://h.example/svc/People", "/People"},
      {"https://h.example/svc", "/"},
      {"https://h.example/svc?$format=json", "/?$format=json"},
      {"/svc", "/"},
      {"People?$top=1", "/People?$top=1"},
      {"$metadata", "/$metadata"},
      {"$count", "/$count"},
      {"$crossjoin(People,Orders)", "/$crossjoin(People,Orders)"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(fmt::format(R"({{"requests":[{{"id":"a","method":"GET","url":"{}"}}]}})", c.url));
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().message;
    EXPECT_EQ((*parsed)[0].url, MemberUrl(MemberPath{c.path})) << c.url;
  }
}

TEST(BatchBody, KeepsMembersInTheirValidatedForm) {
  auto parsed = parse(R"({"requests":[
    {"id":"1","method":"post","url":"People","headers":{"B":"two","a":"one"},"body":{"z":1.50,"a":[true,null]},"atomicityGroup":"g"},
    {"id":"2","method":"Patch","url":"$1","atomicityGroup":"g","dependsOn":["1","1"]},
    {"id":"3","method":"GET","url":"$1/Items?$top=1","dependsOn":["1","g"],"if":false},
    ["4","get","People",null,null,null,["g"],null]
  ]})");
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(parsed->size(), 4U);
  const BatchMember& first = (*parsed)[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.body, std::optional<std::string>(R"({"a":[true,null],"z":1.50})"));
  // Sorted by the names as written: "B" before "a"; the names are lower-cased afterwards.
  const std::vector<std::pair<std::string, std::string>> headers = {{"b", "two"}, {"a", "one"}};
  EXPECT_EQ(first.headers, headers);
  EXPECT_EQ(first.atomicity_group, std::optional<std::string>("g"));

  const BatchMember& second = (*parsed)[1];
  EXPECT_EQ(second.method, "PATCH");
  EXPECT_EQ(second.url, MemberUrl(MemberReference{.index = 0, .rest = ""}));
  EXPECT_EQ(second.depends_on, std::vector<std::size_t>{0});

  const BatchMember& third = (*parsed)[2];
  EXPECT_EQ(third.url, MemberUrl(MemberReference{.index = 0, .rest = "/Items?$top=1"}));
  EXPECT_EQ(third.depends_on, (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(third.has_if);

  const BatchMember& fourth = (*parsed)[3];
  EXPECT_EQ(fourth.id, "4");
  EXPECT_EQ(fourth.method, "GET");
  EXPECT_EQ(fourth.depends_on, (std::vector<std::size_t>{0, 1}));  // naming the group adds its members
  EXPECT_FALSE(fourth.has_if);
}

}  // namespace
}  // namespace vorel::odata
