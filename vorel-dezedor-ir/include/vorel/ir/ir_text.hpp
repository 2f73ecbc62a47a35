#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <vorel/ir/fwd.hpp>
#include <vorel/ir/text_sink.hpp>

namespace vorel::ir {

/// A failure of the IR text reader: the first fault found and where.
struct TextError {
  std::string message;
  std::uint64_t offset = 0;  // byte offset in the input text
  friend bool operator==(const TextError&, const TextError&) = default;
};

/// Printing of expressions in the IR text form: "(eq {codepoint ci} $Name 'x')".
struct Expr {
  /// Writes the node `id` of `arena` and everything below it.
  static void to_text(TextSink& sink, const ExprArena& arena, ExprId id);
  [[nodiscard]] static std::string text(const ExprArena& arena, ExprId id);
};

namespace text {

/// Reads one expression from `text` into `arena` and returns its root. Nodes added before a
/// failure stay in the arena; callers that must not keep them read into a fresh arena.
[[nodiscard]] std::expected<ExprId, TextError> parse_values(ExprArena& arena, std::string_view text);

/// Returns the type a type word names ("int64", "decimal<10,2>", "collection<struct<R>>").
[[nodiscard]] std::optional<IrType> parse_type(std::string_view word);

}  // namespace text
}  // namespace vorel::ir
