#pragma once
// Statement templates: SQL text pieces and bound values, never a string with values spliced in.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vorel/ir/value.hpp>

namespace vorel::sql {

/// The one marker a statement may hold; the executor reads whether it was there.
struct Marker {
  friend bool operator==(const Marker&, const Marker&) = default;
};

/// One piece of a template: SQL text, a value bound where the piece stands, or the marker.
using Piece = std::variant<std::string, ir::Value, Marker>;

class Statement {
 public:
  Statement() = default;

  [[nodiscard]] static Statement from_str(std::string_view text);
  [[nodiscard]] static Statement from_string(std::string text);
  [[nodiscard]] static Statement from_param(ir::Value value);
  /// Copies the pieces in order, unmerged.
  [[nodiscard]] static Statement from_pieces(std::span<const Piece> pieces);
  /// Returns "(" + the pieces + ")".
  [[nodiscard]] static Statement parenthesize(std::span<const Piece> pieces);

  /// Appends text to a trailing text piece, or pushes a new text piece (an empty one too).
  void push_str(std::string_view text);
  /// Appends copies of the pieces: text merges, values are cloned, a second marker is dropped.
  void append(std::span<const Piece> pieces);
  void append(const Statement& other) { append(other.pieces()); }
  /// Pushes a piece unchanged.
  void push_piece(Piece piece);
  /// Pushes the marker unless the statement already holds one.
  void mark();

  [[nodiscard]] std::span<const Piece> pieces() const noexcept { return pieces_; }
  [[nodiscard]] bool empty() const noexcept { return pieces_.empty(); }
  [[nodiscard]] bool has_marker() const noexcept;
  [[nodiscard]] std::size_t param_count() const noexcept;
  /// Returns the text pieces joined, each value written as "?" (for tests and messages).
  [[nodiscard]] std::string debug_text() const;
  /// Returns the text when the statement is a single text piece.
  [[nodiscard]] const std::string* single_text() const noexcept;

  friend bool operator==(const Statement& a, const Statement& b) noexcept { return a.pieces_ == b.pieces_; }

 private:
  std::vector<Piece> pieces_;
};

/// A finished statement: the text sent, the values in placeholder order, and the marker flag.
struct BoundStatement {
  std::string sql;
  std::vector<ir::Value> params;
  bool marked = false;
};

}  // namespace vorel::sql
