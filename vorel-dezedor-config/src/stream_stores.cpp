#include <vorel/config/stream_stores.hpp>

#include <system_error>

#include <fmt/format.h>

#include <vorel/config/configured_root.hpp>

namespace vorel::config {

namespace fs = std::filesystem;

bool TransferPermits::try_acquire() noexcept {
  std::uint64_t current = available_.load(std::memory_order_relaxed);
  while (current > 0) {
    if (available_.compare_exchange_weak(current, current - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

std::expected<StreamStores, std::string> build_stream_stores(const std::map<std::string, StreamStoreSection>& stores,
                                                             const fs::path& config_dir, EnvLookup lookup) {
  StreamStores resolved;
  for (const auto& [name, section] : stores) {
    const std::string key_path = fmt::format("stream_stores.{}", name);
    auto root = configured_root_path(key_path, {section.root, section.root_env, section.root_file}, config_dir,
                                     lookup);
    if (!root) return std::unexpected(std::move(root.error()));
    std::error_code error;
    fs::create_directories(*root, error);
    if (error) return std::unexpected(fmt::format("{}: {}", key_path, error.message()));
    fs::path canonical = fs::canonical(*root, error);
    if (error) return std::unexpected(fmt::format("{}: {}", key_path, error.message()));
    const std::uint64_t permits = section.max_concurrent_transfers.value_or(16);
    if (permits == 0 || permits > max_transfer_permits) {
      return std::unexpected(fmt::format("{}: max_concurrent_transfers must be positive and fit a semaphore", key_path));
    }
    resolved.emplace(name, StreamStore{std::move(canonical), std::make_shared<TransferPermits>(permits)});
  }
  return resolved;
}

}  // namespace vorel::config
