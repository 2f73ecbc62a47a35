#include <vorel/sql/integrity.hpp>

#include <gtest/gtest.h>

#include <vorel/platform/log_capture.hpp>

namespace {

using vorel::sql::DbErrorClass;

struct Case {
  DbErrorClass c;
  std::string label;
  std::string message;  // empty: not an integrity class
};

const std::vector<Case> classes = {
    {DbErrorClass::unique_violation, "db_unique_violation", "a record with this key or unique value already exists"},
    {DbErrorClass::foreign_key_violation, "db_foreign_key",
     "the request refers to a record that does not exist, or removes one that others refer to"},
    {DbErrorClass::not_null_violation, "db_not_null", "a required value is missing"},
    {DbErrorClass::check_violation, "db_check", "a value does not satisfy a check of the database"},
    {DbErrorClass::integrity_other, "db_integrity", "the request conflicts with a constraint of the database"},
    {DbErrorClass::serialization_failure, "db_serialization_failure", ""},
    {DbErrorClass::deadlock, "db_deadlock", ""},
    {DbErrorClass::data_exception, "db_data_exception", ""},
    {DbErrorClass::cardinality_violation, "db_cardinality", ""},
    {DbErrorClass::permission_denied, "db_permission_denied", ""},
    {DbErrorClass::other, "db_other", ""},
};

TEST(DbErrorClass, LabelsAndIntegrityMessages) {
  for (const auto& c : classes) {
    EXPECT_EQ(vorel::sql::db_error_class_label(c.c), c.label);
    EXPECT_EQ(vorel::sql::integrity_message(c.c), c.message) << c.label;
    EXPECT_EQ(vorel::sql::is_integrity_class(c.c), !c.message.empty()) << c.label;
  }
}

TEST(IntegrityError, ClientSeesThePublicMessageAndTheLogTheDatabaseText) {
  for (const auto& c : classes) {
    if (c.message.empty()) continue;
    vorel::platform::LogCapture capture;
    const std::string db_text = "UNIQUE constraint failed: secret_table.secret_column";
    auto error = vorel::sql::integrity_error(c.c, db_text);
    ASSERT_EQ(error.kind(), vorel::ir::ExecError::Kind::conflict) << c.label;
    EXPECT_EQ(error.get_if<vorel::ir::ExecError::Conflict>()->text.view(), c.message);
    EXPECT_EQ(error.text().find("secret"), std::string::npos);
    auto events = capture.events_with_message("a backend statement failed");
    ASSERT_EQ(events.size(), 1u) << c.label;
    EXPECT_EQ(*events[0].field("error_kind"), vorel::platform::LogValue(c.label));
    EXPECT_EQ(*events[0].field("status"), vorel::platform::LogValue(std::int64_t{409}));
    EXPECT_EQ(*events[0].field("detail"), vorel::platform::LogValue(db_text));
    EXPECT_EQ(events[0].level, vorel::platform::LogLevel::warn);
  }
}

TEST(InvalidPlanError, JoinsFindingsInOrder) {
  using vorel::ir::LocatedError;
  using vorel::ir::ValidateError;
  std::vector<LocatedError> failures;
  failures.push_back({vorel::ir::PlanId(3), ValidateError{}});
  failures.push_back({vorel::ir::PlanId(7), ValidateError{}});
  const std::string first = failures[0].error.text(), second = failures[1].error.text();
  auto error = vorel::sql::invalid_plan_error(std::move(failures));
  EXPECT_EQ(error.text(), "internal error: invalid plan: plan#3: " + first + "; plan#7: " + second);
}

}  // namespace
