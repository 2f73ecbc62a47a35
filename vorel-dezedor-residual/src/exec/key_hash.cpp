#include <vorel/residual/key_hash.hpp>

#include <sys/random.h>

#include <chrono>
#include <cstring>

namespace vorel::residual {
namespace {

struct ThreadSeed {
  bool seeded = false;
  HashKeys keys;
};
thread_local ThreadSeed thread_seed;

constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

// One mixing round of the four state words, used both per word and in the final rounds.
constexpr void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) noexcept {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

HashKeys next_hash_keys() noexcept {
  ThreadSeed& seed = thread_seed;
  if (!seed.seeded) {
    std::uint64_t words[2] = {0, 0};
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(words);
    while (got < sizeof words) {
      const ssize_t n = getrandom(bytes + got, sizeof words - got, 0);
      if (n <= 0) break;
      got += std::size_t(n);
    }
    if (got < sizeof words) {
      // No random source: fall back to the clock and the seed's address, still distinct per thread.
      words[0] ^= std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
      words[1] ^= reinterpret_cast<std::uintptr_t>(&seed);
    }
    seed.keys = {words[0], words[1]};
    seed.seeded = true;
  }
  const HashKeys keys = seed.keys;
  ++seed.keys.k0;
  return keys;
}

KeyHasher::KeyHasher(HashKeys keys) noexcept
    : v0_(keys.k0 ^ 0x736f6d6570736575ULL),
      v1_(keys.k1 ^ 0x646f72616e646f6dULL),
      v2_(keys.k0 ^ 0x6c7967656e657261ULL),
      v3_(keys.k1 ^ 0x7465646279746573ULL) {}

void KeyHasher::compress(std::uint64_t word) noexcept {
  v3_ ^= word;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= word;
}

void KeyHasher::write(const void* data, std::size_t size) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(data);
  length_ += size;
  while (size > 0) {
    if (tail_size_ == 0 && size >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes, 8);
      compress(word);
      bytes += 8;
      size -= 8;
      continue;
    }
    tail_ |= std::uint64_t(*bytes) << (8 * tail_size_);
    ++bytes;
    --size;
    if (++tail_size_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_size_ = 0;
    }
  }
}

std::uint64_t KeyHasher::finish() noexcept {
  const std::uint64_t last = tail_ | (length_ << 56);
  compress(last);
  v2_ ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0_, v1_, v2_, v3_);
  return v0_ ^ v1_ ^ v2_ ^ v3_;
}

void hash_key(KeyHasher& hasher, const KeyValue& key) noexcept {
  hasher.write_u8(std::uint8_t(key.tag));
  switch (key.tag) {
    case KeyTag::null: return;
    case KeyTag::text:
      hasher.write(key.text.data(), key.text.size());
      hasher.write_u8(0xFF);
      return;
    case KeyTag::binary: {
      const std::string_view bytes = key.shared.view();
      hasher.write_u64(bytes.size());
      hasher.write(bytes.data(), bytes.size());
      return;
    }
    case KeyTag::enum_: {
      const std::string_view name = key.shared.view();
      hasher.write(name.data(), name.size());
      hasher.write_u8(0xFF);
      hasher.write_u64(key.narrow);
      return;
    }
    case KeyTag::boolean: hasher.write_u8(std::uint8_t(key.narrow)); return;
    case KeyTag::double_:
    case KeyTag::date: hasher.write_u64(key.narrow); return;
    case KeyTag::time_of_day:
    case KeyTag::duration:
      hasher.write_u64(key.narrow);
      hasher.write_u32(key.extra);
      return;
    case KeyTag::exact:
      hasher.write(&key.wide, 16);
      hasher.write_u32(std::uint32_t(key.narrow));
      return;
    case KeyTag::large_uint128:
    case KeyTag::date_time_offset:
    case KeyTag::guid: hasher.write(&key.wide, 16); return;
  }
}

std::size_t KeyValueHash::operator()(const KeyValue& key) const noexcept {
  KeyHasher hasher(keys);
  hash_key(hasher, key);
  return std::size_t(hasher.finish());
}

std::size_t KeyListHash::operator()(std::span<const KeyValue> list) const noexcept {
  KeyHasher hasher(keys);
  hasher.write_u64(list.size());
  for (const KeyValue& key : list) hash_key(hasher, key);
  return std::size_t(hasher.finish());
}

bool KeyListEqual::operator()(const KeyList& a, const KeyList& b) const noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!key_values_equal(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace vorel::residual
