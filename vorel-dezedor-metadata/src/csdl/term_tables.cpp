#include "csdl/term_tables.hpp"

#include <array>

namespace vorel::metadata {
namespace {

constexpr std::array<std::string_view, 0> applies_nothing = {};
constexpr std::array<std::string_view, 1> applies_property = {"Property"};
constexpr std::array<std::string_view, 1> applies_navigationproperty = {"NavigationProperty"};
constexpr std::array<std::string_view, 2> applies_property_navigationproperty = {"Property", "NavigationProperty"};
constexpr std::array<std::string_view, 3> applies_entitytype_complextype_function = {"EntityType", "ComplexType",
                                                                                     "Function"};
constexpr std::array<std::string_view, 4> applies_entitytype_complextype_function_property = {
    "EntityType", "ComplexType", "Function", "Property"};
constexpr std::array<std::string_view, 1> applies_annotation = {"Annotation"};
constexpr std::array<std::string_view, 1> applies_typedefinition = {"TypeDefinition"};
constexpr std::array<std::string_view, 1> applies_entityset = {"EntitySet"};
constexpr std::array<std::string_view, 1> applies_entitycontainer = {"EntityContainer"};
constexpr std::array<std::string_view, 2> applies_parameter_property = {"Parameter", "Property"};

constexpr std::array<TermRow, 38> client_terms = {{
    {"Type", "Edm.String", false, applies_property,
         "The field type name where the Edm type does not determine it (sequence on a non-key, enum, creator, "
         "intEnum, image, a DataSource name)"},
    {"ForeignKey", "Edm.String", false, applies_property,
         "The `foreignKey` as written in the DataSource, always, so the value survives a type mismatch or a "
         "dangling reference"},
    {"DisplayField", "Edm.String", false, applies_property_navigationproperty,
         "The field of the related DataSource shown in place of this foreign key"},
    {"Required", "Edm.Boolean", false, applies_property,
         "The field is required; carried explicitly on key properties, whose `Nullable` is always false"},
    {"EmptyAsNull", "Edm.Boolean", false, applies_property,
         "Empty text is treated as null at the input boundary, before validation"},
    {"Collation", "Vorel.Data.V1.CollationSpec", false, applies_property,
         "The catalog collation of a text property; collated functions are accepted only on properties that "
         "declare it"},
    {"SetOn", "Edm.String", false, applies_property,
         "The server sets this property on a write: `create` (on create only) or `update` (on every update, "
         "which includes create). Audit fields (creator, modifier and their timestamps); a client stamps the "
         "same ones. They are also `Core.Computed`"},
    {"Owned", "Edm.Boolean", false, applies_navigationproperty,
         "The target entities are owned by the source entity: written with it and deleted with it"},
    {"CascadeDelete", "Edm.Boolean", false, applies_navigationproperty,
         "On the to-many navigation of a hierarchy's children: deleting a node deletes the nodes below it, in "
         "one atomic group (declared by `cascadeDelete` on the parent-key field). Preview it with "
         "`VorelData.DeletePreview()`; bound it with `Prefer: vorel.max-affected`"},
    {"RootValue", "Edm.Untyped", false, applies_property,
         "On a tree's parent property, the value that marks a root (default null)"},
    {"MinLength", "Edm.Int64", false, applies_property,
         "Smallest length of a string value (the `lengthRange` validator's minimum)"},
    {"MaxLength", "Edm.Int64", false, applies_property,
         "Largest length of a string value (the `lengthRange` validator's maximum; not the storage "
         "`MaxLength`)"},
    {"PluralTitle", "Edm.String", false, applies_entitytype_complextype_function,
         "Plural form of the DataSource title"},
    {"TitleField", "Edm.String", false, applies_entitytype_complextype_function,
         "The field that names a record"},
    {"TitleRef", "Edm.Untyped", false, applies_entitytype_complextype_function_property,
         "The title as a message reference, to be resolved per language"},
    {"PromptRef", "Edm.Untyped", false, applies_property,
         "The prompt as a message reference, to be resolved per language"},
    {"ValueMapRef", "Edm.Untyped", false, applies_property,
         "The `valueMap` whose labels are message references"},
    {"ValueMap", "Edm.Untyped", false, applies_property,
         "The `valueMap` exactly as written, where AllowedValues cannot carry it"},
    {"ErrorMessage", "Edm.String", false, applies_annotation,
         "Message shown when the annotated validation term fails"},
    {"Formula", "Edm.Untyped", false, applies_property,
         "The formula of a computed field, as written"},
    {"Template", "Edm.Untyped", false, applies_property,
         "The template of a computed field, as written"},
    {"EditorType", "Edm.Untyped", false, applies_property,
         "The form editor for the field"},
    {"SummaryFunction", "Edm.Untyped", false, applies_property,
         "Default summary function for grid summaries"},
    {"ValidateOnChange", "Edm.Untyped", false, applies_property,
         "Validate when the value changes"},
    {"RequiredMessage", "Edm.Untyped", false, applies_property,
         "Message shown when a required value is missing"},
    {"DefaultValue", "Edm.Untyped", false, applies_property,
         "Value a new record starts with"},
    {"CanGroupBy", "Edm.Boolean", false, applies_property,
         "Whether the field may be grouped by"},
    {"Hint", "Edm.Untyped", false, applies_property,
         "Hint text for the field"},
    {"Format", "Edm.Untyped", false, applies_property,
         "Display format for the field"},
    {"Width", "Edm.Untyped", false, applies_property,
         "Default column width"},
    {"MinWidth", "Edm.Untyped", false, applies_property,
         "Smallest column width"},
    {"Mask", "Edm.Untyped", false, applies_property,
         "The `mask` validator, without its type"},
    {"MatchesField", "Edm.Untyped", false, applies_property,
         "The `matchesField` validator, without its type"},
    {"IsUnique", "Edm.Untyped", false, applies_property,
         "The `isUnique` validator, without its type"},
    {"Validators", "Edm.Untyped", true, applies_property,
         "The `validators` list exactly as written, where the standard terms cannot carry it"},
    {"Attributes", "Edm.Untyped", false, applies_entitytype_complextype_function_property,
         "Attributes the term rule cannot carry (names outside the schema or that do not invert), as one "
         "object"},
    {"StoredType", "Edm.String", false, applies_typedefinition,
         "On the type definition of an encoded property (a string on the wire): the type the value is stored "
         "and compared as, `Int64` or `UInt128` (an unsigned 128-bit integer). Filters, ranges and `$orderby` "
         "follow the stored value, not the text; string functions do not apply"},
    {"Encoding", "Edm.String", false, applies_typedefinition,
         "On the type definition of an encoded property: how the stored value is written. `decimal` is "
         "canonical decimal text (no sign on `UInt128`, no leading zeros); `padded:N` exactly N digits, "
         "zero-padded, after a `-` for a negative value; `globalId:Tag` unpadded base64url of the tag's bytes "
         "then the value's 8 big-endian bytes. `recordId:N:Key` is `Key-` followed by 13 uppercase Crockford "
         "base32 digits for the Int64 with model N. The declared form and model are required"},
}};

constexpr std::array<TermRow, 6> rule_terms = {{
    {"VisibleWhen", "Edm.Boolean", false, applies_property,
         "UI rule: the client shows the property when the condition holds over the record. Not enforced by "
         "the service"},
    {"ViewableWhen", "Edm.Boolean", false, applies_property,
         "Security rule: the service returns the property's value for a record only when the condition holds "
         "over that record, and null otherwise"},
    {"ReadOnlyWhen", "Edm.Boolean", false, applies_property,
         "The property may not be changed while the condition holds; a write that changes it is refused"},
    {"RequiredWhen", "Edm.Boolean", false, applies_property,
         "The property must not be null when the condition holds"},
    {"ApplyWhen", "Edm.Boolean", false, applies_annotation,
         "The annotated validation term applies only when the condition holds"},
    {"RequiresWhen", "Edm.Untyped", false, applies_entityset,
         "Operation gates: a record whose Read, Insert, Update and Delete members are conditions; an "
         "operation whose condition does not hold is refused with 403. A Binding member (an operationId) "
         "makes it the gate of that named operation binding, replacing the set's own gate for the requests "
         "that run it"},
}};

constexpr std::array<TermRow, 17> service_terms = {{
    {"ChangeTrackingRefused", "Edm.String", false, applies_nothing,
         "Why change tracking was unavailable for a collection request that asked for it"},
    {"ChangeTrackingRefusedCode", "Edm.String", false, applies_nothing,
         "The fixed code beside `ChangeTrackingRefused`: `queryNotTrackable`, `setNotTracked`, "
         "`formatNotSupported` or `unavailable`; a client treats any other value as not tracked now, and asks "
         "again later"},
    {"InvalidateCache", "Edm.Boolean", false, applies_nothing,
         "On a write response: the client should drop what it holds of the set, because the response cannot "
         "carry the rows the write changed. Sent by a set-based write (`$each`) and by a FileSource operation "
         "(Kelvo's `invalidateCache`); a single-entity write returns the entity instead"},
    {"AffectedRows", "Edm.Int64", false, applies_nothing,
         "On the response of a set-based write (`PATCH` or `DELETE` of `$each`): the number of rows it "
         "changed or removed (Kelvo's `affectedRows`). A write that carries it answers 200 with these "
         "annotations where it would have answered 204; `Prefer: return=minimal` keeps the 204"},
    {"SuggestedValue", "Edm.Untyped", false, applies_nothing,
         "On an error detail: the value the validator suggests in place of the one refused. A range failure "
         "suggests the bound it broke (Kelvo's `suggestedValue`)"},
    {"StopOnError", "Edm.Boolean", false, applies_nothing,
         "On an error detail: the validator's definition asks that validation of the property stop at this "
         "failure (`stopOnError`). The server reports every failure; the client decides what to show"},
    {"StructuredDefault", "Edm.Untyped", false, applies_parameter_property,
         "The value a list or an object parameter or member takes when it is left out, as the JSON it is sent "
         "in. CSDL's `DefaultValue` (and `Core.OptionalParameter`'s) holds only a primitive; `DefaultValue` "
         "here is the definition's own text"},
    {"RequestCalculations", "Edm.Untyped", false, applies_entityset,
         "Static request calculation policy: Mode is disabled, readers or roles; Roles lists accepted roles "
         "and RelatedAggregates lists child-scoped functions supported inside compute. Ordinary read "
         "permission is also required. This does not grant the current caller permission"},
    {"AtomicGroup", "Edm.String", false, applies_entityset,
         "The set's atomic group in this service, an opaque label (`g1`, `g2`, ...). Writes to sets with the "
         "same label may be sent in one changeset (atomicity group) and succeed or fail together; writes to "
         "sets with different labels go in different changesets. A set without the term cannot have its "
         "writes in a changeset with any other write. The labels are stable while the service's configuration "
         "is"},
    {"UpdatesWithoutRead", "Edm.Boolean", false, applies_entityset,
         "An update of an entity the caller may write but not read is accepted when it sends `If-Match: *` "
         "(the caller cannot know the entity's ETag); the response shows the entity's fields as null, listed "
         "in `Hidden`. Without it such an update is refused (403)"},
    {"DeletesWithoutRead", "Edm.Boolean", false, applies_entityset,
         "A delete of an entity the caller may delete but not read is accepted when it sends `If-Match: *` "
         "(the caller cannot know the entity's ETag). Without it such a delete is refused (403)"},
    {"CallerKeys", "Edm.Boolean", false, applies_entityset,
         "Callers choose the keys of new entities in this set, and a key that is already taken answers `409 "
         "Conflict`. Without the term, a caller who sees only some of the set's rows is refused (403) when it "
         "sends a key on create"},
    {"Hidden", "Edm.String", true, applies_nothing,
         "On an entity: the names of its fields that are hidden for this record and caller (not readable, or "
         "the field's `ViewableWhen` condition is not true); they are `null` in the entity, to be read as "
         "unknown, not empty"},
    {"Stream", "Vorel.Data.V1.StreamSpec", false, applies_property,
         "On an `Edm.Stream` property: it is a named stream the service serves. ReadLink and EditLink give "
         "its path below the service root with `{key}` standing for the entity's key predicate (GET reads the "
         "bytes, PUT writes them); MaxSizeBytes and AcceptableMediaTypes are the upload limits the service "
         "enforces"},
    {"Preferences", "Vorel.Data.V1.PreferenceSpec", true, applies_entitycontainer,
         "The `Prefer` tokens of the VorelData extensions the service understands, with the values each takes"},
    {"RequestContext", "Vorel.Data.V1.ContextSpec", true, applies_entitycontainer,
         "The request-context values the service declares: a client sends them in the `Vorel-Context` header "
         "(an RFC 9651 dictionary, `project=42, workspace=\"sales\"`) or the `vorel-context` query parameter. "
         "An undeclared name, a wrong type or a missing required value is 400; a value whose authorising rule "
         "fails is 403"},
    {"UserSource", "Edm.String", false, applies_entitycontainer,
         "The entity set whose rows describe the signed-in users (one row per token subject)"},
}};

}  // namespace

std::span<const TermRow> client_term_rows() noexcept { return client_terms; }

std::span<const TermRow> rule_term_rows() noexcept { return rule_terms; }

std::span<const TermRow> service_term_rows() noexcept { return service_terms; }

}  // namespace vorel::metadata
