#pragma once
// After a statement of a read times out, the same kind of read by the same caller is refused
// for a while with 429 instead of being planned and run again.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <vorel/ir/exec_error.hpp>
#include <vorel/ir/fwd.hpp>
#include <vorel/odata/error.hpp>

namespace vorel::odata {

/// The texts of every regular-expression match in the plan whose pattern is a string literal,
/// sorted, without duplicates.
[[nodiscard]] std::vector<std::string> plan_patterns(const ir::Plan& plan, ir::PlanId root);

/// What a block is keyed by: the plan shape, its regular-expression patterns and the caller.
struct ShapeKey {
  std::vector<std::string> patterns;  // sorted, without duplicates
  std::uint64_t shape_id = 0;
  std::optional<std::string> scope;   // the caller's user name; none for an anonymous caller
  friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};

class TimeoutBlockList;

/// The per-read record of a guarded read.
struct ShapeGuard {
  ShapeKey key;
  std::string databases;  // sorted, without duplicates, joined with ","
  std::weak_ptr<TimeoutBlockList> list;
  std::optional<std::chrono::steady_clock::time_point> deadline;  // the end of the read's time budget
};

/// The blocks of one engine, shared by all its requests.
class TimeoutBlockList : public std::enable_shared_from_this<TimeoutBlockList> {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t max_entries = 10000;

  explicit TimeoutBlockList(std::chrono::seconds duration) : duration_(duration) {}

  /// Refuses a read whose shape is blocked for its caller (429 with Retry-After), else gives the
  /// read's guard; a read without a shape id is neither checked nor guarded.
  [[nodiscard]] Result<std::shared_ptr<const ShapeGuard>> check(std::optional<std::string> scope, const ir::Plan& plan,
                                                               ir::PlanId root, std::optional<std::uint64_t> shape_id,
                                                               std::vector<std::string> databases,
                                                               std::optional<Clock::time_point> deadline,
                                                               Clock::time_point now = Clock::now());
  /// The same for a read whose patterns (sorted, without duplicates) and shape id are known.
  [[nodiscard]] Result<std::shared_ptr<const ShapeGuard>> check_shape(std::optional<std::string> scope,
                                                                     std::vector<std::string> patterns,
                                                                     std::optional<std::uint64_t> shape_id,
                                                                     std::vector<std::string> databases,
                                                                     std::optional<Clock::time_point> deadline,
                                                                     Clock::time_point now = Clock::now());
  /// Blocks the guarded shape when the error is a statement timeout within the read's budget,
  /// and gives the error the client sees.
  [[nodiscard]] static ODataError record(const ShapeGuard* guard, const ir::ExecError& error,
                                         Clock::time_point now = Clock::now());
  [[nodiscard]] std::size_t size() const;

 private:
  struct Entry {
    Clock::time_point expiry;
    std::uint64_t sequence = 0;
  };
  struct KeyHash {
    std::size_t operator()(const ShapeKey& key) const noexcept;
  };
  void block(const ShapeKey& key, Clock::time_point now);

  std::chrono::seconds duration_;
  mutable std::mutex mutex_;
  std::unordered_map<ShapeKey, Entry, KeyHash> blocks_;
  std::map<std::uint64_t, ShapeKey> order_;
  std::uint64_t last_sequence_ = 0;
  std::atomic<std::size_t> count_{0};  // read without the lock: nothing blocked costs no lock
};

/// Returns the shape id of a plan from its root, or none when it cannot be computed.
[[nodiscard]] std::optional<std::uint64_t> plan_shape_key(const ir::Plan& plan, ir::PlanId root);

/// Process-wide counts: shapes blocked after a statement timeout, and reads refused for it.
[[nodiscard]] std::uint64_t timeouts_recorded() noexcept;
[[nodiscard]] std::uint64_t timeout_blocks() noexcept;

}  // namespace vorel::odata
