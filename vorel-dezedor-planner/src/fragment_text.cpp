#include <vorel/planner/fragment_text.hpp>

#include <fmt/format.h>

#include <vorel/ir/explain.hpp>
#include <vorel/ir/text_sink.hpp>

namespace vorel::planner {

std::string fragment_graph_text(std::span<const ir::Fragment> fragments, std::uint32_t root) {
  std::string out;
  ir::StringSink sink(out);
  for (std::uint32_t number = 0; number < fragments.size(); ++number) {
    const ir::Fragment& fragment = fragments[number];
    out += fmt::format("{} on {}", ir::fragment_text(number), fragment.database.view());
    if (fragment.source_setting != ir::Fragment::unset_source_setting) out += fmt::format(" setting {}", fragment.source_setting);
    if (number == root) out += " (root)";
    out += '\n';
    for (const ir::Binding& binding : fragment.bindings) {
      out += fmt::format("  {} <- {}", ir::input_slot_text(binding.input), ir::fragment_text(binding.from));
      if (binding.kind == ir::BindingKind::semi_join) {
        out += fmt::format(" semi-join batch {} keys (", binding.batch);
        for (std::size_t i = 0; i < binding.keys.size(); ++i) {
          if (i > 0) out += ", ";
          // Reserved names start with a NUL character; show it as \0.
          for (char c : binding.keys[i].view()) c == '\0' ? out += "\\0" : out += c;
        }
        out += ')';
      }
      out += '\n';
    }
    if (fragment.plan.contains(fragment.root)) {
      ir::explain_tree(sink, fragment.plan, fragment.root, 1);
    } else {
      out += fmt::format("  <missing {}>\n", ir::id_text(fragment.root));
    }
  }
  return out;
}

}  // namespace vorel::planner
