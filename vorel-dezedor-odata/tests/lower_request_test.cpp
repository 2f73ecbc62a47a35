#include <vorel/odata/lower.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <vorel/odata/engine_entry.hpp>
#include <vorel/odata/error_reply.hpp>

#include "lower_fixture.hpp"

namespace vorel::odata {
namespace {

using testing::lower_engine;
using testing::lower_target;
using testing::plan_text;

struct PlanCase {
  std::string_view target;
  std::string_view plan;
};

// Every plan here also validates against the catalog.
const PlanCase plan_cases[] = {
    {"/Orders",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Scan Orders@main\n"},
    {"/Orders(1)",
     "Filter (eq $ID 1)\n"
     "  Scan Orders@main\n"},
    {"/Orders/$count?$filter=Total gt 5",
     "Count exact\n"
     "  Filter (istrue (gt $Total 5))\n"
     "    Scan Orders@main\n"},
    // $filter reads what $compute added, in a count as in an expanded count.
    {"/Orders/$count?$compute=Total mul 2 as Twice&$filter=Twice gt 5",
     "Count exact\n"
     "  Filter (istrue (gt $Twice 5))\n"
     "    Project ID=$ID, Total=$Total, Name=$Name, CustomerId=$CustomerId, Ref=$Ref, Alt=$Alt, Twice=(mul $Total 2)\n"
     "      Scan Orders@main\n"},
    {"/Orders?$expand=Lines/$count($filter=Qty gt 1)",
     "Expand Lines@count via Lines -> Lines@main One on (ID=OrderId)\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $ID asc nulls-first\n"
     "      Scan Orders@main\n"
     "  each: Aggregate by [] measures [count=count()]\n"
     "    Filter (istrue (gt $Qty 1))\n"
     "      Scan Lines@main\n"},
    // $count is taken below ordering and paging, so it counts every matching row.
    {"/Orders?$count=true&$top=2",
     "Page offset skip=0 take=2\n"
     "  Sort $ID asc nulls-first\n"
     "    Count exact\n"
     "      Scan Orders@main\n"},
    {"/Orders?$top=3&$skip=2",
     "Page offset skip=2 take=3\n"
     "  Sort $ID asc nulls-first\n"
     "    Scan Orders@main\n"},
    {"/Notes",
     "Page offset skip=0 take=21\n"
     "  Sort $ID asc nulls-first\n"
     "    Scan Notes@main\n"},
    {"/Orders?$orderby=Name desc,Total",
     "Page offset skip=0 take=1001\n"
     "  Sort $Name desc nulls-last {codepoint}, $Total asc nulls-first, $ID asc nulls-first\n"
     "    Scan Orders@main\n"},
    {"/Orders?$orderby=ID desc",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID desc nulls-last\n"
     "    Scan Orders@main\n"},
    {"/Lines?$top=1",
     "Page offset skip=0 take=1\n"
     "  Sort $OrderId asc nulls-first, $LineNo asc nulls-first\n"
     "    Scan Lines@main\n"},
    {"/Orders?$filter=Total eq @p&@p=5",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (notdistinct $Total 5)\n"
     "      Scan Orders@main\n"},
    // Lambdas over navigations become correlated sub-plans over the target.
    {"/Orders?$filter=Lines/any(l: l/Qty gt 2)",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (exists plan#2 (on ID OrderId))\n"
     "      Scan Orders@main\n"
     "      plan#2: Filter (istrue (gt $Qty 2))\n"
     "        Scan Lines@main\n"},
    {"/Orders?$filter=Lines/all(l: l/Qty gt 2)",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (not (exists plan#2 (on ID OrderId)))\n"
     "      Scan Orders@main\n"
     "      plan#2: Filter (not (istrue (gt $Qty 2)))\n"
     "        Scan Lines@main\n"},
    {"/Orders?$filter=Lines/any()",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (exists plan#1 (on ID OrderId))\n"
     "      Scan Orders@main\n"
     "      plan#1: Scan Lines@main\n"},
    {"/Orders?$filter=Lines/$count gt 2",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (istrue (gt (subquery plan#2 (on ID OrderId)) 2))\n"
     "      Scan Orders@main\n"
     "      plan#2: Aggregate by [] measures [count=count()]\n"
     "        Scan Lines@main\n"},
    {"/Orders?$filter=Lines/$count($filter=Qty gt 1) gt 2",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (istrue (gt (subquery plan#3 (on ID OrderId)) 2))\n"
     "      Scan Orders@main\n"
     "      plan#3: Aggregate by [] measures [count=count()]\n"
     "        Filter (istrue (gt $Qty 1))\n"
     "          Scan Lines@main\n"},
    {"/Orders?$filter=Customer eq null",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (not (exists plan#1 (on CustomerId ID)))\n"
     "      Scan Orders@main\n"
     "      plan#1: Scan Customers@main\n"},
    {"/Customers?$filter=Orders/any(o: o/Lines/any(l: l/Qty gt 1))",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (exists plan#4 (on ID CustomerId))\n"
     "      Scan Customers@main\n"
     "      plan#4: Filter (exists plan#3 (on ID OrderId))\n"
     "        Scan Orders@main\n"
     "        plan#3: Filter (istrue (gt $Qty 1))\n"
     "          Scan Lines@main\n"},
    // Through a link table: the link rows related to the order, holding a matching tag.
    {"/Orders?$filter=Tags/any(t: t/Label eq 'a')",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (exists plan#4 (on ID OrderId))\n"
     "      Scan Orders@main\n"
     "      plan#4: Filter (exists plan#2 (on TagId ID))\n"
     "        Scan OrderTags@main\n"
     "        plan#2: Filter (notdistinct {codepoint} $Label 'a')\n"
     "          Scan Tags@main\n"},
    // Paths through single-valued navigations read joined columns; one join serves both.
    {"/Orders?$filter=Customer/Name eq 'x'&$orderby=Customer/Country desc",
     "Project ID=$ID, Total=$Total, Name=$Name, CustomerId=$CustomerId, Ref=$Ref, Alt=$Alt\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $\"Customer/Country\" desc nulls-last {codepoint}, $ID asc nulls-first\n"
     "      Filter (notdistinct {\"de_DE\"} $\"Customer/Name\" 'x')\n"
     "        Project ID=$\"$l\"/ID, Total=$\"$l\"/Total, Name=$\"$l\"/Name, CustomerId=$\"$l\"/CustomerId, "
     "Ref=$\"$l\"/Ref, Alt=$\"$l\"/Alt, Customer/Name=$\"$r\"/Name, Customer/Country=$\"$r\"/Country\n"
     "          Join Left $l, $r on (eq $\"$l\"/CustomerId $\"$r\"/ID)\n"
     "            left: Scan Orders@main\n"
     "            right: Scan Customers@main\n"},
    {"/Lines?$filter=Order/Customer/Name eq 'x'",
     "Project OrderId=$OrderId, LineNo=$LineNo, Qty=$Qty\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $OrderId asc nulls-first, $LineNo asc nulls-first\n"
     "      Filter (notdistinct {\"de_DE\"} $\"Order/Customer/Name\" 'x')\n"
     "        Project OrderId=$\"$l\"/OrderId, LineNo=$\"$l\"/LineNo, Qty=$\"$l\"/Qty, "
     "Order/Customer/Name=$\"$r\"/\"Customer/Name\"\n"
     "          Join Left $l, $r on (eq $\"$l\"/OrderId $\"$r\"/ID)\n"
     "            left: Scan Lines@main\n"
     "            right: Project ID=$\"$l\"/ID, Total=$\"$l\"/Total, Name=$\"$l\"/Name, CustomerId=$\"$l\"/CustomerId, "
     "Ref=$\"$l\"/Ref, Alt=$\"$l\"/Alt, Customer/Name=$\"$r\"/Name\n"
     "              Join Left $l, $r on (eq $\"$l\"/CustomerId $\"$r\"/ID)\n"
     "                left: Scan Orders@main\n"
     "                right: Scan Customers@main\n"},
    {"/Orders?$filter=Lines/any(l: l/Qty gt 1) and Customer/Name eq 'x'",
     "Project ID=$ID, Total=$Total, Name=$Name, CustomerId=$CustomerId, Ref=$Ref, Alt=$Alt\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $ID asc nulls-first\n"
     "      Filter (and (exists plan#2 (on ID OrderId)) (notdistinct {\"de_DE\"} $\"Customer/Name\" 'x'))\n"
     "        Project ID=$\"$l\"/ID, Total=$\"$l\"/Total, Name=$\"$l\"/Name, CustomerId=$\"$l\"/CustomerId, "
     "Ref=$\"$l\"/Ref, Alt=$\"$l\"/Alt, Customer/Name=$\"$r\"/Name\n"
     "          Join Left $l, $r on (eq $\"$l\"/CustomerId $\"$r\"/ID)\n"
     "            left: Scan Orders@main\n"
     "            right: Scan Customers@main\n"
     "        plan#2: Filter (istrue (gt $Qty 1))\n"
     "          Scan Lines@main\n"},
    // Navigation resources: one predicate over the final set, nested back to the root key.
    {"/Customers(1)/Orders(2)/Lines",
     "Page offset skip=0 take=1001\n"
     "  Sort $OrderId asc nulls-first, $LineNo asc nulls-first\n"
     "    Filter (exists plan#3 (on OrderId ID))\n"
     "      Scan Lines@main\n"
     "      plan#3: Filter (and (exists plan#1 (on CustomerId ID)) (eq $ID 2))\n"
     "        Scan Orders@main\n"
     "        plan#1: Filter (eq $ID 1)\n"
     "          Scan Customers@main\n"},
    {"/Orders(1)/Customer",
     "Filter (exists plan#1 (on ID CustomerId))\n"
     "  Scan Customers@main\n"
     "  plan#1: Filter (eq $ID 1)\n"
     "    Scan Orders@main\n"},
    {"/Orders(1)/Tags",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (exists plan#3 (on ID TagId))\n"
     "      Scan Tags@main\n"
     "      plan#3: Filter (exists plan#1 (on OrderId ID))\n"
     "        Scan OrderTags@main\n"
     "        plan#1: Filter (eq $ID 1)\n"
     "          Scan Orders@main\n"},
    {"/Orders(1)/Lines/$count",
     "Count exact\n"
     "  Filter (exists plan#1 (on OrderId ID))\n"
     "    Scan Lines@main\n"
     "    plan#1: Filter (eq $ID 1)\n"
     "      Scan Orders@main\n"},
    {"/Orders(1)?$select=Name",
     "Project Name=$Name, ID=$ID\n"
     "  Filter (eq $ID 1)\n"
     "    Scan Orders@main\n"},
    // $select keeps the key; an expansion's parent key travels hidden.
    {"/Orders?$select=Name&$expand=Lines($filter=Qty gt 1;$top=2;$count=true),Customer",
     "Expand Lines@count via Lines -> Lines@main One on (ID=OrderId)\n"
     "  Expand Customer via Customer -> Customers@main One on (CustomerId=ID)\n"
     "    Expand Lines via Lines -> Lines@main Many on (ID=OrderId)\n"
     "      Project Name=$Name, ID=$ID, CustomerId=$CustomerId\n"
     "        Page offset skip=0 take=1001\n"
     "          Sort $ID asc nulls-first\n"
     "            Scan Orders@main\n"
     "      each: Page offset skip=0 take=2\n"
     "        Sort $OrderId asc nulls-first, $LineNo asc nulls-first\n"
     "          Filter (istrue (gt $Qty 1))\n"
     "            Scan Lines@main\n"
     "    each: Scan Customers@main\n"
     "  each: Aggregate by [] measures [count=count()]\n"
     "    Filter (istrue (gt $Qty 1))\n"
     "      Scan Lines@main\n"},
    {"/Orders?$expand=Tags,Lines/$count",
     "Expand Lines@count via Lines -> Lines@main One on (ID=OrderId)\n"
     "  Expand Tags via Tags -> OrderTags@main Many on (ID=OrderId)\n"
     "    Page offset skip=0 take=1001\n"
     "      Sort $ID asc nulls-first\n"
     "        Scan Orders@main\n"
     "    each: Project ID=$\"$r\"/ID, Label=$\"$r\"/Label, OrderId=$\"$l\"/OrderId\n"
     "      Join Inner $l, $r on (eq $\"$l\"/TagId $\"$r\"/ID)\n"
     "        left: Scan OrderTags@main\n"
     "        right: Scan Tags@main\n"
     "  each: Aggregate by [] measures [count=count()]\n"
     "    Scan Lines@main\n"},
    {"/Orders?$filter=Customer/Name eq 'x'&$expand=Lines($filter=Order/Name eq 'y')",
     "Expand Lines via Lines -> Lines@main Many on (ID=OrderId)\n"
     "  Project ID=$ID, Total=$Total, Name=$Name, CustomerId=$CustomerId, Ref=$Ref, Alt=$Alt\n"
     "    Page offset skip=0 take=1001\n"
     "      Sort $ID asc nulls-first\n"
     "        Filter (notdistinct {\"de_DE\"} $\"Customer/Name\" 'x')\n"
     "          Project ID=$\"$l\"/ID, Total=$\"$l\"/Total, Name=$\"$l\"/Name, CustomerId=$\"$l\"/CustomerId, "
     "Ref=$\"$l\"/Ref, Alt=$\"$l\"/Alt, Customer/Name=$\"$r\"/Name\n"
     "            Join Left $l, $r on (eq $\"$l\"/CustomerId $\"$r\"/ID)\n"
     "              left: Scan Orders@main\n"
     "              right: Scan Customers@main\n"
     "  each: Project OrderId=$OrderId, LineNo=$LineNo, Qty=$Qty\n"
     "    Filter (notdistinct {codepoint} $\"Order/Name\" 'y')\n"
     "      Project OrderId=$\"$l\"/OrderId, LineNo=$\"$l\"/LineNo, Qty=$\"$l\"/Qty, Order/Name=$\"$r\"/Name\n"
     "        Join Left $l, $r on (eq $\"$l\"/OrderId $\"$r\"/ID)\n"
     "          left: Scan Lines@main\n"
     "          right: Scan Orders@main\n"},
    {"/Employees?$expand=Reports($levels=2)",
     "Expand Reports via Reports -> Employees@main Many on (ID=ManagerId)\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $ID asc nulls-first\n"
     "      Scan Employees@main\n"
     "  each: Expand Reports via Reports -> Employees@main Many on (ID=ManagerId)\n"
     "    Scan Employees@main\n"
     "    each: Scan Employees@main\n"},
    {"/Employees?$expand=*",
     "Expand Reports via Reports -> Employees@main Many on (ID=ManagerId)\n"
     "  Expand Manager via Manager -> Employees@main One on (ManagerId=ID)\n"
     "    Page offset skip=0 take=1001\n"
     "      Sort $ID asc nulls-first\n"
     "        Scan Employees@main\n"
     "    each: Scan Employees@main\n"
     "  each: Scan Employees@main\n"},
    // Encoded keys compare stored integers.
    {"/Orders?$filter=Ref eq '00000000000000000042'",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (notdistinct $Ref 42)\n"
     "      Scan Orders@main\n"},
    {"/Orders?$filter=Ref eq Ref",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (notdistinct $Ref $Ref)\n"
     "      Scan Orders@main\n"},
    // The case-insensitive functions take the column's declared collation.
    {"/Customers?$filter=VorelData.icontains(Property=Name,Value='ab')",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (contains {\"de_DE\" ci} $Name 'ab')\n"
     "      Scan Customers@main\n"},
    // A union set is read as the target of a path and joined, never correlated with.
    {"/Customers(1)/Contact",
     "Filter (exists plan#1 (on ID ID))\n"
     "  Union inputs=2\n"
     "    Project ID=$ID, Name=(case (when (isnull $Name) (case (when false ''))) (when true $Name)), Country=$Country\n"
     "      Scan Customers@main\n"
     "    Project ID=$ID, Name=(case (when (isnull $Label) (case (when false ''))) (when true $Label)), "
     "Country=(case (when false ''))\n"
     "      Scan Tags@main\n"
     "  plan#1: Filter (eq $ID 1)\n"
     "    Scan Customers@main\n"},
    {"/Customers?$filter=Contact/Name eq 'x'",
     "Project ID=$ID, Name=$Name, Country=$Country\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $ID asc nulls-first\n"
     "      Filter (notdistinct {codepoint} $\"Contact/Name\" 'x')\n"
     "        Project ID=$\"$l\"/ID, Name=$\"$l\"/Name, Country=$\"$l\"/Country, Contact/Name=$\"$r\"/Name\n"
     "          Join Left $l, $r on (eq $\"$l\"/ID $\"$r\"/ID)\n"
     "            left: Scan Customers@main\n"
     "            right: Union inputs=2\n"
     "              Project ID=$ID, Name=(case (when (isnull $Name) (case (when false ''))) (when true $Name)), "
     "Country=$Country\n"
     "                Scan Customers@main\n"
     "              Project ID=$ID, Name=(case (when (isnull $Label) (case (when false ''))) (when true $Label)), "
     "Country=(case (when false ''))\n"
     "                Scan Tags@main\n"},
    // A union's members fill missing properties with typed nulls and wrap columns that
    // admit no null where the union does.
    {"/Contacts",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Union inputs=2\n"
     "      Project ID=$ID, Name=(case (when (isnull $Name) (case (when false ''))) (when true $Name)), "
     "Country=$Country\n"
     "        Scan Customers@main\n"
     "      Project ID=$ID, Name=(case (when (isnull $Label) (case (when false ''))) (when true $Label)), "
     "Country=(case (when false ''))\n"
     "        Scan Tags@main\n"},
};

TEST(LowerRequest, LowersEachReadIntoItsPlan) {
  const auto engine = lower_engine();
  for (const auto& [target, plan] : plan_cases) {
    SCOPED_TRACE(target);
    auto read = lower_target(engine, target);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(plan_text(*read), plan);
    auto finished = finish_read_plan(engine, *read);
    EXPECT_TRUE(finished.has_value()) << finished.error().message;
  }
}

struct ErrorCase {
  std::string_view target;
  std::uint16_t status;
  std::string_view code;
  std::string_view message;
  std::optional<std::string_view> error_target;
};

constexpr std::string_view secrets_refusal =
    "the rows of `Secrets` are governed by row-level access conditions, which are not enforced by this server yet, so "
    "they cannot be read";

const ErrorCase error_cases[] = {
    {"/Orders?$filter=price gt", 400, "InvalidQuery",
     "$filter: expected an expression, found end of input (at position 8)", "$filter"},
    {"/Orders?$orderby=Name desc desc", 400, "InvalidQuery",
     "$orderby: expected an operator or the end of the input, found `desc` (at position 10)", "$orderby"},
    {"/Secrets", 403, "Forbidden",
     "the rows of `Secrets` are governed by row-level access conditions, which are not enforced by this server yet, so "
     "they cannot be read",
     "Secrets"},
    // Rows of a set with row conditions are refused however the read reaches them.
    {"/Customers?$expand=Secret", 403, "Forbidden", secrets_refusal, "Secrets"},
    {"/Customers?$filter=Secret/Value eq 'x'", 403, "Forbidden", secrets_refusal, "Secrets"},
    {"/Customers?$filter=Secret eq null", 403, "Forbidden", secrets_refusal, "Secrets"},
    {"/Customers(1)/Secret", 403, "Forbidden", secrets_refusal, "Secrets"},
    {"/Orders?$expand=Customer($expand=Secret)", 403, "Forbidden", secrets_refusal, "Secrets"},
    {"/Orders?$expand=Lines($expand=Order($expand=Customer($filter=Orders/any(o: o/ID eq 1))))&$filter=ID eq 1", 0, "",
     "", std::nullopt},
    {"/Notes?$filter=Text eq 'a'", 400, "InvalidQuery",
     "`Text` of `Notes` cannot be filtered on (Capabilities.FilterRestrictions)", "$filter"},
    {"/Orders?$filter=foo(Name)", 400, "InvalidQuery", "`foo` is not a function, property or navigation property",
     "foo"},
    {"/Orders?$filter=Lines/Qty gt 1", 400, "InvalidQuery",
     "$filter: `Lines` is collection-valued: use `Lines/any(...)`, `Lines/all(...)` or `Lines/$count`", "Lines/Qty"},
    {"/Orders?$filter=Customer/Orders/ID eq 1", 501, "NotImplemented",
     "$filter: `Customer/Orders/ID` goes through the navigation property `Customer`, which is collection-valued or not "
     "a path of single-valued navigations; only single-valued paths are supported",
     "Customer/Orders/ID"},
    {"/Orders?$filter=Customer/Orders eq null", 501, "NotImplemented",
     "`Customer/Orders` ends at the navigation property `Orders`; only its properties can be used", "Customer/Orders"},
    {"/Orders?$filter=Customer/Nmae eq 1", 400, "InvalidQuery",
     "`Nmae` is not a property of `Customers` (in `Customer/Nmae`)", "Customer/Nmae"},
    {"/Orders?$filter=Customer/any(c: c/ID eq 1)", 400, "InvalidQuery",
     "$filter: `Customer` is single-valued; any, all and $count apply to collections", "Customer"},
    {"/Orders?$filter=Lines/any(l: Name eq 'x')", 501, "NotImplemented",
     "$filter: the lambda over `Lines` refers to the entity outside it ($it or an enclosing lambda variable); only its "
     "own variable is supported",
     "Lines"},
    {"/Orders?$filter=Ref eq '42'", 400, "InvalidQuery",
     "`Ref` (Int64Padded20): `42` is not exactly 20 digits", "Ref"},
    {"/Orders?$filter=Ref eq 42", 400, "InvalidQuery",
     "`Ref` is encoded as Int64Padded20 on the wire: compare it with a string literal", "Ref"},
    {"/Orders?$filter=Ref eq Name", 400, "InvalidQuery",
     "`Ref` is encoded as Int64Padded20 on the wire (a string over a stored Int64), so it cannot be used in a "
     "comparison with a computed value; compare it with a string literal, use `in`, or sort by it",
     "Ref"},
    {"/Orders?$filter=tolower(Ref) eq 'x'", 400, "InvalidQuery",
     "`Ref` is encoded as Int64Padded20 on the wire (a string over a stored Int64), so it cannot be used in string "
     "functions such as `tolower`; compare it with a string literal, use `in`, or sort by it",
     "Ref"},
    {"/Orders?$filter=Ref add 1 eq 2", 400, "InvalidQuery",
     "`Ref` is encoded as Int64Padded20 on the wire (a string over a stored Int64), so it cannot be used in "
     "arithmetic; compare it with a string literal, use `in`, or sort by it",
     "Ref"},
    {"/Orders?$filter=Ref eq Alt", 400, "InvalidQuery",
     "`Ref` (Int64Padded20) and `Alt` (Int64Text) have different encodings, so they cannot be compared", "Alt"},
    {"/Customers?$filter=VorelData.ilike(Property=Country,Pattern='a%25')", 400, "InvalidQuery",
     "VorelData.ilike is accepted only on properties that declare VorelData.Collation; `Country` does not", "Country"},
    {"/Orders?$select=Nope", 400, "InvalidQuery", "$select: `Nope` is not a property of `Orders`", "Nope"},
    {"/Orders?$select=Customer/Name", 501, "NotImplemented",
     "$select item `Customer/Name`: paths, nested options and operations are not supported", "$select"},
    {"/Orders?$select=a,,b", 400, "InvalidQuery", "$select has an empty item", "$select"},
    {"/Orders?$select=%ZZ", 400, "InvalidQuery", "malformed $select", "$select"},
    {"/Orders?$expand=Nope", 400, "InvalidQuery", "$expand: `Nope` is not a navigation property of `Orders`", "Nope"},
    {"/Orders?$expand=Customer/$count", 400, "InvalidQuery", "$expand=Customer/$count: `Customer` is single-valued",
     "Customer"},
    {"/Orders?$expand=Customer($top=1)", 400, "InvalidQuery",
     "`Customer` is single-valued: only $filter, $select and $expand apply to it", "Customer"},
    {"/Orders?$orderby=Lines", 400, "InvalidQuery",
     "$orderby: `Lines` is collection-valued: use `Lines/any(...)`, `Lines/all(...)` or `Lines/$count`", "Lines"},
    {"/Customers?$filter=Contact eq null", 501, "NotImplemented",
     "`Contacts` is a union of other sets, so it cannot be read through a navigation", "Contacts"},
    {"/Customers?$expand=Contact", 501, "NotImplemented",
     "`Contacts` is a union of other sets, so it cannot be read through a navigation", "Contacts"},
    {"/Marks", 501, "NotImplemented", "a union cannot carry a property of type Edm.Guid", std::nullopt},
    {"/Orders?$apply=filter(ID eq 1)&$expand=Lines", 501, "NotImplemented", "$expand cannot be combined with $apply",
     "$apply"},
    {"/Orders(1)?$compute=ID as ID", 400, "InvalidQuery",
     "$compute: `ID` must be a unique new property name and cannot shadow an entity property or navigation", "ID"},
};

TEST(LowerRequest, TypingFailuresNameEachProblemWhereItIs) {
  const auto engine = lower_engine();
  auto read = lower_target(engine, "/Orders?$filter=Name eq 1 and Total eq 'x'");
  ASSERT_FALSE(read.has_value());
  const auto& error = read.error();
  EXPECT_EQ(error.status, 400);
  EXPECT_EQ(error.code, "InvalidQuery");
  EXPECT_EQ(error.message, "$filter: cannot compare string with int64");
  ASSERT_NE(error.extra, nullptr);
  ASSERT_EQ(error.extra->details.size(), 2u);
  EXPECT_EQ(error.extra->details[0].target, std::optional<std::string>("Name eq 1"));
  EXPECT_EQ(error.extra->details[1].target, std::optional<std::string>("Total eq 'x'"));
  ASSERT_EQ(error.extra->detail_locations.size(), 2u);
  EXPECT_EQ(error.target(), error.extra->details[0].target);
}

TEST(LowerRequest, RefusesWithTheErrorOfItsCause) {
  const auto engine = lower_engine();
  for (const auto& expected : error_cases) {
    SCOPED_TRACE(expected.target);
    auto read = lower_target(engine, expected.target);
    if (expected.status == 0) {
      // A deep but valid request lowers.
      EXPECT_TRUE(read.has_value()) << read.error().message;
      continue;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().status, expected.status);
    EXPECT_EQ(read.error().code, expected.code);
    EXPECT_EQ(read.error().message, expected.message);
    EXPECT_EQ(read.error().target(), expected.error_target);
    // A $query body points at the member from this, never from the message.
    if (const auto option = testing::option_named_first(expected.message)) {
      EXPECT_TRUE(testing::concerns_option(read.error(), *option)) << *option;
    }
  }
}

}  // namespace
}  // namespace vorel::odata
