// Fingerprint records of plan nodes and of the sub-records they embed. Lists keep their
// order here: only and/or operands and in-lists are order-free.
#include <vorel/ir/fingerprint.hpp>

#include <xxhash.h>

#include <vorel/ir/plan.hpp>
#include <vorel/ir/value_text.hpp>

#include "fingerprint_records.hpp"

namespace vorel::ir {
namespace {

using Result = FingerprintResult<Fingerprint>;

void source_txt(FingerprintWriter& writer, const SourceRef& source) {
  writer.append(source.set.view());
  writer.append('@');
  writer.append(source.database.view());
  writer.end_txt();
}

void slot_txt(FingerprintWriter& writer, std::string_view prefix, std::uint64_t number) {
  writer.append(prefix);
  writer.append_number(number);
  writer.end_txt();
}

void columns(FingerprintWriter& writer, const std::vector<ColumnDecl>& list) {
  writer.open();
  for (const ColumnDecl& column : list) {
    writer.str(column.name.view());
    column.type.fmt_text(writer);
    writer.end_txt();
  }
  writer.close();
}

void measure_text(FingerprintWriter& writer, const MeasureFn& func) {
  static constexpr std::string_view names[] = {"Count", "Sum", "Avg", "Min", "Max", "", "First"};
  if (func.kind == MeasureFn::Kind::concat) {
    writer.str("concat");
    Value::string(func.separator).fmt_text(writer);
    writer.end_txt();
    return;
  }
  writer.txt(names[std::size_t(func.kind)]);
}

void window_text(FingerprintWriter& writer, const WindowFn& func) {
  switch (func.kind) {
    case WindowFn::Kind::row_number: writer.txt("RowNumber"); return;
    case WindowFn::Kind::rank: writer.txt("Rank"); return;
    case WindowFn::Kind::dense_rank: writer.txt("DenseRank"); return;
    case WindowFn::Kind::lag:
    case WindowFn::Kind::lead:
      writer.append(func.kind == WindowFn::Kind::lag ? "Lag { offset: " : "Lead { offset: ");
      writer.append_number(std::uint64_t(func.offset));
      writer.append(" }");
      writer.end_txt();
      return;
    case WindowFn::Kind::aggregate: measure_text(writer, func.measure); return;
  }
}

// Tags(["a1", "b2"]), with quotes, backslashes and control characters escaped.
void etag_txt(FingerprintWriter& writer, const EtagSet& tags) {
  if (tags.any) {
    writer.txt("Any");
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  writer.append("Tags([");
  for (std::size_t i = 0; i < tags.tags.size(); ++i) {
    if (i > 0) writer.append(", ");
    writer.append('"');
    for (const char c : tags.tags[i].view()) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        writer.append('\\');
        writer.append(c);
      } else if (byte < 0x20) {
        writer.append("\\u{");
        if (byte >= 16) writer.append(hex[byte >> 4]);
        writer.append(hex[byte & 15]);
        writer.append('}');
      } else {
        writer.append(c);
      }
    }
    writer.append('"');
  }
  writer.append("])");
  writer.end_txt();
}

// Writes one plan node's record; children are entered in the order the record names them.
struct NodeWriter {
  FingerprintContext& context;

  Result expr(ExprId id) { return fingerprint::enter_expr(context, id); }
  Result plan(PlanId id) { return fingerprint::enter_plan(context, id); }
  [[nodiscard]] Result optional_expr(const std::optional<ExprId>& id) { return id ? expr(*id) : fingerprint::none(); }

  // child(x) for each entry of a list, each built by `record`; the first failure ends it.
  template <class Item, class Record>
  bool each(FingerprintWriter& writer, const std::vector<Item>& items, Record&& record,
            std::optional<FingerprintError>& error) {
    for (const Item& item : items) {
      Result entry = record(item);
      if (!entry) {
        error = entry.error();
        return false;
      }
      writer.child(*entry);
    }
    return true;
  }
  template <class Item, class Record>
  bool bracketed(FingerprintWriter& writer, const std::vector<Item>& items, Record&& record,
                 std::optional<FingerprintError>& error) {
    writer.open();
    if (!each(writer, items, record, error)) return false;
    writer.close();
    return true;
  }

  Result named(const NamedExpr& entry) {
    auto value = expr(entry.expr);
    if (!value) return value;
    FingerprintWriter writer("as");
    writer.str(entry.name.view());
    writer.child(*value);
    return writer.finish();
  }
  bool named_list(FingerprintWriter& writer, const std::vector<NamedExpr>& entries, std::optional<FingerprintError>& error) {
    return bracketed(writer, entries, [&](const NamedExpr& entry) { return named(entry); }, error);
  }
  [[nodiscard]] Result sort_key(const SortKey& key) {
    auto value = expr(key.expr);
    if (!value) return value;
    FingerprintWriter writer("key");
    writer.txt(variant_name(key.direction));
    writer.txt(variant_name(key.nulls));
    writer.coll(fingerprint::collation_of(key.collation));
    writer.child(*value);
    return writer.finish();
  }
  bool sort_keys(FingerprintWriter& writer, const std::vector<SortKey>& keys, std::optional<FingerprintError>& error) {
    return bracketed(writer, keys, [&](const SortKey& key) { return sort_key(key); }, error);
  }
  [[nodiscard]] Result key_expr(const KeyExpr& key) {
    auto value = expr(key.expr);
    if (!value) return value;
    FingerprintWriter writer("key");
    writer.str(key.name.view());
    writer.coll(fingerprint::collation_of(key.collation));
    writer.child(*value);
    return writer.finish();
  }
  Result selector(const WriteSelector& selected) {
    if (const auto* where = std::get_if<WhereSelector>(&selected)) {
      auto condition = expr(where->condition);
      if (!condition) return condition;
      FingerprintWriter writer("criteria");
      writer.child(*condition);
      return writer.finish();
    }
    FingerprintWriter writer("key");
    std::optional<FingerprintError> error;
    if (!bracketed(writer, std::get<ByKeySelector>(selected).keys, [&](const KeyExpr& key) { return key_expr(key); }, error)) {
      return std::unexpected(*error);
    }
    return writer.finish();
  }
  Result precondition(const std::optional<Precondition>& condition) {
    if (!condition) return fingerprint::none();
    if (const auto* when = std::get_if<IfPrecondition>(&*condition)) {
      auto value = expr(when->expr);
      if (!value) return value;
      FingerprintWriter writer("expected");
      writer.child(*value);
      return writer.finish();
    }
    if (const auto* match = std::get_if<IfMatch>(&*condition)) {
      FingerprintWriter writer("ifmatch");
      etag_txt(writer, match->tags);
      return writer.finish();
    }
    FingerprintWriter writer("ifnonematch");
    etag_txt(writer, std::get<IfNoneMatch>(*condition).tags);
    return writer.finish();
  }
  [[nodiscard]] Result measure(const Measure& m) {
    FingerprintWriter order("order");
    std::optional<FingerprintError> error;
    if (!sort_keys(order, m.order, error)) return std::unexpected(*error);
    const Fingerprint order_record = order.finish();
    auto arg = optional_expr(m.arg);
    if (!arg) return arg;
    auto filter = optional_expr(m.filter);
    if (!filter) return filter;
    FingerprintWriter writer("measure");
    writer.str(m.name.view());
    measure_text(writer, m.func);
    writer.str(m.distinct ? "distinct" : "all");
    writer.coll(fingerprint::collation_of(m.collation));
    writer.child(*arg);
    writer.child(*filter);
    writer.child(order_record);
    return writer.finish();
  }
  Result rule(const CheckRule& r) {
    auto when = expr(r.when);
    if (!when) return when;
    FingerprintWriter writer("rule");
    writer.str(r.name.view());
    writer.str(r.code.view());
    writer.txt(variant_name(r.kind));
    writer.str(r.target ? r.target->view() : std::string_view("-"));
    if (r.message) {
      writer.str("'");
      writer.str(r.message->view());
    } else {
      writer.str("-");
    }
    writer.child(*when);
    std::optional<FingerprintError> error;
    if (!named_list(writer, r.params, error)) return std::unexpected(*error);
    return writer.finish();
  }
  [[nodiscard]] Result ranking(const TraverseRanking& rank) {
    FingerprintWriter writer("rank");
    writer.txt(variant_name(rank.order));
    writer.str(rank.rank.view());
    std::optional<FingerprintError> error;
    if (!sort_keys(writer, rank.siblings, error)) return std::unexpected(*error);
    return writer.finish();
  }

  Result node(const PlanNode& node);
  [[nodiscard]] Result aggregate(const AggregateNode& n);
  [[nodiscard]] Result window(const WindowNode& n);
  [[nodiscard]] Result search(const SearchNode& n);
  [[nodiscard]] Result page(const PageNode& n);
  [[nodiscard]] Result traverse(const TraverseNode& n);
  Result insert(const InsertNode& n);
  [[nodiscard]] Result update(const UpdateNode& n);
  Result check(const CheckNode& n);
  [[nodiscard]] Result batch(const BatchNode& n);
};

Result NodeWriter::aggregate(const AggregateNode& n) {
  std::optional<FingerprintError> error;
  FingerprintWriter measures("measures");
  if (!each(measures, n.measures, [&](const Measure& m) { return measure(m); }, error)) return std::unexpected(*error);
  const Fingerprint measures_record = measures.finish();
  FingerprintWriter groups("groups");
  if (!each(groups, n.groups, [&](const KeyExpr& key) { return key_expr(key); }, error)) return std::unexpected(*error);
  const Fingerprint groups_record = groups.finish();
  auto input = plan(n.input);
  if (!input) return input;
  FingerprintWriter writer("aggregate");
  writer.child(groups_record);
  writer.child(measures_record);
  writer.child(*input);
  return writer.finish();
}

Result NodeWriter::window(const WindowNode& n) {
  std::optional<FingerprintError> error;
  FingerprintWriter writer("window");
  auto partition = [&](const PartitionKey& key) -> Result {
    auto value = expr(key.expr);
    if (!value) return value;
    FingerprintWriter part("part");
    part.coll(fingerprint::collation_of(key.collation));
    part.child(*value);
    return part.finish();
  };
  auto function = [&](const WindowItem& item) -> Result {
    auto arg = optional_expr(item.arg);
    if (!arg) return arg;
    FingerprintWriter fn("fn");
    fn.str(item.name.view());
    window_text(fn, item.func);
    fn.child(*arg);
    return fn.finish();
  };
  if (!bracketed(writer, n.partition, partition, error) || !sort_keys(writer, n.order, error) ||
      !bracketed(writer, n.functions, function, error)) {
    return std::unexpected(*error);
  }
  auto input = plan(n.input);
  if (!input) return input;
  writer.child(*input);
  return writer.finish();
}

// The query text or vector is a value of the search: it decides repeats, not the shape.
Result NodeWriter::search(const SearchNode& n) {
  FingerprintWriter writer("search");
  writer.str(n.score.view());
  FingerprintWriter query = FingerprintPlainHash::make();
  if (const auto* text = std::get_if<TextSearch>(&*n.spec)) {
    writer.str("text");
    writer.txt(variant_name(text->mode));
    writer.open();
    for (const SharedText& column : text->columns) writer.str(column.view());
    writer.close();
    query.append(text->query.view());
  } else {
    const auto& vector = std::get<VectorSearch>(*n.spec);
    writer.str("vector");
    writer.str(vector.column.view());
    writer.txt(variant_name(vector.metric));
    for (const float component : vector.vector) {
      query.append(format_float(component));
      query.append(' ');
    }
  }
  writer.str("?string");
  writer.set_values(query.finish().hash);
  auto input = plan(n.input);
  if (!input) return input;
  writer.child(*input);
  return writer.finish();
}

Result NodeWriter::page(const PageNode& n) {
  FingerprintWriter writer("page");
  if (const auto* offset = std::get_if<OffsetPaging>(&n.paging)) {
    writer.str("offset");
    auto skip = expr(offset->skip);
    if (!skip) return skip;
    writer.child(*skip);
    if (offset->take) {
      auto take = expr(*offset->take);
      if (!take) return take;
      writer.child(*take);
    } else {
      writer.str("all");
    }
  } else {
    const auto& token = std::get<TokenPaging>(n.paging);
    writer.str("token");
    if (token.after) {
      writer.open();
      for (const ExprId id : *token.after) {
        auto value = expr(id);
        if (!value) return value;
        writer.child(*value);
      }
      writer.close();
    } else {
      writer.str("start");
    }
    auto take = expr(token.take);
    if (!take) return take;
    writer.child(*take);
  }
  auto input = plan(n.input);
  if (!input) return input;
  writer.child(*input);
  return writer.finish();
}

Result NodeWriter::traverse(const TraverseNode& n) {
  const TraverseSpec& spec = *n.spec;
  auto root = optional_expr(n.root);
  if (!root) return root;
  auto rank = spec.ranking ? ranking(*spec.ranking) : fingerprint::none();
  if (!rank) return rank;
  auto hierarchy = plan(n.hierarchy);
  if (!hierarchy) return hierarchy;
  auto start = plan(n.start);
  if (!start) return start;
  FingerprintWriter writer("traverse");
  writer.txt(variant_name(spec.direction));
  writer.str(spec.from.view());
  writer.str(spec.key.view());
  writer.str(spec.via.view());
  writer.coll(fingerprint::collation_of(spec.key_collation));
  if (spec.max_distance) {
    writer.u64(*spec.max_distance);
  } else {
    writer.str("-");
  }
  writer.str(spec.keep_start ? "keep" : "-");
  writer.str(spec.target.view());
  writer.child(*root);
  writer.child(*rank);
  writer.child(*hierarchy);
  writer.child(*start);
  return writer.finish();
}

Result NodeWriter::insert(const InsertNode& n) {
  FingerprintWriter writer("insert");
  source_txt(writer, n.target);
  writer.txt(variant_name(n.returning));
  auto source = plan(n.source);
  if (!source) return source;
  writer.child(*source);
  auto nested = [&](const NestedInsert& entry) -> Result {
    auto child = plan(entry.plan);
    if (!child) return child;
    FingerprintWriter record("nested");
    record.append_number(std::uint64_t(entry.parent_row));
    record.end_txt();
    record.str(entry.navigation.name.view());
    record.child(*child);
    return record.finish();
  };
  std::optional<FingerprintError> error;
  if (!bracketed(writer, n.nested, nested, error)) return std::unexpected(*error);
  return writer.finish();
}

Result NodeWriter::update(const UpdateNode& n) {
  FingerprintWriter writer("update");
  source_txt(writer, n.target);
  writer.txt(variant_name(n.returning));
  auto target = selector(n.selector);
  if (!target) return target;
  writer.child(*target);
  std::optional<FingerprintError> error;
  if (!named_list(writer, n.set, error)) return std::unexpected(*error);
  writer.open();
  for (const Increment& increment : n.increments) {
    FingerprintWriter record("increment");
    record.str(increment.field.view());
    record.append_number(increment.by);
    record.end_txt();
    writer.child(record.finish());
  }
  writer.close();
  auto condition = precondition(n.precondition);
  if (!condition) return condition;
  writer.child(*condition);
  return writer.finish();
}

Result NodeWriter::check(const CheckNode& n) {
  FingerprintWriter writer("check");
  std::optional<FingerprintError> error;
  if (!each(writer, n.rules, [&](const CheckRule& r) { return rule(r); }, error)) return std::unexpected(*error);
  if (n.row) {
    auto row = expr(*n.row);
    if (!row) return row;
    writer.child(*row);
  } else {
    writer.str("-");
  }
  auto input = plan(n.input);
  if (!input) return input;
  writer.child(*input);
  return writer.finish();
}

// Dependencies and atomic groups are written into the batch's own record.
Result NodeWriter::batch(const BatchNode& n) {
  FingerprintWriter writer("batch");
  writer.txt(variant_name(n.on_error));
  std::optional<FingerprintError> error;
  if (!bracketed(writer, n.ops, [&](PlanId id) { return plan(id); }, error)) return std::unexpected(*error);
  for (const BatchDependency& dependency : n.dependencies) {
    writer.str("dep");
    writer.u64(dependency.op);
    writer.u64(dependency.after);
    for (const BatchBinding& binding : dependency.bindings) {
      slot_txt(writer, "param#", binding.param);
      writer.txt(binding.field.view());
    }
  }
  for (const auto& group : n.atomic) {
    writer.str("atomic");
    for (const std::uint32_t member : group) writer.u64(member);
  }
  return writer.finish();
}

Result NodeWriter::node(const PlanNode& plan_node) {
  std::optional<FingerprintError> error;
  auto failed = [&] { return std::unexpected(*error); };
  switch (plan_node.kind()) {
    case PlanKind::scan: {
      FingerprintWriter writer("scan");
      source_txt(writer, plan_node.get_if<ScanNode>()->source);
      return writer.finish();
    }
    case PlanKind::native: {
      const auto& n = *plan_node.get_if<NativeNode>();
      FingerprintWriter writer("native");
      source_txt(writer, n.source);
      columns(writer, n.columns);
      if (!named_list(writer, n.params, error)) return failed();
      return writer.finish();
    }
    case PlanKind::values: {
      const auto& n = *plan_node.get_if<ValuesNode>();
      FingerprintWriter writer("values");
      columns(writer, n.columns);
      for (const auto& row : n.rows) {
        if (!bracketed(writer, row, [&](ExprId id) { return expr(id); }, error)) return failed();
      }
      return writer.finish();
    }
    case PlanKind::input: {
      const auto& n = *plan_node.get_if<InputNode>();
      FingerprintWriter writer("input");
      slot_txt(writer, "input#", n.slot);
      columns(writer, n.columns);
      return writer.finish();
    }
    case PlanKind::filter: {
      const auto& n = *plan_node.get_if<FilterNode>();
      auto predicate = expr(n.predicate);
      if (!predicate) return predicate;
      auto input = plan(n.input);
      if (!input) return input;
      FingerprintWriter writer("filter");
      writer.child(*predicate);
      writer.child(*input);
      return writer.finish();
    }
    case PlanKind::project: {
      const auto& n = *plan_node.get_if<ProjectNode>();
      FingerprintWriter writer("project");
      if (!named_list(writer, n.columns, error)) return failed();
      auto input = plan(n.input);
      if (!input) return input;
      writer.child(*input);
      return writer.finish();
    }
    case PlanKind::join: {
      const auto& n = *plan_node.get_if<JoinNode>();
      auto on = expr(n.on);
      if (!on) return on;
      auto outer = plan(n.outer);
      if (!outer) return outer;
      auto inner = plan(n.inner);
      if (!inner) return inner;
      FingerprintWriter writer("join");
      writer.txt(variant_name(n.kind));
      writer.str(n.outer_alias.view());
      writer.str(n.inner_alias.view());
      writer.child(*on);
      writer.child(*outer);
      writer.child(*inner);
      return writer.finish();
    }
    case PlanKind::expand: {
      const auto& n = *plan_node.get_if<ExpandNode>();
      auto each_row = plan(n.each);
      if (!each_row) return each_row;
      auto input = plan(n.input);
      if (!input) return input;
      const Navigation& navigation = *n.navigation;
      FingerprintWriter writer("expand");
      writer.str(n.name.view());
      writer.str(navigation.name.view());
      source_txt(writer, navigation.target);
      writer.txt(variant_name(navigation.cardinality));
      writer.open();
      for (const KeyPair& pair : navigation.keys) {
        writer.txt(pair.outer.view());
        writer.txt(pair.inner.view());
        writer.coll(fingerprint::collation_of(pair.collation));
      }
      writer.close();
      writer.child(*each_row);
      writer.child(*input);
      return writer.finish();
    }
    case PlanKind::aggregate: return aggregate(*plan_node.get_if<AggregateNode>());
    case PlanKind::window: return window(*plan_node.get_if<WindowNode>());
    case PlanKind::union_: {
      FingerprintWriter writer("union");
      if (!bracketed(writer, plan_node.get_if<UnionNode>()->inputs, [&](PlanId id) { return plan(id); }, error)) {
        return failed();
      }
      return writer.finish();
    }
    case PlanKind::search: return search(*plan_node.get_if<SearchNode>());
    case PlanKind::sort: {
      const auto& n = *plan_node.get_if<SortNode>();
      FingerprintWriter writer("sort");
      if (!sort_keys(writer, n.keys, error)) return failed();
      auto input = plan(n.input);
      if (!input) return input;
      writer.child(*input);
      return writer.finish();
    }
    case PlanKind::page: return page(*plan_node.get_if<PageNode>());
    case PlanKind::count: {
      const auto& n = *plan_node.get_if<CountNode>();
      auto input = plan(n.input);
      if (!input) return input;
      FingerprintWriter writer("count");
      writer.txt(variant_name(n.mode));
      writer.child(*input);
      return writer.finish();
    }
    case PlanKind::traverse: return traverse(*plan_node.get_if<TraverseNode>());
    case PlanKind::insert: return insert(*plan_node.get_if<InsertNode>());
    case PlanKind::update: return update(*plan_node.get_if<UpdateNode>());
    case PlanKind::delete_: {
      const auto& n = *plan_node.get_if<DeleteNode>();
      auto target = selector(n.selector);
      if (!target) return target;
      auto condition = precondition(n.precondition);
      if (!condition) return condition;
      FingerprintWriter writer("delete");
      source_txt(writer, n.target);
      writer.child(*target);
      writer.child(*condition);
      return writer.finish();
    }
    case PlanKind::upsert: {
      const auto& n = *plan_node.get_if<UpsertNode>();
      FingerprintWriter writer("upsert");
      source_txt(writer, n.target);
      writer.open();
      for (const KeyField& key : n.key) {
        writer.str(key.name.view());
        writer.coll(fingerprint::collation_of(key.collation));
      }
      writer.close();
      writer.txt(variant_name(n.returning));
      auto source = plan(n.source);
      if (!source) return source;
      writer.child(*source);
      return writer.finish();
    }
    case PlanKind::invoke: {
      const auto& n = *plan_node.get_if<InvokeNode>();
      FingerprintWriter writer("invoke");
      writer.str(n.operation.view());
      if (n.binding) {
        source_txt(writer, *n.binding);
      } else {
        writer.str("-");
      }
      columns(writer, n.columns);
      if (!named_list(writer, n.args, error)) return failed();
      auto fallback = n.default_plan ? plan(*n.default_plan) : fingerprint::none();
      if (!fallback) return fallback;
      writer.child(*fallback);
      return writer.finish();
    }
    case PlanKind::check: return check(*plan_node.get_if<CheckNode>());
    case PlanKind::batch: return batch(*plan_node.get_if<BatchNode>());
  }
  return Fingerprint{};
}

}  // namespace

namespace fingerprint {

Result plan(FingerprintContext& context, PlanId id) {
  if (!context.plan->contains(id)) {
    return std::unexpected(FingerprintError{FingerprintError::Kind::missing_plan_node, index(id)});
  }
  return NodeWriter{context}.node(context.plan->node(id));
}

// Lambda variables of an enclosing expression are not visible inside a plan node.
Result enter_plan(FingerprintContext& context, PlanId id) {
  if (!context.plan->contains(id)) {
    return std::unexpected(FingerprintError{FingerprintError::Kind::missing_plan_node, index(id)});
  }
  if (++context.depth > context.limit) {
    --context.depth;
    return std::unexpected(FingerprintError{FingerprintError::Kind::too_deep});
  }
  const std::uint32_t outer_bound = std::exchange(context.bound, 0);
  auto result = plan(context, id);
  context.bound = outer_bound;
  --context.depth;
  return result;
}

Fingerprint none() {
  static const Fingerprint record = FingerprintWriter("none").finish();
  return record;
}

Result of_plan(const Plan& plan, PlanId root) {
  FingerprintContext context = FingerprintContext::for_plan(plan);
  return fingerprint::plan(context, root);
}

std::uint64_t shape_key(const Fingerprint& root) noexcept {
  char bytes[8];
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = char(root.hash >> (8 * i));
  return XXH3_64bits_withSeed(bytes, sizeof bytes, 1);
}

}  // namespace fingerprint
}  // namespace vorel::ir
