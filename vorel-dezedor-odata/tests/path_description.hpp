#pragma once
// A one-line description of a resolved path, for tables of expected resolutions.
#include <string>

#include <fmt/format.h>

#include <vorel/odata/resource_path.hpp>

namespace vorel::odata::testing {

inline std::string describe_key(const std::optional<KeyFilter>& key) { return key ? key->filter_text() : "-"; }

inline std::string describe(const ResolvedPath& path) {
  return std::visit(
      [](const auto& node) -> std::string {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, CollectionPath>) {
          return fmt::format("Collection({})", node.set);
        } else if constexpr (std::is_same_v<Node, EntityPath>) {
          return fmt::format("Entity({};{})", node.set, node.key.filter_text());
        } else if constexpr (std::is_same_v<Node, OperationPath>) {
          return fmt::format("Operation({};{};{})", node.set, node.operation.name, describe_key(node.key));
        } else if constexpr (std::is_same_v<Node, CountPath>) {
          return fmt::format("Count({})", node.set);
        } else if constexpr (std::is_same_v<Node, FilteredEachPath>) {
          return fmt::format("FilteredEach({};{})", node.set, node.filter);
        } else if constexpr (std::is_same_v<Node, NavigationPath>) {
          std::string steps;
          for (const auto& step : node.steps) steps += fmt::format("/{}[{}]", step.property.view(), describe_key(step.key));
          const auto* origin = std::get_if<KeyFilter>(&node.origin);
          return fmt::format("Navigation({};{};{};{};single={};count={};via={})", node.root,
                             origin ? origin->filter_text() : "values", steps, node.target, node.single, node.count,
                             node.via_single_valued);
        } else if constexpr (std::is_same_v<Node, PropertyPath>) {
          return fmt::format("Property({};{};value={})", describe(*node.path), node.property.view(), node.value);
        } else {
          return fmt::format("Ref({})", describe(*node.path));
        }
      },
      path.node);
}

}  // namespace vorel::odata::testing
