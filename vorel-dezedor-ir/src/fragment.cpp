// Fragment graphs: the structural check, and the lookups the write executors make.
#include <vorel/ir/fragment.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace vorel::ir {
namespace {

bool holds_check(const Fragment& fragment) {
  const auto ids = fragment.plan.subtree_ids(fragment.root);
  return std::any_of(ids.begin(), ids.end(), [&](PlanId id) { return fragment.plan.node(id).kind() == PlanKind::check; });
}

FragmentGraphError error(FragmentGraphError::Kind kind, std::uint32_t fragment, std::uint32_t other = 0) {
  return {kind, fragment, other};
}

}  // namespace

std::string fragment_text(std::uint32_t fragment) { return fmt::format("fragment#{}", fragment); }
std::string input_slot_text(std::uint32_t slot) { return fmt::format("input#{}", slot); }
std::string expand_slot_text(std::uint32_t slot) { return fmt::format("expand#{}", slot); }

std::string FragmentGraphError::text() const {
  switch (kind) {
    case Kind::not_a_fragment: return fmt::format("{} is not a fragment of this graph", fragment_text(fragment));
    case Kind::unbound: return fmt::format("{}: {} has no binding", fragment_text(fragment), input_slot_text(other));
    case Kind::extra_binding:
      return fmt::format("{}: {} is bound but not used by the plan", fragment_text(fragment), input_slot_text(other));
    case Kind::not_a_node:
      return fmt::format("{}: {} is not a node of its plan", fragment_text(fragment), id_text(PlanId(other)));
    case Kind::cycle: return fmt::format("the fragment graph has a cycle through {}", fragment_text(fragment));
  }
  return {};
}

std::expected<void, FragmentGraphError> FragmentGraph::check() const {
  using Kind = FragmentGraphError::Kind;
  const auto count = std::uint32_t(fragments.size());
  if (root >= count) return std::unexpected(error(Kind::not_a_fragment, root));

  std::vector<std::uint32_t> slots;
  for (std::uint32_t number = 0; number < count; ++number) {
    const Fragment& fragment = fragments[number];
    if (!fragment.plan.contains(fragment.root)) return std::unexpected(error(Kind::not_a_node, number, index(fragment.root)));
    slots.clear();
    for (const PlanId id : fragment.plan.subtree_ids(fragment.root)) {
      if (const auto* input = fragment.plan.node(id).get_if<InputNode>()) slots.push_back(input->slot);
    }
    for (const std::uint32_t slot : slots) {
      const bool bound = std::any_of(fragment.bindings.begin(), fragment.bindings.end(),
                                     [&](const Binding& binding) { return binding.input == slot; });
      if (!bound) return std::unexpected(error(Kind::unbound, number, slot));
    }
    for (const Binding& binding : fragment.bindings) {
      if (std::find(slots.begin(), slots.end(), binding.input) == slots.end()) {
        return std::unexpected(error(Kind::extra_binding, number, binding.input));
      }
      if (binding.from >= count) return std::unexpected(error(Kind::not_a_fragment, binding.from));
    }
  }

  // Kahn's algorithm from the consumers: a fragment is done once nothing still reads it.
  std::vector<std::uint32_t> readers(count, 0);
  for (const Fragment& fragment : fragments) {
    for (const Binding& binding : fragment.bindings) ++readers[binding.from];
  }
  std::vector<std::uint32_t> ready;
  for (std::uint32_t number = 0; number < count; ++number) {
    if (readers[number] == 0) ready.push_back(number);
  }
  std::uint32_t done = 0;
  while (!ready.empty()) {
    const std::uint32_t number = ready.back();
    ready.pop_back();
    ++done;
    for (const Binding& binding : fragments[number].bindings) {
      if (--readers[binding.from] == 0) ready.push_back(binding.from);
    }
  }
  if (done < count) {
    const auto stuck = std::find_if(readers.begin(), readers.end(), [](std::uint32_t n) { return n > 0; });
    return std::unexpected(error(Kind::cycle, std::uint32_t(stuck - readers.begin())));
  }
  return {};
}

std::optional<SourceRef> write_target_of(std::span<const Fragment>& fragments, std::string_view database) {
  while (!fragments.empty()) {
    const Fragment& fragment = fragments.front();
    fragments = fragments.subspan(1);
    if (fragment.database.view() != database) continue;
    for (const PlanId id : fragment.plan.subtree_ids(fragment.root)) {
      const PlanNode& node = fragment.plan.node(id);
      if (const auto* insert = node.get_if<InsertNode>()) return insert->target;
      if (const auto* update = node.get_if<UpdateNode>()) return update->target;
      if (const auto* remove = node.get_if<DeleteNode>()) return remove->target;
      if (const auto* upsert = node.get_if<UpsertNode>()) return upsert->target;
    }
  }
  return std::nullopt;
}

TransactionSettings retry_settings_for_checks(const TransactionSettings& settings,
                                              std::span<const std::vector<Fragment>> members) {
  const bool checks = std::any_of(members.begin(), members.end(), [](const std::vector<Fragment>& fragments) {
    return std::any_of(fragments.begin(), fragments.end(), holds_check);
  });
  if (!checks) return settings;
  // Rules read rows that a concurrent write could change: run them serializable and retry.
  TransactionSettings adjusted = settings;
  adjusted.isolation = TransactionSettings::serializable;
  if (adjusted.attempts <= 3) {
    adjusted.backoff = TimeSpan{0, 10'000'000};
    adjusted.attempts = 4;
    adjusted.runner_state = 0;
  }
  return adjusted;
}

}  // namespace vorel::ir
