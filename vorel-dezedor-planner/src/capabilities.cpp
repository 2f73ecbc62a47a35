#include <vorel/planner/capabilities.hpp>

#include <array>

#include <vorel/ir/seeded_hash.hpp>
#include <vorel/planner/source_key.hpp>

namespace vorel::planner {
namespace {

template <class E, std::size_t N>
std::string_view name_in(const std::array<std::string_view, N>& names, E value) noexcept {
  const auto index = std::size_t(value);
  return index < N ? names[index] : std::string_view("?");
}

constexpr std::array<std::string_view, 3> flavour_names = {"EcmaScript", "Java", "Pcre"};
constexpr std::array<std::string_view, 3> case_mode_names = {"Sensitive", "AsciiInsensitive", "Insensitive"};
constexpr std::array<std::string_view, scalar_kind_count> scalar_kind_names = {
    "boolean", "int64", "uint128", "decimal", "double", "string", "date", "timeofday", "datetimeoffset",
    "duration", "guid", "binary", "json", "enum"};
constexpr std::array<std::string_view, 7> arith_op_names = {"add", "sub", "mul", "div", "divby", "mod", "neg"};
constexpr std::array<std::string_view, filter_function_count> function_names = {
    "concat", "contains", "startswith", "endswith", "indexof", "length", "substring", "hassubset",
    "hassubsequence", "tolower", "toupper", "trim", "date", "time", "year", "month", "day", "hour", "minute",
    "second", "fractionalseconds", "totaloffsetminutes", "totalseconds", "now", "mindatetime", "maxdatetime",
    "ceiling", "floor", "round", "has"};
constexpr std::array<std::string_view, database_function_count> database_function_names = {
    "add", "sub", "mul", "div", "round", "totext", "tointeger", "todouble", "todate", "todatetime", "totime"};
constexpr std::array<std::string_view, 5> use_names = {"Equality", "Ordering", "Substring", "Like", "Sort"};

}  // namespace

std::string_view key_name(RegexFlavour value) noexcept { return name_in(flavour_names, value); }
std::string_view key_name(CaseMode value) noexcept { return name_in(case_mode_names, value); }
std::string_view key_name(ScalarKind value) noexcept { return name_in(scalar_kind_names, value); }
std::string_view key_name(ArithOp value) noexcept { return name_in(arith_op_names, value); }
std::string_view key_name(FilterFunction value) noexcept { return name_in(function_names, value); }
std::string_view key_name(DatabaseFunction value) noexcept { return name_in(database_function_names, value); }
std::string_view key_name(CollationUse value) noexcept { return name_in(use_names, value); }

BackendCapabilities residual_capabilities() {
  BackendCapabilities caps;
  FilterCaps filter;
  filter.regex = RegexSupport{IdSet<RegexFlavour>::first(3), IdSet<CaseMode>::first(3)};
  filter.functions = IdSet<FilterFunction>::first(filter_function_count);
  filter.comparison = filter.null_safe_comparison = filter.like = filter.is_of = filter.case_ = filter.cast = true;
  filter.lambda = filter.subquery = filter.scalar_subquery = filter.correlated_subquery = true;
  caps.filter = filter;
  caps.sort = SortCaps{true, true};
  caps.search = SearchCaps{false, true};
  caps.computed_fields = caps.window = caps.union_ = caps.values = caps.semijoin_keys = true;
  caps.traverse = caps.traverse_order = true;
  caps.paging = PagingCaps{true, true, true};
  caps.count_exact = true;
  caps.aggregate = AggregateCaps{true, true, true, true, true};
  const IdSet<CollationUse> every_use = IdSet<CollationUse>::first(5);
  caps.collations = CollationCaps{{CollationDecl{std::nullopt, std::nullopt, IdSet<CaseMode>::first(3), every_use, every_use}}, true};
  caps.mutation = MutationCaps{true, true, true, true, true, true, true, true, true};
  caps.preconditions = PreconditionCaps{true, false, false};
  caps.relationships = RelationshipCaps{true, true, JoinCaps{true, true, true, true, true}};
  return caps;
}

SourceKeyHash::SourceKeyHash() : key(ir::fresh_hash_key()) {}

std::size_t SourceKeyHash::operator()(const SourceKey& source) const noexcept {
  // FNV-1a over both names with a separator, seeded per map.
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ key;
  auto mix = [&](std::string_view text) {
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ULL;
    hash = (hash ^ 0xff) * 0x100000001b3ULL;
  };
  mix(source.set.view());
  mix(source.backend.view());
  return std::size_t(hash ^ (hash >> 29));
}

}  // namespace vorel::planner
