#include <vorel/ir/fingerprint_writer.hpp>

#include <gtest/gtest.h>

#include <xxhash.h>

#include <vorel/ir/calendar.hpp>
#include <vorel/ir/expr.hpp>
#include <vorel/ir/value.hpp>

namespace vorel::ir {
namespace {

std::uint64_t xxh3(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

std::string le32(std::uint32_t n) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(char(n >> (8 * i)));
  return bytes;
}
std::string le64(std::uint64_t n) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(char(n >> (8 * i)));
  return bytes;
}

TEST(FingerprintWriter, EncodesEveryItem) {
  const Collation ci{{CollationName::Kind::codepoint, {}}, CaseMode::insensitive};
  FingerprintWriter writer("kw");
  writer.str("ab");
  writer.txt("x y");
  writer.u64(0x0102030405060708ULL);
  writer.open();
  writer.close();
  writer.coll(nullptr);
  writer.coll(&ci);
  writer.append_number(std::int64_t{-42});
  writer.end_txt();

  const std::string expected = le32(2) + "kw" + le32(2) + "ab" + "x y\xFF" + le64(0x0102030405060708ULL) + "[]" +
                               le32(1) + "-" + "{codepoint ci}\xFF" + "-42\xFF";
  const Fingerprint result = writer.finish();
  EXPECT_EQ(result.hash, xxh3(expected));
  EXPECT_EQ(result.values, 0u);
}

TEST(FingerprintWriter, HashesTheSameBytesInlineOrStreaming) {
  // The head takes 5 bytes ("k" and its length); the rest fills up to the given size.
  for (const std::size_t size : {std::size_t(5), std::size_t(159), std::size_t(160), std::size_t(161), std::size_t(1000)}) {
    SCOPED_TRACE(size);
    FingerprintWriter writer("k");
    std::string expected = le32(1) + "k";
    while (expected.size() < size) {
      const std::string piece(std::min<std::size_t>(7, size - expected.size()), char('a' + expected.size() % 26));
      writer.append(piece);
      expected += piece;
    }
    EXPECT_EQ(writer.streaming(), size > FingerprintWriter::inline_capacity);
    EXPECT_EQ(writer.finish().hash, xxh3(expected));
  }
}

TEST(FingerprintWriter, FoldsChildValuesInWritingOrder) {
  constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ULL;
  EXPECT_EQ(fold_values(0, 1), golden);
  EXPECT_EQ(fold_values(1, 0), 32 * golden);
  EXPECT_EQ(fold_values(std::uint64_t(1) << 63, 0), 16 * golden);  // the top bit rotates round

  FingerprintWriter first("r");
  first.child({11, 1});
  first.child({22, 2});
  FingerprintWriter second("r");
  second.child({11, 2});
  second.child({22, 1});
  const Fingerprint a = first.finish(), b = second.finish();
  EXPECT_EQ(a.hash, b.hash);  // the values word enters no record
  EXPECT_EQ(a.values, fold_values(fold_values(0, 1), 2));
  EXPECT_NE(a.values, b.values);
  EXPECT_EQ(a.hash, xxh3(le32(1) + "r" + le64(11) + le64(22)));
}

TEST(Mix64, HashesTheLittleEndianBytes) {
  for (const std::uint64_t x : {std::uint64_t(0), std::uint64_t(1), ~std::uint64_t(0)}) {
    EXPECT_EQ(mix64(x), xxh3(le64(x)));
  }
}

TEST(ValueHash, HashesTheIdentifyingBytesOfEachKind) {
  const std::int32_t first_day = std::int32_t(days_from_civil({1, 1, 1}));
  Guid guid;
  for (std::uint8_t i = 0; i < 16; ++i) guid.bytes[i] = i;
  const DateTimeOffset instant{Date{1}, TimeOfDay{3600, 5}, -7200};  // 1970-01-02T01:00:00.000000005Z
  struct Case { std::string_view name; Value value; std::string bytes; };
  const Case cases[] = {
      {"int64", Value::int64(-2), le64(std::uint64_t(-2))},
      {"string", Value::string("héllo"), "héllo"},
      {"json", Value::json(SharedText("{\"a\":1}")), "{\"a\":1}"},
      {"binary", Value::binary(SharedText(std::string("\x00\x01", 2))), std::string("\x00\x01", 2)},
      {"guid", Value(Value::Storage(guid)), std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16)},
      {"first day", Value(Value::Storage(Date{first_day})), le32(1)},
      {"unix epoch", Value(Value::Storage(Date{0})), le32(719163)},
      {"instant", Value(Value::Storage(instant)), le64(90000) + le32(5) + le32(std::uint32_t(-7200))},
      {"decimal", Value::decimal(Decimal{150, 2, false}), "1.50m"},
      {"null", Value::null(), "null"},
      {"boolean", Value::boolean(true), "true"},
      {"enum", Value::enumeration(SharedText("Color"), 2), "enum'Color:2'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value_hash(c.value), xxh3(c.bytes));
  }
}

}  // namespace
}  // namespace vorel::ir
