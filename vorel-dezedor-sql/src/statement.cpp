#include <vorel/sql/statement.hpp>

#include <algorithm>

namespace vorel::sql {

Statement Statement::from_str(std::string_view text) {
  Statement s;
  s.pieces_.emplace_back(std::string(text));
  return s;
}

Statement Statement::from_string(std::string text) {
  Statement s;
  s.pieces_.emplace_back(std::move(text));
  return s;
}

Statement Statement::from_param(ir::Value value) {
  Statement s;
  s.pieces_.emplace_back(std::move(value));
  return s;
}

Statement Statement::from_pieces(std::span<const Piece> pieces) {
  Statement s;
  s.pieces_.assign(pieces.begin(), pieces.end());
  return s;
}

Statement Statement::parenthesize(std::span<const Piece> pieces) {
  auto s = from_str("(");
  s.append(pieces);
  s.push_str(")");
  return s;
}

void Statement::push_str(std::string_view text) {
  if (!pieces_.empty()) {
    if (auto* last = std::get_if<std::string>(&pieces_.back())) {
      last->append(text);
      return;
    }
  }
  pieces_.emplace_back(std::string(text));
}

void Statement::append(std::span<const Piece> pieces) {
  for (const auto& piece : pieces) {
    if (const auto* text = std::get_if<std::string>(&piece)) {
      push_str(*text);
    } else if (std::holds_alternative<Marker>(piece)) {
      mark();
    } else {
      pieces_.push_back(piece);
    }
  }
}

void Statement::push_piece(Piece piece) { pieces_.push_back(std::move(piece)); }

bool Statement::has_marker() const noexcept {
  return std::any_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return std::holds_alternative<Marker>(p); });
}

void Statement::mark() {
  if (!has_marker()) pieces_.emplace_back(Marker{});
}

std::size_t Statement::param_count() const noexcept {
  return std::size_t(std::count_if(pieces_.begin(), pieces_.end(),
                                   [](const Piece& p) { return std::holds_alternative<ir::Value>(p); }));
}

std::string Statement::debug_text() const {
  std::string out;
  for (const auto& piece : pieces_) {
    if (const auto* text = std::get_if<std::string>(&piece)) out += *text;
    else if (std::holds_alternative<ir::Value>(piece)) out += '?';
  }
  return out;
}

const std::string* Statement::single_text() const noexcept {
  if (pieces_.size() != 1) return nullptr;
  return std::get_if<std::string>(&pieces_.front());
}

}  // namespace vorel::sql
