#include <vorel/metadata/model_diagnostic.hpp>

#include <algorithm>
#include <array>
#include <tuple>

namespace vorel::metadata {
namespace {

constexpr std::array<std::string_view, model_diagnostic_kind_count> kind_names = {
    "InvalidIdentifier", "NoKey",         "DanglingForeignKey", "ForeignKeyTypeMismatch", "HiddenField",
    "UnresolvedParent",  "NotReadable",   "UnnamedField",       "DuplicateName",          "PatternRejected",
    "HierarchyRootValue", "Union",        "Security",           "NotEnforced",            "NavigationKey",
    "BindingRelationPath", "LinkTable",
};

}  // namespace

std::string_view model_diagnostic_kind_name(ModelDiagnosticKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return index < kind_names.size() ? kind_names[index] : std::string_view("Unknown");
}

bool diagnostic_less(const ModelDiagnostic& left, const ModelDiagnostic& right) noexcept {
  // std::optional orders an absent value before every present one, as the list wants.
  return std::tie(left.data_source, left.field, left.kind, left.message) <
         std::tie(right.data_source, right.field, right.kind, right.message);
}

void push_model_diagnostic_copy(DiagnosticList& diagnostics, std::string_view data_source,
                                std::optional<std::string_view> field, ModelDiagnosticKind kind,
                                std::string_view message) {
  push_model_diagnostic(diagnostics, data_source, field, kind, std::string(message));
}

void push_model_diagnostic(DiagnosticList& diagnostics, std::string_view data_source,
                           std::optional<std::string_view> field, ModelDiagnosticKind kind, std::string message) {
  ModelDiagnostic diagnostic{.data_source = std::string(data_source), .message = std::move(message), .kind = kind};
  if (field) diagnostic.field = std::string(*field);
  diagnostics.push_back(std::move(diagnostic));
}

void sort_model_diagnostics(DiagnosticList& diagnostics) {
  std::sort(diagnostics.begin(), diagnostics.end(), diagnostic_less);
  diagnostics.erase(std::unique(diagnostics.begin(), diagnostics.end()), diagnostics.end());
}

}  // namespace vorel::metadata
