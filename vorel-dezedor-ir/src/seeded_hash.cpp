#include <vorel/ir/seeded_hash.hpp>

#include <random>

namespace vorel::ir {

std::uint64_t fresh_hash_key() noexcept {
  thread_local std::uint64_t state = [] {
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device();
  }();
  // splitmix64 step.
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace vorel::ir
