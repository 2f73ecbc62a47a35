#pragma once
// Declarations only, for headers that just pass catalog things along.
#include <cstdint>

namespace vorel::catalog {
struct Error;
class Codec;
class RecordEncoding;
struct KeyError;
struct EdmType;
struct CatalogProperty;
struct CatalogNavigation;
struct ColumnFacts;
struct WriteTable;
struct OperationType;
struct OperationBinding;
class AccessPolicy;
class EntitySet;
class ServiceCatalog;
struct ResolveError;
struct SetOperation;
struct OperationValueError;
enum class QueryOptionKind : std::uint8_t;
enum class WriteKind : std::uint8_t;
enum class RequestMethod : std::uint8_t;
enum class ServerSetKind : std::uint8_t;
}  // namespace vorel::catalog
