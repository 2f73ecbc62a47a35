#include <vorel/metadata/access_policy_build.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vorel/metadata/definition_values.hpp>
#include <vorel/metadata/requires_lowering.hpp>
#include <vorel/platform/utf8_text.hpp>

#include "publication/access_build_context.hpp"

namespace vorel::metadata {
namespace {

using catalog::AccessExpr;
using catalog::AccessOperation;
using catalog::RoleRequirement;
using platform::Json;

struct OperationType {
  std::string_view text;
  AccessOperation kind;
};

constexpr std::array<OperationType, 4> operation_types = {{
    {"fetch", AccessOperation::read},
    {"add", AccessOperation::insert},
    {"update", AccessOperation::update},
    {"remove", AccessOperation::delete_},
}};

bool is_deny_everyone(const AccessExpr& expression) {
  const auto* any = std::get_if<AccessExpr::AnyOf>(&expression.node);
  return any != nullptr && any->members.empty();
}

std::vector<ir::SharedText> role_list_member(const Json* object, std::string_view name) {
  if (object == nullptr) return {};
  const auto text = member_text(*object, name);
  return text ? split_role_list(*text) : std::vector<ir::SharedText>{};
}

/// The first binding of that type without an operation id of its own.
const Json* default_binding(std::span<const Json* const> bindings, std::string_view type) {
  for (const Json* binding : bindings) {
    const auto* declared = text_member(*binding, "operationType");
    const Json* id = binding->find("operationId");
    if (declared != nullptr && *declared == type && (id == nullptr || !id->is_string())) return binding;
  }
  return nullptr;
}

/// Takes the gathered requirements as one expression: nothing, the one, or all of them.
std::optional<AccessExpr> gathered_requirement(const std::vector<AccessExpr>& requirements) {
  if (requirements.empty()) return std::nullopt;
  if (requirements.size() == 1) return requirements.front();
  return AccessExpr{AccessExpr::AllOf{requirements}};
}

/// Who may run an operation guarded by a binding (with a fallback for its `requires`) and the
/// data source; refills the context's requirements.
RoleRequirement operation_access(AccessBuildContext& context, const Json* binding, const Json* fallback,
                                 std::string_view label) {
  const Json& source = context.definition;
  std::optional<bool> auth;
  if (binding != nullptr) auth = parse_access_flag(binding->find("requiresAuthentication"));
  if (!auth) auth = parse_access_flag(source.find("requiresAuthentication"));

  bool owner_present = false;
  if (const Json* own = binding == nullptr ? nullptr : binding->find("ownerIdField"); own != nullptr && !own->is_null()) {
    owner_present = member_text(*binding, "ownerIdField").has_value();
  } else {
    owner_present = member_text(source, "ownerIdField").has_value();
  }

  RoleRequirement result;
  result.roles = role_list_member(binding, "requiresRole");
  for (auto& role : role_list_member(&source, "requiresRole")) result.roles.push_back(std::move(role));

  context.requirements.clear();
  std::optional<std::string_view> first;
  if (binding != nullptr) first = member_text(*binding, "requires");
  if (!first && fallback != nullptr) first = member_text(*fallback, "requires");
  const std::optional<std::string_view> second = member_text(source, "requires");
  context.declared = auth.has_value() || !result.roles.empty() || first || second;

  for (const auto& text : {first, second}) {
    if (!text) continue;
    auto lowered = lower_requires(*text, context.context_values);
    switch (lowered.kind) {
      case RequiresLowering::Kind::unsupported:
        context.diagnostics.push_back(fmt::format(
            "{}: `requires` is the expression `{}`, which reads what OData does not carry (session or request "
            "attributes, privileges, other DataSources); the operation is denied",
            label, *text));
        result.never = true;
        break;
      case RequiresLowering::Kind::unrestricted: break;
      case RequiresLowering::Kind::requirement:
        if (is_deny_everyone(*lowered.requirement)) {
          result.never = true;
        } else {
          context.requirements.push_back(std::move(*lowered.requirement));
        }
        break;
    }
  }

  const Json* overrides = binding == nullptr ? nullptr : binding->find("creatorOverrides");
  if (overrides == nullptr || overrides->is_null()) overrides = source.find("creatorOverrides");
  if (is_true_word(overrides) && (!result.roles.empty() || result.never)) {
    context.diagnostics.push_back(fmt::format(
        "{}: creatorOverrides (a failed check narrowing the request to the caller's own rows) is not carried; the "
        "check stands",
        label));
  }
  result.authenticated = auth == true || !result.roles.empty() || (!auth && owner_present);
  return result;
}

void add_owner_rule(std::string_view data_source, AccessBuildContext& context, catalog::SetAccessPolicy& policy) {
  const Json& source = context.definition;
  const auto owner = member_text(source, "ownerIdField");
  if (!owner) return;
  const std::string_view null_access = member_text(source, "ownerIdNullAccess").value_or("none");
  catalog::OwnerRule rule;
  rule.null_read = null_access == "view" || null_access == "edit";
  rule.null_write = null_access == "edit";
  rule.null_roles = role_list_member(&source, "ownerIdNullRole");
  rule.owner_property = ir::SharedText(*owner);
  policy.owner_rules.push_back(std::move(rule));
  if (member_text(source, "guestUserId")) {
    context.diagnostics.push_back(fmt::format(
        "{}: guestUserId is not carried; an anonymous caller is denied by the authentication the owner field implies",
        data_source));
  }
}

void add_binding_grants(std::string_view data_source, std::span<const Json* const> bindings,
                        AccessBuildContext& context, catalog::SetAccessPolicy& policy) {
  for (const Json* binding : bindings) {
    const auto id = member_text(*binding, "operationId");
    if (!id) continue;
    const bool declares = std::ranges::any_of(
        std::array<std::string_view, 4>{"requiresAuthentication", "requiresRole", "requires", "requiresWhen"},
        [&](std::string_view name) {
          const Json* member = binding->find(name);
          return member != nullptr && !member->is_null();
        });
    if (!declares || !access_is_carried(binding, context.context_values)) continue;
    const OperationType* type = &operation_types.front();
    if (const auto* declared = text_member(*binding, "operationType")) {
      type = std::ranges::find(operation_types, std::string_view(*declared), &OperationType::text);
      if (type == operation_types.end()) continue;
    }
    const Json* fallback = default_binding(bindings, type->text);
    const std::string label = fmt::format("{}.{}", data_source, *id);
    catalog::BindingGrant grant;
    grant.roles = operation_access(context, binding, fallback, label);
    grant.requirement = gathered_requirement(context.requirements);
    grant.operation_id = ir::SharedText(*id);
    grant.operation = type->kind;
    policy.binding_grants.push_back(std::move(grant));
  }
}

}  // namespace

std::optional<std::string_view> member_text(const Json& object, std::string_view name) {
  const auto* text = text_member(object, name);
  if (text == nullptr) return std::nullopt;
  const std::string_view trimmed = platform::trim_unicode_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool is_true_word(const Json* value) { return is_true_value(value); }

std::optional<bool> parse_access_flag(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_bool()) return value->as_bool();
  const auto* text = value->if_string();
  if (text == nullptr) return std::nullopt;
  const Json trimmed(std::string(platform::trim_unicode_space(*text)));
  if (is_true_value(&trimmed)) return true;
  if (is_false_value(&trimmed)) return false;
  return std::nullopt;
}

std::vector<ir::SharedText> split_role_list(std::string_view text) {
  std::vector<ir::SharedText> roles;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view piece = platform::trim_unicode_space(text.substr(start, comma - start));
    if (!piece.empty()) roles.emplace_back(piece);
    start = comma + 1;
  }
  return roles;
}

bool access_is_carried(const Json* object, std::span<const std::string> context_values) {
  if (object == nullptr) return true;
  if (const auto text = member_text(*object, "requires");
      text && lower_requires(*text, context_values).kind == RequiresLowering::Kind::unsupported) {
    return false;
  }
  if (member_text(*object, "ownerIdField")) return false;
  if (is_true_word(object->find("creatorOverrides"))) return false;
  return !member_text(*object, "guestUserId");
}

AccessPolicyBuild build_access_policy(std::string_view data_source, const Json& definition,
                                      std::span<const std::string> context_values) {
  AccessPolicyBuild result;
  if (!definition.is_object()) return result;
  AccessBuildContext context{{}, {}, definition, context_values, false};
  auto& policy = result.policy;

  std::vector<const Json*> bindings;
  if (const Json* list = definition.find("operationBindings"); list != nullptr && list->is_array()) {
    for (const Json& binding : *list->if_array()) {
      if (binding.is_object()) bindings.push_back(&binding);
    }
  }

  for (const auto& [type, kind] : operation_types) {
    const Json* binding = default_binding(bindings, type);
    const std::string label = fmt::format("{} {}", data_source, type);
    RoleRequirement roles = operation_access(context, binding, nullptr, label);
    if (context.declared) policy.undeclared.erase(kind);
    if (binding != nullptr && member_text(*binding, "ownerIdField")) {
      policy.undeclared.erase(kind);
      context.diagnostics.push_back(fmt::format(
          "{} {}: the binding's own ownerIdField is not carried; the operation is denied", data_source, type));
      policy.roles_of(kind) = RoleRequirement{{}, true, false};
      continue;
    }
    policy.roles_of(kind) = std::move(roles);
    if (auto requirement = gathered_requirement(context.requirements)) {
      policy.requirements.emplace_back(kind, std::move(*requirement));
    }
  }
  add_owner_rule(data_source, context, policy);
  add_binding_grants(data_source, bindings, context, policy);
  read_field_access(data_source, context, policy);
  result.diagnostics = std::move(context.diagnostics);
  return result;
}

}  // namespace vorel::metadata
