#pragma once
// The Edm type of every named field of every published definition, settled before any entity
// type exists, and the data sources that declare a key.
namespace vorel::metadata {

struct BuildContext;

/// Fills the context's field type table and keyed sources from its published definitions:
/// own types, then included fields, then Int32 foreign keys widened to their Int64 targets.
void fill_field_type_table(BuildContext& context);

}  // namespace vorel::metadata
