#include <array>

#include <fmt/format.h>

#include <vorel/metadata/access_policy_build.hpp>
#include <vorel/metadata/requires_lowering.hpp>

#include "publication/access_build_context.hpp"

namespace vorel::metadata {
namespace {

using catalog::AccessExpr;
using catalog::RoleRequirement;
using platform::Json;

struct FieldPrefixAccess {
  RoleRequirement roles;
  std::optional<AccessExpr> requirement;
};

bool same_roles(const RoleRequirement& a, const RoleRequirement& b) {
  return a.never == b.never && a.authenticated == b.authenticated && a.roles == b.roles;
}

FieldPrefixAccess field_access_attributes(const Json& field, std::string_view prefix, AccessBuildContext& context,
                                          std::string_view label) {
  FieldPrefixAccess access;
  access.roles.authenticated = is_true_word(field.find(fmt::format("{}RequiresAuthentication", prefix)));
  if (const auto roles = member_text(field, fmt::format("{}RequiresRole", prefix))) {
    access.roles.roles = split_role_list(*roles);
    access.roles.authenticated = true;
  }
  if (const auto text = member_text(field, fmt::format("{}Requires", prefix))) {
    auto lowered = lower_requires(*text, context.context_values);
    switch (lowered.kind) {
      case RequiresLowering::Kind::unrestricted: break;
      case RequiresLowering::Kind::unsupported:
        context.diagnostics.push_back(fmt::format(
            "{}: `{}Requires` is the expression `{}`, which reads what OData does not carry (session or request "
            "attributes, privileges, other DataSources); the field is denied",
            label, prefix, *text));
        access.roles.never = true;
        break;
      case RequiresLowering::Kind::requirement: {
        const auto* any = std::get_if<AccessExpr::AnyOf>(&lowered.requirement->node);
        if (any != nullptr && any->members.empty()) {
          access.roles.never = true;
        } else {
          access.requirement = std::move(lowered.requirement);
        }
        break;
      }
    }
  }
  return access;
}

RoleRequirement combine_roles(const RoleRequirement& a, const RoleRequirement& b, AccessBuildContext& context,
                              std::string_view label) {
  if (catalog::is_empty_requirement(a)) return b;
  if (catalog::is_empty_requirement(b)) return a;
  if (same_roles(a, b)) return a;
  if (!a.roles.empty() && !b.roles.empty()) {
    context.diagnostics.push_back(
        fmt::format("{}: two different role requirements on one field are not combined; the field is denied", label));
    return RoleRequirement{{}, true, false};
  }
  return RoleRequirement{a.roles.empty() ? b.roles : a.roles, a.never || b.never, a.authenticated || b.authenticated};
}

std::optional<AccessExpr> all_of_pair(const std::optional<AccessExpr>& a, const std::optional<AccessExpr>& b) {
  if (a && b) return AccessExpr{AccessExpr::AllOf{{*a, *b}}};
  return a ? a : b;
}

bool restricts(const catalog::FieldAccess& access) {
  return !catalog::is_empty_requirement(access.read_roles) || !catalog::is_empty_requirement(access.insert_roles) ||
         !catalog::is_empty_requirement(access.update_roles) || access.read_requirement || access.insert_requirement ||
         access.update_requirement;
}

}  // namespace

void read_field_access(std::string_view data_source, AccessBuildContext& context, catalog::SetAccessPolicy& policy) {
  const Json* fields = context.definition.find("fields");
  if (fields == nullptr || !fields->is_array()) return;
  for (const Json& field : *fields->if_array()) {
    const auto* name = field.is_object() ? field.find("name") : nullptr;
    if (name == nullptr || !name->is_string()) continue;
    const std::string label = fmt::format("{}.{}", data_source, *name->if_string());
    const auto view = field_access_attributes(field, "view", context, label);
    const auto edit = field_access_attributes(field, "edit", context, label);
    const auto init = field_access_attributes(field, "init", context, label);
    const auto update = field_access_attributes(field, "update", context, label);

    catalog::FieldAccess access;
    access.read_roles = view.roles;
    access.read_requirement = view.requirement;
    access.insert_roles = combine_roles(edit.roles, init.roles, context, label);
    access.insert_requirement = all_of_pair(edit.requirement, init.requirement);
    access.update_roles = combine_roles(edit.roles, update.roles, context, label);
    access.update_requirement = all_of_pair(edit.requirement, update.requirement);
    if (restricts(access)) policy.fields.insert_or_assign(*name->if_string(), std::move(access));
  }
}

}  // namespace vorel::metadata
