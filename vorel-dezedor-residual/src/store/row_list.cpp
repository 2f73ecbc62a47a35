#include <vorel/residual/row.hpp>

#include <algorithm>

namespace vorel::residual {

std::shared_ptr<const void> RowList::find_index(std::string_view signature) const {
  const std::shared_ptr<const Indexes> indexes = indexes_.load();
  if (!indexes) return nullptr;
  const auto found = std::ranges::find(*indexes, signature, &Indexes::value_type::first);
  return found == indexes->end() ? nullptr : found->second;
}

std::shared_ptr<const void> RowList::keep_index(std::string signature, std::shared_ptr<const void> index) const {
  std::shared_ptr<const Indexes> current = indexes_.load();
  for (;;) {
    if (current) {
      const auto found = std::ranges::find(*current, signature, &Indexes::value_type::first);
      if (found != current->end()) return found->second;
    }
    auto next = std::make_shared<Indexes>(current ? *current : Indexes{});
    next->emplace_back(signature, index);
    if (indexes_.compare_exchange_weak(current, std::shared_ptr<const Indexes>(std::move(next)))) return index;
  }
}

std::size_t RowList::count_indexes(std::string_view prefix) const {
  const std::shared_ptr<const Indexes> indexes = indexes_.load();
  if (!indexes) return 0;
  return std::size_t(std::ranges::count_if(*indexes, [&](const auto& kept) { return kept.first.starts_with(prefix); }));
}

}  // namespace vorel::residual
