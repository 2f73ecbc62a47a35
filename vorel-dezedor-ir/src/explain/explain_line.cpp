#include <fmt/format.h>

#include <vorel/ir/explain.hpp>
#include <vorel/ir/fragment.hpp>
#include <vorel/ir/plan.hpp>

#include "explain/explain_forms.hpp"

namespace vorel::ir {
namespace {

namespace forms = explain_forms;

void join_names(std::string& out, std::span<const SharedText> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i].view();
  }
}

void window_fn(std::string& out, const WindowFn& func) {
  switch (func.kind) {
    case WindowFn::Kind::row_number: out += "row_number"; return;
    case WindowFn::Kind::rank: out += "rank"; return;
    case WindowFn::Kind::dense_rank: out += "dense_rank"; return;
    case WindowFn::Kind::lag: out += fmt::format("lag[{}]", func.offset); return;
    case WindowFn::Kind::lead: out += fmt::format("lead[{}]", func.offset); return;
    case WindowFn::Kind::aggregate: forms::measure_kind(out, func.measure); return;
  }
}

void measure(std::string& out, const ExprArena& arena, const Measure& item) {
  out += item.name.view();
  out += '=';
  forms::measure_kind(out, item.func);
  out += '(';
  if (item.distinct) out += "distinct ";
  if (item.arg) forms::expr(out, arena, *item.arg);
  out += ')';
  if (item.filter) {
    out += " filter ";
    forms::expr(out, arena, *item.filter);
  }
  if (!item.order.empty()) {
    out += " order [";
    forms::sort_keys(out, arena, item.order);
    out += ']';
  }
  forms::collation(out, item.collation);
}

// Writes the line of one node kind; `arena` is the plan's expression arena.
class LineWriter {
 public:
  LineWriter(std::string& out, const ExprArena& arena) : out_(out), arena_(arena) {}

  void operator()(const ScanNode& node) {
    out_ += "Scan ";
    forms::source(out_, node.source);
  }
  void operator()(const NativeNode& node) {
    out_ += "Native ";
    forms::source(out_, node.source);
    out_ += " (";
    forms::named(out_, arena_, node.params);
    out_ += ") -> ";
    forms::columns(out_, node.columns);
  }
  void operator()(const ValuesNode& node) {
    out_ += "Values ";
    forms::columns(out_, node.columns);
    out_ += fmt::format(" rows={}", node.rows.size());
  }
  void operator()(const InputNode& node) {
    out_ += "Input ";
    out_ += input_slot_text(node.slot);
    out_ += ' ';
    forms::columns(out_, node.columns);
  }
  void operator()(const FilterNode& node) {
    out_ += "Filter ";
    forms::expr(out_, arena_, node.predicate);
  }
  void operator()(const ProjectNode& node) {
    out_ += "Project ";
    forms::named(out_, arena_, node.columns);
  }
  void operator()(const JoinNode& node) {
    out_ += fmt::format("Join {} {}, {} on ", variant_name(node.kind), node.outer_alias.view(), node.inner_alias.view());
    forms::expr(out_, arena_, node.on);
  }
  void operator()(const ExpandNode& node) {
    const Navigation& navigation = *node.navigation;
    out_ += fmt::format("Expand {} via {} -> ", node.name.view(), navigation.name.view());
    forms::source(out_, navigation.target);
    out_ += fmt::format(" {} on (", variant_name(navigation.cardinality));
    for (std::size_t i = 0; i < navigation.keys.size(); ++i) {
      if (i > 0) out_ += ", ";
      out_ += fmt::format("{}={}", navigation.keys[i].outer.view(), navigation.keys[i].inner.view());
      forms::collation(out_, navigation.keys[i].collation);
    }
    out_ += ')';
  }
  void operator()(const AggregateNode& node) {
    out_ += "Aggregate by [";
    for (std::size_t i = 0; i < node.groups.size(); ++i) {
      if (i > 0) out_ += ", ";
      out_ += node.groups[i].name.view();
      out_ += '=';
      forms::expr(out_, arena_, node.groups[i].expr);
      forms::collation(out_, node.groups[i].collation);
    }
    out_ += "] measures [";
    for (std::size_t i = 0; i < node.measures.size(); ++i) {
      if (i > 0) out_ += ", ";
      measure(out_, arena_, node.measures[i]);
    }
    out_ += ']';
  }
  void operator()(const WindowNode& node) {
    out_ += "Window partition [";
    for (std::size_t i = 0; i < node.partition.size(); ++i) {
      if (i > 0) out_ += ", ";
      forms::expr(out_, arena_, node.partition[i].expr);
      forms::collation(out_, node.partition[i].collation);
    }
    out_ += "] order [";
    forms::sort_keys(out_, arena_, node.order);
    out_ += "] [";
    for (std::size_t i = 0; i < node.functions.size(); ++i) {
      if (i > 0) out_ += ", ";
      out_ += node.functions[i].name.view();
      out_ += '=';
      window_fn(out_, node.functions[i].func);
      out_ += '(';
      if (node.functions[i].arg) forms::expr(out_, arena_, *node.functions[i].arg);
      out_ += ')';
    }
    out_ += ']';
  }
  void operator()(const UnionNode& node) { out_ += fmt::format("Union inputs={}", node.inputs.size()); }
  void operator()(const SearchNode& node) {
    if (const auto* vector = std::get_if<VectorSearch>(&*node.spec)) {
      out_ += fmt::format("Search vector {} dim={} {} score={}", vector->column.view(), vector->vector.size(),
                          variant_name(vector->metric), node.score.view());
      return;
    }
    const auto& text = std::get<TextSearch>(*node.spec);
    out_ += fmt::format("Search text {} {} in [", variant_name(text.mode), Value::string(text.query).text());
    join_names(out_, text.columns);
    out_ += fmt::format("] score={}", node.score.view());
  }
  void operator()(const SortNode& node) {
    out_ += "Sort ";
    forms::sort_keys(out_, arena_, node.keys);
  }
  void operator()(const PageNode& node) {
    if (const auto* token = std::get_if<TokenPaging>(&node.paging)) {
      out_ += "Page token after=";
      if (token->after) {
        out_ += '[';
        for (std::size_t i = 0; i < token->after->size(); ++i) {
          if (i > 0) out_ += ' ';
          forms::expr(out_, arena_, (*token->after)[i]);
        }
        out_ += ']';
      } else {
        out_ += "start";
      }
      out_ += " take=";
      forms::expr(out_, arena_, token->take);
      return;
    }
    const auto& offset = std::get<OffsetPaging>(node.paging);
    out_ += "Page offset skip=";
    forms::expr(out_, arena_, offset.skip);
    if (offset.take) {
      out_ += " take=";
      forms::expr(out_, arena_, *offset.take);
    }
  }
  void operator()(const CountNode& node) { out_ += node.mode == CountMode::exact ? "Count exact" : "Count none"; }
  void operator()(const TraverseNode& node) {
    const TraverseSpec& spec = *node.spec;
    out_ += fmt::format("Traverse {} {}", variant_name(spec.direction), spec.key.view());
    forms::collation(out_, spec.key_collation);
    out_ += fmt::format(" from {} via {} -> {}", spec.from.view(), spec.via.view(), spec.target.view());
    if (spec.max_distance) out_ += fmt::format(" max={}", *spec.max_distance);
    if (spec.keep_start) out_ += " keep-start";
    if (node.root) {
      out_ += " root=";
      forms::expr(out_, arena_, *node.root);
    }
    if (spec.ranking) {
      out_ += fmt::format(" {}order -> {}", variant_name(spec.ranking->order), spec.ranking->rank.view());
      if (!spec.ranking->siblings.empty()) {
        out_ += " by ";
        forms::sort_keys(out_, arena_, spec.ranking->siblings);
      }
    }
  }
  void operator()(const InsertNode& node) {
    out_ += "Insert ";
    forms::source(out_, node.target);
    out_ += " returning=";
    forms::returning(out_, node.returning);
  }
  void operator()(const UpdateNode& node) {
    out_ += "Update ";
    forms::source(out_, node.target);
    out_ += ' ';
    forms::selector(out_, arena_, node.selector);
    out_ += " set(";
    forms::named(out_, arena_, node.set);
    out_ += ')';
    if (!node.increments.empty()) {
      out_ += " increment(";
      for (std::size_t i = 0; i < node.increments.size(); ++i) {
        if (i > 0) out_ += ", ";
        out_ += fmt::format("{}+={}", node.increments[i].field.view(), node.increments[i].by);
      }
      out_ += ')';
    }
    forms::precondition(out_, arena_, node.precondition);
    out_ += " returning=";
    forms::returning(out_, node.returning);
  }
  void operator()(const DeleteNode& node) {
    out_ += "Delete ";
    forms::source(out_, node.target);
    out_ += ' ';
    forms::selector(out_, arena_, node.selector);
    forms::precondition(out_, arena_, node.precondition);
  }
  void operator()(const UpsertNode& node) {
    out_ += "Upsert ";
    forms::source(out_, node.target);
    out_ += " key(";
    for (std::size_t i = 0; i < node.key.size(); ++i) {
      if (i > 0) out_ += ", ";
      out_ += node.key[i].name.view();
      forms::collation(out_, node.key[i].collation);
    }
    out_ += ") returning=";
    forms::returning(out_, node.returning);
  }
  void operator()(const InvokeNode& node) {
    out_ += "Invoke ";
    out_ += node.operation.view();
    if (node.binding) {
      out_ += " on ";
      forms::source(out_, *node.binding);
    }
    out_ += " (";
    forms::named(out_, arena_, node.args);
    out_ += ") -> ";
    forms::columns(out_, node.columns);
  }
  void operator()(const CheckNode& node) {
    out_ += fmt::format("Check rules={}", node.rules.size());
    if (node.row) {
      out_ += " row=";
      forms::expr(out_, arena_, *node.row);
    }
  }
  void operator()(const BatchNode& node) {
    out_ += node.on_error == OnError::stop ? "Batch on-error=stop" : "Batch on-error=continue";
  }

 private:
  std::string& out_;
  const ExprArena& arena_;
};

}  // namespace

std::string explain(const Plan& plan, PlanId id) {
  std::string out;
  std::visit(LineWriter(out, plan.exprs()), plan.node(id).storage());
  return out;
}

}  // namespace vorel::ir
