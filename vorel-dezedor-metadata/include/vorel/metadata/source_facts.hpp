#pragma once
// What a definition says about its columns that is not published but decides how the server
// reads and writes them, gathered per data source while its entity type is built.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vorel/catalog/entity_set.hpp>
#include <vorel/ir/shared_text.hpp>
#include <vorel/metadata/file_source.hpp>
#include <vorel/metadata/model_operation.hpp>

namespace vorel::metadata {

/// A uniqueness check of one property, optionally among the records that share other fields or
/// that a fetch binding returns; a check that cannot be carried out holds the refusal that
/// writes setting the property receive.
struct UniqueCheck {
  std::vector<ir::SharedText> criteria_fields;
  std::optional<std::string> error_message;
  std::optional<std::string> refusal;
  ir::SharedText property;
  std::optional<ir::SharedText> scope;  // the operationId of the scoping fetch binding
  bool case_sensitive = false;
  friend bool operator==(const UniqueCheck&, const UniqueCheck&) = default;
};

/// A column stored as a hash, with the algorithm the definition names.
struct HashedField {
  ir::SharedText field;
  std::string algorithm;
  friend bool operator==(const HashedField&, const HashedField&) = default;
};

/// The error message of a validator, with the property and the term it was published with.
struct ValidatorMessage {
  std::string message;
  ir::SharedText property;
  ir::SharedText term;
  friend bool operator==(const ValidatorMessage&, const ValidatorMessage&) = default;
};

/// How the values of a multiple-valued text column are joined.
struct JoinText {
  ir::SharedText field;
  std::optional<std::string> join_string;
  std::optional<std::string> join_prefix;
  std::optional<std::string> join_suffix;
  friend bool operator==(const JoinText&, const JoinText&) = default;
};

/// The columns of a source that a request cannot filter or sort on, and its join texts.
struct SetQueryFacts {
  std::vector<ir::SharedText> not_filterable_fields;
  std::vector<ir::SharedText> not_sortable_fields;
  std::vector<JoinText> join_texts;
};

/// The operations a source's bindings give it: named bindings with the declared operations,
/// at most one default binding per kind fetch, add, update and remove, and its file roles.
struct SourceBindings {
  std::vector<ModelOperation> named_bindings;
  std::vector<ModelOperation> default_bindings;
  std::optional<FileSourceSet> file_source;
};

/// Read settings of a source: whether `$skip` and `$count` are supported (unset counts as no).
struct ReadSettings {
  std::optional<bool> skip;
  std::optional<bool> count;
};

}  // namespace vorel::metadata
