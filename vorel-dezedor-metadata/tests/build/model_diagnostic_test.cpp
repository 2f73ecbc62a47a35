#include <vorel/metadata/model_diagnostic.hpp>

#include <gtest/gtest.h>

namespace vorel::metadata {
namespace {

using Kind = ModelDiagnosticKind;

TEST(ModelDiagnosticKindName, NamesEveryKindAsTheLogShowsIt) {
  EXPECT_EQ(model_diagnostic_kind_name(Kind::invalid_identifier), "InvalidIdentifier");
  EXPECT_EQ(model_diagnostic_kind_name(Kind::union_source), "Union");
  EXPECT_EQ(model_diagnostic_kind_name(Kind::not_enforced), "NotEnforced");
  EXPECT_EQ(model_diagnostic_kind_name(Kind::binding_relation_path), "BindingRelationPath");
  EXPECT_EQ(model_diagnostic_kind_name(Kind::link_table), "LinkTable");
}

TEST(SortModelDiagnostics, OrdersBySourceFieldKindMessageAndDropsRepeats) {
  DiagnosticList diagnostics;
  push_model_diagnostic_copy(diagnostics, "b", "x", Kind::no_key, "m");
  push_model_diagnostic_copy(diagnostics, "a", "a", Kind::no_key, "m");
  push_model_diagnostic_copy(diagnostics, "a", "B", Kind::not_enforced, "z");
  push_model_diagnostic_copy(diagnostics, "a", "B", Kind::invalid_identifier, "z");
  push_model_diagnostic_copy(diagnostics, "a", "B", Kind::invalid_identifier, "y");
  push_model_diagnostic_copy(diagnostics, "a", std::nullopt, Kind::link_table, "whole");
  push_model_diagnostic(diagnostics, "a", "a", Kind::no_key, std::string("m"));
  push_model_diagnostic_copy(diagnostics, "Z", std::nullopt, Kind::no_key, "upper first");

  sort_model_diagnostics(diagnostics);

  const DiagnosticList expected = {
      {.data_source = "Z", .message = "upper first", .kind = Kind::no_key},
      {.data_source = "a", .message = "whole", .kind = Kind::link_table},
      {.data_source = "a", .message = "y", .field = "B", .kind = Kind::invalid_identifier},
      {.data_source = "a", .message = "z", .field = "B", .kind = Kind::invalid_identifier},
      {.data_source = "a", .message = "z", .field = "B", .kind = Kind::not_enforced},
      {.data_source = "a", .message = "m", .field = "a", .kind = Kind::no_key},
      {.data_source = "b", .message = "m", .field = "x", .kind = Kind::no_key},
  };
  EXPECT_EQ(diagnostics, expected);
}

TEST(SortModelDiagnostics, APrefixSortsBeforeTheLongerText) {
  DiagnosticList diagnostics;
  push_model_diagnostic_copy(diagnostics, "Orders", std::nullopt, Kind::no_key, "m");
  push_model_diagnostic_copy(diagnostics, "Order", std::nullopt, Kind::no_key, "m");
  sort_model_diagnostics(diagnostics);
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0].data_source, "Order");
}

}  // namespace
}  // namespace vorel::metadata
