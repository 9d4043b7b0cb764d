// The platform's data-access component: the edit database (a GeoPackage file reached through
// SQLite) with its edit session and undo history, feature classes, features, fields, cursors,
// query and spatial filters, layers with their selections, the feature collection and the text
// helpers, plus the host-side factories that open databases and make classes and layers.
//
// Conventions shared by every interface below:
// - Out objects come with a new reference; a null out pointer gives E_POINTER. Bad input gives
//   E_INVALIDARG (a refused where clause too) and changes nothing.
// - Boolean answers are VARIANT_TRUE (-1) or VARIANT_FALSE (0).
// - Every change of stored data happens inside an edit operation of an open edit session; a
//   failed change leaves the database as it was.
#pragma once

#include <string>
#include <vector>

#include "kestplatform/geometry.h"
#include "kestrt/automation.h"
#include "kestrt/unknown.h"

struct ITextSymbol;  // the display component's text symbol (kestplatform/display.h)

// ---------------------------------------------------------------------------------------------
// Result codes.

// IFeatureCursor::NextFeature and IEnumFeature-style walks: no more features (a success code).
constexpr HRESULT S_NO_MORE_FEATURES = MakeHResult(0x00040008u);
// Every failure of IFeature::Store and IFeature::Delete.
constexpr HRESULT E_FEATURE_STORE_FAILED = MakeHResult(0x80040030u);
// The database is being edited by another connection or process; nothing was done.
constexpr HRESULT E_DB_LOCKED = MakeHResult(0x80040031u);
// The file is not a GeoPackage this component can use (or not a database at all).
constexpr HRESULT E_DB_NOT_GEOPACKAGE = MakeHResult(0x80040032u);
// The stored shape is not one this component reads (a TIN, a mixed collection, an extended
// blob, ...): the feature gives no shape, and a store that leaves it alone keeps its bytes.
constexpr HRESULT E_DB_SHAPE_UNREADABLE = MakeHResult(0x80040033u);
// A feature id outside the 32-bit range of object ids: get_OID cannot give it, and a class
// whose ids have reached that range makes no new features.
constexpr HRESULT E_DB_ID_OUT_OF_RANGE = MakeHResult(0x80040034u);

// ---------------------------------------------------------------------------------------------
// Constants.

// IField::get_Type.
constexpr LONG kFieldShort = 0;
constexpr LONG kFieldLong = 1;
constexpr LONG kFieldSingle = 2;
constexpr LONG kFieldDouble = 3;
constexpr LONG kFieldString = 4;
constexpr LONG kFieldDate = 5;
constexpr LONG kFieldOID = 6;       // the object id; read-only
constexpr LONG kFieldGeometry = 7;  // the shape; its value is the feature's shape (VT_UNKNOWN)
constexpr LONG kFieldBlob = 8;      // other binary columns; read-only (VT_ARRAY | VT_UI1)

// IFeatureClass::get_FeatureType, IFeature::get_FeatureType.
constexpr LONG FEATURE_TYPE_SIMPLE = 0;
constexpr LONG FEATURE_TYPE_ANNOTATION = 1;  // a text class: point shapes with a text symbol

// IFeatureSelection::SelectFeatures.
constexpr LONG SELECT_METHOD_NEW = 0;      // the selection becomes what the filter selects
constexpr LONG SELECT_METHOD_COMBINE = 4;  // what the filter selects is added to the selection

// ---------------------------------------------------------------------------------------------
// Class ids (registered as KestPlatform.<Name>.1 and KestPlatform.<Name>).

KEST_CLASS_ID(SpatialFilter, "{C3DB8545-688E-4B9C-9221-78EC40DFB166}");
KEST_CLASS_ID(QueryFilter, "{76C7C802-6840-4CBE-9795-E30B26416496}");
KEST_CLASS_ID(AnnotationUtility, "{CC308ABC-D6F8-4FAE-9CB9-378A2943F171}");
// The feature collection keeps the class id under which the module's callers create it; the
// module's own public header names the same id, so whichever comes first defines it.
#ifndef KEST_CLSID_FEATURECOLLECTION_DEFINED
#define KEST_CLSID_FEATURECOLLECTION_DEFINED
KEST_CLASS_ID(FeatureCollection, "{C4EDF188-24FD-8888-91D3-FCE18BA1FB65}");
#endif

struct IFeature;
struct IFeatureClass;
struct IFeatureCursor;
struct IFields;
struct IField;
struct IQueryFilter;
struct ISelectionSet;
struct IAnnotationClassInfo;

// ---------------------------------------------------------------------------------------------
// The edit database.

// The database object handed out by OpenDatabase. One edit session at a time: StartEditing opens
// it (one write transaction), StopEditing(VARIANT_TRUE) saves it to the file before it returns,
// StopEditing(VARIANT_FALSE) discards every change since StartEditing. Within a session, changes
// are made inside edit operations (no nesting); each stopped operation, also one that changed
// nothing, becomes one unit of a linear undo history. A process that dies during a session
// leaves the file as the last saved session left it.
KEST_INTERFACE_ID(IDatabaseEdit, "{A2494C0D-4A99-4EF9-8F7F-C37E93FFACA6}");
struct IDatabaseEdit : IUnknown {
  // VARIANT_TRUE while a session is open.
  [[nodiscard]] virtual HRESULT get_IsBeingEdited(VARIANT_BOOL* editing) = 0;
  // E_UNEXPECTED when a session is open already; E_DB_LOCKED when another connection or process
  // is editing the file; E_ACCESSDENIED for a read-only file.
  [[nodiscard]] virtual HRESULT StartEditing() = 0;
  // Saves (VARIANT_TRUE, any non-zero value) or discards (VARIANT_FALSE) the session; an open
  // edit operation is aborted first. The history is cleared. E_UNEXPECTED without a session; a
  // failed save returns its failure and, when the session survived it, keeps the session open.
  [[nodiscard]] virtual HRESULT StopEditing(VARIANT_BOOL save) = 0;
  // E_UNEXPECTED without a session or while an operation is open.
  [[nodiscard]] virtual HRESULT StartEditOperation() = 0;
  // Makes the open operation one undo unit and drops the units undone before it.
  [[nodiscard]] virtual HRESULT StopEditOperation() = 0;
  // Takes back every change of the open operation; no unit is made.
  [[nodiscard]] virtual HRESULT AbortEditOperation() = 0;
  // Undo the newest done unit / redo the oldest undone one. S_FALSE when there is none;
  // E_UNEXPECTED while an operation is open.
  [[nodiscard]] virtual HRESULT UndoEditOperation() = 0;
  [[nodiscard]] virtual HRESULT RedoEditOperation() = 0;
  // VARIANT_TRUE while a done (undone) unit exists, whether or not an operation is open.
  [[nodiscard]] virtual HRESULT get_CanUndo(VARIANT_BOOL* can) = 0;
  [[nodiscard]] virtual HRESULT get_CanRedo(VARIANT_BOOL* can) = 0;
  // Keeps the session (and an open operation) and forgets the undo history. E_UNEXPECTED
  // without a session.
  [[nodiscard]] virtual HRESULT ResetEditState() = 0;
};

// Which session a database is in, so that an undo step held from one session is never applied
// in a later one.
KEST_INTERFACE_ID(IDatabaseEditSession, "{BFD93DA8-F9B9-4B34-837B-E779A07BC5C9}");
struct IDatabaseEditSession : IUnknown {
  // A number that changes with every StartEditing (0 before the first).
  [[nodiscard]] virtual HRESULT get_SessionSerial(LONG* serial) = 0;
  // Every stopped edit operation becomes an undo unit with an id of its own, never reused by the
  // database: the id of the unit the last StopEditOperation made, and of the unit that
  // UndoEditOperation would take back or RedoEditOperation apply again (0 for none). A holder
  // of one unit can thus tell whether the database's next step is its own.
  [[nodiscard]] virtual HRESULT get_LastUnitId(LONG* id) = 0;
  [[nodiscard]] virtual HRESULT get_UndoUnitId(LONG* id) = 0;
  [[nodiscard]] virtual HRESULT get_RedoUnitId(LONG* id) = 0;
};

// Whether the rows read from a database are still its rows. Answered by the database object.
KEST_INTERFACE_ID(IDataVersion, "{BAF64317-FE93-4E46-9E79-A38E1CAA9D9F}");
struct IDataVersion : IUnknown {
  // A number that moves whenever a row of one of the database's feature classes may have
  // changed since it was last read: a store or delete, an undo or redo, an aborted operation or
  // a discarded session, and a commit by another connection or process. While it stays the same,
  // rows read before are the rows the database holds.
  [[nodiscard]] virtual HRESULT get_DataVersion(int64_t* version) = 0;
};

// A feature class's place: its database (the very object OpenDatabase handed out) and name.
KEST_INTERFACE_ID(IDataset, "{6A22E6A9-BAD4-4512-B61A-BFBF985A2373}");
struct IDataset : IUnknown {
  [[nodiscard]] virtual HRESULT get_Database(IUnknown** database) = 0;
  [[nodiscard]] virtual HRESULT get_Name(BSTR* name) = 0;
};

// ---------------------------------------------------------------------------------------------
// Feature classes and features.

// A feature class: one feature table of the database. One object per table and database, so
// classes compare by identity.
KEST_INTERFACE_ID(IFeatureClass, "{2079DDCB-6EE5-4B80-B878-F31756468D2A}");
struct IFeatureClass : IUnknown {
  // A new feature that is not stored yet; its object id is assigned now and never handed out
  // again by this database object. Its fields hold their default values (null without one).
  [[nodiscard]] virtual HRESULT CreateFeature(IFeature** feature) = 0;
  // A new feature object showing the stored state; E_INVALIDARG when no feature has that id.
  [[nodiscard]] virtual HRESULT GetFeature(LONG oid, IFeature** feature) = 0;
  // The features the filter selects (every feature for a null filter), by ascending id, combined
  // with the class's own where clause. A refused clause gives E_INVALIDARG.
  [[nodiscard]] virtual HRESULT Search(IQueryFilter* filter, IFeatureCursor** cursor) = 0;
  // A kGeometry* code: 1 point, 3 polygon, 5 multipoint, 6 polyline, 7 text, 4 for any kind.
  [[nodiscard]] virtual HRESULT get_ShapeType(LONG* type) = 0;
  // FEATURE_TYPE_ANNOTATION for a text class, else FEATURE_TYPE_SIMPLE.
  [[nodiscard]] virtual HRESULT get_FeatureType(LONG* type) = 0;
  // A number unique among the classes of the database.
  [[nodiscard]] virtual HRESULT get_ClassID(LONG* id) = 0;
  // The text-class information (also for other classes: reference scale 0).
  [[nodiscard]] virtual HRESULT get_AnnotationInfo(IAnnotationClassInfo** info) = 0;
  // The fields in table order.
  [[nodiscard]] virtual HRESULT get_Fields(IFields** fields) = 0;
};

// The class's own where clause, applied to every search of the class.
KEST_INTERFACE_ID(IFeatureClassDefinition, "{317D68EE-25D6-431F-94DD-36B5783F1E15}");
struct IFeatureClassDefinition : IUnknown {
  [[nodiscard]] virtual HRESULT get_WhereClause(BSTR* clause) = 0;
  // Empty or null clears it; a refused clause gives E_INVALIDARG and keeps the old one.
  [[nodiscard]] virtual HRESULT put_WhereClause(BSTR clause) = 0;
};

KEST_INTERFACE_ID(IAnnotationClassInfo, "{33FD83C9-55C8-4159-8687-B89C1246E1FE}");
struct IAnnotationClassInfo : IUnknown {
  // The scale at which the class's texts have their nominal size.
  [[nodiscard]] virtual HRESULT get_ReferenceScale(LONG* scale) = 0;
};

// A feature object: a copy of one row, changed freely and written by Store.
KEST_INTERFACE_ID(IFeature, "{C712BD90-5800-4754-9F77-E832CBEC8FB5}");
struct IFeature : IUnknown {
  // E_DB_ID_OUT_OF_RANGE (and 0) for an id beyond 32 bits.
  [[nodiscard]] virtual HRESULT get_OID(LONG* oid) = 0;
  // The feature's own shape object, the same object on every call (null without a shape);
  // changes to it are stored by the next Store. E_DB_SHAPE_UNREADABLE (and null) for a stored
  // shape this component cannot read.
  [[nodiscard]] virtual HRESULT get_Shape(IGeometry** shape) = 0;
  // Keeps a copy of shape as the feature's own (null clears it). E_INVALIDARG for a geometry
  // the class cannot hold. Stored by the next Store; where the stored shape or the layer has Z
  // or M values, a vertex where one was keeps its values, a moved vertex those of the one it
  // replaces, a new one those of its neighbour (0 without any).
  [[nodiscard]] virtual HRESULT put_Shape(IGeometry* shape) = 0;
  // Writes the feature (a new row or the changed one). S_OK when stored; every failure, also a
  // store outside an open edit operation, a shape the column cannot hold or one that is not
  // finite, or a row that another connection changed since this feature read it, gives
  // E_FEATURE_STORE_FAILED and leaves the database as it was. A shape left as it was read keeps
  // its stored bytes exactly.
  [[nodiscard]] virtual HRESULT Store() = 0;
  // Deletes the stored row, as Store for failures; S_FALSE when it was not stored.
  [[nodiscard]] virtual HRESULT Delete() = 0;
  [[nodiscard]] virtual HRESULT get_Fields(IFields** fields) = 0;
  // The value of field index: VT_NULL for null, VT_I2, VT_I4, VT_R4, VT_R8, VT_BSTR, VT_DATE by
  // field type (VT_I8 for an integer beyond 32 bits), VT_UNKNOWN (the shape) or VT_EMPTY (none)
  // for the shape field, whose unreadable shape gives E_DB_SHAPE_UNREADABLE as get_Shape does.
  [[nodiscard]] virtual HRESULT get_Value(LONG index, VARIANT* value) = 0;
  // Converts value to the field's type (VT_EMPTY and VT_NULL mean null). E_ACCESSDENIED for a
  // read-only field, DISP_E_TYPEMISMATCH for a value that does not convert, E_INVALIDARG for a
  // bad index; the value is unchanged then.
  [[nodiscard]] virtual HRESULT put_Value(LONG index, VARIANT value) = 0;
  [[nodiscard]] virtual HRESULT get_Class(IFeatureClass** cls) = 0;
  [[nodiscard]] virtual HRESULT get_FeatureType(LONG* type) = 0;
};

KEST_INTERFACE_ID(IFields, "{61B9691B-CE72-4B7F-857E-F0F28BA05FE8}");
struct IFields : IUnknown {
  [[nodiscard]] virtual HRESULT get_Count(LONG* count) = 0;
  [[nodiscard]] virtual HRESULT get_Field(LONG index, IField** field) = 0;
  // The index of the field of that name (case-insensitive), -1 and S_FALSE when there is none.
  [[nodiscard]] virtual HRESULT FindField(BSTR name, LONG* index) = 0;
};

KEST_INTERFACE_ID(IField, "{3F259CD3-4BE0-4500-822A-81D0ECA6290F}");
struct IField : IUnknown {
  [[nodiscard]] virtual HRESULT get_Name(BSTR* name) = 0;
  // One of the kField* codes.
  [[nodiscard]] virtual HRESULT get_Type(LONG* type) = 0;
  // VT_EMPTY when the field has no default value.
  [[nodiscard]] virtual HRESULT get_DefaultValue(VARIANT* value) = 0;
  [[nodiscard]] virtual HRESULT get_ReadOnly(VARIANT_BOOL* read_only) = 0;
};

KEST_INTERFACE_ID(IFeatureCursor, "{2146CF18-BB0F-4E9F-B9E1-81BEF33B35A0}");
struct IFeatureCursor : IUnknown {
  // A new feature object per call, showing the row as it is at that call (a feature deleted
  // since the search is skipped); S_NO_MORE_FEATURES with a null feature at the end.
  [[nodiscard]] virtual HRESULT NextFeature(IFeature** feature) = 0;
};

// ---------------------------------------------------------------------------------------------
// Filters.

// An attribute condition in the component's own where-clause grammar: comparisons (= == <> !=
// < <= > >=), [NOT] LIKE, [NOT] IN (literal, ...), IS [NOT] NULL, AND, OR, NOT, parentheses,
// numbers and 'strings' (a quote doubled inside), field names bare or "quoted". Anything else
// is refused; literals are never spliced into SQL. Classes: QueryFilter, SpatialFilter.
KEST_INTERFACE_ID(IQueryFilter, "{0354DF56-401B-466C-8753-BDED51060BA3}");
struct IQueryFilter : IUnknown {
  [[nodiscard]] virtual HRESULT get_WhereClause(BSTR* clause) = 0;
  // Empty or null clears it. A clause outside the grammar gives E_INVALIDARG and keeps the old
  // one; field names are checked when a class is searched.
  [[nodiscard]] virtual HRESULT put_WhereClause(BSTR clause) = 0;
};

// SpatialFilter: selects the features whose shape intersects the geometry (shares a point inside
// or on the boundary; arcs count exactly), besides the where clause.
KEST_INTERFACE_ID(ISpatialFilter, "{A581C9AE-C278-4296-9771-8FBA8647F79F}");
struct ISpatialFilter : IQueryFilter {
  // A copy of the geometry given (null: no spatial condition).
  [[nodiscard]] virtual HRESULT get_Geometry(IGeometry** geometry) = 0;
  // Keeps a copy; null clears the spatial condition.
  [[nodiscard]] virtual HRESULT put_Geometry(IGeometry* geometry) = 0;
};

// ---------------------------------------------------------------------------------------------
// Layers and selections.

// A layer shows one class; made by MakeLayer. It also answers ILayerDefinition and
// IFeatureSelection.
KEST_INTERFACE_ID(ILayer, "{C44EAC8B-4D80-49EF-819A-AA8E2C13FD2E}");
struct ILayer : IUnknown {
  [[nodiscard]] virtual HRESULT get_FeatureClass(IFeatureClass** cls) = 0;
  // The class's shape type.
  [[nodiscard]] virtual HRESULT get_ShapeType(LONG* type) = 0;
  [[nodiscard]] virtual HRESULT get_Visible(VARIANT_BOOL* visible) = 0;
  [[nodiscard]] virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;
  [[nodiscard]] virtual HRESULT get_Selectable(VARIANT_BOOL* selectable) = 0;
  [[nodiscard]] virtual HRESULT put_Selectable(VARIANT_BOOL selectable) = 0;
  // As IFeatureClass::Search, with the layer's definition clause too.
  [[nodiscard]] virtual HRESULT Search(IQueryFilter* filter, IFeatureCursor** cursor) = 0;
  [[nodiscard]] virtual HRESULT get_Name(BSTR* name) = 0;
};

// The layer's definition clause (checked against the class's fields when set).
KEST_INTERFACE_ID(ILayerDefinition, "{5F8DADCA-9061-49F6-A164-7F75C7315EE9}");
struct ILayerDefinition : IUnknown {
  [[nodiscard]] virtual HRESULT get_WhereClause(BSTR* clause) = 0;
  [[nodiscard]] virtual HRESULT put_WhereClause(BSTR clause) = 0;
};

// The layer's selection: a set of object ids of its class.
KEST_INTERFACE_ID(IFeatureSelection, "{8FFA7709-3E9A-4EF4-9433-D0A7B8032A9C}");
struct IFeatureSelection : IUnknown {
  // The layer's own selection set object (the same object on every call; it shows every later
  // change of the selection).
  [[nodiscard]] virtual HRESULT get_SelectionSet(ISelectionSet** set) = 0;
  // Selects what the layer's search with filter yields: SELECT_METHOD_NEW replaces the
  // selection, SELECT_METHOD_COMBINE adds to it; other methods give E_INVALIDARG.
  [[nodiscard]] virtual HRESULT SelectFeatures(IQueryFilter* filter, LONG method) = 0;
  // Adds a feature of the layer's class; E_INVALIDARG for one of another class.
  [[nodiscard]] virtual HRESULT Add(IFeature* feature) = 0;
  [[nodiscard]] virtual HRESULT Clear() = 0;
};

KEST_INTERFACE_ID(ISelectionSet, "{53DD4500-2625-4EE5-AB61-96414C2E03AA}");
struct ISelectionSet : IUnknown {
  [[nodiscard]] virtual HRESULT get_Count(LONG* count) = 0;
  // The members the filter selects (all of them for a null filter), by ascending id; members no
  // longer stored are skipped.
  [[nodiscard]] virtual HRESULT Search(IQueryFilter* filter, IFeatureCursor** cursor) = 0;
  // A new set of the members the filter selects.
  [[nodiscard]] virtual HRESULT Select(IQueryFilter* filter, ISelectionSet** subset) = 0;
};

// ---------------------------------------------------------------------------------------------
// The feature collection (class FeatureCollection): an ordered list of features with a simple
// enumerator (IEnumFeature).

KEST_INTERFACE_ID(IFeatureCollection, "{B42C8546-DB12-491E-9999-BF6BE814CD69}");
struct IFeatureCollection : IUnknown {
  // Null feature: E_INVALIDARG; index outside the list: S_FALSE; else replaced, enumerator reset.
  [[nodiscard]] virtual HRESULT put_Item(LONG index, IUnknown* feature) = 0;
  // Null out: E_INVALIDARG; index outside the list: S_FALSE.
  [[nodiscard]] virtual HRESULT get_Item(LONG index, IUnknown** feature) = 0;
  // other as IFeatureCollection, through AddCollection.
  [[nodiscard]] virtual HRESULT AddFrom(IUnknown* other) = 0;
  // Appends; the enumerator is reset.
  [[nodiscard]] virtual HRESULT Add(IUnknown* feature) = 0;
  // Appends every item other's get_Item gives with S_OK.
  [[nodiscard]] virtual HRESULT AddCollection(IFeatureCollection* other) = 0;
  // Appends every non-null feature until a failure or S_NO_MORE_FEATURES.
  [[nodiscard]] virtual HRESULT AddFromCursor(IFeatureCursor* cursor) = 0;
  // Empty list: S_OK; index outside: E_INVALIDARG; else erased, enumerator reset.
  [[nodiscard]] virtual HRESULT Remove(LONG index) = 0;
  [[nodiscard]] virtual HRESULT RemoveAll() = 0;
  [[nodiscard]] virtual HRESULT get_Count(LONG* count) = 0;
  // A new GeometryBag of every non-null item's own shape object, in order.
  [[nodiscard]] virtual HRESULT get_Shapes(IUnknown** geometries) = 0;
};

KEST_INTERFACE_ID(IEnumFeature, "{4F745EC6-2D28-4398-ABB6-1CD80046B51D}");
struct IEnumFeature : IUnknown {
  [[nodiscard]] virtual HRESULT Reset() = 0;
  // The next item, S_FALSE at the end (and for an empty list).
  [[nodiscard]] virtual HRESULT Next(IUnknown** feature) = 0;
};

// ---------------------------------------------------------------------------------------------
// Texts (class AnnotationUtility). A text feature keeps its text and text style (font, size,
// colour, style flags) with its row.

KEST_INTERFACE_ID(IAnnotationUtility, "{CA9CB231-46B3-408D-89AD-B24082D7FF08}");
struct IAnnotationUtility : IUnknown {
  // Fills symbol with the text and style of a text feature; E_INVALIDARG for other features.
  [[nodiscard]] virtual HRESULT ReadTextSymbol(IFeature* feature, ITextSymbol* symbol) = 0;
  // Gives a text feature the symbol's text and style (stored by the feature's next Store).
  [[nodiscard]] virtual HRESULT WriteTextSymbol(ITextSymbol* symbol, IFeature* feature) = 0;
  // Moves geometry in place by (to - from).
  [[nodiscard]] virtual HRESULT MoveGeometry(IGeometry* geometry, IPoint* from, IPoint* to) = 0;
  // Copies the attribute values of source into target: every field of target that is neither
  // the object id, the shape, a blob nor read-only takes the value of source's field of the
  // same name (case-insensitive); a value that does not convert is skipped. When targetType is
  // FEATURE_TYPE_ANNOTATION and withTextStyle is non-zero, a text source's text and style go to
  // target too. copied (may be null) receives the number of field values copied. E_POINTER for
  // a null feature; a failing read or write returns its code, and target keeps the values set
  // before it (stored only by its next Store).
  [[nodiscard]] virtual HRESULT TransferValues(IFeature* source, IFeature* target, LONG targetType,
                                               VARIANT_BOOL withTextStyle, LONG* copied) = 0;
};

// ---------------------------------------------------------------------------------------------
// The host side: opening databases and making classes and layers. The module never calls these.

#define KEST_DATA_API __attribute__((visibility("default")))

namespace kest::platform {

// One field of a new class.
struct FieldSpec {
  std::u16string name;
  LONG type = kFieldString;  // kFieldShort .. kFieldDate; kFieldOID and kFieldGeometry place
                             // the id and shape fields (which otherwise come first, in that order)
  kest::Variant default_value;  // VT_EMPTY: no default
  bool read_only = false;
};

struct FeatureClassSpec {
  std::u16string name;  // the table name: not empty, not starting with gpkg_, rtree_ or sqlite_
  LONG shape_type = kGeometryPolyline;  // kGeometryPoint, Multipoint, Polyline, Polygon or Text
  std::vector<FieldSpec> fields;
  LONG reference_scale = 0;  // of a text class
};

// OpenDatabase flags.
constexpr DWORD kOpenExisting = 0;  // the file must exist and be a GeoPackage
constexpr DWORD kOpenCreate = 1;    // a missing or empty file becomes a new GeoPackage

// Opens path (UTF-8; ":memory:" for a private in-memory database, which is always new). The
// object answers IDatabaseEdit and IDatabaseEditSession. E_DB_NOT_GEOPACKAGE for a file that is
// not a GeoPackage; a file opened read-only when it cannot be written.
KEST_DATA_API HRESULT OpenDatabase(const char* path, DWORD flags, IDatabaseEdit** db) noexcept;

// Creates a feature table with its spatial index. Not while the database is being edited
// (E_UNEXPECTED); E_INVALIDARG for a bad or taken name, a bad shape type or bad fields.
KEST_DATA_API HRESULT CreateFeatureClass(IUnknown* database, const FeatureClassSpec& spec,
                                         IFeatureClass** cls) noexcept;
// The class of that table name; E_INVALIDARG when there is none.
KEST_DATA_API HRESULT OpenFeatureClass(IUnknown* database, const char16_t* name,
                                       IFeatureClass** cls) noexcept;
// The names of the feature tables, in the order of gpkg_contents.
KEST_DATA_API HRESULT ListFeatureClasses(IUnknown* database,
                                         std::vector<std::u16string>* names) noexcept;
// A new layer on the class; where (may be null) is its definition clause.
KEST_DATA_API HRESULT MakeLayer(IFeatureClass* cls, VARIANT_BOOL visible, VARIANT_BOOL selectable,
                                const char16_t* where, ILayer** layer) noexcept;

}  // namespace kest::platform
