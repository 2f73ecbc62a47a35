#pragma once
// The problems a model build finds. None of them refuses a model: the build drops, weakens or
// leaves unenforced the piece concerned and says so in one diagnostic.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::metadata {

/// The class of a model diagnostic; the values are fixed and order the diagnostics of one field.
enum class ModelDiagnosticKind : std::uint8_t {
  invalid_identifier = 0,
  no_key = 1,
  dangling_foreign_key = 2,
  foreign_key_type_mismatch = 3,
  hidden_field = 4,
  unresolved_parent = 5,
  not_readable = 6,
  unnamed_field = 7,
  duplicate_name = 8,
  pattern_rejected = 9,
  hierarchy_root_value = 10,
  union_source = 11,
  security = 12,
  not_enforced = 13,
  navigation_key = 14,
  binding_relation_path = 15,
  link_table = 16,
};

inline constexpr std::size_t model_diagnostic_kind_count = 17;

/// Returns the kind's name as the log shows it ("InvalidIdentifier", "Union", "LinkTable").
[[nodiscard]] std::string_view model_diagnostic_kind_name(ModelDiagnosticKind kind) noexcept;

/// One problem the model build found.
struct ModelDiagnostic {
  std::string data_source;  // the definition's ID; for an unresolved parent, the missing name
  std::string message;
  std::optional<std::string> field;
  ModelDiagnosticKind kind = ModelDiagnosticKind::invalid_identifier;

  friend bool operator==(const ModelDiagnostic&, const ModelDiagnostic&) = default;
};

/// Orders by data source, then field (none before any), then kind, then message; bytes compare.
[[nodiscard]] bool diagnostic_less(const ModelDiagnostic& left, const ModelDiagnostic& right) noexcept;

using DiagnosticList = std::vector<ModelDiagnostic>;

/// Appends a diagnostic holding copies of the texts.
void push_model_diagnostic_copy(DiagnosticList& diagnostics, std::string_view data_source,
                                std::optional<std::string_view> field, ModelDiagnosticKind kind,
                                std::string_view message);

/// Appends a diagnostic that takes an already formatted message.
void push_model_diagnostic(DiagnosticList& diagnostics, std::string_view data_source,
                           std::optional<std::string_view> field, ModelDiagnosticKind kind, std::string message);

/// Sorts the diagnostics in `diagnostic_less` order and keeps one of each run of equal entries.
void sort_model_diagnostics(DiagnosticList& diagnostics);

}  // namespace vorel::metadata
