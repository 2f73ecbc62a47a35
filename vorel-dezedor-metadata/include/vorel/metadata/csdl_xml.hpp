#pragma once
// The CSDL XML form of a document: one element per line, two spaces of indentation per level,
// LF line ends, so the same document always gives the same bytes. Its second line always begins
// with `<edmx:Edmx Version="4.01"`, which the OData 4.0 downgrade rewrites in place.
#include <optional>
#include <string>
#include <string_view>

namespace vorel::metadata {

struct CsdlDocument;
struct CsdlDynamicExpression;

/// Returns the CSDL XML (version 4.01) text of the document; never fails. Texts are copied as
/// they are, so run `find_unwritable_xml_text` on the result before publishing it.
[[nodiscard]] std::string write_csdl_xml(const CsdlDocument& document);

/// Returns the text escaped for an attribute value or element text: TAB, LF, CR, `"`, `&`, `<`
/// and `>` become references, everything else is copied.
[[nodiscard]] std::string xml_escape(std::string_view text);

/// Returns the text with only `"`, `&`, `<` and `>` escaped (the texts of dynamic expressions).
[[nodiscard]] std::string xml_escape_text(std::string_view text);

/// Appends the XML elements of a dynamic expression at `indent` spaces, one line each.
void write_dynamic_expression_xml(const CsdlDynamicExpression& expression, std::string& out, std::size_t indent);

/// Returns why an XML text cannot be published: the first character XML 1.0 cannot carry (a
/// control other than TAB, LF and CR, U+FFFE, U+FFFF, or bytes that are not UTF-8), named with
/// the elements that enclose it; nothing when every character may stand in an XML document.
[[nodiscard]] std::optional<std::string> find_unwritable_xml_text(std::string_view xml);

}  // namespace vorel::metadata
