#pragma once
// Declarations only, for headers that just pass IR things along.
#include <cstdint>

namespace vorel::ir {
enum class ExprId : std::uint32_t;
enum class VarId : std::uint32_t;
enum class ParamId : std::uint32_t;
enum class PlanId : std::uint32_t;
struct Decimal;
struct ScalarType;
struct IrType;
class Value;
class ExprNode;
class ExprArena;
class PlanNode;
class Plan;
struct PlanRef;
struct ExprError;
struct PlanError;
struct CanonForm;
struct PlanShape;
}  // namespace vorel::ir
