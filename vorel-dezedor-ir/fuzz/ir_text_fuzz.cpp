// Fuzzes the IR text reader: no input may crash it, every error offset lies within the input,
// and a text that reads prints to a fixed point: reading the printed text prints it again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/ir/ir_text.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorel::ir;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ExprArena arena;
  const auto root = text::parse_values(arena, input);
  if (!root) {
    if (root.error().offset > size) std::abort();
    return 0;
  }
  const std::string printed = Expr::text(arena, *root);
  ExprArena again;
  const auto reread = text::parse_values(again, printed);
  if (!reread || Expr::text(again, *reread) != printed) std::abort();
  return 0;
}
