#pragma once
// A backend that answers every fragment with rows it is told to give, and records what it was
// asked: which fragments ran, with how many held input rows, in which transaction.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vorel/backend/backend.hpp>

namespace vorel::exec::testing {

using backend::Row;

class ListStream final : public backend::RowStream {
 public:
  ListStream(std::vector<Row> rows, bool trailer, std::optional<std::uint64_t> count = std::nullopt,
             std::optional<ir::ExecError> error = std::nullopt)
      : rows_(std::move(rows)), trailer_(trailer), count_(count), error_(std::move(error)) {}
  std::optional<backend::RowItem> next() override {
    if (next_ < rows_.size()) return backend::RowItem(rows_[next_++]);
    if (!trailer_ || done_) return std::nullopt;
    done_ = true;
    if (error_) return backend::RowItem(*error_);
    return backend::RowItem(backend::Trailer{.count = count_});
  }

 private:
  std::vector<Row> rows_;
  bool trailer_;
  std::optional<std::uint64_t> count_;
  std::optional<ir::ExecError> error_;
  std::size_t next_ = 0;
  bool done_ = false;
};

inline ir::ExecError conflict_error() {
  return ir::ExecError::database(
      ir::DbFailure{.kind = ir::DbErrorKind::serialization_failure, .message = ir::SharedText("could not serialize access")});
}

/// Commits fail with a conflict while `conflicts` is above zero, each failure taking one off.
struct FakeTransaction final : backend::Transaction {
  std::shared_ptr<int> conflicts = std::make_shared<int>(0);
  std::shared_ptr<int> rollbacks = std::make_shared<int>(0);
  std::expected<void, ir::ExecError> commit() override {
    if (*conflicts > 0) {
      --*conflicts;
      return std::unexpected(conflict_error());
    }
    return {};
  }
  std::expected<void, ir::ExecError> rollback() override {
    ++*rollbacks;
    return {};
  }
};

struct RunRecord {
  std::uint32_t root = 0;
  std::size_t input_rows = 0;
  const backend::Transaction* transaction = nullptr;
  bool locked = false;
  std::optional<std::int64_t> page_take;  // the limit of a root Page with a literal limit
};

class FakeBackend final : public backend::Backend {
 public:
  /// Rows a fragment gives, by the number of its root node; fragments with inputs echo them.
  std::map<std::uint32_t, std::vector<Row>> rows;
  std::optional<ir::ExecError> fail_with;     // refuses the run
  std::optional<ir::ExecError> stream_error;  // yields the rows, then this in place of the trailer
  bool trailer = true;
  std::uint8_t row_lock = 3;
  std::shared_ptr<const planner::BackendCapabilities> query = std::make_shared<const planner::BackendCapabilities>();
  mutable std::vector<RunRecord> runs;

  planner::CapabilitiesRef capabilities(const ir::SourceRef&) const override { return query; }
  std::shared_ptr<const backend::TableFacts> table_facts(const ir::SourceRef&) const override {
    return std::make_shared<const backend::TableFacts>(backend::TableFacts{.query = query, .row_lock = row_lock});
  }
  std::expected<backend::RowStreamPtr, ir::ExecError> run(const ir::Fragment& fragment, std::vector<backend::BoundInput> inputs,
                                                          const backend::ExecContext& ctx,
                                                          backend::Transaction* transaction) const override {
    std::size_t held = 0;
    std::vector<Row> echoed;
    for (auto& input : inputs) {
      held += input.rows.size();
      std::ranges::move(input.rows, std::back_inserter(echoed));
    }
    RunRecord record{std::uint32_t(fragment.root), held, transaction, ctx.lock.locks()};
    if (const auto* page = fragment.plan.node(fragment.root).get_if<ir::PageNode>()) {
      const auto* offset = std::get_if<ir::OffsetPaging>(&page->paging);
      if (offset && offset->take) {
        if (const auto* literal = fragment.plan.exprs().node(*offset->take).get_if<ir::LiteralExpr>()) {
          record.page_take = *literal->value.get_if<std::int64_t>();
        }
      }
    }
    runs.push_back(record);
    if (fail_with) return std::unexpected(*fail_with);
    const auto found = rows.find(std::uint32_t(fragment.root));
    return std::make_unique<ListStream>(inputs.empty() && found != rows.end() ? found->second : echoed, trailer,
                                        std::nullopt, stream_error);
  }
  std::expected<backend::TransactionPtr, ir::ExecError> begin(const backend::ExecContext&,
                                                              std::optional<backend::IsolationLevel> level) const override {
    levels.push_back(level);
    auto transaction = std::make_unique<FakeTransaction>();
    transaction->conflicts = commit_conflicts;
    transaction->rollbacks = rollbacks;
    return transaction;
  }
  std::expected<std::optional<std::vector<backend::DrainedResult>>, ir::ExecError> run_group_statement(
      std::span<const backend::GroupMember> members, const backend::ExecContext&, backend::Transaction&) const override {
    group_statements.push_back(members.size());
    if (group_statement_error) return std::unexpected(*group_statement_error);
    return std::nullopt;
  }
  std::shared_ptr<int> commit_conflicts = std::make_shared<int>(0);
  std::shared_ptr<int> rollbacks = std::make_shared<int>(0);
  std::optional<ir::ExecError> group_statement_error;
  mutable std::vector<std::optional<backend::IsolationLevel>> levels;
  mutable std::vector<std::size_t> group_statements;
};

/// The server's map of opened databases by name, as the execution layer sees it.
class Databases final : public backend::DatabaseLookup {
 public:
  std::map<std::string, std::shared_ptr<const backend::Backend>, std::less<>> by_name;
  std::shared_ptr<const backend::Backend> find(std::string_view name) const override {
    const auto found = by_name.find(name);
    return found == by_name.end() ? nullptr : found->second;
  }
};

inline std::vector<Row> int_rows(std::size_t n) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < n; ++i) rows.push_back({ir::Value::int64(std::int64_t(i))});
  return rows;
}

}  // namespace vorel::exec::testing
