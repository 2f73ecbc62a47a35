#include <vorel/residual/error.hpp>

#include <gtest/gtest.h>

namespace vorel::residual {
namespace {

ir::SourceRef products() { return {ir::SharedText("Products"), ir::SharedText("main")}; }

struct TextCase {
  Error error;
  std::string_view text;
  std::string_view exec_text;
  ir::ExecError::Kind exec_kind;
};

TEST(ResidualError, TextsAndExecConversion) {
  using K = ir::ExecError::Kind;
  const TextCase cases[] = {
      {Error::evaluation("division by zero"), "evaluation error: division by zero", "evaluation error: division by zero",
       K::evaluation},
      {Error::unsupported("x"), "unsupported: x", "unsupported: x", K::unsupported},
      {Error::too_expensive("big"), "query too expensive: big", "query too expensive: big", K::query_too_expensive},
      {Error::deadline_exceeded(), "request deadline exceeded", "statement timed out", K::timeout},
      {Error::precondition_failed(products()), "precondition failed on Products@main",
       "precondition failed on Products@main", K::precondition_failed},
      {Error::conflict("dup"), "conflict: dup", "conflict: dup", K::conflict},
      {Error::serialization_failure(products()),
       "serialization failure: Products@main was changed by another transaction since this one began",
       "serialization failure: Products@main was changed by another transaction since this one began", K::database},
      {Error::unbound(ir::ParamId(3)), "param#3 has no value bound", "evaluation error: param#3 has no value bound",
       K::evaluation},
      {Error::internal(ir::PlanId(7), "broken"), "internal error at plan#7: broken",
       "backend error: internal error at plan#7: broken", K::other},
      {Error::backend(ir::ExecError::Conflict{ir::SharedText("taken")}), "conflict: taken", "conflict: taken",
       K::conflict},
      {Error::invalid_plan({}), "invalid plan: ", "backend error: invalid plan: ", K::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.text(), c.text);
    const ir::ExecError exec = c.error.to_exec_error();
    EXPECT_EQ(exec.kind(), c.exec_kind);
    EXPECT_EQ(exec.text(), c.exec_text);
  }
}

TEST(ResidualError, SerializationFailureBecomesADatabaseErrorOfThatCategory) {
  const ir::ExecError exec = Error::serialization_failure(products()).to_exec_error();
  ASSERT_NE(exec.db_failure(), nullptr);
  EXPECT_EQ(exec.db_failure()->kind, ir::DbErrorKind::serialization_failure);
  EXPECT_EQ(exec.db_failure()->entity_set, ir::SharedText("Products"));
  EXPECT_EQ(exec.db_failure()->backend, ir::SharedText("main"));
  EXPECT_EQ(exec.kind_label(), "db_serialization_failure");
}

TEST(DeferError, KeepsTheSmallestTextWhicheverComesFirst) {
  const Error a = Error::evaluation("aaa");
  const Error b = Error::evaluation("b");
  const Error prefix = Error::evaluation("aa");
  for (const auto& order : {std::vector<Error>{a, b, prefix}, std::vector<Error>{b, prefix, a},
                            std::vector<Error>{prefix, a, b}}) {
    std::optional<Error> slot;
    for (const auto& error : order) ASSERT_TRUE(defer_error(slot, error).has_value());
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->text(), "evaluation error: aa");
  }
}

TEST(DeferError, UnboundIsDeferredAndComparedByItsText) {
  std::optional<Error> slot;
  ASSERT_TRUE(defer_error(slot, Error::evaluation("zzz")).has_value());
  ASSERT_TRUE(defer_error(slot, Error::unbound(ir::ParamId(1))).has_value());
  EXPECT_EQ(slot->code(), ErrorCode::evaluation);  // "evaluation error: zzz" < "param#1 ..."
}

TEST(DeferError, OtherFailuresEndTheOperatorAndDropTheSlot) {
  const Error stops[] = {Error::deadline_exceeded(), Error::too_expensive("in set"), Error::unsupported("x"),
                         Error::internal(ir::PlanId(1), "y")};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.text());
    std::optional<Error> slot = Error::evaluation("first");
    auto result = defer_error(slot, stop);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), stop.text());
    EXPECT_FALSE(slot.has_value());
  }
}

}  // namespace
}  // namespace vorel::residual
