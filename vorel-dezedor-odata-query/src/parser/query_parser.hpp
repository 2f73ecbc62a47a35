#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vorel/ir/expr_arena.hpp>
#include <vorel/odata_query/apply.hpp>
#include <vorel/odata_query/error.hpp>
#include <vorel/odata_query/parse.hpp>
#include <vorel/odata_query/token.hpp>
#include <vorel/platform/ascii_case.hpp>
#include <vorel/platform/try.hpp>

namespace vorel::odata_query {

// Keywords and names of the grammar match without ASCII case.
using platform::ascii_lower;
using platform::equals_ignoring_ascii_case;

using Unit = Result<void>;

/// The state of one option parse: decoded text, tokens and cursor, the stacks of the grammar,
/// the deferred note and the arena with its node ceiling.
class QueryParser {
 public:
  QueryParser(ir::ExprArena& arena, const ParseLimits& limits);

  /// Installs decoded text and its raw-offset table, and tokenises it; the cursor goes to 0.
  void load(std::string text, std::vector<std::uint32_t> raw_offsets);

  // Tokens.
  [[nodiscard]] const Token* peek(std::size_t ahead = 0) const {
    return cursor + ahead < tokens.size() ? &tokens[cursor + ahead] : nullptr;
  }
  [[nodiscard]] bool at_end() const { return cursor >= tokens.size(); }
  [[nodiscard]] std::string_view text_of(const Token& token) const {
    return std::string_view(text).substr(token.start, token.end - token.start);
  }
  [[nodiscard]] bool is(TokenKind kind, std::size_t ahead = 0) const {
    const Token* token = peek(ahead);
    return token && token->kind == kind;
  }
  /// Whether the token `ahead` is an identifier equal to `word` ignoring ASCII case.
  [[nodiscard]] bool is_word(std::string_view word, std::size_t ahead = 0) const;
  /// Whether the token `ahead` starts exactly where the one before it ends.
  [[nodiscard]] bool touches_previous(std::size_t ahead = 0) const {
    const Token* token = peek(ahead);
    return token && cursor + ahead > 0 && tokens[cursor + ahead - 1].end == token->start;
  }
  const Token& advance() { return tokens[cursor++]; }

  // Spans in the raw text.
  [[nodiscard]] std::uint64_t raw_offset(std::uint64_t decoded) const {
    return raw_offsets[std::min<std::uint64_t>(decoded, text.size())];
  }
  [[nodiscard]] RawRange text_span(std::uint64_t start, std::uint64_t end) const;
  [[nodiscard]] RawRange token_span(const Token& token) const { return text_span(token.start, token.end); }
  [[nodiscard]] RawRange end_span() const { return text_span(text.size(), text.size()); }
  /// The span of the current token, or the end-of-input position.
  [[nodiscard]] RawRange current_span() const { return at_end() ? end_span() : token_span(*peek()); }
  /// From the start of token `first` to the end of the last token consumed.
  [[nodiscard]] RawRange span_from(std::size_t first) const;

  // Errors.
  [[nodiscard]] QueryParseError error(QueryParseErrorKind kind, std::string message, RawRange span) const;
  [[nodiscard]] QueryParseError syntax(std::string message, RawRange span) const {
    return error(QueryParseErrorKind::syntax, std::move(message), span);
  }
  [[nodiscard]] std::string describe_token(const Token* token) const;
  /// "expected {what}, found {token}" at the current token or the end of input.
  [[nodiscard]] QueryParseError expected(std::string_view what) const;
  /// Consumes a token of `kind`, or fails with the expected-token error.
  [[nodiscard]] Result<const Token*> expect(TokenKind kind, std::string_view what);
  [[nodiscard]] Unit expect_end();
  [[nodiscard]] QueryParseError list_limit_error() const;
  [[nodiscard]] Unit check_list_item(std::uint64_t index) const {
    if (index >= limits.max_list_items) return std::unexpected(list_limit_error());
    return {};
  }

  // Nesting.
  [[nodiscard]] Unit enter();  // checks the limit at the current token, then raises the depth
  [[nodiscard]] Unit enter_at(RawRange span);
  void leave() { --depth; }

  /// Records the first construct of the option that has no IR form, named by a noun phrase ("an object literal").
  void defer(std::string_view what, RawRange span);
  /// Records the first note of the option when it is a whole sentence of its own ("... is not supported").
  void defer_note(std::string note, RawRange span);

  // Nodes.
  [[nodiscard]] Result<ir::ExprId> add_node(ir::ExprNode node, RawRange span);
  [[nodiscard]] Result<ir::ExprId> add_null(RawRange span) { return add_node(ir::LiteralExpr{ir::Value::null()}, span); }
  [[nodiscard]] Result<ir::VarId> declare_variable(std::string_view name, RawRange span);
  [[nodiscard]] bool is_null_literal(ir::ExprId id) const;

  ir::ExprArena& arena;
  const ParseLimits& limits;

  std::string text;
  std::vector<std::uint32_t> raw_offsets;
  std::vector<Token> tokens;
  std::size_t cursor = 0;
  std::optional<RawRange> fixed_span;

  std::vector<std::pair<std::string, ir::VarId>> lambda_variables;
  std::vector<std::optional<ir::VarId>> scopes;  // a lambda pushes nothing-carrying entries
  std::vector<std::string> alias_stack;
  std::vector<RelatedAggregate>* collector = nullptr;
  bool in_related_aggregate = false;
  std::optional<std::pair<std::string, RawRange>> deferred;

  std::uint64_t node_ceiling = 0;
  std::uint16_t depth = 0;
  std::uint16_t nesting_limit = 0;
};

/// A path being read: members so far, its variable, its first token, whether it has an IR form.
struct PathSoFar {
  std::vector<ir::SharedText> members;
  std::optional<ir::VarId> variable;
  std::size_t first_token = 0;
  bool has_ir_form = true;
};

// The grammar, one file per area.
[[nodiscard]] Result<ir::ExprId> parse_expression(QueryParser& p);  // a full expression
[[nodiscard]] Result<ir::ExprId> parse_binary_chain(QueryParser& p, unsigned min_precedence);
[[nodiscard]] Result<ir::ExprId> parse_operand(QueryParser& p);
[[nodiscard]] Result<ir::ExprId> parse_primary(QueryParser& p);
[[nodiscard]] Result<std::vector<ir::ExprId>> parse_array(QueryParser& p, RawRange* span);
[[nodiscard]] Result<ir::ExprId> parse_array_item(QueryParser& p);
[[nodiscard]] Result<std::string> parse_json_string(QueryParser& p, const Token& token);
[[nodiscard]] Result<ir::ExprId> parse_lambda(QueryParser& p, PathSoFar path, ir::LambdaKind kind);
[[nodiscard]] Result<std::vector<ir::ExprId>> parse_generic_args(QueryParser& p, bool named_allowed);
[[nodiscard]] Result<ir::ExprId> parse_path_segment(QueryParser& p, PathSoFar path);
[[nodiscard]] Result<ir::ExprId> parse_literal(QueryParser& p, std::size_t token_index);
/// Folds literal items into one collection literal; nothing (and no node) when they do not fold.
[[nodiscard]] Result<std::optional<ir::ExprId>> fold_literal_array(QueryParser& p, const std::vector<ir::ExprId>& items,
                                                     RawRange span);
[[nodiscard]] Result<ir::ExprId> parse_call(QueryParser& p, std::string_view lowered_name, std::size_t name_index);
[[nodiscard]] Result<ir::ExprId> parse_qualified_call(QueryParser& p, std::string_view name, std::size_t name_index);

/// A type name read for cast and isof: an IR type with its integer width, or no IR type.
struct TypeName {
  std::optional<ir::IrType> type;
  std::optional<ir::IntWidth> int_width;
};
[[nodiscard]] Result<TypeName> parse_type_name(QueryParser& p);

[[nodiscard]] Result<std::vector<Transformation>> parse_apply_sequence(QueryParser& p);
[[nodiscard]] Result<std::optional<Transformation>> parse_apply(QueryParser& p);
[[nodiscard]] Result<std::vector<ComputeItem>> parse_compute_list(QueryParser& p);
[[nodiscard]] Result<AggregateTransform> parse_aggregate_transform(QueryParser& p);
[[nodiscard]] Result<Grouping> parse_groupby(QueryParser& p);
[[nodiscard]] Result<GroupingProperty> parse_grouping_property(QueryParser& p);
[[nodiscard]] Result<std::optional<HierarchyFilter>> parse_hierarchy_transform(QueryParser& p, HierarchyDirection direction);
[[nodiscard]] Result<std::optional<Traverse>> parse_traverse(QueryParser& p);
/// Consumes a parenthesised argument, balancing parentheses, and returns the raw range inside.
[[nodiscard]] Result<RawRange> skip_balanced(QueryParser& p);
bool is_unsupported_transformation(std::string_view lowered);

}  // namespace vorel::odata_query
