#include <vorel/residual/request.hpp>

#include <vorel/residual/row_provider.hpp>

namespace vorel::residual {

Result<ResidualContext> context_from_request(std::shared_ptr<RowProvider> provider, const ResidualRequest& request) {
  ResidualContext ctx(request.limits, request.now);
  for (const auto& [id, value] : request.params) ctx.params.insert_or_assign(id, value);
  for (const RequestInput& input : request.inputs) {
    InputBinding binding;
    binding.rows = std::make_shared<const RowList>(input.rows);
    if (!input.expand_counts.empty()) {
      auto table = std::make_shared<std::unordered_map<std::uint64_t, std::vector<ExpandCount>>>();
      for (const ExpandCount& record : input.expand_counts) {
        if (record.path.empty()) continue;
        ExpandCount rest{{record.path.begin() + 1, record.path.end()}, record.count, record.node};
        (*table)[record.path.front()].push_back(std::move(rest));
      }
      binding.nested_counts = std::move(table);
    }
    ctx.inputs.insert_or_assign(input.input, std::move(binding));
    ctx.input_counts.insert_or_assign(input.input, input.total_count);
  }
  ctx.row_provider = std::move(provider);
  ctx.hash_joins = !request.no_hash_join;
  std::uint64_t bound = 0;
  for (const auto& [id, binding] : ctx.inputs) bound += binding.rows->size();
  if (bound > 0) {
    if (auto charged = ctx.charge_rows(bound, "rows handed to the residual executor through Input leaves"); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
  }
  return ctx;
}

}  // namespace vorel::residual
