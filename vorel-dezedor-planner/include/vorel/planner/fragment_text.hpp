#pragma once
#include <cstdint>
#include <span>
#include <string>

#include <vorel/ir/fragment.hpp>

namespace vorel::planner {

/// Returns the fragments as text: for each, a "fragment#N on <backend>" line (marked "(root)"
/// for `root`), one line per binding, then its plan as explain lines indented under it.
[[nodiscard]] std::string fragment_graph_text(std::span<const ir::Fragment> fragments, std::uint32_t root);

}  // namespace vorel::planner
