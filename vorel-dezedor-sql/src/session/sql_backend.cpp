// The execution layer's backend over a SQL session.
#include <vorel/sql/capabilities.hpp>
#include <vorel/sql/session.hpp>

namespace vorel::sql {

SqlBackend::SqlBackend(std::shared_ptr<const SqlSession> session) : session_(std::move(session)) {
  // Every table's declaration is made once here, so the planner's questions cost a lookup.
  for (const ir::SourceRef& set : session_->tables->sets()) {
    const auto table = session_->tables->sql_table(set);
    auto caps = std::make_shared<const planner::BackendCapabilities>(
        finalize_caps(session_->core->dialect(), sql_capabilities(*session_->core, *table)));
    facts_.insert_or_assign(
        std::string(set.set.view()),
        std::make_shared<const backend::TableFacts>(backend::TableFacts{
            .transactions = backend::TableFacts::Transactions{session_->isolation}, .query = std::move(caps), .row_lock = session_->row_lock}));
  }
}

planner::CapabilitiesRef SqlBackend::capabilities(const ir::SourceRef& table) const {
  static const planner::CapabilitiesRef empty = std::make_shared<const planner::BackendCapabilities>();
  const auto facts = table_facts(table);
  return facts->query ? facts->query : empty;
}

std::shared_ptr<const backend::TableFacts> SqlBackend::table_facts(const ir::SourceRef& table) const {
  static const auto unknown = std::make_shared<const backend::TableFacts>(backend::TableFacts{
      .transactions = std::nullopt, .query = nullptr, .row_lock = backend::TableFacts::undeclared_row_lock});
  if (table.database.view() != session_->database.view()) return unknown;
  const auto found = facts_.find(table.set.view());
  return found == facts_.end() ? unknown : found->second;
}

std::expected<backend::RowStreamPtr, ir::ExecError> SqlBackend::run(const ir::Fragment& fragment,
                                                                    std::vector<backend::BoundInput> inputs,
                                                                    const backend::ExecContext& ctx,
                                                                    backend::Transaction* transaction) const {
  return start_sql_read(session_, fragment, std::move(inputs), ctx, transaction);
}

std::expected<backend::TransactionPtr, ir::ExecError> SqlBackend::begin(const backend::ExecContext& ctx,
                                                                        std::optional<backend::IsolationLevel> level) const {
  return begin_sql_transaction(*session_, ctx, level);
}

}  // namespace vorel::sql
