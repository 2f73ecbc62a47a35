#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include <vorel/odata_query/query_lexer.hpp>
#include <vorel/odata_query/tokenize.hpp>

namespace {

using vorel::odata_query::QueryLexer;

// $filter values of the kinds clients send, decoded.
const std::vector<std::string_view> filters = {
    "Price gt 20 and Price le 100.5",
    "startswith(CompanyName,'Alfreds') and Country eq 'Germany'",
    "OrderDate ge 2024-01-01T00:00:00Z and OrderDate lt 2024-02-01T00:00:00.000+01:00",
    "CustomerID eq 01234567-89ab-cdef-0123-456789abcdef or Region eq null",
    "Address/City in ('Berlin','London','Paris') and not (Discontinued eq true)",
    "Orders/any(o: o/Amount gt 1500.75 and o/ShippedDate eq null)",
    "Status eq Ns.OrderStatus'Shipped' and Duration lt duration'PT2H30M'",
    "contains(tolower(Description),'caf\xC3\xA9') or Name eq '\xE4\xB8\xAD\xE6\x96\x87 name'",
    "ShipTime ge 08:30:00 and Quantity mul UnitPrice sub Discount gt -1.5e3",
    "@p1 eq $it/Id and $this/Total ge @limit and Tags/$count gt 2",
    "Birthday eq 1980-06-15 and Email ne 'it''s@example.com' and Score ge 99.95",
    "Items/all(i: i/Sku ne 'X-100' and i/Price/Net div 2 ge 10)",
};

// About 64 KiB of filters one after another, so that one pass is long enough to time.
std::string corpus() {
  std::string text;
  while (text.size() < 64 * 1024) {
    for (std::string_view filter : filters) {
      text += filter;
      text += " and ";
    }
  }
  return text;
}

void lex_filter_corpus(benchmark::State& state) {
  const std::string text = corpus();
  for (auto _ : state) {
    QueryLexer lexer(text);
    std::size_t count = 0;
    for (lex_query(lexer); !lexer.at_end; lex_query(lexer)) {
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(lex_filter_corpus);

// One filter at a time through tokenize, as the parser calls it, vector included.
void tokenize_single_filters(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::string_view filter : filters) {
      auto tokens = vorel::odata_query::tokenize(filter);
      benchmark::DoNotOptimize(tokens.data());
      bytes += filter.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(tokenize_single_filters);

}  // namespace
