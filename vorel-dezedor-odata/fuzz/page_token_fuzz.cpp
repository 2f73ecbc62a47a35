// Fuzzes the reading of $skiptoken. The first byte picks how the rest arrives: as the token a
// client sends, or as the token's text that this target signs for the request first, so that
// the fuzzer reaches what lies behind the signature. No input may crash the reader; a refusal is
// a 400 naming $skiptoken (or the set's keyset form); a token that reads, issued again from what
// it read, reads back to the same options.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <vorel/catalog/base64url.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/odata/page_token.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

#include "test_catalog.hpp"

namespace {

using namespace vorel;
using namespace vorel::odata;
using platform::testing::fuzz_require;

const catalog::ServiceCatalog& paging_catalog() {
  static const catalog::ServiceCatalog resolved = [] {
    auto plain = testing::keyed_set("Orders", {testing::property("ID", catalog::EdmKind::int64)});
    auto ordered = testing::keyed_set("Events", {testing::property("Seq", catalog::EdmKind::int64)});
    ordered.keyset_ordering = ir::SharedText("Seq");
    auto result =
        catalog::ServiceCatalog::resolve(catalog::ServiceCatalog().with_set(std::move(plain)).with_set(std::move(ordered)));
    return std::move(*result);
  }();
  return resolved;
}

// Signs token text the way the server does: the hash covers the binding and every other field.
std::string signed_token(const PageBinding& binding, std::string_view text) {
  auto hash_of = [&](std::string_view unsigned_text) {
    return fmt::format("{:016x}", fnv1a64(binding.text + "\n" + std::string(unsigned_text)));
  };
  if (text.starts_with("3.")) {
    const std::string_view rest = text.substr(2);
    const std::size_t dot = std::min(rest.find('.'), rest.size());
    const std::string_view top = rest.substr(0, dot);
    const std::string_view items = rest.substr(std::min(dot + 1, rest.size()));
    return catalog::base64url_encode(
        fmt::format("3.{}.{}.{}", top, hash_of(fmt::format("3.{}..{}", top, items)), items));
  }
  const std::string body = std::string(text) + ".";
  return catalog::base64url_encode(body + hash_of(body));
}

Result<RequestOptions> apply(std::string_view set, const PageBinding& binding, std::string token) {
  RequestOptions options;
  options.skiptoken = std::move(token);
  auto applied = apply_page_token(paging_catalog(), set, binding, options);
  if (!applied) return std::unexpected(std::move(applied.error()));
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const PageBinding binding = page_binding("/Orders/", {"$filter=ID%20gt%201", "$select=ID"});
  const std::string token = data[0] % 2 == 0 ? std::string(text) : signed_token(binding, text);
  for (const std::string_view set : {"Orders", "Events"}) {
    auto options = apply(set, binding, token);
    if (!options) {
      fuzz_require(options.error().status == 400, "a token is refused with 400");
      continue;
    }
    fuzz_require(!options->skiptoken.has_value(), "the token is used up");
    std::optional<std::string> again;
    if (options->values) {
      fuzz_require(!options->values->empty(), "a cursor has values");
      again = cursor_page_token(binding, *options->values, options->top);
    } else if (set == "Orders") {
      fuzz_require(options->skip.has_value(), "an offset token gives $skip");
      again = offset_page_token(binding, *options->skip, options->top);
    }
    if (!again) continue;
    auto reread = apply(set, binding, *again);
    fuzz_require(reread.has_value(), "a reissued token reads", *again);
    fuzz_require(reread->skip == options->skip && reread->top == options->top, "a reissued token gives the same page");
    if (options->values) {
      fuzz_require(reread->values.has_value() && reread->values->size() == options->values->size(),
                   "a reissued cursor has the same values");
      for (std::size_t i = 0; i < options->values->size(); ++i) {
        fuzz_require((*reread->values)[i].text() == (*options->values)[i].text(), "a reissued cursor has the same values",
                     (*options->values)[i].text());
      }
    }
  }
  return 0;
}
