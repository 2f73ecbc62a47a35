// Canonical form of plan nodes and the plan shape hash.
#include <vorel/ir/canon.hpp>

#include <fmt/format.h>

#include <vorel/ir/plan.hpp>
#include <vorel/ir/value_text.hpp>

namespace vorel::ir {
namespace {

using Form = CanonResult<CanonForm>;

std::string source_text(const SourceRef& source) { return fmt::format("{}@{}", source.set.view(), source.database.view()); }

std::string key_pair_text(const KeyPair& pair) {
  std::string text = fmt::format("{}={}", pair.outer.view(), pair.inner.view());
  if (pair.collation) text += pair.collation->text();
  return text;
}

std::string columns_text(const std::vector<ColumnDecl>& columns) {
  std::string text;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) text.push_back(',');
    fmt::format_to(std::back_inserter(text), "{}:{}", columns[i].name.view(), columns[i].type.text());
  }
  return text;
}

std::string measure_text(const MeasureFn& func) {
  static constexpr std::string_view names[] = {"Count", "Sum", "Avg", "Min", "Max", "", "First"};
  if (func.kind == MeasureFn::Kind::concat) return fmt::format("concat[{}]", Value::string(func.separator).text());
  return std::string(names[std::size_t(func.kind)]);
}

std::string window_text(const WindowFn& func) {
  switch (func.kind) {
    case WindowFn::Kind::row_number: return "RowNumber";
    case WindowFn::Kind::rank: return "Rank";
    case WindowFn::Kind::dense_rank: return "DenseRank";
    case WindowFn::Kind::lag: return fmt::format("Lag {{ offset: {} }}", func.offset);
    case WindowFn::Kind::lead: return fmt::format("Lead {{ offset: {} }}", func.offset);
    case WindowFn::Kind::aggregate: return measure_text(func.measure);
  }
  return {};
}

std::string etag_text(const EtagSet& tags) {
  if (tags.any) return "Any";
  std::string text = "Tags([";
  for (std::size_t i = 0; i < tags.tags.size(); ++i) {
    if (i > 0) text += ", ";
    text.push_back('"');
    for (const char c : tags.tags[i].view()) {
      if (c == '"' || c == '\\') {
        text.push_back('\\');
        text.push_back(c);
      } else if (static_cast<unsigned char>(c) < 0x20) {
        fmt::format_to(std::back_inserter(text), "\\u{{{:x}}}", int(c));
      } else {
        text.push_back(c);
      }
    }
    text.push_back('"');
  }
  return text + "])";
}

CanonForm none() {
  CanonForm form = CanonForm::open("none");
  form.close();
  return form;
}

// Appends rendered children; the first error ends it.
struct Renderer {
  CanonContext& context;

  bool expr(CanonForm& form, ExprId id, std::optional<CanonError>& error) {
    auto rendered = canon::expr(context, id);
    if (!rendered) return error = rendered.error(), false;
    form.child(std::move(*rendered));
    return true;
  }
  bool optional_expr(CanonForm& form, const std::optional<ExprId>& id, std::optional<CanonError>& error) {
    if (!id) {
      form.child(none());
      return true;
    }
    return expr(form, *id, error);
  }
  bool plan(CanonForm& form, PlanId id, std::optional<CanonError>& error) {
    auto rendered = canon::plan(context, id);
    if (!rendered) return error = rendered.error(), false;
    form.child(std::move(*rendered));
    return true;
  }
  template <class Item, class F>
  bool list(CanonForm& form, const std::vector<Item>& items, F&& render, std::optional<CanonError>& error) {
    std::vector<CanonForm> forms;
    for (const Item& item : items) {
      Form rendered = render(item);
      if (!rendered) return error = rendered.error(), false;
      forms.push_back(std::move(*rendered));
    }
    form.list(std::move(forms));
    return true;
  }
  Form keyed(std::string_view head, std::initializer_list<std::string> atoms, ExprId id) {
    CanonForm form = CanonForm::open(head);
    for (const auto& atom : atoms) form.atom(atom);
    std::optional<CanonError> error;
    if (!expr(form, id, error)) return std::unexpected(*error);
    form.close();
    return form;
  }
  Form named(const NamedExpr& entry) { return keyed("as", {std::string(entry.name.view())}, entry.expr); }
  Form key_expr(const KeyExpr& key) {
    return keyed("key", {std::string(key.name.view()), canon::collation_atom(key.collation)}, key.expr);
  }
  Form sort_key(const SortKey& key) {
    return keyed("key",
                 {std::string(variant_name(key.direction)), std::string(variant_name(key.nulls)),
                  canon::collation_atom(key.collation)},
                 key.expr);
  }
  bool sort_keys(CanonForm& form, const std::vector<SortKey>& keys, std::optional<CanonError>& error) {
    return list(form, keys, [&](const SortKey& key) { return sort_key(key); }, error);
  }
  bool named_list(CanonForm& form, const std::vector<NamedExpr>& entries, std::optional<CanonError>& error) {
    return list(form, entries, [&](const NamedExpr& entry) { return named(entry); }, error);
  }
  Form selector(const WriteSelector& selector) {
    std::optional<CanonError> error;
    if (const auto* where = std::get_if<WhereSelector>(&selector)) {
      CanonForm form = CanonForm::open("criteria");
      if (!expr(form, where->condition, error)) return std::unexpected(*error);
      form.close();
      return form;
    }
    CanonForm form = CanonForm::open("key");
    if (!list(form, std::get<ByKeySelector>(selector).keys, [&](const KeyExpr& key) { return key_expr(key); }, error)) {
      return std::unexpected(*error);
    }
    form.close();
    return form;
  }
  Form precondition(const std::optional<Precondition>& precondition) {
    if (!precondition) return none();
    if (const auto* when = std::get_if<IfPrecondition>(&*precondition)) return keyed("expected", {}, when->expr);
    if (const auto* match = std::get_if<IfMatch>(&*precondition)) {
      CanonForm form = CanonForm::open("ifmatch");
      form.atom(etag_text(match->tags));
      form.close();
      return form;
    }
    CanonForm form = CanonForm::open("ifnonematch");
    form.atom(etag_text(std::get<IfNoneMatch>(*precondition).tags));
    form.close();
    return form;
  }
  Form measure(const Measure& measure) {
    CanonForm form = CanonForm::open("measure");
    form.atom(measure.name.view());
    form.atom(measure_text(measure.func));
    form.atom(measure.distinct ? "distinct" : "all");
    form.atom(canon::collation_atom(measure.collation));
    std::optional<CanonError> error;
    if (!optional_expr(form, measure.arg, error) || !optional_expr(form, measure.filter, error) ||
        !sort_keys(form, measure.order, error)) {
      return std::unexpected(*error);
    }
    form.close();
    return form;
  }

  Form node(const PlanNode& node);
};

Form Renderer::node(const PlanNode& plan_node) {
  std::optional<CanonError> error;
  auto fail = [&] { return std::unexpected(*error); };
  switch (plan_node.kind()) {
    case PlanKind::scan: {
      CanonForm form = CanonForm::open("scan");
      form.atom(source_text(plan_node.get_if<ScanNode>()->source));
      form.close();
      return form;
    }
    case PlanKind::native: {
      const auto& n = *plan_node.get_if<NativeNode>();
      CanonForm form = CanonForm::open("native");
      form.atom(source_text(n.source));
      form.atom(columns_text(n.columns));
      if (!named_list(form, n.params, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::values: {
      const auto& n = *plan_node.get_if<ValuesNode>();
      CanonForm form = CanonForm::open("values");
      form.atom(columns_text(n.columns));
      for (const auto& row : n.rows) {
        auto cells = canon::exprs(context, row);
        if (!cells) return std::unexpected(cells.error());
        form.list(std::move(*cells));
      }
      form.close();
      return form;
    }
    case PlanKind::input: {
      const auto& n = *plan_node.get_if<InputNode>();
      CanonForm form = CanonForm::open("input");
      form.atom(fmt::format("input#{}", n.slot));
      form.atom(columns_text(n.columns));
      form.close();
      return form;
    }
    case PlanKind::filter: {
      const auto& n = *plan_node.get_if<FilterNode>();
      CanonForm form = CanonForm::open("filter");
      if (!expr(form, n.predicate, error) || !plan(form, n.input, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::project: {
      const auto& n = *plan_node.get_if<ProjectNode>();
      CanonForm form = CanonForm::open("project");
      if (!named_list(form, n.columns, error) || !plan(form, n.input, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::join: {
      const auto& n = *plan_node.get_if<JoinNode>();
      CanonForm form = CanonForm::open("join");
      form.atom(variant_name(n.kind));
      form.atom(n.outer_alias.view());
      form.atom(n.inner_alias.view());
      if (!expr(form, n.on, error) || !plan(form, n.outer, error) || !plan(form, n.inner, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::expand: {
      const auto& n = *plan_node.get_if<ExpandNode>();
      CanonForm form = CanonForm::open("expand");
      form.atom(n.name.view());
      form.atom(n.navigation->name.view());
      form.atom(source_text(n.navigation->target));
      form.atom(variant_name(n.navigation->cardinality));
      std::string keys;
      for (std::size_t i = 0; i < n.navigation->keys.size(); ++i) {
        if (i > 0) keys.push_back(',');
        keys += key_pair_text(n.navigation->keys[i]);
      }
      form.atom(keys);
      if (!plan(form, n.each, error) || !plan(form, n.input, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::aggregate: {
      const auto& n = *plan_node.get_if<AggregateNode>();
      CanonForm form = CanonForm::open("aggregate");
      if (!list(form, n.groups, [&](const KeyExpr& key) { return key_expr(key); }, error) ||
          !list(form, n.measures, [&](const Measure& m) { return measure(m); }, error) || !plan(form, n.input, error)) {
        return fail();
      }
      form.close();
      return form;
    }
    case PlanKind::window: {
      const auto& n = *plan_node.get_if<WindowNode>();
      CanonForm form = CanonForm::open("window");
      auto partition = [&](const PartitionKey& key) { return keyed("part", {canon::collation_atom(key.collation)}, key.expr); };
      auto function = [&](const WindowItem& item) -> Form {
        CanonForm entry = CanonForm::open("fn");
        entry.atom(item.name.view());
        entry.atom(window_text(item.func));
        std::optional<CanonError> inner;
        if (!optional_expr(entry, item.arg, inner)) return std::unexpected(*inner);
        entry.close();
        return entry;
      };
      if (!list(form, n.partition, partition, error) || !sort_keys(form, n.order, error) ||
          !list(form, n.functions, function, error) || !plan(form, n.input, error)) {
        return fail();
      }
      form.close();
      return form;
    }
    case PlanKind::union_: {
      CanonForm form = CanonForm::open("union");
      if (!list(form, plan_node.get_if<UnionNode>()->inputs, [&](PlanId id) { return canon::plan(context, id); }, error)) {
        return fail();
      }
      form.close();
      return form;
    }
    case PlanKind::search: {
      const auto& n = *plan_node.get_if<SearchNode>();
      CanonForm form = CanonForm::open("search");
      form.atom(n.score.view());
      if (const auto* text = std::get_if<TextSearch>(&*n.spec)) {
        form.atom("text");
        form.atom(variant_name(text->mode));
        std::string columns;
        for (std::size_t i = 0; i < text->columns.size(); ++i) {
          if (i > 0) columns.push_back(',');
          columns += text->columns[i].view();
        }
        form.atom(columns);
        canon::hole(form, Value::string(text->query));
      } else {
        const auto& vector = std::get<VectorSearch>(*n.spec);
        form.atom("vector");
        form.atom(vector.column.view());
        form.atom(variant_name(vector.metric));
        std::string components;
        for (std::size_t i = 0; i < vector.vector.size(); ++i) {
          if (i > 0) components.push_back(' ');
          components += format_float(vector.vector[i]);
        }
        canon::hole(form, Value::string(components));
      }
      if (!plan(form, n.input, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::sort: {
      const auto& n = *plan_node.get_if<SortNode>();
      CanonForm form = CanonForm::open("sort");
      if (!sort_keys(form, n.keys, error) || !plan(form, n.input, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::page: {
      const auto& n = *plan_node.get_if<PageNode>();
      CanonForm form = CanonForm::open("page");
      if (const auto* offset = std::get_if<OffsetPaging>(&n.paging)) {
        form.atom("offset");
        if (!expr(form, offset->skip, error)) return fail();
        if (offset->take) {
          if (!expr(form, *offset->take, error)) return fail();
        } else {
          form.atom("all");
        }
      } else {
        const auto& token = std::get<TokenPaging>(n.paging);
        form.atom("token");
        if (token.after) {
          auto after = canon::exprs(context, *token.after);
          if (!after) return std::unexpected(after.error());
          form.list(std::move(*after));
        } else {
          form.atom("start");
        }
        if (!expr(form, token.take, error)) return fail();
      }
      if (!plan(form, n.input, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::count: {
      const auto& n = *plan_node.get_if<CountNode>();
      CanonForm form = CanonForm::open("count");
      form.atom(variant_name(n.mode));
      if (!plan(form, n.input, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::traverse: {
      const auto& n = *plan_node.get_if<TraverseNode>();
      const TraverseSpec& spec = *n.spec;
      CanonForm form = CanonForm::open("traverse");
      form.atom(variant_name(spec.direction));
      form.atom(spec.from.view());
      form.atom(spec.key.view());
      form.atom(spec.via.view());
      form.atom(canon::collation_atom(spec.key_collation));
      form.atom(spec.max_distance ? fmt::format("{}", *spec.max_distance) : std::string("-"));
      form.atom(spec.keep_start ? "keep" : "-");
      form.atom(spec.target.view());
      if (!optional_expr(form, n.root, error)) return fail();
      if (spec.ranking) {
        CanonForm rank = CanonForm::open("rank");
        rank.atom(variant_name(spec.ranking->order));
        rank.atom(spec.ranking->rank.view());
        if (!sort_keys(rank, spec.ranking->siblings, error)) return fail();
        rank.close();
        form.child(std::move(rank));
      } else {
        form.child(none());
      }
      if (!plan(form, n.hierarchy, error) || !plan(form, n.start, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::insert: {
      const auto& n = *plan_node.get_if<InsertNode>();
      CanonForm form = CanonForm::open("insert");
      form.atom(source_text(n.target));
      form.atom(variant_name(n.returning));
      if (!plan(form, n.source, error)) return fail();
      auto nested = [&](const NestedInsert& insert) -> Form {
        CanonForm entry = CanonForm::open("nested");
        entry.atom(fmt::format("{}", insert.parent_row));
        entry.atom(insert.navigation.name.view());
        std::optional<CanonError> inner;
        if (!plan(entry, insert.plan, inner)) return std::unexpected(*inner);
        entry.close();
        return entry;
      };
      if (!list(form, n.nested, nested, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::update: {
      const auto& n = *plan_node.get_if<UpdateNode>();
      CanonForm form = CanonForm::open("update");
      form.atom(source_text(n.target));
      form.atom(variant_name(n.returning));
      auto target = selector(n.selector);
      if (!target) return target;
      form.child(std::move(*target));
      if (!named_list(form, n.set, error)) return fail();
      std::vector<CanonForm> increments;
      for (const Increment& increment : n.increments) {
        CanonForm entry = CanonForm::open("increment");
        entry.atom(increment.field.view());
        entry.atom(fmt::format("{}", increment.by));
        entry.close();
        increments.push_back(std::move(entry));
      }
      form.list(std::move(increments));
      auto condition = precondition(n.precondition);
      if (!condition) return condition;
      form.child(std::move(*condition));
      form.close();
      return form;
    }
    case PlanKind::delete_: {
      const auto& n = *plan_node.get_if<DeleteNode>();
      CanonForm form = CanonForm::open("delete");
      form.atom(source_text(n.target));
      auto target = selector(n.selector);
      if (!target) return target;
      form.child(std::move(*target));
      auto condition = precondition(n.precondition);
      if (!condition) return condition;
      form.child(std::move(*condition));
      form.close();
      return form;
    }
    case PlanKind::upsert: {
      const auto& n = *plan_node.get_if<UpsertNode>();
      CanonForm form = CanonForm::open("upsert");
      form.atom(source_text(n.target));
      std::string keys;
      for (std::size_t i = 0; i < n.key.size(); ++i) {
        if (i > 0) keys.push_back(',');
        keys += n.key[i].name.view();
        if (n.key[i].collation) keys += n.key[i].collation->text();
      }
      form.atom(keys);
      form.atom(variant_name(n.returning));
      if (!plan(form, n.source, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::invoke: {
      const auto& n = *plan_node.get_if<InvokeNode>();
      CanonForm form = CanonForm::open("invoke");
      form.atom(n.operation.view());
      form.atom(n.binding ? source_text(*n.binding) : std::string("-"));
      form.atom(columns_text(n.columns));
      if (!named_list(form, n.args, error)) return fail();
      if (n.default_plan) {
        if (!plan(form, *n.default_plan, error)) return fail();
      } else {
        form.child(none());
      }
      form.close();
      return form;
    }
    case PlanKind::check: {
      const auto& n = *plan_node.get_if<CheckNode>();
      CanonForm form = CanonForm::open("check");
      for (const CheckRule& rule : n.rules) {
        CanonForm entry = CanonForm::open("rule");
        entry.atom(rule.name.view());
        entry.atom(rule.code.view());
        entry.atom(variant_name(rule.kind));
        entry.atom(rule.target ? std::string(rule.target->view()) : std::string("-"));
        entry.atom(rule.message ? "'" + std::string(rule.message->view()) : std::string("-"));
        if (!expr(entry, rule.when, error) || !named_list(entry, rule.params, error)) return fail();
        entry.close();
        form.child(std::move(entry));
      }
      if (n.row) {
        if (!expr(form, *n.row, error)) return fail();
      } else {
        form.atom("-");
      }
      if (!plan(form, n.input, error)) return fail();
      form.close();
      return form;
    }
    case PlanKind::batch: {
      const auto& n = *plan_node.get_if<BatchNode>();
      CanonForm form = CanonForm::open("batch");
      form.atom(variant_name(n.on_error));
      if (!list(form, n.ops, [&](PlanId id) { return canon::plan(context, id); }, error)) return fail();
      for (const BatchDependency& dependency : n.dependencies) {
        std::string text = fmt::format("dep{}<{}", dependency.op, dependency.after);
        for (const BatchBinding& binding : dependency.bindings) {
          fmt::format_to(std::back_inserter(text), ",param#{}={}", binding.param, binding.field.view());
        }
        form.atom(text);
      }
      for (const auto& group : n.atomic) form.atom(fmt::format("atomic[{}]", fmt::join(group, ",")));
      form.close();
      return form;
    }
  }
  return CanonForm{};
}

}  // namespace

namespace canon {

CanonResult<CanonForm> plan(CanonContext& context, PlanId id) {
  if (!context.plan->contains(id)) return std::unexpected(CanonError{CanonError::Kind::missing_plan_node, index(id)});
  if (++context.depth > context.limit) return std::unexpected(CanonError{CanonError::Kind::too_deep, index(id)});
  // Lambda variables bound outside a plan node are not visible inside it.
  std::vector<VarId> outer = std::exchange(context.bound, {});
  auto form = Renderer{context}.node(context.plan->node(id));
  context.bound = std::move(outer);
  --context.depth;
  return form;
}

CanonResult<CanonForm> sub_plan(CanonContext& context, const SubPlan& sub_plan) {
  CanonForm form = CanonForm::open("sub");
  for (const KeyPair& pair : sub_plan.keys) form.atom(key_pair_text(pair));
  auto rendered = plan(context, sub_plan.plan);
  if (!rendered) return rendered;
  form.child(std::move(*rendered));
  form.close();
  return form;
}

}  // namespace canon

UInt128 fnv1a_128(std::string_view bytes) noexcept {
  const UInt128 offset_basis = (UInt128(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
  const UInt128 prime = (UInt128(0x0000000001000000ULL) << 64) | 0x000000000000013BULL;
  UInt128 hash = offset_basis;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= prime;
  }
  return hash;
}

bool operator==(const PlanShape& a, const PlanShape& b) noexcept {
  if (a.hash != b.hash || *a.text != *b.text || a.params->size() != b.params->size()) return false;
  for (std::size_t i = 0; i < a.params->size(); ++i) {
    if (!(*a.params)[i].eq((*b.params)[i])) return false;
  }
  return true;
}

namespace fingerprint {

std::optional<PlanShape> shape_hash(const Plan& plan, PlanId root) {
  CanonContext context{.plan = &plan, .limit = std::uint32_t(plan.max_depth()) + 1};
  auto form = canon::plan(context, root);
  if (!form) return std::nullopt;
  const UInt128 hash = fnv1a_128(form->text);
  return PlanShape{hash, std::make_shared<const std::string>(std::move(form->text)),
                   std::make_shared<const std::vector<Value>>(std::move(form->params))};
}

}  // namespace fingerprint
}  // namespace vorel::ir
