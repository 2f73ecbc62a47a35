#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vorel/ir/explain.hpp>
#include <vorel/ir/plan.hpp>

#include "explain/explain_forms.hpp"

namespace vorel::ir {
namespace {

namespace forms = explain_forms;

constexpr std::size_t max_values_rows = 20;
// Bounds the search of one expression tree for sub-plans, so a damaged arena cannot stall it.
constexpr std::size_t max_walked_exprs = 1'000'000;

// Collects the sub-plans named inside a node's expressions, in the order they are met.
class SubPlanFinder {
 public:
  explicit SubPlanFinder(const ExprArena& arena) : arena_(arena) {}

  void tree(ExprId root) {
    std::vector<ExprId> pending{root};
    std::size_t walked = 0;
    while (!pending.empty() && walked < max_walked_exprs) {
      ExprId id = pending.back();
      pending.pop_back();
      if (!arena_.contains(id)) continue;
      ++walked;
      const ExprNode& node = arena_.node(id);
      if (const SubPlan* sub_plan = node.sub_plan()) found_.push_back(sub_plan->plan);
      std::vector<ExprId> children = node.children();
      pending.insert(pending.end(), children.rbegin(), children.rend());
    }
  }
  void tree(const std::optional<ExprId>& root) {
    if (root) tree(*root);
  }
  void named(std::span<const NamedExpr> items) {
    for (const NamedExpr& item : items) tree(item.expr);
  }
  void sort_keys(std::span<const SortKey> keys) {
    for (const SortKey& key : keys) tree(key.expr);
  }
  void selector(const WriteSelector& selector) {
    if (const auto* where = std::get_if<WhereSelector>(&selector)) {
      tree(where->condition);
      return;
    }
    for (const KeyExpr& key : std::get<ByKeySelector>(selector).keys) tree(key.expr);
  }
  void precondition(const std::optional<Precondition>& precondition) {
    if (!precondition) return;
    if (const auto* condition = std::get_if<IfPrecondition>(&*precondition)) tree(condition->expr);
  }

  void operator()(const NativeNode& node) { named(node.params); }
  void operator()(const ValuesNode& node) {
    for (const auto& row : node.rows) {
      for (ExprId cell : row) tree(cell);
    }
  }
  void operator()(const FilterNode& node) { tree(node.predicate); }
  void operator()(const ProjectNode& node) { named(node.columns); }
  void operator()(const JoinNode& node) { tree(node.on); }
  void operator()(const AggregateNode& node) {
    for (const KeyExpr& group : node.groups) tree(group.expr);
    for (const Measure& measure : node.measures) {
      tree(measure.arg);
      tree(measure.filter);
      sort_keys(measure.order);
    }
  }
  void operator()(const WindowNode& node) {
    for (const PartitionKey& key : node.partition) tree(key.expr);
    sort_keys(node.order);
    for (const WindowItem& item : node.functions) tree(item.arg);
  }
  void operator()(const SortNode& node) { sort_keys(node.keys); }
  void operator()(const PageNode& node) {
    if (const auto* token = std::get_if<TokenPaging>(&node.paging)) {
      if (token->after) {
        for (ExprId value : *token->after) tree(value);
      }
      tree(token->take);
      return;
    }
    const auto& offset = std::get<OffsetPaging>(node.paging);
    tree(offset.skip);
    tree(offset.take);
  }
  void operator()(const TraverseNode& node) {
    tree(node.root);
    if (node.spec->ranking) sort_keys(node.spec->ranking->siblings);
  }
  void operator()(const UpdateNode& node) {
    selector(node.selector);
    named(node.set);
    precondition(node.precondition);
  }
  void operator()(const DeleteNode& node) {
    selector(node.selector);
    precondition(node.precondition);
  }
  void operator()(const InvokeNode& node) { named(node.args); }
  void operator()(const CheckNode& node) {
    for (const CheckRule& rule : node.rules) {
      tree(rule.when);
      named(rule.params);
    }
    tree(node.row);
  }
  // Scan, Input, Expand, Union, Search, Count, Insert, Upsert and Batch hold no such expressions.
  template <class Other>
  void operator()(const Other&) {}

  [[nodiscard]] const std::vector<PlanId>& found() const noexcept { return found_; }

 private:
  const ExprArena& arena_;
  std::vector<PlanId> found_;
};

class TreeWriter {
 public:
  TreeWriter(TextSink& sink, const Plan& plan) : sink_(sink), plan_(plan) {}

  void node(PlanId id, std::uint32_t depth, std::optional<std::string_view> label) {
    std::string prefix = label ? fmt::format("{}: ", *label) : std::string();
    if (depth > plan_.max_depth()) {
      line(depth, prefix + "\u2026 (deeper than any valid plan)");
      return;
    }
    if (!plan_.contains(id)) {
      line(depth, fmt::format("{}<missing {}>", prefix, id_text(id)));
      return;
    }
    line(depth, prefix + explain(plan_, id));
    const PlanNode& node = plan_.node(id);
    below(node, depth + 1);
    SubPlanFinder finder(plan_.exprs());
    std::visit(finder, node.storage());
    for (PlanId sub_plan : finder.found()) this->node(sub_plan, depth + 1, id_text(sub_plan));
  }

 private:
  void line(std::uint32_t depth, std::string_view text) {
    std::string out(std::size_t(depth) * 2, ' ');
    out += text;
    out += '\n';
    sink_.append(out);
  }

  void below(const PlanNode& node, std::uint32_t depth) {
    const ExprArena& arena = plan_.exprs();
    if (const auto* values = node.get_if<ValuesNode>()) {
      std::size_t shown = std::min(values->rows.size(), max_values_rows);
      for (std::size_t i = 0; i < shown; ++i) {
        std::string text = "[";
        for (std::size_t j = 0; j < values->rows[i].size(); ++j) {
          if (j > 0) text += ", ";
          forms::expr(text, arena, values->rows[i][j]);
        }
        text += ']';
        line(depth, text);
      }
      if (values->rows.size() > shown) line(depth, fmt::format("\u2026 {} more", values->rows.size() - shown));
    } else if (const auto* join = node.get_if<JoinNode>()) {
      this->node(join->outer, depth, "left");
      this->node(join->inner, depth, "right");
    } else if (const auto* expand = node.get_if<ExpandNode>()) {
      this->node(expand->input, depth, std::nullopt);
      this->node(expand->each, depth, "each");
    } else if (const auto* insert = node.get_if<InsertNode>()) {
      this->node(insert->source, depth, std::nullopt);
      for (const NestedInsert& nested : insert->nested) {
        this->node(nested.plan, depth, fmt::format("row {} {}", nested.parent_row, nested.navigation.name.view()));
      }
    } else if (const auto* invoke = node.get_if<InvokeNode>()) {
      if (invoke->default_plan) this->node(*invoke->default_plan, depth, "default");
    } else if (const auto* check = node.get_if<CheckNode>()) {
      for (const CheckRule& rule : check->rules) line(depth, rule_text(rule));
      this->node(check->input, depth, std::nullopt);
    } else if (const auto* batch = node.get_if<BatchNode>()) {
      batch_lines(*batch, depth);
    } else {
      for (PlanId child : node.children()) this->node(child, depth, std::nullopt);
    }
  }

  std::string rule_text(const CheckRule& rule) const {
    std::string text = fmt::format("rule {} code={} {} when ", rule.name.view(), rule.code.view(),
                                   rule.kind == CheckKind::forbidden ? "forbidden" : "invalid");
    forms::expr(text, plan_.exprs(), rule.when);
    if (rule.target) text += fmt::format(" target={}", rule.target->view());
    if (!rule.params.empty()) {
      text += " params(";
      forms::named(text, plan_.exprs(), rule.params);
      text += ')';
    }
    return text;
  }

  void batch_lines(const BatchNode& batch, std::uint32_t depth) {
    for (std::size_t i = 0; i < batch.ops.size(); ++i) node(batch.ops[i], depth, fmt::format("op {}", i));
    for (const BatchDependency& dependency : batch.dependencies) {
      std::string text = fmt::format("after: op {} after op {}", dependency.op, dependency.after);
      for (const BatchBinding& binding : dependency.bindings) {
        text += fmt::format(", {} := {}", id_text(ParamId(binding.param)), binding.field.view());
      }
      line(depth, text);
    }
    for (const auto& group : batch.atomic) line(depth, fmt::format("atomic: [{}]", fmt::join(group, " ")));
  }

  TextSink& sink_;
  const Plan& plan_;
};

}  // namespace

void explain_tree(TextSink& sink, const Plan& plan, PlanId id, std::uint32_t depth, std::optional<std::string_view> label) {
  TreeWriter(sink, plan).node(id, depth, label);
}

}  // namespace vorel::ir
