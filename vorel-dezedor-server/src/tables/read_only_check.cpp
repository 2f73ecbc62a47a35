#include "tables/read_only_check.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <vorel/catalog/entity_set.hpp>

namespace vorel::server::tables {
namespace {

bool refuses_every_write(const catalog::EntitySet& set) {
  const auto refused = [&](catalog::WriteKind kind) {
    return std::ranges::any_of(set.write_refusals, [&](const catalog::WriteRefusal& r) { return r.kind == kind; });
  };
  return refused(catalog::WriteKind::insert) && refused(catalog::WriteKind::update) && refused(catalog::WriteKind::remove);
}

bool writes(const catalog::OperationBinding& binding) { return binding.kind != catalog::binding_kind::fetch; }

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

std::optional<std::string> check_read_only_database(std::string_view database, bool recreate,
                                                     std::span<const ReadOnlyServiceView> services) {
  std::vector<std::string> writable_sets, writing_bindings;
  for (const ReadOnlyServiceView& service : services) {
    if (!service.sets) continue;
    for (const catalog::EntitySet& set : *service.sets) {
      if (set.union_members || set.database.view() != database) continue;
      if (!refuses_every_write(set)) writable_sets.push_back(fmt::format("services.{}: `{}`", service.name, set.name.view()));
      for (const catalog::OperationBinding& binding : set.bindings) {
        if (writes(binding)) {
          writing_bindings.push_back(
              fmt::format("services.{}: `{}/{}`", service.name, set.name.view(), binding.name.view()));
        }
      }
    }
  }
  if (!writable_sets.empty()) {
    return fmt::format("databases.{}: `read_only: true`, but these sets allow writes (make them read-only in their "
                       "definitions): {}",
                       database, joined(writable_sets));
  }
  if (!writing_bindings.empty()) {
    return fmt::format("databases.{}: `read_only: true`, but these bindings and actions write to it (remove them, or "
                       "move their sets to a writable database): {}",
                       database, joined(writing_bindings));
  }
  if (recreate) return fmt::format("databases.{}: `read_only: true` cannot have `setup: recreate`", database);
  for (const ReadOnlyServiceView& service : services) {
    if (service.seeds_or_reseeds) {
      return fmt::format("databases.{}: `read_only: true`, but services.{} has a seed or the reseed action", database,
                         service.name);
    }
  }
  return std::nullopt;
}

std::string qualify_database_message(std::string_view database, std::string_view message) {
  const std::string prefix = fmt::format("databases.{}", database);
  if (message.starts_with(prefix) && (message.size() == prefix.size() || message[prefix.size()] == '.' ||
                                      message[prefix.size()] == ':')) {
    return std::string(message);
  }
  return fmt::format("{}: {}", prefix, message);
}

}  // namespace vorel::server::tables
