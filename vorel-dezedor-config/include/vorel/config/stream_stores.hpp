#pragma once
// Resolves `stream_stores` into directories with a bound on concurrent transfers.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <vorel/config/env_settings.hpp>
#include <vorel/config/resource_sections.hpp>

namespace vorel::config {

/// The largest permit count a store accepts (2^61 - 1).
inline constexpr std::uint64_t max_transfer_permits = (std::uint64_t{1} << 61) - 1;

/// A counting semaphore that is only ever taken without waiting: a transfer that finds no
/// permit is refused at once rather than queued.
class TransferPermits {
 public:
  explicit TransferPermits(std::uint64_t permits) : available_(permits) {}
  [[nodiscard]] bool try_acquire() noexcept;
  void release() noexcept { available_.fetch_add(1, std::memory_order_release); }
  [[nodiscard]] std::uint64_t available() const noexcept { return available_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint64_t> available_;
};

struct StreamStore {
  std::filesystem::path root;  // canonical, created when it was missing
  std::shared_ptr<TransferPermits> permits;
};

using StreamStores = std::map<std::string, StreamStore>;

/// Resolves every store in name order, creating missing directories; the first failure is the
/// one message. Directories created for stores before a failing one stay in place.
[[nodiscard]] std::expected<StreamStores, std::string> build_stream_stores(
    const std::map<std::string, StreamStoreSection>& stores, const std::filesystem::path& config_dir,
    EnvLookup lookup = process_env);

}  // namespace vorel::config
