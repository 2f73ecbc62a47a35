// The fingerprint record writer, the order-free mixing of hashes and the hash of a value.
#include <vorel/ir/fingerprint_writer.hpp>

#include <bit>
#include <cassert>
#include <cstring>

#include <fmt/format.h>
#include <xxhash.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/ir/expr.hpp>
#include <vorel/ir/value.hpp>

#include "fingerprint_records.hpp"

namespace vorel::ir {
namespace {

std::array<char, 8> le_bytes(std::uint64_t x) {
  std::array<char, 8> bytes;
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = char(x >> (8 * i));
  return bytes;
}

std::array<char, 4> le_bytes32(std::uint32_t x) {
  std::array<char, 4> bytes;
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = char(x >> (8 * i));
  return bytes;
}

std::string_view view(const auto& bytes) { return std::string_view(bytes.data(), bytes.size()); }

// Day 1 is 0001-01-01 of the proleptic Gregorian calendar.
constexpr std::int64_t days_before_year_one = 719163;

}  // namespace

std::uint64_t mix64(std::uint64_t x) noexcept {
  const auto bytes = le_bytes(x);
  return XXH3_64bits(bytes.data(), bytes.size());
}

std::uint64_t fold_values(std::uint64_t word, std::uint64_t child) noexcept {
  return (std::rotl(word, 5) ^ child) * 0x9E3779B97F4A7C15ULL;
}

std::uint64_t value_hash(const Value& value) {
  auto hash = [](std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); };
  switch (value.kind()) {
    case ValueKind::int64: return hash(view(le_bytes(std::uint64_t(*value.get_if<std::int64_t>()))));
    case ValueKind::string: return hash(value.get_if<StringValue>()->text.view());
    case ValueKind::json: return hash(value.get_if<JsonValue>()->text.view());
    case ValueKind::binary: return hash(value.get_if<BinaryValue>()->bytes.view());
    case ValueKind::guid: {
      const auto& bytes = value.get_if<Guid>()->bytes;
      return XXH3_64bits(bytes.data(), bytes.size());
    }
    case ValueKind::date: {
      const std::int64_t day = value.get_if<Date>()->days + days_before_year_one;
      return hash(view(le_bytes32(std::uint32_t(day))));
    }
    case ValueKind::date_time_offset: {
      const DateTimeOffset& instant = *value.get_if<DateTimeOffset>();
      const std::int64_t seconds = std::int64_t(instant.date.days) * 86400 + instant.time.seconds;
      std::array<char, 16> bytes;
      const auto s = le_bytes(std::uint64_t(seconds));
      const auto n = le_bytes32(instant.time.nanoseconds);
      const auto o = le_bytes32(std::uint32_t(instant.offset_seconds));
      std::memcpy(bytes.data(), s.data(), 8);
      std::memcpy(bytes.data() + 8, n.data(), 4);
      std::memcpy(bytes.data() + 12, o.data(), 4);
      return hash(view(bytes));
    }
    default: {
      FingerprintWriter writer = FingerprintPlainHash::make();
      value.fmt_text(writer);
      return writer.finish().hash;
    }
  }
}

void FingerprintWriter::StreamDeleter::operator()(XXH3_state_s* state) const noexcept { XXH3_freeState(state); }

FingerprintWriter::FingerprintWriter(std::string_view keyword) { str(keyword); }

FingerprintWriter::~FingerprintWriter() = default;

void FingerprintWriter::append(std::string_view bytes) {
  if (!stream_ && used_ + bytes.size() <= inline_capacity) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  if (!stream_) {
    stream_.reset(XXH3_createState());
    assert(stream_ && "an XXH3 state could be allocated");
    XXH3_64bits_reset(stream_.get());
    XXH3_64bits_update(stream_.get(), buffer_.data(), used_);
  }
  XXH3_64bits_update(stream_.get(), bytes.data(), bytes.size());
}

void FingerprintWriter::append_number(std::uint64_t number) {
  const fmt::format_int text(number);
  append(std::string_view(text.data(), text.size()));
}

void FingerprintWriter::append_number(std::int64_t number) {
  const fmt::format_int text(number);
  append(std::string_view(text.data(), text.size()));
}

void FingerprintWriter::str(std::string_view bytes) {
  append(view(le_bytes32(std::uint32_t(bytes.size()))));
  append(bytes);
}

void FingerprintWriter::u64(std::uint64_t number) { append(view(le_bytes(number))); }

void FingerprintWriter::child(const Fingerprint& fingerprint) {
  u64(fingerprint.hash);
  fold_in(fingerprint.values);
}

void FingerprintWriter::coll(const Collation* collation) {
  if (!collation) {
    str("-");
    return;
  }
  collation->fmt_text(*this);
  end_txt();
}

Fingerprint FingerprintWriter::finish() {
  const std::uint64_t hash = stream_ ? XXH3_64bits_digest(stream_.get()) : XXH3_64bits(buffer_.data(), used_);
  return {hash, values_};
}

}  // namespace vorel::ir
