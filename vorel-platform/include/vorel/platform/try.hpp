#pragma once
// Early return of a failed std::expected from the calling function, in standard C++: the failure
// is passed up as it is, and the caller's own result type must be constructible from its error.
#include <expected>
#include <utility>

#define VOREL_TRY_JOIN_INNER(first, second) first##second
#define VOREL_TRY_JOIN(first, second) VOREL_TRY_JOIN_INNER(first, second)

/// Evaluates the expression (a std::expected); on failure returns its error from the calling function,
/// otherwise initialises or assigns `target` with the value: `VOREL_TRY_ASSIGN(auto tokens, tokenize(text));`
/// or `VOREL_TRY_ASSIGN(item.value, parse(p));`. Expands to several statements: brace it inside an `if` or `case`.
#define VOREL_TRY_ASSIGN(target, ...) \
  VOREL_TRY_ASSIGN_WITH(VOREL_TRY_JOIN(vorel_try_result_, __LINE__), target, __VA_ARGS__)

#define VOREL_TRY_ASSIGN_WITH(result, target, ...)         \
  auto&& result = (__VA_ARGS__);                           \
  if (!result) {                                           \
    return std::unexpected(std::move(result.error()));     \
  }                                                        \
  target = std::move(*result)

/// Evaluates the expression (a std::expected, usually of void); on failure returns its error from the
/// calling function and otherwise drops the value. One statement: safe anywhere a statement is.
#define VOREL_TRY_CHECK(...)                                                                      \
  do {                                                                                            \
    if (auto&& vorel_try_checked_ = (__VA_ARGS__); !vorel_try_checked_) {                         \
      return std::unexpected(std::move(vorel_try_checked_.error()));                              \
    }                                                                                             \
  } while (false)
