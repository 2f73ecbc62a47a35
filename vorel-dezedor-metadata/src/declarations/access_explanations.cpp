#include <vorel/metadata/access_explanations.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <vorel/catalog/context.hpp>
#include <vorel/catalog/service_catalog.hpp>
#include <vorel/metadata/model_build.hpp>

namespace vorel::metadata {
namespace {

using catalog::AccessExpr;
using catalog::AccessOperation;

struct Finding {
  std::string value;
  std::string check;    // what reads it
  std::string outcome;  // what any caller can then do
};

void access_expr_context_names(const AccessExpr& expr, std::vector<std::string>& names) {
  std::visit(
      [&](const auto& node) {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, AccessExpr::AllOf> || std::is_same_v<Node, AccessExpr::AnyOf>) {
          for (const AccessExpr& member : node.members) access_expr_context_names(member, names);
        } else if constexpr (std::is_same_v<Node, AccessExpr::Not>) {
          access_expr_context_names(*node.operand, names);
        } else if (node.subject.kind == catalog::AccessSubject::Kind::context_value) {
          names.push_back(node.subject.name);
        }
      },
      expr.node);
}

std::vector<std::string> names_in(const AccessExpr& expr) {
  std::vector<std::string> names;
  access_expr_context_names(expr, names);
  return names;
}

std::string_view operation_phrase(AccessOperation operation) {
  switch (operation) {
    case AccessOperation::read: return "reading";
    case AccessOperation::insert: return "inserting into";
    case AccessOperation::update: return "updating";
    case AccessOperation::delete_: return "deleting from";
  }
  return "reading";
}

std::string_view rule_operation_phrase(rules::RuleOperation operation) {
  switch (operation) {
    case rules::RuleOperation::read: return "reading";
    case rules::RuleOperation::insert: return "inserting into";
    case rules::RuleOperation::update: return "updating";
    case rules::RuleOperation::delete_: return "deleting from";
  }
  return "reading";
}

void add_all(std::vector<Finding>& findings, const std::vector<std::string>& values, const std::string& check,
             const std::string& outcome) {
  for (const std::string& value : values) findings.push_back({value, check, outcome});
}

void examine_set(const SetSecurityView& set, std::vector<Finding>& findings) {
  std::vector<const BindingRowRestriction*> restrictions;
  for (const auto& restriction : set.row_restrictions) restrictions.push_back(&restriction);
  std::stable_partition(restrictions.begin(), restrictions.end(),
                        [](const BindingRowRestriction* r) { return r->operation_id.has_value(); });
  for (const BindingRowRestriction* restriction : restrictions) {
    const std::string binding = restriction->operation_id
                                    ? fmt::format("operation binding `{}`", *restriction->operation_id)
                                    : fmt::format("its {} binding", operation_type_name(restriction->operation_type));
    for (const std::string& value : catalog::collect_context_references(restriction->restriction).context) {
      findings.push_back({value, fmt::format("the row restriction on `{}` ({}) filters on it", set.set, binding),
                          fmt::format("Any caller can reach any `{}`'s rows of `{}`", value, set.set)});
    }
  }
  const catalog::SetAccessPolicy* policy = set.policy;
  if (policy == nullptr || policy->is_unrestricted()) return;
  for (const auto& [operation, requirement] : policy->requirements) {
    add_all(findings, names_in(requirement),
            fmt::format("the `requires` check on {} `{}` reads it", operation_phrase(operation), set.set),
            "Any caller can pass that check");
  }
  for (const catalog::BindingGrant& grant : policy->binding_grants) {
    if (!grant.requirement) continue;
    add_all(findings, names_in(*grant.requirement),
            fmt::format("the `requires` check of the operation binding `{}` of `{}` reads it", grant.operation_id.view(),
                        set.set),
            "Any caller can pass that check");
  }
  for (const auto& [field, access] : policy->fields) {
    const std::pair<const char*, const std::optional<AccessExpr>*> checks[] = {
        {"view", &access.read_requirement}, {"insert", &access.insert_requirement}, {"update", &access.update_requirement}};
    for (const auto& [name, requirement] : checks) {
      if (!*requirement) continue;
      add_all(findings, names_in(**requirement),
              fmt::format("the field-level `{}` check on `{}.{}` reads it", name, set.set, field),
              "Any caller can pass that check");
    }
  }
}

void examine_rule(const rules::Rule& rule, std::vector<Finding>& findings) {
  using Tag = rules::RuleKind::Tag;
  if ((rule.kind.tag != Tag::viewable_when && rule.kind.tag != Tag::requires_when) || !rule.condition) return;
  std::vector<std::string> values;
  rules::collect_context_names(*rule.condition, values);
  const std::string_view set = rule.entity.view();
  const std::string_view id = rule.id.view();
  if (rule.kind.tag == Tag::requires_when) {
    add_all(findings, values,
            fmt::format("the gate on {} `{}` (rule `{}`) reads it", rule_operation_phrase(rule.kind.operation), set, id),
            "Any caller can pass that gate");
  } else if (const auto* property = std::get_if<rules::RuleHost::Property>(&rule.host.host)) {
    for (const std::string& value : values) {
      findings.push_back({value,
                          fmt::format("the visibility rule on `{}.{}` (rule `{}`) reads it", set, property->name.view(), id),
                          fmt::format("Any caller can see `{}` on any record", property->name.view())});
    }
  } else {
    add_all(findings, values, fmt::format("the security rule `{}` on `{}` reads it", id, set),
            "Any caller can satisfy that rule");
  }
}

}  // namespace

std::vector<std::string> explain_access(std::span<const SetSecurityView> sets, std::span<const rules::Rule> compiled_rules,
                                        std::span<const ContextValueDeclaration> values) {
  std::vector<Finding> findings;
  for (const SetSecurityView& set : sets) examine_set(set, findings);
  for (const rules::Rule& rule : compiled_rules) examine_rule(rule, findings);

  std::vector<std::string> texts;
  for (const Finding& finding : findings) {
    const auto declared = std::find_if(values.begin(), values.end(),
                                       [&](const ContextValueDeclaration& v) { return v.name == finding.value; });
    if (declared == values.end() || declared->authorised) continue;
    texts.push_back(fmt::format(
        "Context value `{0}` has no authorising rule, but {1}. {2} by sending a different `{0}`. Add an authorising "
        "rule for `{0}`, or stop using it for security.",
        finding.value, finding.check, finding.outcome));
  }
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

namespace {

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Writes each `@alias` of the condition as the `context.` path of the value it stands for; an
// `@` inside a quoted literal is text and stays as it is.
std::string with_context_paths(std::string_view condition, std::span<const ContextParameter> parameters) {
  std::string text;
  bool quoted = false;  // a doubled quote inside a literal closes and reopens it, which comes out the same
  std::size_t at = 0;
  while (at < condition.size()) {
    const char c = condition[at];
    if (c == '\'') quoted = !quoted;
    if (c != '@' || quoted) {
      text.push_back(c);
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    while (end < condition.size() && is_name_char(condition[end])) ++end;
    const std::string_view alias = condition.substr(at + 1, end - at - 1);
    const auto parameter = std::find_if(parameters.begin(), parameters.end(),
                                        [&](const ContextParameter& p) { return p.alias == alias; });
    if (parameter == parameters.end()) {
      text.append(condition.substr(at, end - at));
    } else {
      text.append("context.").append(parameter->context_name);
    }
    at = end;
  }
  return text;
}

void add_restrictions(std::span<const ModelOperation> operations, bool named,
                      std::vector<BindingRowRestriction>& restrictions) {
  for (const ModelOperation& operation : operations) {
    if (!operation.condition || operation.context_parameters.empty()) continue;
    std::optional<std::string> id;
    if (named && !operation.name.view().empty()) id = std::string(operation.name.view());
    restrictions.push_back({.operation_id = std::move(id),
                            .operation_type = operation.kind.type,
                            .restriction = with_context_paths(*operation.condition, operation.context_parameters)});
  }
}

}  // namespace

std::vector<BindingRowRestriction> binding_row_restrictions(const SourceBindings& bindings) {
  std::vector<BindingRowRestriction> restrictions;
  add_restrictions(bindings.named_bindings, true, restrictions);
  add_restrictions(bindings.default_bindings, false, restrictions);
  return restrictions;
}

std::vector<std::string> explain_model_access(const ServiceModel& model, std::span<const ContextValueDeclaration> values) {
  if (values.empty()) return {};
  std::vector<catalog::AccessPolicyRef> policies;  // keeps each view's policy alive
  std::vector<SetSecurityView> views;
  for (const catalog::EntitySet& set : model.catalog.sets()) {
    const std::string name(set.name.view());
    SetSecurityView view{.set = name};
    if (const auto bindings = model.source_bindings.find(name); bindings != model.source_bindings.end()) {
      view.row_restrictions = binding_row_restrictions(bindings->second);
    }
    policies.push_back(model.catalog.access_policy_of(name));
    view.policy = dynamic_cast<const catalog::SetAccessPolicy*>(policies.back().get());
    views.push_back(std::move(view));
  }
  // Rules join these views once the rule language compiles them; a model holds none yet.
  return explain_access(views, {}, values);
}

}  // namespace vorel::metadata
