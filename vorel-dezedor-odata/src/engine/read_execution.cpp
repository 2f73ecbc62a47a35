// The read execution the service build attaches to its engine.
#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include <vorel/odata/collection_body.hpp>
#include <vorel/odata/read_executor.hpp>

#include "engine/prepared_read_cache.hpp"
#include "engine/read_shape_key.hpp"
#include "engine/request_target.hpp"

namespace vorel::odata {
namespace {

class EngineReads final : public ReadExecution {
 public:
  EngineReads(std::shared_ptr<const ReadRunner> runner, std::size_t capacity)
      : runner_(std::move(runner)), cache_(capacity), caching_(capacity > 0) {}

  ReadOutcome serve_read(const ODataEngine& engine, const EngineRequest& request) const override {
    if (!runner_) {
      auto prepared = execute_read(engine, request, runner_.get());
      if (!prepared) return std::unexpected(std::move(prepared.error()));
      return std::unexpected(not_implemented("reads of entity sets are not served yet by this service"));
    }
    if (!caching_ || request.explain || has_control_bytes(request.target)) return serve_uncached(engine, request);

    const std::uint64_t generation = runner_->generation();
    std::vector<LiteralSlot> slots = find_literal_slots(request.target);
    std::vector<ir::Value> values;
    for (const LiteralSlot& slot : slots) {
      auto value = slot_value(std::string_view(request.target).substr(slot.begin, slot.end - slot.begin));
      if (!value) {
        slots.clear();
        values.clear();
        break;
      }
      values.push_back(std::move(*value));
    }
    using Kind = CachedRead::Kind;
    std::string key = shape_key(request, slots, values);
    auto entry = cache_.find(key);
    if (entry && entry->generation != generation) entry.reset();
    if (entry && entry->kind == Kind::exact_only) {
      // The shape's literals cannot be shared: the request is kept by its exact target.
      slots.clear();
      values.clear();
      key = shape_key(request, slots, values);
      entry = cache_.find(key);
      if (entry && entry->generation != generation) entry.reset();
    }
    if (entry && entry->kind == Kind::shared) {
      const auto started = std::chrono::steady_clock::now();
      const auto [path, query] = split_request_target(request.target);
      if (auto bound = bind_read_template(entry->shape, values, path, query)) {
        // Repeated literals may count once in a plan's shape: such a read's shape is found anew.
        const bool distinct = distinct_values(values);
        if (!distinct && (engine.timeout_blocks() || engine.settings().plan_shapes)) {
          bound->shape_key = plan_shape_key(bound->lowered.plan, bound->lowered.root);
        }
        auto guard = distinct ? guard_read(engine, request, entry->shape.timeout, bound->planned)
                              : guard_read(engine, request, bound->lowered, bound->planned);
        if (!guard) return std::unexpected(std::move(guard.error()));
        bound->guard = std::move(*guard);
        bound->started = started;
        bound->planning_ns = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
        hits_.fetch_add(1, std::memory_order_relaxed);
        return answer_read(engine, request, std::move(*bound), *runner_);
      }
    }

    misses_.fetch_add(1, std::memory_order_relaxed);
    auto prepared = execute_read(engine, request, runner_.get());
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    if (entry && entry->kind == Kind::seen) {
      remember(engine, request, generation, std::move(key), slots, values, *prepared);
    } else if (!entry) {
      cache_.insert(std::move(key), std::make_shared<const CachedRead>(CachedRead{.generation = generation}));
    }
    return answer_read(engine, request, std::move(*prepared), *runner_);
  }

  Result<void> prepare_read(const ODataEngine& engine, const EngineRequest& request,
                            const ReadAnchor& anchor) const override {
    auto prepared = execute_read(engine, request, runner_.get(), ReadStart{.anchor = &anchor, .client = false});
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    return {};
  }

  Result<std::vector<NamedRow>> read_rows(const ODataEngine& engine, const EngineRequest& request, std::string_view set,
                                          std::string_view filter, std::uint64_t top) const override {
    EngineRequest inner{.caller = request.caller, .target = fmt::format("/{}?$filter={}&$top={}", set, filter, top),
                        .deadline = request.deadline, .scope = request.scope};
    auto prepared = execute_read(engine, inner, runner_.get(), ReadStart{.client = false});
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    if (!runner_) return std::unexpected(not_implemented("reads of entity sets are not served yet by this service"));
    const ExecContext context = new_exec_context(engine, request.caller, &request.scope, request.deadline);
    auto rows = runner_->run_read(engine, prepared->lowered, prepared->planned, context);
    if (!rows) return std::unexpected(internal_error(rows.error().text()));
    std::vector<NamedRow> named;
    const auto& columns = prepared->lowered.shape.columns;
    while (auto item = (*rows)->next()) {
      if (auto* row = std::get_if<residual::Row>(&*item)) {
        NamedRow entry;
        for (std::size_t i = 0; i < columns.size() && i < row->size(); ++i) {
          entry.emplace_back(columns[i].property.name, std::move((*row)[i]));
        }
        named.push_back(std::move(entry));
      } else if (const auto* error = std::get_if<ir::ExecError>(&*item)) {
        return std::unexpected(internal_error(error->text()));
      } else {
        break;
      }
    }
    return named;
  }

 PreparedReadStats stats() const {
    return PreparedReadStats{.entries = cache_.size(),
                             .hits = hits_.load(std::memory_order_relaxed),
                             .misses = misses_.load(std::memory_order_relaxed),
                             .templates = templates_.load(std::memory_order_relaxed)};
  }

 private:
  ReadOutcome serve_uncached(const ODataEngine& engine, const EngineRequest& request) const {
    auto prepared = execute_read(engine, request, runner_.get());
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    return answer_read(engine, request, std::move(*prepared), *runner_);
  }

  // Keeps the prepared read of a request whose shape was seen before: as a template of its shape
  // when its literals can be shared, otherwise by its exact target.
  void remember(const ODataEngine& engine, const EngineRequest& request, std::uint64_t generation, std::string key,
                const std::vector<LiteralSlot>& slots, const std::vector<ir::Value>& values,
                const PreparedRead& prepared) const {
    if (!slots.empty()) {
      if (auto shape = build_read_template(engine, request, runner_.get(), slots, values, prepared)) {
        templates_.fetch_add(1, std::memory_order_relaxed);
        cache_.insert(std::move(key),
                      std::make_shared<const CachedRead>(
                          CachedRead{.generation = generation, .kind = CachedRead::Kind::shared, .shape = std::move(*shape)}));
        return;
      }
      cache_.insert(std::move(key), std::make_shared<const CachedRead>(
                                        CachedRead{.generation = generation, .kind = CachedRead::Kind::exact_only}));
      key = shape_key(request, {}, {});
    }
    CachedRead exact{.generation = generation,
                     .kind = CachedRead::Kind::shared,
                     .shape = ReadTemplate{.read = prepared, .timeout = timeout_shape(prepared.lowered)}};
    exact.shape.read.path.clear();
    exact.shape.read.query.clear();
    exact.shape.read.guard.reset();  // the parent path stays: the same target has the same parent
    cache_.insert(std::move(key), std::make_shared<const CachedRead>(std::move(exact)));
  }

  std::shared_ptr<const ReadRunner> runner_;
  mutable PreparedReadCache cache_;
  bool caching_ = true;
  mutable std::atomic<std::uint64_t> hits_{0};
  mutable std::atomic<std::uint64_t> misses_{0};
  mutable std::atomic<std::uint64_t> templates_{0};
};

}  // namespace

std::shared_ptr<const ReadExecution> make_read_execution(std::shared_ptr<const ReadRunner> runner,
                                                         std::size_t cache_capacity) {
  return std::make_shared<EngineReads>(std::move(runner), cache_capacity);
}

PreparedReadStats prepared_read_stats(const ReadExecution& execution) {
  if (const auto* reads = dynamic_cast<const EngineReads*>(&execution)) return reads->stats();
  return {};
}

}  // namespace vorel::odata
