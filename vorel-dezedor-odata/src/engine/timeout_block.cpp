#include <vorel/odata/timeout_block.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vorel/ir/fingerprint.hpp>
#include <vorel/ir/plan.hpp>
#include <vorel/odata/exec_error_mapping.hpp>
#include <vorel/platform/log.hpp>

namespace vorel::odata {
namespace {

std::atomic<std::uint64_t> recorded_count{0};
std::atomic<std::uint64_t> refused_count{0};

}  // namespace

std::vector<std::string> plan_patterns(const ir::Plan& plan, ir::PlanId root) {
  std::vector<std::string> patterns;
  const ir::ExprArena& arena = plan.exprs();
  for (const ir::PlanId id : plan.subtree_ids(root)) {
    std::vector<ir::ExprId> stack = plan.node(id).expr_roots();
    while (!stack.empty()) {
      const ir::ExprId expr = stack.back();
      stack.pop_back();
      if (!arena.contains(expr)) continue;
      const ir::ExprNode& node = arena.node(expr);
      if (const auto* regex = node.get_if<ir::RegexExpr>()) {
        if (arena.contains(regex->pattern)) {
          if (const auto* literal = arena.node(regex->pattern).get_if<ir::LiteralExpr>()) {
            if (const auto* text = literal->value.get_if<ir::StringValue>()) patterns.emplace_back(text->text.view());
          }
        }
      }
      for (const ir::ExprId child : node.children()) stack.push_back(child);
    }
  }
  std::sort(patterns.begin(), patterns.end());
  patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
  return patterns;
}

namespace {

std::string joined_databases(std::vector<std::string> databases) {
  std::sort(databases.begin(), databases.end());
  databases.erase(std::unique(databases.begin(), databases.end()), databases.end());
  std::string text;
  for (const auto& name : databases) {
    if (!text.empty()) text.push_back(',');
    text.append(name);
  }
  return text;
}

}  // namespace

std::size_t TimeoutBlockList::KeyHash::operator()(const ShapeKey& key) const noexcept {
  std::size_t hash = std::hash<std::uint64_t>()(key.shape_id);
  for (const auto& pattern : key.patterns) hash = hash * 31 + std::hash<std::string>()(pattern);
  if (key.scope) hash = hash * 31 + std::hash<std::string>()(*key.scope) + 1;
  return hash;
}

Result<std::shared_ptr<const ShapeGuard>> TimeoutBlockList::check(std::optional<std::string> scope, const ir::Plan& plan,
                                                                  ir::PlanId root, std::optional<std::uint64_t> shape_id,
                                                                  std::vector<std::string> databases,
                                                                  std::optional<Clock::time_point> deadline,
                                                                  Clock::time_point now) {
  if (!shape_id) return std::shared_ptr<const ShapeGuard>();
  return check_shape(std::move(scope), plan_patterns(plan, root), shape_id, std::move(databases), deadline, now);
}

Result<std::shared_ptr<const ShapeGuard>> TimeoutBlockList::check_shape(std::optional<std::string> scope,
                                                                        std::vector<std::string> patterns,
                                                                        std::optional<std::uint64_t> shape_id,
                                                                        std::vector<std::string> databases,
                                                                        std::optional<Clock::time_point> deadline,
                                                                        Clock::time_point now) {
  if (!shape_id) return std::shared_ptr<const ShapeGuard>();
  ShapeKey key{std::move(patterns), *shape_id, std::move(scope)};
  if (count_.load(std::memory_order_relaxed) != 0) {
    std::unique_lock lock(mutex_);
    if (const auto found = blocks_.find(key); found != blocks_.end()) {
      if (found->second.expiry > now) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(found->second.expiry - now).count();
        lock.unlock();
        refused_count.fetch_add(1, std::memory_order_relaxed);
        const auto seconds = (left + 999999999) / 1000000000;
        return std::unexpected(ODataError(429, "QueryBlocked",
                                          "a request of this shape timed out recently and is blocked for a while; "
                                          "retry after the time given")
                                   .with_header("Retry-After", std::to_string(seconds)));
      }
      order_.erase(found->second.sequence);
      blocks_.erase(found);
      count_.store(blocks_.size(), std::memory_order_relaxed);
    }
  }
  auto guard = std::make_shared<ShapeGuard>();
  guard->key = std::move(key);
  guard->databases = joined_databases(std::move(databases));
  guard->list = weak_from_this();
  guard->deadline = deadline;
  return std::shared_ptr<const ShapeGuard>(std::move(guard));
}

void TimeoutBlockList::block(const ShapeKey& key, Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t sequence = ++last_sequence_;
    const Entry entry{now + duration_, sequence};
    if (auto found = blocks_.find(key); found != blocks_.end()) {
      order_.erase(found->second.sequence);
      found->second = entry;
    } else {
      blocks_.emplace(key, entry);
    }
    order_.emplace(sequence, key);
    while (blocks_.size() > max_entries) {
      const auto oldest = order_.begin();
      blocks_.erase(oldest->second);
      order_.erase(oldest);
    }
    count_.store(blocks_.size(), std::memory_order_relaxed);
  }
  recorded_count.fetch_add(1, std::memory_order_relaxed);
}

ODataError TimeoutBlockList::record(const ShapeGuard* guard, const ir::ExecError& error, Clock::time_point now) {
  ODataError mapped = map_engine_error(error);
  if (guard == nullptr || error.kind() != ir::ExecError::Kind::timeout) return mapped;
  if (guard->deadline && now >= *guard->deadline) return mapped;  // the read ran out of its own budget
  const auto list = guard->list.lock();
  if (!list) return mapped;
  list->block(guard->key, now);
  std::string patterns;
  for (const auto& pattern : guard->key.patterns) {
    if (!patterns.empty()) patterns.append(", ");
    patterns.append(pattern);
  }
  platform::log_event("vorel_dezedor::timeout_block", platform::LogLevel::error,
                      "a statement timed out; this request shape is blocked for the scope",
                      {{"shape_id", std::to_string(guard->key.shape_id)},
                       {"patterns", patterns},
                       {"scope", guard->key.scope.value_or("unauthenticated")},
                       {"database", guard->databases},
                       {"blocked_for_seconds", std::to_string(list->duration_.count())}});
  return mapped;
}

std::size_t TimeoutBlockList::size() const {
  std::lock_guard lock(mutex_);
  return blocks_.size();
}

std::optional<std::uint64_t> plan_shape_key(const ir::Plan& plan, ir::PlanId root) {
  auto fingerprint = ir::fingerprint::of_plan(plan, root);
  if (!fingerprint) return std::nullopt;
  return ir::fingerprint::shape_key(*fingerprint);
}

std::uint64_t timeouts_recorded() noexcept { return recorded_count.load(std::memory_order_relaxed); }
std::uint64_t timeout_blocks() noexcept { return refused_count.load(std::memory_order_relaxed); }

}  // namespace vorel::odata
