#pragma once
// What a store says about one entity set's table and its writes: whether writes run in
// transactions, whether a conditional write is checked atomically, and how its text compares.
#include <optional>
#include <string>
#include <vector>

namespace vorel::backend {

/// One collation the database names, with what the service build needs to know of it.
struct CollationFacts {
  std::string name;
  bool code_point_order = false;  // compares text by code point
  friend bool operator==(const CollationFacts&, const CollationFacts&) = default;
};

struct WriteConcurrencyRecord {
  bool transactional = false;  // the store runs writes in transactions
  // The set's writes read the stored record first inside a transaction of their own handler.
  bool handler_reads_first = false;
  bool atomic_conditional_writes = false;  // the store checks a write's expected values as it writes
  bool all_text_code_point = false;        // every text of the database compares by code point
  std::optional<std::vector<CollationFacts>> collations;  // absent: the database describes none
  friend bool operator==(const WriteConcurrencyRecord&, const WriteConcurrencyRecord&) = default;
};

}  // namespace vorel::backend
