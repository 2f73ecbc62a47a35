// Read errors name a column by its generated alias; the caller wants the property's name.
#include <fmt/format.h>

#include <vorel/sql/run_read.hpp>

namespace vorel::sql {
namespace {

// The name of the output read from 1-based column `n`, searched depth first.
const std::string* output_name(std::span<const ColumnShape> outputs, std::uint64_t n) {
  for (const auto& output : outputs) {
    if (const auto* value = std::get_if<ValueShape>(&output.shape)) {
      if (value->position + 1 == n) return &value->name;
    } else if (const auto* nested = std::get_if<NestedShape>(&output.shape)) {
      if (nested->position + 1 == n) return &nested->name;
    } else if (const auto* row = std::get_if<RowShape>(&output.shape)) {
      if (const auto* found = output_name(row->children, n)) return found;
    }
  }
  return nullptr;
}

std::optional<std::uint64_t> alias_number(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = std::uint64_t(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

ir::ExecError rename_read_column(ir::ExecError error, std::span<const ColumnShape> outputs) {
  constexpr std::string_view prefix = "column `c";
  const ir::SharedText* text = nullptr;
  const bool evaluation = error.kind() == ir::ExecError::Kind::evaluation;
  if (const auto* e = error.get_if<ir::ExecError::Evaluation>()) text = &e->text;
  else if (const auto* o = error.get_if<ir::ExecError::Other>()) text = &o->text;
  if (!text || !text->view().starts_with(prefix)) return error;
  auto rest = text->view().substr(prefix.size());
  auto number = alias_number(rest.substr(0, rest.find('`')));
  if (!number) return error;
  const auto* name = output_name(outputs, *number);
  if (!name) return error;
  std::string message(text->view());
  const auto alias = fmt::format("column `c{}`", *number);
  if (const auto at = message.find(alias); at != std::string::npos) {
    message.replace(at, alias.size(), fmt::format("column `{}`", *name));
  }
  if (evaluation) return ir::ExecError::Evaluation{ir::SharedText(message)};
  return ir::ExecError::Other{ir::SharedText(message)};
}

}  // namespace vorel::sql
