// The tables of a session as validation, the lowering and the write runner ask for them.
#include <vorel/sql/session.hpp>

namespace vorel::sql {

bool SessionTables::SetLess::operator()(const ir::SourceRef& a, const ir::SourceRef& b) const noexcept {
  if (const int c = a.set.view().compare(b.set.view()); c != 0) return c < 0;
  return a.database.view() < b.database.view();
}

SessionTables::SessionTables(std::vector<SessionTable> tables) {
  entries_.reserve(tables.size());
  for (SessionTable& given : tables) {
    Entry entry;
    entry.set = given.set;
    auto info = std::make_shared<TableInfo>();
    info->schema = given.table.schema;
    info->name = given.table.name;
    for (std::size_t i = 0; i < given.table.columns.size(); ++i) {
      const SqlColumn& column = given.table.columns[i];
      const bool nullable = i >= given.nullable.size() || given.nullable[i];
      info->columns.push_back(TableColumn{.name = std::string(column.name.view()),
                                          .label = std::string(column.name.view()),
                                          .extra = column.storage.kind == ColumnStorage::Kind::computed
                                                       ? std::optional(column.storage.expression)
                                                       : std::nullopt,
                                          .type = column.type,
                                          .nullable = nullable,
                                          .collation_name = column.collation});
      std::optional<ir::Collation> collation;
      if (column.collation) {
        collation = ir::Collation{.name = {ir::CollationName::Kind::named, ir::SharedText(*column.collation)},
                                  .case_mode = ir::CaseMode::sensitive};
      }
      entry.columns.columns.push_back(
          ir::ColumnDecl{column.type, std::move(collation), column.name, std::uint8_t(nullable ? 1 : 0)});
    }
    for (const std::string& key : given.table.key) {
      info->primary_key.push_back(key);
      entry.columns.keys.emplace_back(key);
    }
    entry.info = std::move(info);
    entry.table = std::make_shared<const SqlTable>(std::move(given.table));
    by_set_.emplace(entry.set, entries_.size());
    entries_.push_back(std::move(entry));
  }
}

const SessionTables::Entry* SessionTables::find(const ir::SourceRef& ref) const noexcept {
  const auto found = by_set_.find(ref);
  return found == by_set_.end() ? nullptr : &entries_[found->second];
}

std::optional<ir::SetColumns> SessionTables::entity_set(const ir::SourceRef& set) {
  const Entry* entry = find(set);
  if (!entry) return std::nullopt;
  return entry->columns;
}

std::shared_ptr<const TableInfo> SessionTables::table(const ir::SourceRef& ref, const ExecFacts&) {
  const Entry* entry = find(ref);
  return entry ? entry->info : nullptr;
}

std::shared_ptr<const SqlTable> SessionTables::sql_table(const ir::SourceRef& ref) const {
  const Entry* entry = find(ref);
  return entry ? entry->table : nullptr;
}

TableResolver SessionTables::resolver() const {
  return [this](const ir::SourceRef& ref) { return sql_table(ref); };
}

std::vector<ir::SourceRef> SessionTables::sets() const {
  std::vector<ir::SourceRef> out;
  out.reserve(entries_.size());
  for (const Entry& entry : entries_) out.push_back(entry.set);
  return out;
}

std::shared_ptr<SqlSession> SqlSession::make(std::shared_ptr<const SqlBackendCore> core,
                                                   std::vector<SessionTable> tables,
                                                   std::shared_ptr<const ConnectionSource> source,
                                                   ir::SharedText database) {
  auto session = std::make_shared<SqlSession>();
  session->target.dialect = &core->dialect();
  for (const auto& [name, entry] : core->collations()) session->target.collations.insert(name);
  session->core = std::move(core);
  session->tables = std::make_shared<SessionTables>(std::move(tables));
  session->source = std::move(source);
  session->database = std::move(database);
  return session;
}

}  // namespace vorel::sql
