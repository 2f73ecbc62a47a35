#include <vorel/platform/json.hpp>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

namespace vorel::platform {
namespace {

// About 1 MB of records shaped like a typical response: numbers, short strings, some escapes
// and non-ASCII text, nested arrays and objects.
std::string make_document() {
  std::string text = "{\"value\":[";
  for (int i = 0; text.size() < 1'000'000; ++i) {
    if (i != 0) text.push_back(',');
    text += fmt::format(
        R"({{"id":{},"name":"Product {}","price":{}.{:02},"ratio":{}e-3,"active":{},"note":"line one\nline \"two\" caf\u00e9 {}",)"
        R"("tags":["alpha","beta","gamma"],"owner":{{"id":"{:08x}-aaaa-bbbb","email":"user{}@example.com","score":null}}}})",
        i, i, i % 1000, i % 100, i * 7, i % 2 == 0 ? "true" : "false", "Zürich", i * 2654435761u, i);
  }
  text += "]}";
  return text;
}

const std::string& document() {
  static const std::string text = make_document();
  return text;
}

void parse_json_document(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto value = parse_json(text);
    if (!value) state.SkipWithError(value.error().message.c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parse_json_document);

void write_json_document(benchmark::State& state) {
  const std::string& text = document();
  const Json value = *parse_json(text);
  for (auto _ : state) {
    std::string out = to_json_text(value);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(write_json_document);

void stream_json_document(benchmark::State& state) {
  // The same records written piece by piece, as a response writer would.
  const std::string& text = document();
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out;
    JsonWriter writer(out);
    writer.begin_object();
    writer.key("value");
    writer.begin_array();
    for (int i = 0; out.size() < text.size(); ++i) {
      writer.begin_object();
      writer.key("id");
      writer.number(i);
      writer.key("name");
      writer.string("Product name with \"quotes\"");
      writer.key("price");
      writer.number(i * 0.25);
      writer.key("active");
      writer.boolean(i % 2 == 0);
      writer.key("tags");
      writer.begin_array();
      writer.string("alpha");
      writer.string("beta");
      writer.end_array();
      writer.key("owner");
      writer.null();
      writer.end_object();
    }
    writer.end_array();
    writer.end_object();
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(stream_json_document);

}  // namespace
}  // namespace vorel::platform
