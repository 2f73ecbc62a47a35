// Fuzzes the request context as a client sends it, in the Vorel-Context header or the
// vorel-context query parameter: no input may crash the reader or the typing; a dictionary that
// reads has at most 16 members with distinct keys, and written out again reads back the same.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/odata/request_context.hpp>
#include <vorel/platform/testing/fuzz_check.hpp>

namespace {

using namespace vorel::odata;
using vorel::platform::testing::fuzz_require;

// Writes the members as a dictionary; nothing when an item has no written form here.
std::optional<std::string> write_dictionary(const std::vector<ContextMember>& members) {
  std::string out;
  for (const auto& member : members) {
    if (!out.empty()) out += ", ";
    out += member.key;
    const bool written = std::visit(
        [&out](const auto& item) {
          using Item = std::decay_t<decltype(item)>;
          if constexpr (std::is_same_v<Item, ContextItem::Integer> || std::is_same_v<Item, ContextItem::Decimal> ||
                        std::is_same_v<Item, ContextItem::Token>) {
            out += '=' + item.text;
          } else if constexpr (std::is_same_v<Item, ContextItem::String>) {
            out += "=\"";
            for (const char c : item.text) {
              if (c == '"' || c == '\\') out += '\\';
              out += c;
            }
            out += '"';
          } else if constexpr (std::is_same_v<Item, ContextItem::Boolean>) {
            if (!item.value) out += "=?0";
          } else {
            return false;
          }
          return true;
        },
        member.item.value);
    if (!written) return std::nullopt;
  }
  return out;
}

bool same_items(const ContextItem& left, const ContextItem& right) {
  if (left.value.index() != right.value.index()) return false;
  return std::visit(
      [&right](const auto& item) {
        using Item = std::decay_t<decltype(item)>;
        const auto& other = std::get<Item>(right.value);
        if constexpr (std::is_same_v<Item, ContextItem::Boolean>) {
          return item.value == other.value;
        } else if constexpr (std::is_same_v<Item, ContextItem::Unsupported>) {
          return item.description == other.description;
        } else if constexpr (std::is_same_v<Item, ContextItem::Integer>) {
          return item.value == other.value && item.text == other.text;
        } else {
          return item.text == other.text;
        }
      },
      left.value);
}

const std::vector<ContextDeclaration> declarations = [] {
  using vorel::ir::ScalarKind;
  using vorel::ir::ScalarType;
  std::vector<ContextDeclaration> list;
  for (const auto& [name, kind] : {std::pair{"b", ScalarKind::boolean}, std::pair{"i", ScalarKind::int64},
                                   std::pair{"d", ScalarKind::decimal}, std::pair{"s", ScalarKind::string},
                                   std::pair{"day", ScalarKind::date}, std::pair{"g", ScalarKind::guid}}) {
    list.push_back(ContextDeclaration{.name = name, .type = ScalarType::of(kind)});
  }
  return list;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses where the text arrives: the header, or the query of the target.
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  EngineRequest request;
  if (data[0] % 2 == 0) {
    request.context_header = std::string(text);
  } else {
    request.target = "/Orders?" + std::string(text);
  }
  auto raw = parse_request_context(request);
  if (!raw || !*raw || (*raw)->size() > max_context_bytes) return 0;
  auto members = parse_context_dictionary(**raw);
  if (!members) {
    fuzz_require(!members.error().message.empty(), "error has a message");
    return 0;
  }
  fuzz_require(members->size() <= max_context_members, "at most 16 members");
  for (std::size_t i = 0; i < members->size(); ++i) {
    for (std::size_t j = i + 1; j < members->size(); ++j) {
      fuzz_require((*members)[i].key != (*members)[j].key, "keys are distinct");
    }
  }
  if (const auto written = write_dictionary(*members)) {
    auto again = parse_context_dictionary(*written);
    fuzz_require(again.has_value() && again->size() == members->size(), "written dictionary reads back");
    for (std::size_t i = 0; i < members->size(); ++i) {
      fuzz_require((*again)[i].key == (*members)[i].key && same_items((*again)[i].item, (*members)[i].item),
                   "written dictionary reads back the same members");
    }
  }
  (void)type_context_values(declarations, *members);
  for (const auto& declaration : declarations) (void)context_value_from_text(declaration.type, **raw);
  return 0;
}
