#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include <vorel/ir/text_sink.hpp>

struct XXH3_state_s;

namespace vorel::ir {

class Value;
struct Collation;

/// The shape hash of one node: the XXH3-64 of its record, and the values word that only
/// decides which operands of an order-free set are repeats.
struct Fingerprint {
  std::uint64_t hash = 0;
  std::uint64_t values = 0;
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

/// Returns the XXH3-64 (seed 0) of the 8 little-endian bytes of `x`.
[[nodiscard]] std::uint64_t mix64(std::uint64_t x) noexcept;
/// Returns (word rotated left by 5, XOR child) times 0x9E3779B97F4A7C15, wrapping.
[[nodiscard]] std::uint64_t fold_values(std::uint64_t word, std::uint64_t child) noexcept;
/// Returns the XXH3-64 of a value's identifying bytes (its literal text for most kinds).
[[nodiscard]] std::uint64_t value_hash(const Value& value);

/// Builds one record and hashes it with XXH3-64. Records up to 160 bytes stay in an inline
/// buffer and are hashed in one call; a longer one moves to a streaming state, with the same
/// result. Display text appended through the sink lands in the record directly.
class FingerprintWriter final : public TextSink {
 public:
  static constexpr std::size_t inline_capacity = 160;

  /// Starts a record whose head is str(keyword).
  explicit FingerprintWriter(std::string_view keyword);
  FingerprintWriter(const FingerprintWriter&) = delete;
  FingerprintWriter& operator=(const FingerprintWriter&) = delete;
  FingerprintWriter(FingerprintWriter&&) noexcept = default;
  FingerprintWriter& operator=(FingerprintWriter&&) noexcept = default;
  ~FingerprintWriter();

  using TextSink::append;
  /// Appends raw bytes (display text, or the bytes of a hole).
  void append(std::string_view bytes) override;
  /// Appends a number in decimal.
  void append_number(std::uint64_t number);
  void append_number(std::int64_t number);

  /// Appends the byte length as 4 little-endian bytes, then the bytes.
  void str(std::string_view bytes);
  /// Appends the terminator 0xFF that ends a display text.
  void end_txt() { append(char(0xFF)); }
  void txt(std::string_view text) {
    append(text);
    end_txt();
  }
  void u64(std::uint64_t number);
  /// Appends the child's hash and folds its values word into the record's.
  void child(const Fingerprint& fingerprint);
  void open() { append('['); }
  void close() { append(']'); }
  /// Appends str("-") for no collation, else the collation's text as a txt item.
  void coll(const Collation* collation);

  /// Folds a word into the values word as a child would, without writing anything.
  void fold_in(std::uint64_t word) noexcept { values_ = fold_values(values_, word); }
  void set_values(std::uint64_t word) noexcept { values_ = word; }
  [[nodiscard]] bool streaming() const noexcept { return stream_ != nullptr; }
  /// Returns the record's hash and values word; the writer is spent afterwards.
  [[nodiscard]] Fingerprint finish();

 private:
  struct StreamDeleter {
    void operator()(XXH3_state_s* state) const noexcept;
  };
  FingerprintWriter() = default;
  friend std::uint64_t value_hash(const Value& value);
  friend struct FingerprintPlainHash;

  std::array<char, inline_capacity> buffer_;
  std::size_t used_ = 0;
  std::unique_ptr<XXH3_state_s, StreamDeleter> stream_;
  std::uint64_t values_ = 0;
};

}  // namespace vorel::ir
