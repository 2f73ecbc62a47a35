// $apply and $compute lowered into plans: the pipeline's steps and their order with the request's
// own options, grouping, measures, rollups, computed properties, related aggregates and walks.
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vorel/odata/lower.hpp>

#include "lower/apply.hpp"
#include "lower/set_source.hpp"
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

// Every plan here also validates and plans.
const PlanCase pipeline_cases[] = {
    // Steps apply in the order written; a pipeline of filters leaves entity rows.
    {"/Orders?$apply=filter(Total gt 5)/filter(Name eq %27a%27)",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (notdistinct {codepoint} $Name 'a')\n"
     "      Filter (istrue (gt $Total 5))\n"
     "        Scan Orders@main\n"},
    // top sorts again by the remembered orderby before its page; the read then pages in that order too.
    {"/Orders?$apply=orderby(Name)/top(2)",
     "Page offset skip=0 take=1001\n"
     "  Sort $Name asc nulls-first {codepoint}, $ID asc nulls-first\n"
     "    Page offset skip=0 take=2\n"
     "      Sort $Name asc nulls-first {codepoint}, $ID asc nulls-first\n"
     "        Sort $Name asc nulls-first {codepoint}, $ID asc nulls-first\n"
     "          Scan Orders@main\n"},
    // Without an orderby step top follows the default order.
    {"/Orders?$apply=top(2)",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Page offset skip=0 take=2\n"
     "      Sort $ID asc nulls-first\n"
     "        Scan Orders@main\n"},
    // A single aggregated row has no key to sort by: no Sort at all.
    {"/Orders?$apply=aggregate($count as N)/top(1)",
     "Page offset skip=0 take=1001\n"
     "  Page offset skip=0 take=1\n"
     "    Aggregate by [] measures [N=count()]\n"
     "      Scan Orders@main\n"},
    // Grouping forgets the remembered orderby: the grouped rows page in their default order.
    {"/Orders?$apply=orderby(Name)/groupby((CustomerId))/top(1)",
     "Page offset skip=0 take=1001\n"
     "  Sort $CustomerId asc nulls-first\n"
     "    Page offset skip=0 take=1\n"
     "      Sort $CustomerId asc nulls-first\n"
     "        Aggregate by [CustomerId=$CustomerId] measures []\n"
     "          Sort $Name asc nulls-first {codepoint}, $ID asc nulls-first\n"
     "            Scan Orders@main\n"},
    // The largest count is accepted and clamped to the largest Int64.
    {"/Orders?$apply=skip(18446744073709551615)",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Page offset skip=9223372036854775807\n"
     "      Sort $ID asc nulls-first\n"
     "        Scan Orders@main\n"},
    {"/Orders?$apply=top(18446744073709551615)/skip(2)",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Page offset skip=2\n"
     "      Sort $ID asc nulls-first\n"
     "        Page offset skip=0 take=9223372036854775807\n"
     "          Sort $ID asc nulls-first\n"
     "            Scan Orders@main\n"},
    // The request options follow $apply in a fixed order: $filter over the grouped rows, $count before ordering,
    // then $orderby, $skip and $top, and $select last.
    {"/Orders?$apply=groupby((CustomerId),aggregate($count as N))&$filter=N gt 1&$orderby=N "
     "desc&$top=2&$skip=1&$count=true&$select=N",
     "Project N=$N, CustomerId=$CustomerId\n"
     "  Page offset skip=1 take=2\n"
     "    Sort $N desc nulls-last, $CustomerId asc nulls-first\n"
     "      Count exact\n"
     "        Filter (istrue (gt $N 1))\n"
     "          Aggregate by [CustomerId=$CustomerId] measures [N=count()]\n"
     "            Scan Orders@main\n"},
    // $compute works on the rows $apply produced, $filter on both; the request's page keeps the orderby of $apply.
    {"/Orders?$apply=filter(Total gt 1)/orderby(Total desc)&$compute=Total add 1 as T&$filter=T lt "
     "9&$top=5&$count=true",
     "Page offset skip=0 take=5\n"
     "  Sort $Total desc nulls-last, $ID asc nulls-first\n"
     "    Count exact\n"
     "      Filter (istrue (lt $T 9))\n"
     "        Project ID=$ID, Total=$Total, Name=$Name, CustomerId=$CustomerId, Ref=$Ref, Alt=$Alt, T=(add $Total 1)\n"
     "          Sort $Total desc nulls-last, $ID asc nulls-first\n"
     "            Filter (istrue (gt $Total 1))\n"
     "              Scan Orders@main\n"},
    {"/Orders?$apply=groupby((CustomerId),aggregate(Total with sum as S, $count as N))",
     "Page offset skip=0 take=1001\n"
     "  Sort $CustomerId asc nulls-first\n"
     "    Aggregate by [CustomerId=$CustomerId] measures [S=sum($Total), N=count()]\n"
     "      Scan Orders@main\n"},
    // Grouping by a property of a related entity joins it below the Aggregate.
    {"/Orders?$apply=groupby((Customer/Country),aggregate(Total with average as A))",
     "Page offset skip=0 take=1001\n"
     "  Sort $\"Customer/Country\" asc nulls-first {codepoint}\n"
     "    Aggregate by [Customer/Country=$\"Customer/Country\" {codepoint}] measures [A=avg($Total)]\n"
     "      Project ID=$\"$l\"/ID, Total=$\"$l\"/Total, Name=$\"$l\"/Name, CustomerId=$\"$l\"/CustomerId, "
     "Ref=$\"$l\"/Ref, Alt=$\"$l\"/Alt, Customer/Country=$\"$r\"/Country\n"
     "        Join Left $l, $r on (eq $\"$l\"/CustomerId $\"$r\"/ID)\n"
     "          left: Scan Orders@main\n"
     "          right: Scan Customers@main\n"},
    // A count of the transformed rows.
    {"/Orders/$count?$apply=groupby((CustomerId))&$filter=CustomerId gt 1",
     "Count exact\n"
     "  Filter (istrue (gt $CustomerId 1))\n"
     "    Aggregate by [CustomerId=$CustomerId] measures []\n"
     "      Scan Orders@main\n"},

};

const PlanCase aggregation_cases[] = {
    // Grouping sets most detailed first; $all adds the grand total. The masks say which columns rolled up.
    {"/Orders?$apply=groupby((rollup($all,CustomerId,Name)),aggregate($count as N))",
     "Page offset skip=0 take=1001\n"
     "  Sort $CustomerId asc nulls-first, $Name asc nulls-first {codepoint}, $\"$rolled\" asc nulls-first\n"
     "    Union inputs=3\n"
     "      Project CustomerId=(cast int64 $CustomerId), Name=(cast string $Name), N=$N, $rolled=0\n"
     "        Aggregate by [CustomerId=$CustomerId, Name=$Name {codepoint}] measures [N=count()]\n"
     "          Scan Orders@main\n"
     "      Project CustomerId=(cast int64 $CustomerId), Name=(cast string null), N=$N, $rolled=2\n"
     "        Aggregate by [CustomerId=$CustomerId] measures [N=count()]\n"
     "          Scan Orders@main\n"
     "      Project CustomerId=(cast int64 null), Name=(cast string null), N=$N, $rolled=3\n"
     "        Aggregate by [] measures [N=count()]\n"
     "          Scan Orders@main\n"},
    // Two rollups: [2,2], [2,1], [1,2], [1,1] with masks 0, 8, 2, 10; the plain column Name is never rolled up.
    {"/Orders?$apply=groupby((Name,rollup(CustomerId,Ref),rollup(Total,Alt)),aggregate($count as N))",
     "Page offset skip=0 take=1001\n"
     "  Sort $Name asc nulls-first {codepoint}, $CustomerId asc nulls-first, $Ref asc nulls-first, $Total asc "
     "nulls-first, $Alt asc nulls-first, $\"$rolled\" asc nulls-first\n"
     "    Union inputs=4\n"
     "      Project Name=$Name, CustomerId=(cast int64 $CustomerId), Ref=(cast int64 $Ref), Total=(cast decimal<10,2> "
     "$Total), Alt=(cast int64 $Alt), N=$N, $rolled=0\n"
     "        Aggregate by [Name=$Name {codepoint}, CustomerId=$CustomerId, Ref=$Ref, Total=$Total, Alt=$Alt] measures "
     "[N=count()]\n"
     "          Scan Orders@main\n"
     "      Project Name=$Name, CustomerId=(cast int64 $CustomerId), Ref=(cast int64 $Ref), Total=(cast decimal<10,2> "
     "$Total), Alt=(cast int64 null), N=$N, $rolled=8\n"
     "        Aggregate by [Name=$Name {codepoint}, CustomerId=$CustomerId, Ref=$Ref, Total=$Total] measures "
     "[N=count()]\n"
     "          Scan Orders@main\n"
     "      Project Name=$Name, CustomerId=(cast int64 $CustomerId), Ref=(cast int64 null), Total=(cast decimal<10,2> "
     "$Total), Alt=(cast int64 $Alt), N=$N, $rolled=2\n"
     "        Aggregate by [Name=$Name {codepoint}, CustomerId=$CustomerId, Total=$Total, Alt=$Alt] measures "
     "[N=count()]\n"
     "          Scan Orders@main\n"
     "      Project Name=$Name, CustomerId=(cast int64 $CustomerId), Ref=(cast int64 null), Total=(cast decimal<10,2> "
     "$Total), Alt=(cast int64 null), N=$N, $rolled=10\n"
     "        Aggregate by [Name=$Name {codepoint}, CustomerId=$CustomerId, Total=$Total] measures [N=count()]\n"
     "          Scan Orders@main\n"},
    // A column declared not null is spelled nullable when kept, so every branch of the union agrees.
    {"/Orders?$apply=groupby((rollup(ID,Name)),aggregate($count as N))",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first, $Name asc nulls-first {codepoint}, $\"$rolled\" asc nulls-first\n"
     "    Union inputs=2\n"
     "      Project ID=(cast int64 (case (when (not (isnull $ID)) $ID))), Name=(cast string $Name), N=$N, $rolled=0\n"
     "        Aggregate by [ID=$ID, Name=$Name {codepoint}] measures [N=count()]\n"
     "          Scan Orders@main\n"
     "      Project ID=(cast int64 (case (when (not (isnull $ID)) $ID))), Name=(cast string null), N=$N, $rolled=2\n"
     "        Aggregate by [ID=$ID] measures [N=count()]\n"
     "          Scan Orders@main\n"},
    // first is the minimum under the column's collation; countdistinct is a distinct count.
    {"/Orders?$apply=aggregate(Total with sum as S,Total with average as A,ID with countdistinct as D,Name with "
     "VorelData.first as F,CustomerId with VorelData.count as C,Ref with min as R)",
     "Page offset skip=0 take=1001\n"
     "  Aggregate by [] measures [S=sum($Total), A=avg($Total), D=count(distinct $ID), F=min($Name) {codepoint}, "
     "C=count($CustomerId), R=min($Ref)]\n"
     "    Scan Orders@main\n"},
    // Concatenation wraps values in the declared prefix and suffix and joins them with the declared separator;
    // distinct concatenation of numbers compares their text by code point.
    {"/Tags?$apply=aggregate(Label with VorelData.concat as L, ID with VorelData.concatDistinct as I)",
     "Page offset skip=0 take=1001\n"
     "  Aggregate by [] measures [L=concat['; ']((concat (concat '[' $Label) ']')) order [$Label asc nulls-first "
     "{codepoint}] {codepoint}, I=concat[', '](distinct (cast string $ID)) order [(cast string $ID) asc nulls-first "
     "{codepoint}] {codepoint}]\n"
     "    Scan Tags@main\n"},

};

const PlanCase computed_and_walk_cases[] = {
    // An expanded level joins its own related aggregates below its own read.
    {"/Customers?$expand=Orders($compute=VorelData.count(Lines) as N;$filter=N gt 0;$select=N)",
     "Expand Orders via Orders -> Orders@main Many on (ID=CustomerId)\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $ID asc nulls-first\n"
     "      Scan Customers@main\n"
     "  each: Project N=$N, ID=$ID\n"
     "    Filter (istrue (gt $N 0))\n"
     "      Project ID=$ID, Total=$Total, Name=$Name, CustomerId=$CustomerId, Ref=$Ref, Alt=$Alt, N=(case (when "
     "(isnull $\"$related3\") 0) (when true $\"$related3\")), $related3=$\"$related3\"\n"
     "        Project ID=$\"$l\"/ID, Total=$\"$l\"/Total, Name=$\"$l\"/Name, CustomerId=$\"$l\"/CustomerId, "
     "Ref=$\"$l\"/Ref, Alt=$\"$l\"/Alt, $related3=$\"$r\"/\"$v\"\n"
     "          Join Left $l, $r on (eq $\"$l\"/ID $\"$r\"/\"$k0\")\n"
     "            left: Scan Orders@main\n"
     "            right: Aggregate by [$k0=$OrderId] measures [$v=count()]\n"
     "              Scan Lines@main\n"},
    // Two related aggregates over a navigation on two keys: two Aggregates, each grouped by both keys.
    {"/Lines?$compute=VorelData.count(Remarks) as N,VorelData.max(Remarks, Seq) as M",
     "Project OrderId=$OrderId, LineNo=$LineNo, Qty=$Qty, N=$N, M=$M\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $OrderId asc nulls-first, $LineNo asc nulls-first\n"
     "      Project OrderId=$OrderId, LineNo=$LineNo, Qty=$Qty, N=(case (when (isnull $\"$related0\") 0) (when true "
     "$\"$related0\")), M=$\"$related2\", $related0=$\"$related0\", $related2=$\"$related2\"\n"
     "        Project OrderId=$\"$l\"/OrderId, LineNo=$\"$l\"/LineNo, Qty=$\"$l\"/Qty, "
     "$related0=$\"$l\"/\"$related0\", $related2=$\"$r\"/\"$v\"\n"
     "          Join Left $l, $r on (and (eq $\"$l\"/OrderId $\"$r\"/\"$k0\") (eq $\"$l\"/LineNo $\"$r\"/\"$k1\"))\n"
     "            left: Project OrderId=$\"$l\"/OrderId, LineNo=$\"$l\"/LineNo, Qty=$\"$l\"/Qty, "
     "$related0=$\"$r\"/\"$v\"\n"
     "              Join Left $l, $r on (and (eq $\"$l\"/OrderId $\"$r\"/\"$k0\") (eq $\"$l\"/LineNo "
     "$\"$r\"/\"$k1\"))\n"
     "                left: Scan Lines@main\n"
     "                right: Aggregate by [$k0=$OrderId, $k1=$LineNo] measures [$v=count()]\n"
     "                  Scan Remarks@main\n"
     "            right: Aggregate by [$k0=$OrderId, $k1=$LineNo] measures [$v=max($Seq)]\n"
     "              Scan Remarks@main\n"},
    // A path grouped by after a compute step is joined below it and passed through it.
    {"/Orders?$apply=compute(Total mul 2 as T)/groupby((Customer/Country),aggregate(T with sum as "
     "S))&$filter=Customer/Country eq %27DE%27",
     "Page offset skip=0 take=1001\n"
     "  Sort $\"Customer/Country\" asc nulls-first {codepoint}\n"
     "    Filter (notdistinct {codepoint} $\"Customer/Country\" 'DE')\n"
     "      Aggregate by [Customer/Country=$\"Customer/Country\" {codepoint}] measures [S=sum($T)]\n"
     "        Project ID=$ID, Total=$Total, Name=$Name, CustomerId=$CustomerId, Ref=$Ref, Alt=$Alt, T=(mul $Total 2), "
     "Customer/Country=$\"Customer/Country\"\n"
     "          Project ID=$\"$l\"/ID, Total=$\"$l\"/Total, Name=$\"$l\"/Name, CustomerId=$\"$l\"/CustomerId, "
     "Ref=$\"$l\"/Ref, Alt=$\"$l\"/Alt, Customer/Country=$\"$r\"/Country\n"
     "            Join Left $l, $r on (eq $\"$l\"/CustomerId $\"$r\"/ID)\n"
     "              left: Scan Orders@main\n"
     "              right: Scan Customers@main\n"},
    // Start rows and the request's filter each join what their paths need.
    {"/Employees?$apply=compute(ID add 1 as X)/descendants($root/Employees,OrgChart,ID,filter(Manager/ManagerId eq "
     "1))&$filter=Manager/ID eq 2",
     "Project ID=$ID, ManagerId=$ManagerId, X=$X\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $ID asc nulls-first\n"
     "      Filter (notdistinct $\"Manager/ID\" 2)\n"
     "        Join Semi $l, $r on (eq $\"$l\"/ID $\"$r\"/ID)\n"
     "          left: Project ID=$ID, ManagerId=$ManagerId, X=(add $ID 1), Manager/ID=$\"Manager/ID\"\n"
     "            Project ID=$\"$l\"/ID, ManagerId=$\"$l\"/ManagerId, Manager/ID=$\"$r\"/ID\n"
     "              Join Left $l, $r on (eq $\"$l\"/ManagerId $\"$r\"/ID)\n"
     "                left: Scan Employees@main\n"
     "                right: Scan Employees@main\n"
     "          right: Traverse Down ID from ID via ManagerId -> $distance\n"
     "            Scan Employees@main\n"
     "            Filter (notdistinct $\"Manager/ManagerId\" 1)\n"
     "              Project ID=$\"$l\"/ID, ManagerId=$\"$l\"/ManagerId, Manager/ManagerId=$\"$r\"/ManagerId\n"
     "                Join Left $l, $r on (eq $\"$l\"/ManagerId $\"$r\"/ID)\n"
     "                  left: Scan Employees@main\n"
     "                  right: Scan Employees@main\n"},
    // A later compute step reads the aliases of an earlier one.
    {"/Orders?$apply=compute(Total mul 2 as T2)/compute(T2 add 1 as T3)",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Project ID=$ID, Total=$Total, Name=$Name, CustomerId=$CustomerId, Ref=$Ref, Alt=$Alt, T2=$T2, T3=(add $T2 "
     "1)\n"
     "      Project ID=$ID, Total=$Total, Name=$Name, CustomerId=$CustomerId, Ref=$Ref, Alt=$Alt, T2=(mul $Total 2)\n"
     "        Scan Orders@main\n"},
    // An alias of a bare property keeps its collation.
    {"/Customers?$compute=Name as Label&$filter=Label eq %27x%27",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (notdistinct {\"de_DE\"} $Label 'x')\n"
     "      Project ID=$ID, Name=$Name, Country=$Country, Label=$Name\n"
     "        Scan Customers@main\n"},
    // Columns joined later pass through the computed projections to the filter above them.
    {"/Orders?$apply=compute(Total mul 2 as T2)/filter(T2 gt 1)&$filter=Customer/Name eq %27x%27",
     "Project ID=$ID, Total=$Total, Name=$Name, CustomerId=$CustomerId, Ref=$Ref, Alt=$Alt, T2=$T2\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $ID asc nulls-first\n"
     "      Filter (notdistinct {\"de_DE\"} $\"Customer/Name\" 'x')\n"
     "        Filter (istrue (gt $T2 1))\n"
     "          Project ID=$ID, Total=$Total, Name=$Name, CustomerId=$CustomerId, Ref=$Ref, Alt=$Alt, T2=(mul $Total "
     "2), Customer/Name=$\"Customer/Name\"\n"
     "            Project ID=$\"$l\"/ID, Total=$\"$l\"/Total, Name=$\"$l\"/Name, CustomerId=$\"$l\"/CustomerId, "
     "Ref=$\"$l\"/Ref, Alt=$\"$l\"/Alt, Customer/Name=$\"$r\"/Name\n"
     "              Join Left $l, $r on (eq $\"$l\"/CustomerId $\"$r\"/ID)\n"
     "                left: Scan Orders@main\n"
     "                right: Scan Customers@main\n"},
    // Related aggregates join an Aggregate over the related rows; a count over no rows reads 0.
    {"/Customers?$compute=VorelData.count(Orders, Name eq %27x%27) as N,VorelData.sum(Orders, Total) as S&$filter=N gt "
     "1",
     "Project ID=$ID, Name=$Name, Country=$Country, N=$N, S=$S\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $ID asc nulls-first\n"
     "      Filter (istrue (gt $N 1))\n"
     "        Project ID=$ID, Name=$Name, Country=$Country, N=(case (when (isnull $\"$related3\") 0) (when true "
     "$\"$related3\")), S=$\"$related5\", $related3=$\"$related3\", $related5=$\"$related5\"\n"
     "          Project ID=$\"$l\"/ID, Name=$\"$l\"/Name, Country=$\"$l\"/Country, $related3=$\"$l\"/\"$related3\", "
     "$related5=$\"$r\"/\"$v\"\n"
     "            Join Left $l, $r on (eq $\"$l\"/ID $\"$r\"/\"$k0\")\n"
     "              left: Project ID=$\"$l\"/ID, Name=$\"$l\"/Name, Country=$\"$l\"/Country, $related3=$\"$r\"/\"$v\"\n"
     "                Join Left $l, $r on (eq $\"$l\"/ID $\"$r\"/\"$k0\")\n"
     "                  left: Scan Customers@main\n"
     "                  right: Aggregate by [$k0=$CustomerId] measures [$v=count()]\n"
     "                    Filter (notdistinct {codepoint} $Name 'x')\n"
     "                      Scan Orders@main\n"
     "              right: Aggregate by [$k0=$CustomerId] measures [$v=sum($Total)]\n"
     "                Scan Orders@main\n"},
    // The namespace of the qualifier is ignored; the rows the walk reaches keep their shape.
    {"/Employees?$apply=descendants($root/Employees,Sales.OrgChart,ID,filter(ID eq 1),2,keep start)",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Join Semi $l, $r on (eq $\"$l\"/ID $\"$r\"/ID)\n"
     "      left: Scan Employees@main\n"
     "      right: Traverse Down ID from ID via ManagerId -> $distance max=2 keep-start\n"
     "        Scan Employees@main\n"
     "        Filter (notdistinct $ID 1)\n"
     "          Scan Employees@main\n"},
    {"/Employees?$apply=ancestors($root/Employees,OrgChart,ID,filter(ID eq 5),1)",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Join Semi $l, $r on (eq $\"$l\"/ID $\"$r\"/ID)\n"
     "      left: Scan Employees@main\n"
     "      right: Traverse Up ID from ID via ManagerId -> $distance max=1\n"
     "        Scan Employees@main\n"
     "        Filter (notdistinct $ID 5)\n"
     "          Scan Employees@main\n"},
    // A declared root value marks roots; top after traverse pages in walk order.
    {"/Employees?$apply=traverse($root/Employees,Mentors,ID,preorder,ManagerId desc)/top(3)",
     "Project ID=$ID, ManagerId=$ManagerId\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $\"$rank\" asc nulls-first, $ID asc nulls-first\n"
     "      Page offset skip=0 take=3\n"
     "        Sort $\"$rank\" asc nulls-first, $ID asc nulls-first\n"
     "          Join Semi $l, $r on (eq $\"$l\"/ID $\"$r\"/ID)\n"
     "            left: Traverse Down ID from ID via ManagerId -> $distance keep-start root=0 Preorder -> $rank by "
     "$ManagerId desc nulls-last\n"
     "              Scan Employees@main\n"
     "              Join Anti $l, $r on (and (eq $\"$l\"/ManagerId $\"$r\"/ID) (ne $\"$l\"/ManagerId 0))\n"
     "                left: Scan Employees@main\n"
     "                right: Scan Employees@main\n"
     "            right: Scan Employees@main\n"},
    // Rows filtered before the walk keep their place in the whole hierarchy.
    {"/Employees?$apply=filter(ID gt 2)/traverse($root/Employees,OrgChart,ID,preorder)",
     "Project ID=$ID, ManagerId=$ManagerId\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $\"$rank\" asc nulls-first, $ID asc nulls-first\n"
     "      Join Semi $l, $r on (eq $\"$l\"/ID $\"$r\"/ID)\n"
     "        left: Traverse Down ID from ID via ManagerId -> $distance keep-start Preorder -> $rank\n"
     "          Scan Employees@main\n"
     "          Join Anti $l, $r on (eq $\"$l\"/ManagerId $\"$r\"/ID)\n"
     "            left: Scan Employees@main\n"
     "            right: Scan Employees@main\n"
     "        right: Filter (istrue (gt $ID 2))\n"
     "          Scan Employees@main\n"},
    // $compute after traverse carries the walk's columns.
    {"/Employees?$apply=traverse($root/Employees,OrgChart,ID,preorder)&$compute=ID add 1 as Next",
     "Project ID=$ID, ManagerId=$ManagerId, Next=$Next\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $\"$rank\" asc nulls-first, $ID asc nulls-first\n"
     "      Project ID=$ID, ManagerId=$ManagerId, Next=(add $ID 1), $rank=$\"$rank\", $distance=$\"$distance\"\n"
     "        Join Semi $l, $r on (eq $\"$l\"/ID $\"$r\"/ID)\n"
     "          left: Traverse Down ID from ID via ManagerId -> $distance keep-start Preorder -> $rank\n"
     "            Scan Employees@main\n"
     "            Join Anti $l, $r on (eq $\"$l\"/ManagerId $\"$r\"/ID)\n"
     "              left: Scan Employees@main\n"
     "              right: Scan Employees@main\n"
     "          right: Scan Employees@main\n"},
    // A traverse after compute carries the computed columns into the walk's rows.
    {"/Employees?$apply=compute(ID add 1 as Next)/traverse($root/Employees,OrgChart,ID,postorder)&$filter=Next gt 2 "
     "and Manager/ManagerId eq 3",
     "Project ID=$ID, ManagerId=$ManagerId, Next=$Next\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $\"$rank\" asc nulls-first, $ID asc nulls-first\n"
     "      Filter (and (istrue (gt $Next 2)) (notdistinct $\"Manager/ManagerId\" 3))\n"
     "        Project ID=$\"$l\"/ID, ManagerId=$\"$l\"/ManagerId, Next=$\"$r\"/Next, $distance=$\"$l\"/\"$distance\", "
     "$rank=$\"$l\"/\"$rank\", Manager/ManagerId=$\"$l\"/\"Manager/ManagerId\"\n"
     "          Join Inner $l, $r on (eq $\"$l\"/ID $\"$r\"/ID)\n"
     "            left: Traverse Down ID from ID via ManagerId -> $distance keep-start Postorder -> $rank\n"
     "              Project ID=$\"$l\"/ID, ManagerId=$\"$l\"/ManagerId, Manager/ManagerId=$\"$r\"/ManagerId\n"
     "                Join Left $l, $r on (eq $\"$l\"/ManagerId $\"$r\"/ID)\n"
     "                  left: Scan Employees@main\n"
     "                  right: Scan Employees@main\n"
     "              Join Anti $l, $r on (eq $\"$l\"/ManagerId $\"$r\"/ID)\n"
     "                left: Scan Employees@main\n"
     "                right: Scan Employees@main\n"
     "            right: Project ID=$ID, ManagerId=$ManagerId, Next=(add $ID 1)\n"
     "              Scan Employees@main\n"},

};

// $apply composed with each of the request's own options.
const PlanCase request_option_cases[] = {
    // $filter reads the rows $apply left.
    {"/Orders?$apply=filter(Total gt 1)&$filter=Total lt 5",
     "Page offset skip=0 take=1001\n"
     "  Sort $ID asc nulls-first\n"
     "    Filter (istrue (lt $Total 5))\n"
     "      Filter (istrue (gt $Total 1))\n"
     "        Scan Orders@main\n"},
    // $orderby sorts the grouped rows, completed by the grouping columns.
    {"/Orders?$apply=groupby((CustomerId),aggregate($count as N))&$orderby=N",
     "Page offset skip=0 take=1001\n"
     "  Sort $N asc nulls-first, $CustomerId asc nulls-first\n"
     "    Aggregate by [CustomerId=$CustomerId] measures [N=count()]\n"
     "      Scan Orders@main\n"},
    // The request's own $orderby wins over the remembered one.
    {"/Orders?$apply=orderby(Total)&$orderby=Name",
     "Page offset skip=0 take=1001\n"
     "  Sort $Name asc nulls-first {codepoint}, $ID asc nulls-first\n"
     "    Sort $Total asc nulls-first, $ID asc nulls-first\n"
     "      Scan Orders@main\n"},
    // $top pages in the remembered order.
    {"/Orders?$apply=orderby(Total)&$top=2",
     "Page offset skip=0 take=2\n"
     "  Sort $Total asc nulls-first, $ID asc nulls-first\n"
     "    Sort $Total asc nulls-first, $ID asc nulls-first\n"
     "      Scan Orders@main\n"},
    // $skip skips grouped rows in their default order.
    {"/Orders?$apply=groupby((CustomerId))&$skip=2",
     "Page offset skip=2 take=1001\n"
     "  Sort $CustomerId asc nulls-first\n"
     "    Aggregate by [CustomerId=$CustomerId] measures []\n"
     "      Scan Orders@main\n"},
    // $count counts the grouped rows, below ordering and paging.
    {"/Orders?$apply=groupby((CustomerId))&$count=true",
     "Page offset skip=0 take=1001\n"
     "  Sort $CustomerId asc nulls-first\n"
     "    Count exact\n"
     "      Aggregate by [CustomerId=$CustomerId] measures []\n"
     "        Scan Orders@main\n"},
    // $select picks among the grouped columns; the grouping column stays as the key.
    {"/Orders?$apply=groupby((CustomerId),aggregate($count as N))&$select=N",
     "Project N=$N, CustomerId=$CustomerId\n"
     "  Page offset skip=0 take=1001\n"
     "    Sort $CustomerId asc nulls-first\n"
     "      Aggregate by [CustomerId=$CustomerId] measures [N=count()]\n"
     "        Scan Orders@main\n"},
    // Paging inside $apply comes first; $count counts what $apply returned; $top pages that again.
    {"/Orders?$apply=groupby((CustomerId),aggregate(Total with sum as S))/filter(S gt 10)/orderby(S "
     "desc)/skip(1)/top(2)&$top=1&$count=true",
     "Page offset skip=0 take=1\n"
     "  Sort $S desc nulls-last, $CustomerId asc nulls-first\n"
     "    Count exact\n"
     "      Page offset skip=0 take=2\n"
     "        Sort $S desc nulls-last, $CustomerId asc nulls-first\n"
     "          Page offset skip=1\n"
     "            Sort $S desc nulls-last, $CustomerId asc nulls-first\n"
     "              Sort $S desc nulls-last, $CustomerId asc nulls-first\n"
     "                Filter (istrue (gt $S 10))\n"
     "                  Aggregate by [CustomerId=$CustomerId] measures [S=sum($Total)]\n"
     "                    Scan Orders@main\n"},
    // $compute after grouping carries neither "$rank" nor "$distance".
    {"/Employees?$apply=traverse($root/Employees,OrgChart,ID,preorder)/groupby((ManagerId),aggregate($count as "
     "N))&$compute=N add 1 as M",
     "Page offset skip=0 take=1001\n"
     "  Sort $ManagerId asc nulls-first\n"
     "    Project ManagerId=$ManagerId, N=$N, M=(add $N 1)\n"
     "      Aggregate by [ManagerId=$ManagerId] measures [N=count()]\n"
     "        Join Semi $l, $r on (eq $\"$l\"/ID $\"$r\"/ID)\n"
     "          left: Traverse Down ID from ID via ManagerId -> $distance keep-start Preorder -> $rank\n"
     "            Scan Employees@main\n"
     "            Join Anti $l, $r on (eq $\"$l\"/ManagerId $\"$r\"/ID)\n"
     "              left: Scan Employees@main\n"
     "              right: Scan Employees@main\n"
     "          right: Scan Employees@main\n"},

};

void expect_plans(std::span<const PlanCase> cases) {
  const auto engine = lower_engine();
  for (const auto& [target, plan] : cases) {
    SCOPED_TRACE(target);
    auto read = lower_target(engine, target);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(plan_text(*read), plan);
    auto finished = finish_read_plan(engine, *read);
    EXPECT_TRUE(finished.has_value()) << finished.error().message;
  }
}

TEST(LowerApply, PipelineStepsAndRequestOptionsComeInTheirOrder) { expect_plans(pipeline_cases); }

TEST(LowerApply, RequestOptionsFollowTheTransformedRows) { expect_plans(request_option_cases); }

TEST(LowerApply, GroupingMeasuresAndRollups) { expect_plans(aggregation_cases); }

TEST(LowerApply, ComputedPropertiesRelatedAggregatesAndWalks) { expect_plans(computed_and_walk_cases); }

struct Refusal {
  std::string_view target;
  std::uint16_t status;
  std::string_view code;
  std::string_view message;
  std::optional<std::string_view> error_target;
};

const Refusal refusals[] = {
    // Transformations the server does not lower.
    {"/Orders?$apply=topcount(2,Total)", 501, "NotImplemented",
     "$apply: the transformation `topcount` is not supported (at position 0)", "$apply"},
    {"/Orders?$apply=filter(Total gt 1)/bottompercent(50,Total)", 501, "NotImplemented",
     "$apply: the transformation `bottompercent` is not supported (at position 19)", "$apply"},
    {"/Orders?$apply=Default.Custom(1)", 501, "NotImplemented",
     "$apply: the custom transformation `Default.Custom` is not supported (at position 0)", "$apply"},
    {"/Orders?$apply=filter(ID eq 1)&$expand=Lines", 501, "NotImplemented", "$expand cannot be combined with $apply",
     "$apply"},
    {"/Orders?$apply=&$expand=Lines", 501, "NotImplemented", "$expand cannot be combined with $apply", "$apply"},
    // Counts of top and skip.
    {"/Orders?$apply=top(%2B3)", 400, "InvalidQuery", "$apply: `top` takes a non-negative integer, not `+3`", "$apply"},
    {"/Orders?$apply=top(-1)", 400, "InvalidQuery", "$apply: `top` takes a non-negative integer, not `-1`", "$apply"},
    {"/Orders?$apply=top(1.5)", 400, "InvalidQuery", "$apply: `top` takes a non-negative integer, not `1.5`", "$apply"},
    {"/Orders?$apply=top( )", 400, "InvalidQuery", "$apply: `top` takes a non-negative integer, not ` `", "$apply"},
    {"/Orders?$apply=skip(18446744073709551616)", 400, "InvalidQuery",
     "$apply: `skip` takes a non-negative integer, not `18446744073709551616`", "$apply"},
    // Order of steps and what each takes.
    {"/Employees?$apply=aggregate($count as N)/ancestors($root/Employees,OrgChart,ID,filter(true))", 501,
     "NotImplemented", "$apply: a hierarchy transformation after an aggregation is not supported", "$apply"},
    {"/Archive?$apply=groupby((Year))/filter(Year gt 1)", 400, "InvalidQuery",
     "`Archive` does not take $filter (Capabilities.FilterRestrictions/Filterable is false)", "$filter"},
    {"/Assets?$apply=filter(Internal gt 1)", 400, "InvalidQuery",
     "`Internal` of `Assets` cannot be filtered on (Capabilities.FilterRestrictions)", "$filter"},
    // Computed properties.
    {"/Orders?$compute=Total mul 2 as T,T mul 2 as U", 400, "InvalidQuery",
     "$compute: unknown field `T`; calculations in one list use the incoming scope; use consecutive $apply compute "
     "stages to chain aliases",
     "T"},
    {"/Orders?$compute=Total as $T", 400, "InvalidQuery",
     "$compute: expected a calculated property name, found `$T` (at position 9)", "$compute"},
    {"/Orders?$apply=compute(Total as Customer)", 400, "InvalidQuery",
     "$apply: `Customer` must be a unique new property name and cannot shadow an entity property or navigation",
     "Customer"},
    {"/Orders?$compute=Total as Name", 400, "InvalidQuery",
     "$compute: `Name` must be a unique new property name and cannot shadow an entity property or navigation", "Name"},
    {"/Orders?$compute=Total as T,ID as T", 400, "InvalidQuery",
     "$compute: `T` must be a unique new property name and cannot shadow an entity property or navigation", "T"},
    {"/Archive?$compute=1 add 1 as Two", 403, "Forbidden",
     "request calculations are disabled on `Archive`; enable security.Archive.requestCalculations for readers or "
     "specified roles",
     "$compute"},
    {"/Archive?$apply=compute(1 add 1 as Two)", 403, "Forbidden",
     "request calculations are disabled on `Archive`; enable security.Archive.requestCalculations for readers or "
     "specified roles",
     "$apply"},
    {"/Assets?$compute=Internal add 1 as I&$orderby=I", 400, "InvalidQuery",
     "$orderby uses a property that cannot be sorted (Capabilities.SortRestrictions), directly or through a "
     "calculated alias",
     "$orderby"},
    {"/Assets?$compute=Internal add 1 as I&$filter=I gt 1", 400, "InvalidQuery",
     "`I` of `Assets` cannot be filtered on (Capabilities.FilterRestrictions)", "$filter"},
    {"/Assets?$compute=Keywords as K", 400, "InvalidQuery", "$compute: `K` needs a typed scalar expression", "K"},
    // Related aggregates.
    {"/Orders?$compute=VorelData.count(Customer) as N", 501, "NotImplemented",
     "$compute: related aggregates require a direct one-to-many navigation; `Customer` is unsupported", std::nullopt},
    {"/Orders?$compute=VorelData.count(Tags) as N", 501, "NotImplemented",
     "$compute: related aggregates require a direct one-to-many navigation; `Tags` is unsupported", std::nullopt},
    {"/Orders?$compute=VorelData.count(Nope) as N", 400, "InvalidQuery",
     "$compute: `Nope` must name a direct collection navigation", std::nullopt},
    {"/Customers?$compute=VorelData.sum(Orders, $it/ID) as N", 501, "NotImplemented",
     "$compute: the lambda over `Orders` refers to the entity outside it ($it or an enclosing lambda variable); only "
     "its own variable is supported",
     "Orders"},
    {"/Lines?$compute=VorelData.count(Remarks, Text eq 'x') as N", 400, "InvalidQuery",
     "`Text` of `Remarks` cannot be filtered on (Capabilities.FilterRestrictions)", "$filter"},
    // What a related aggregate reads restricts its alias as the property itself is restricted.
    {"/Lines?$compute=VorelData.max(Remarks, Seq) as M&$orderby=M", 400, "InvalidQuery",
     "$orderby uses a property that cannot be sorted (Capabilities.SortRestrictions), directly or through a "
     "calculated alias",
     "$orderby"},
    {"/Lines?$compute=VorelData.max(Remarks, Text) as M&$filter=M eq 'a'", 400, "InvalidQuery",
     "`M` of `Lines` cannot be filtered on (Capabilities.FilterRestrictions)", "$filter"},
    {"/Orders?$apply=groupby((Name))/compute(VorelData.count(Lines) as N)", 501, "NotImplemented",
     "related aggregates require entity rows before grouping", std::nullopt},
    // Grouping.
    {"/Orders?$apply=groupby((Name,Name))", 400, "InvalidQuery", "`Name` is grouped by more than once", "$apply"},
    {"/Orders?$apply=groupby((Name,rollup(CustomerId,Name)))", 400, "InvalidQuery",
     "`Name` is grouped by more than once", "$apply"},
    {"/Orders?$apply=groupby((Name),aggregate(Total with sum as Name))", 400, "InvalidQuery",
     "the alias `Name` is already a grouped property or alias", "$apply"},
    {"/Orders?$apply=aggregate(Total with sum as S,Total with max as S)", 400, "InvalidQuery",
     "the alias `S` is already a grouped property or alias", "$apply"},
    {"/Orders?$apply=groupby((Customer))", 501, "NotImplemented",
     "$apply: grouping by the navigation property `Customer` is not supported; group by a property of it "
     "(`Customer/Name`)",
     "$apply"},
    {"/Orders?$apply=groupby((Nosuch))", 400, "InvalidQuery", "`Nosuch` is not a property of `Orders`", "$apply"},
    {"/Orders?$apply=groupby((Customer/Orders/ID))", 501, "NotImplemented",
     "$apply: grouping by `Customer/Orders/ID` is not supported: only paths of single-valued navigation properties "
     "ending in a property",
     "$apply"},
    {"/Assets?$apply=groupby((Keywords))", 400, "InvalidQuery", "$apply cannot group on the list `Keywords`", "$apply"},
    {"/Assets?$apply=groupby((Photo))", 400, "InvalidQuery", "`Photo`: binary values cannot be grouped", "$apply"},
    // Measures.
    {"/Orders?$apply=aggregate(Name with sum as S)", 400, "InvalidQuery",
     "`S`: sum and average need a numeric value, not Edm.String", "$apply"},
    {"/Orders?$apply=aggregate(Name with average as A)", 400, "InvalidQuery",
     "`A`: sum and average need a numeric value, not Edm.String", "$apply"},
    {"/Assets?$apply=aggregate(Photo with max as M)", 400, "InvalidQuery",
     "`M`: Edm.Binary values cannot be compared by min or max", "$apply"},
    {"/Assets?$apply=aggregate(Photo with countdistinct as D)", 400, "InvalidQuery",
     "`D`: Edm.Binary values cannot be counted distinct", "$apply"},
    {"/Assets?$apply=aggregate(Photo with VorelData.first as F)", 400, "InvalidQuery",
     "`F`: Edm.Binary values cannot be ordered by first", "$apply"},
    {"/Assets?$apply=aggregate(Photo with VorelData.concat as C)", 400, "InvalidQuery",
     "`C`: Edm.Binary values cannot be concatenated", "$apply"},
    {"/Assets?$apply=aggregate(Keywords with min as M)", 400, "InvalidQuery",
     "`M`: only primitive values can be aggregated", "$apply"},
    {"/Orders?$apply=aggregate(Ref with countdistinct as N)", 400, "InvalidQuery",
     "`N`: the property is encoded as Int64Padded20 on the wire; this aggregation does not apply to it", "$apply"},
    // Hierarchy arguments.
    {"/Employees?$apply=ancestors($root/Orders,OrgChart,ID,filter(true))", 501, "NotImplemented",
     "$apply: `ancestors` takes `$root/Employees`, the entity set being read; `$root` is not supported anywhere else",
     "$apply"},
    {"/Employees?$apply=descendants($root/Employees/Reports,OrgChart,ID,filter(true))", 501, "NotImplemented",
     "$apply: `descendants` takes `$root/Employees`, the entity set being read; `$root` is not supported anywhere "
     "else",
     "$apply"},
    {"/Orders?$apply=traverse($root/Orders,OrgChart,ID,preorder)", 400, "InvalidQuery",
     "`Orders` has no recursive hierarchy", "$apply"},
    {"/Employees?$apply=traverse($root/Employees,Sales.Budget,ID,preorder)", 400, "InvalidQuery",
     "`Sales.Budget` is not a hierarchy of `Employees`; it has `OrgChart`, `Mentors`", "$apply"},
    {"/Employees?$apply=traverse($root/Employees,OrgChart,ManagerId,preorder)", 400, "InvalidQuery",
     "`ManagerId` is not the node property of the hierarchy `OrgChart` (it is `ID`)", "$apply"},
};

TEST(LowerApply, RefusesWithTheErrorOfItsCause) {
  const auto engine = lower_engine();
  for (const auto& expected : refusals) {
    SCOPED_TRACE(expected.target);
    auto read = lower_target(engine, expected.target);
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

TEST(LowerApply, EveryUnloweredTransformationAnswers501) {
  const auto engine = lower_engine();
  for (std::string_view name : {"topcount", "topsum", "toppercent", "bottomcount", "bottomsum", "bottompercent",
                                "concat", "expand", "search", "join", "outerjoin", "nest", "addnested", "from"}) {
    SCOPED_TRACE(name);
    auto read = lower_target(engine, fmt::format("/Orders?$apply={}(x)", name));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().status, 501);
    EXPECT_EQ(read.error().message,
              fmt::format("$apply: the transformation `{}` is not supported (at position 0)", name));
  }
}

TEST(LowerApply, TheShapeSaysWhetherRowsAreStillEntities) {
  const auto engine = lower_engine();
  auto filtered = lower_target(engine, "/Orders?$apply=filter(Total gt 1)");
  ASSERT_TRUE(filtered.has_value()) << filtered.error().message;
  EXPECT_FALSE(filtered->shape.apply_output);
  EXPECT_FALSE(filtered->shape.rollup_columns.has_value());

  auto grouped = lower_target(engine, "/Orders?$apply=groupby((rollup(CustomerId,Name),Total),aggregate($count as N))");
  ASSERT_TRUE(grouped.has_value()) << grouped.error().message;
  EXPECT_TRUE(grouped->shape.apply_output);
  ASSERT_TRUE(grouped->shape.rollup_columns.has_value());
  EXPECT_EQ(*grouped->shape.rollup_columns,
            (std::vector<ir::SharedText>{ir::SharedText("CustomerId"), ir::SharedText("Name")}));
  // The marker travels hidden; the grouped columns and the alias are shown.
  std::vector<std::pair<std::string, bool>> columns;
  for (const auto& column : grouped->shape.columns) columns.emplace_back(column.property.name.view(), column.visible);
  EXPECT_EQ(columns, (std::vector<std::pair<std::string, bool>>{
                         {"Total", true}, {"CustomerId", true}, {"Name", true}, {"N", true}, {"$rolled", false}}));

  auto computed = lower_target(engine, "/Orders?$compute=Total mul 2 as T");
  ASSERT_TRUE(computed.has_value()) << computed.error().message;
  EXPECT_EQ(computed->calculation_sets, (std::set<std::string, std::less<>>{"Orders"}));
  EXPECT_EQ(computed->calculation_expressions.size(), 1u);
}

TEST(LowerApply, MeasuresDescribeTheColumnsTheyMake) {
  struct Case {
    std::string_view aggregate;
    catalog::EdmType type;
    bool nullable;
  };
  using catalog::EdmKind;
  using catalog::EdmType;
  const Case cases[] = {
      {"ID with sum as X", EdmType::of(EdmKind::int64), true},  // an Int32 sums to Int64
      {"Total with sum as X", EdmType::decimal(10, 2), true},   // a decimal keeps its facets
      {"CustomerId with average as X", EdmType::decimal(std::nullopt, std::nullopt), true},
      {"Total mul 2 with max as X", EdmType::decimal(std::nullopt, std::nullopt), true},
      {"Name with max as X", EdmType::of(EdmKind::string), true},
      {"Name with countdistinct as X", EdmType::of(EdmKind::int64), false},
      {"ID with VorelData.concat as X", EdmType::of(EdmKind::string), true},
      {"Name with VorelData.count as X", EdmType::of(EdmKind::int64), false},
      {"Ref with min as X", EdmType::encoded(*catalog::Codec::parse_spec(catalog::StoredType::int64, "padded:20")),
       true},
      {"$count as X", EdmType::of(EdmKind::int64), false},
  };
  const auto engine = lower_engine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aggregate);
    auto read = lower_target(engine, fmt::format("/Orders?$apply=aggregate({})", c.aggregate));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    ASSERT_EQ(read->shape.columns.size(), 1u);
    EXPECT_EQ(read->shape.columns[0].property.type, c.type);
    EXPECT_EQ(read->shape.columns[0].property.nullable, c.nullable);
  }
}

// Rollups of synthetic columns: the limits on columns and grouping sets.
struct RollupLimit {
  std::size_t rollups;
  std::size_t columns_each;
  bool all;
  std::optional<std::string_view> refusal;  // none: it lowers
  std::size_t branches = 0;
};

const RollupLimit rollup_limits[] = {
    {4, 2, false, std::nullopt, 16},
    // Three levels each: 81 sets after the fourth rollup.
    {5, 2, true, "$apply: the rollups produce more than 32 levels"},
    {1, 32, false, std::nullopt, 32},
    {1, 33, false, "$apply: the rollups produce more than 32 levels"},
    // Rollups of one column each add no sets, only columns.
    {62, 1, false, std::nullopt, 1},
    {63, 1, false, "rollup names too many properties"},
};

TEST(LowerRollup, ColumnsAndGroupingSetsStayWithinTheirLimits) {
  const auto engine = lower_engine();
  const auto& orders = *catalog::find_entity_set_by_name(engine.catalog().sets(), "Orders");
  for (const auto& limit : rollup_limits) {
    SCOPED_TRACE(fmt::format("{} rollups of {}", limit.rollups, limit.columns_each));
    lower::LoweringContext context(engine, nullptr);
    auto input = lower::lower_set_source(context, orders);
    ASSERT_TRUE(input.has_value());
    lower::RollupInput rollup;
    for (std::size_t r = 0; r < limit.rollups; ++r) {
      const std::size_t start = rollup.rolled.size();
      for (std::size_t c = 0; c < limit.columns_each; ++c) {
        rollup.rolled.push_back(catalog::make_computed_property(ir::SharedText(fmt::format("C{}_{}", r, c)),
                                                                catalog::EdmType::of(catalog::EdmKind::int64)));
        rollup.declared_not_null.push_back(false);
      }
      rollup.ranges.push_back({start, rollup.rolled.size(), limit.all});
    }
    auto lowered = lower::lower_rollup(context, orders, *input, std::move(rollup));
    if (limit.refusal) {
      ASSERT_FALSE(lowered.has_value());
      EXPECT_EQ(lowered.error().message, *limit.refusal);
      EXPECT_EQ(lowered.error().target(), "$apply");
      continue;
    }
    ASSERT_TRUE(lowered.has_value()) << lowered.error().message;
    const auto* united = context.plan.node(lowered->node).get_if<ir::UnionNode>();
    ASSERT_NE(united, nullptr);
    EXPECT_EQ(united->inputs.size(), limit.branches);
    EXPECT_EQ(context.rollup_columns->size(), limit.rollups * limit.columns_each);
  }
}

}  // namespace
}  // namespace vorel::odata

namespace vorel::odata {
namespace {

TEST(ComputedTypes, EachScalarTypeHasItsColumnType) {
  using catalog::EdmKind;
  using ir::ScalarKind;
  struct Case {
    ir::ScalarType scalar;
    EdmKind kind;
    std::string_view name;
  };
  const Case cases[] = {
      {ir::ScalarType::of(ScalarKind::boolean), EdmKind::boolean, "Edm.Boolean"},
      {ir::ScalarType::of(ScalarKind::int64), EdmKind::int64, "Edm.Int64"},
      {ir::ScalarType::of(ScalarKind::uint128), EdmKind::encoded, "Edm.String"},
      {ir::ScalarType::decimal(12, 3), EdmKind::decimal, "Edm.Decimal"},
      {ir::ScalarType::of(ScalarKind::double_), EdmKind::double_, "Edm.Double"},
      {ir::ScalarType::of(ScalarKind::string), EdmKind::string, "Edm.String"},
      {ir::ScalarType::of(ScalarKind::json), EdmKind::string, "Edm.String"},
      {ir::ScalarType::enumeration(ir::SharedText("Color")), EdmKind::int64, "Edm.Int64"},
      {ir::ScalarType::of(ScalarKind::date), EdmKind::date, "Edm.Date"},
      {ir::ScalarType::of(ScalarKind::time_of_day), EdmKind::time_of_day, "Edm.TimeOfDay"},
      {ir::ScalarType::of(ScalarKind::date_time_offset), EdmKind::date_time_offset, "Edm.DateTimeOffset"},
      {ir::ScalarType::of(ScalarKind::duration), EdmKind::duration, "Edm.Duration"},
      {ir::ScalarType::of(ScalarKind::guid), EdmKind::guid, "Edm.Guid"},
      {ir::ScalarType::of(ScalarKind::binary), EdmKind::binary, "Edm.Binary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto type = lower::edm_type_for_scalar(c.scalar);
    EXPECT_EQ(type.kind, c.kind);
    EXPECT_EQ(lower::edm_type_name(type), c.name);
  }
  // A decimal keeps its facets; a 128-bit value is published in the decimal encoding.
  EXPECT_EQ(lower::edm_type_for_scalar(ir::ScalarType::decimal(12, 3)), catalog::EdmType::decimal(12, 3));
  const auto wide = lower::edm_type_for_scalar(ir::ScalarType::of(ScalarKind::uint128));
  ASSERT_TRUE(wide.codec.has_value());
  EXPECT_EQ(wide.codec->stored(), catalog::StoredType::uint128);
  EXPECT_TRUE(std::holds_alternative<catalog::DecimalForm>(wide.codec->form()));
}

}  // namespace
}  // namespace vorel::odata

namespace vorel::odata {
namespace {

// A set whose entity tags the database makes: the tag column travels with the rows of a walk.
TEST(LowerApply, AWalkAfterComputeCarriesTheTagColumn) {
  auto catalog = testing::lower_catalog();
  catalog.find_set_mut("Employees")->etag = catalog::EtagMode{.kind = catalog::EtagMode::Kind::native};
  auto resolved = catalog::ServiceCatalog::resolve(std::move(catalog));
  ASSERT_TRUE(resolved.has_value());
  EngineSettings settings;
  settings.default_collation = ir::Collation{};
  const auto engine = std::move(*ODataEngine::create(std::move(settings), std::move(*resolved)));
  for (std::string_view target :
       {"/Employees?$apply=compute(ID add 1 as X)/traverse($root/Employees,OrgChart,ID,preorder)",
        "/Employees?$apply=traverse($root/Employees,OrgChart,ID,preorder)&$compute=ID add 1 as X"}) {
    SCOPED_TRACE(target);
    auto read = lower_target(engine, target);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    ASSERT_TRUE(read->shape.token_columns.has_value());
    auto finished = finish_read_plan(engine, *read);
    EXPECT_TRUE(finished.has_value()) << finished.error().message;
  }
}

}  // namespace
}  // namespace vorel::odata

namespace vorel::odata {
namespace {

// Each grouping set reads its own copy of the input; the request's first read is one that runs.
TEST(LowerRollup, TheFirstReadIsOneTheGroupingSetsRun) {
  const auto engine = lower_engine();
  for (std::string_view target : {"/Orders?$apply=groupby((rollup(CustomerId,Name)),aggregate($count as N))",
                                  "/Orders?$apply=groupby((rollup(Customer/Country,Name)),aggregate($count as N))"}) {
    SCOPED_TRACE(target);
    auto read = lower_target(engine, target);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    ASSERT_TRUE(read->first_source.has_value());
    const auto reachable = read->plan.subtree_ids(read->root);
    EXPECT_NE(std::find(reachable.begin(), reachable.end(), *read->first_source), reachable.end());
    EXPECT_EQ(read->plan.node(*read->first_source).kind(), ir::PlanKind::scan);
  }
}

}  // namespace
}  // namespace vorel::odata
