// The platform's geometry component: counted, mutable geometry objects with identity, and the
// geometry operator. Every object is created by class id (CoCreateInstance, or the class table
// of libKestPlatform.so) and reached only through these interfaces.
//
// Ownership rules shared by every interface below:
// - A point given to a container or a segment as an argument (AddPoint, UpdatePoint, put_FromPoint,
//   PutCoords(from, to), ...) is read: its coordinates are copied and the caller keeps the object.
// - IGeometryCollection::AddGeometry and ReplaceGeometry keep the object itself (a counted
//   reference); get_Geometry hands out that same object, so changes to it show in every
//   container that holds it.
// - Every other getter that returns an object (get_Point, get_Segment, get_FromPoint,
//   get_ToPoint, get_MiddlePoint, get_Envelope, Clone, ...) returns a new, independent object.
// - Out objects come with a new reference. A null out pointer gives E_POINTER; a null or unfit
//   argument gives E_POINTER or E_INVALIDARG and leaves every object unchanged.
#pragma once

#include "kestrt/automation.h"
#include "kestrt/unknown.h"

// Geometry type codes (IGeometry::get_GeometryType), also the shape types of layers and classes.
constexpr LONG kGeometryNull = 0;
constexpr LONG kGeometryPoint = 1;
constexpr LONG kGeometryPath = 2;
constexpr LONG kGeometryPolygon = 3;
constexpr LONG kGeometryBag = 4;
constexpr LONG kGeometryMultipoint = 5;
constexpr LONG kGeometryPolyline = 6;
constexpr LONG kGeometryText = 7;  // a shape type of text classes; no geometry class has it
constexpr LONG kGeometryEnvelope = 8;
constexpr LONG kGeometryLine = 9;
constexpr LONG kGeometryCircularArc = 10;
constexpr LONG kGeometryRing = 11;

// Hit kinds of IGeometryHitTest::HitTest: which point of segment `index` was hit. An envelope's
// corners use the kind as the corner number instead (see HitTest).
constexpr LONG kHitSegmentStart = 0;
constexpr LONG kHitArcMiddle = 1;
constexpr LONG kHitSegmentEnd = 2;

// The coordinate-array layout of ICoordinateArrays (the only value PutCoordinateArrays accepts,
// and the value QueryCoordinateArrays writes into its third argument as VT_I4).
//
// coordinates: VT_ARRAY|VT_R8, x and y of every point of every part in order (2 doubles a point).
// counts: VT_ARRAY|VT_I4:
//   [0]              the geometry type code of the described geometry
//   [1]              the part count P
//   [2 .. 2+P)       the number of points each part has in these arrays (vertices, through
//                    points and gap vertices; 0 for an empty part)
//   [2+P .. 2+P+N)   one code per point (N = all points), in the same order:
//                    kCoordVertex      a vertex; the part's segments join consecutive vertices,
//                    kCoordArcMiddle   the through point of a circular arc between the vertex
//                                      before it and the vertex after it,
//                    kCoordGapVertex   a vertex that starts a segment not joined to the previous
//                                      one (the previous segment ended at the point before).
// A part of one point and no segment (a lone point) has one vertex. A ring lists its closing
// vertex. A point is one part of one vertex (an empty point no part); a multipoint one part of
// N vertices (no segments); a line or an arc one part; an envelope one closed part of the five
// vertices IGeometryConverter::ConvertToRing gives.
constexpr LONG kCoordinateLayoutParts = 2;
constexpr LONG kCoordVertex = 0;
constexpr LONG kCoordArcMiddle = 1;
constexpr LONG kCoordGapVertex = 2;

// The platform library's type-library id.
KEST_CLASS_ID(KestPlatformTypeLib, "{B86424A0-70E9-4F59-B60F-6374987B2A5C}");

// The geometry classes (registered as KestPlatform.<Name>.1 and KestPlatform.<Name>).
KEST_CLASS_ID(Point, "{57B76FB4-7046-49A7-AE2B-EB365199EC37}");
KEST_CLASS_ID(Envelope, "{34467D8C-9C53-4C0C-A220-A7F7CED759EE}");
KEST_CLASS_ID(Line, "{3F3D8DD1-D4E1-480C-879A-82C86732E47C}");
KEST_CLASS_ID(CircularArc, "{EEA46D0D-9F73-4DC2-B88F-240D96476F17}");
KEST_CLASS_ID(Path, "{035F9CF4-D898-4F6A-AA43-C5F189888B7D}");
KEST_CLASS_ID(Ring, "{A3006F84-2912-48E2-8E2F-2D5409A69349}");
KEST_CLASS_ID(Polyline, "{C3479C42-9658-434A-8B8B-EEF7FC7F96A6}");
KEST_CLASS_ID(Polygon, "{355A4DD9-61FB-4B45-AEFD-CB30C534AE8E}");
KEST_CLASS_ID(Multipoint, "{99D862FD-F186-436A-A1F7-F9008379A6AD}");
KEST_CLASS_ID(GeometryBag, "{D7C6A89F-D786-4041-B318-2E86DBD7A748}");
KEST_CLASS_ID(GeometryOperator, "{2F04491F-6C61-47EF-B371-600E0491FEE7}");

struct IEnvelope;
struct IPoint;

// Every geometry: Point, Envelope, Line, CircularArc, Path, Ring, Polyline, Polygon, Multipoint,
// GeometryBag.
KEST_INTERFACE_ID(IGeometry, "{585A129E-2F39-4F71-AF37-F09056A1570E}");
struct IGeometry : IUnknown {
  // One of the kGeometry* codes.
  [[nodiscard]] virtual HRESULT get_GeometryType(LONG* type) = 0;
  // VARIANT_TRUE when there is nothing: no point, no part with a point, no member with content,
  // or an envelope whose bounds were never set. A line, arc or envelope with coordinates is not
  // empty.
  [[nodiscard]] virtual HRESULT get_IsEmpty(VARIANT_BOOL* empty) = 0;
  // A new envelope of the exact bounds (arcs by their extreme points within the sweep). An empty
  // geometry gives an unset envelope.
  [[nodiscard]] virtual HRESULT get_Envelope(IEnvelope** envelope) = 0;
  // The same bounds written into the caller's envelope.
  [[nodiscard]] virtual HRESULT QueryEnvelope(IEnvelope* envelope) = 0;
};

// Point (type 1). The setters change this object in place; it keeps its identity.
KEST_INTERFACE_ID(IPoint, "{A333891E-2210-429A-9427-F52C695E3ADF}");
struct IPoint : IGeometry {
  [[nodiscard]] virtual HRESULT QueryCoords(double* x, double* y) = 0;
  [[nodiscard]] virtual HRESULT PutCoords(double x, double y) = 0;
  [[nodiscard]] virtual HRESULT get_X(double* x) = 0;
  [[nodiscard]] virtual HRESULT put_X(double x) = 0;
  [[nodiscard]] virtual HRESULT get_Y(double* y) = 0;
  [[nodiscard]] virtual HRESULT put_Y(double y) = 0;
};

// Envelope (type 8). The setters store the value given and never reorder min and max; an
// envelope is set once all four bounds were put (or it was filled by QueryEnvelope or Union).
KEST_INTERFACE_ID(IEnvelope, "{51F1B5A7-73CB-4723-B646-95E66062DD97}");
struct IEnvelope : IGeometry {
  [[nodiscard]] virtual HRESULT get_XMin(double* v) = 0;
  [[nodiscard]] virtual HRESULT put_XMin(double v) = 0;
  [[nodiscard]] virtual HRESULT get_YMin(double* v) = 0;
  [[nodiscard]] virtual HRESULT put_YMin(double v) = 0;
  [[nodiscard]] virtual HRESULT get_XMax(double* v) = 0;
  [[nodiscard]] virtual HRESULT put_XMax(double v) = 0;
  [[nodiscard]] virtual HRESULT get_YMax(double* v) = 0;
  [[nodiscard]] virtual HRESULT put_YMax(double v) = 0;
  // XMax - XMin and YMax - YMin, as stored (negative when the bounds were put reversed).
  [[nodiscard]] virtual HRESULT get_Width(double* v) = 0;
  [[nodiscard]] virtual HRESULT get_Height(double* v) = 0;
  // Grows this envelope to cover other; an unset envelope becomes a copy of other. An unset
  // other changes nothing.
  [[nodiscard]] virtual HRESULT Union(IEnvelope* other) = 0;
};

// A segment: Line (type 9) or CircularArc (type 10). A Line does not answer ICircularArc.
KEST_INTERFACE_ID(ISegment, "{AF2E8499-16B1-45FF-9038-C57A8A6DFF6D}");
struct ISegment : IGeometry {
  // New point objects at the ends.
  [[nodiscard]] virtual HRESULT get_FromPoint(IPoint** point) = 0;
  // Copy the coordinates of point into the end; an arc keeps its through point.
  [[nodiscard]] virtual HRESULT put_FromPoint(IPoint* point) = 0;
  [[nodiscard]] virtual HRESULT get_ToPoint(IPoint** point) = 0;
  [[nodiscard]] virtual HRESULT put_ToPoint(IPoint* point) = 0;
  // Write an end into the caller's point.
  [[nodiscard]] virtual HRESULT QueryFromPoint(IPoint* point) = 0;
  [[nodiscard]] virtual HRESULT QueryToPoint(IPoint* point) = 0;
  // kGeometryLine or kGeometryCircularArc.
  [[nodiscard]] virtual HRESULT get_SegmentType(LONG* type) = 0;
  // The point of the segment nearest to point, written into nearest (may be null); along is the
  // length from the start to it (flag 0) or that length as a fraction of the whole (flag 1);
  // distance is the exact distance from point to the segment. along may be null.
  [[nodiscard]] virtual HRESULT QueryPointAndDistance(IPoint* point, LONG flag, IPoint* nearest,
                                                      double* along, double* distance) = 0;
};

// Line (type 9).
KEST_INTERFACE_ID(ILine, "{EF888B10-E2D6-48E6-AD4F-05B9B17797C9}");
struct ILine : ISegment {
  // Copy the coordinates of both points.
  [[nodiscard]] virtual HRESULT PutCoords(IPoint* from, IPoint* to) = 0;
  // Write both ends into the caller's points.
  [[nodiscard]] virtual HRESULT QueryCoords(IPoint* from, IPoint* to) = 0;
};

// CircularArc (type 10): start, a through point and end. When the arc computes a through point
// itself it is the angular midpoint; PutCoordsByThreePoints stores the angular midpoint of the
// circle through the three points (the given between point only chooses the side), so the
// clicked, drawn and hit middle are one point.
KEST_INTERFACE_ID(ICircularArc, "{02318C8C-0B0C-40DF-8F6C-0E351956168B}");
struct ICircularArc : ISegment {
  [[nodiscard]] virtual HRESULT PutCoordsByThreePoints(IPoint* from, IPoint* between,
                                                       IPoint* to) = 0;
  // (start, through point, end) into the caller's points.
  [[nodiscard]] virtual HRESULT QueryCoordsByThreePoints(IPoint* from, IPoint* between,
                                                         IPoint* to) = 0;
  // The through point into the caller's point, or as a new point.
  [[nodiscard]] virtual HRESULT QueryMiddlePoint(IPoint* point) = 0;
  [[nodiscard]] virtual HRESULT get_MiddlePoint(IPoint** point) = 0;
  // VARIANT_TRUE when two of the three points coincide.
  [[nodiscard]] virtual HRESULT get_IsDegenerate(VARIANT_BOOL* degenerate) = 0;
  // VARIANT_TRUE when the three points are collinear, judged relative to the chord length.
  [[nodiscard]] virtual HRESULT get_IsDegenerate2(VARIANT_BOOL* degenerate) = 0;
};

// Path (type 2) and, through IRing, Ring (type 11): a list of segments, each carrying its own
// ends, or a lone point (one vertex, no segment).
KEST_INTERFACE_ID(IPath, "{385803BB-DFE1-462B-964E-342EFF4687E7}");
struct IPath : IGeometry {
  // New points at the first and last vertex.
  [[nodiscard]] virtual HRESULT get_FromPoint(IPoint** point) = 0;
  // Moves the first or last vertex to the coordinates of point.
  [[nodiscard]] virtual HRESULT put_FromPoint(IPoint* point) = 0;
  [[nodiscard]] virtual HRESULT get_ToPoint(IPoint** point) = 0;
  [[nodiscard]] virtual HRESULT put_ToPoint(IPoint* point) = 0;
};

// Ring (type 11); also answers IPath.
KEST_INTERFACE_ID(IRing, "{F07A0786-0F15-4F64-B790-55C808E2AEA7}");
struct IRing : IPath {
  // VARIANT_TRUE when the last vertex equals the first exactly (a ring of fewer than two
  // vertices is not closed).
  [[nodiscard]] virtual HRESULT get_IsClosed(VARIANT_BOOL* closed) = 0;
  // Appends a straight segment from the last vertex to the first; S_FALSE when already closed
  // or when there is no vertex.
  [[nodiscard]] virtual HRESULT Close() = 0;
};

// Polyline (type 6): parts are paths (IGeometryCollection).
KEST_INTERFACE_ID(IPolyline, "{28877B92-2907-4753-9790-952422E7019F}");
struct IPolyline : IGeometry {
  // New points at the first vertex of the first part and the last vertex of the last part.
  [[nodiscard]] virtual HRESULT get_FromPoint(IPoint** point) = 0;
  [[nodiscard]] virtual HRESULT get_ToPoint(IPoint** point) = 0;
  // As ISegment::QueryPointAndDistance over every segment of every part (and lone points); the
  // first of equally near segments wins. along is measured along the whole polyline.
  [[nodiscard]] virtual HRESULT QueryPointAndDistance(IPoint* point, LONG flag, IPoint* nearest,
                                                      double* along, double* distance) = 0;
};

// Polygon (type 3): parts are rings (IGeometryCollection). Rings are read by their outline only;
// the area is the even-odd combination of all rings, so a ring inside another is a hole.
KEST_INTERFACE_ID(IPolygon, "{A1946642-3F39-4CC2-B2BF-1ABCED592785}");
struct IPolygon : IGeometry {};

// Multipoint (type 5): members are points; it answers IPointCollection (coordinates copied)
// and IGeometryCollection (point objects kept).
KEST_INTERFACE_ID(IMultipoint, "{4A63D528-18A4-4D05-8B62-0FDEB61E71F1}");
struct IMultipoint : IGeometry {};

// Parts of a polyline (paths) or polygon (rings), members of a bag (any geometry) or of a
// multipoint (points). The objects themselves are held: one part may sit in several containers.
KEST_INTERFACE_ID(IGeometryCollection, "{BE314FF4-EA1A-4381-B1B9-5B7DBCD5F2EC}");
struct IGeometryCollection : IUnknown {
  [[nodiscard]] virtual HRESULT get_GeometryCount(LONG* count) = 0;
  // The part itself (not a copy).
  [[nodiscard]] virtual HRESULT get_Geometry(LONG index, IGeometry** part) = 0;
  // Appends that object itself. A polyline takes paths (and a line or arc, wrapped in a new
  // path), a polygon rings (and a closed path or an envelope, as a new ring), a multipoint
  // points, a bag any geometry; anything else gives E_INVALIDARG.
  [[nodiscard]] virtual HRESULT AddGeometry(IGeometry* part) = 0;
  [[nodiscard]] virtual HRESULT RemoveGeometries(LONG index, LONG count) = 0;
  [[nodiscard]] virtual HRESULT RemoveAllGeometries() = 0;
  // Puts that object itself at index; safe when it already is the part at index.
  [[nodiscard]] virtual HRESULT ReplaceGeometry(LONG index, IGeometry* part) = 0;
};

// Vertices of a path or ring (a ring counts its closing vertex) and members of a multipoint.
// Points given are copied; points returned are copies.
KEST_INTERFACE_ID(IPointCollection, "{97CAE819-0DB9-42B2-B168-01DF7385CE11}");
struct IPointCollection : IUnknown {
  [[nodiscard]] virtual HRESULT get_PointCount(LONG* count) = 0;
  // A new point at vertex index.
  [[nodiscard]] virtual HRESULT get_Point(LONG index, IPoint** point) = 0;
  // On an empty part: a lone point. On a part with a vertex: a straight segment from the last
  // vertex to point (zero length allowed). On a multipoint: a new member.
  [[nodiscard]] virtual HRESULT AddPoint(IPoint* point) = 0;
  // Removes count vertices from index; the vertices left on both sides are joined by one
  // straight segment. A ring is not re-closed.
  [[nodiscard]] virtual HRESULT RemovePoints(LONG index, LONG count) = 0;
  [[nodiscard]] virtual HRESULT RemoveAllPoints() = 0;
  // Moves vertex index: the end of segment index-1 and the start of segment index. An arc keeps
  // its through point.
  [[nodiscard]] virtual HRESULT UpdatePoint(LONG index, IPoint* point) = 0;
};

// Segments of a path or ring. Segments given are copied; segments returned are copies. The list
// may be discontinuous for a while (each segment keeps its own ends).
KEST_INTERFACE_ID(ISegmentCollection, "{8CD20EC1-22BB-4639-8827-D13700294722}");
struct ISegmentCollection : IUnknown {
  [[nodiscard]] virtual HRESULT get_SegmentCount(LONG* count) = 0;
  [[nodiscard]] virtual HRESULT get_Segment(LONG index, ISegment** segment) = 0;
  // Appends a copy. On a lone-point part the point is replaced by the segment's start.
  [[nodiscard]] virtual HRESULT AddSegment(ISegment* segment) = 0;
  // Inserts a copy before index (index == count appends).
  [[nodiscard]] virtual HRESULT InsertSegment(LONG index, ISegment* segment) = 0;
  // Removes segments only; the gap is not joined.
  [[nodiscard]] virtual HRESULT RemoveSegments(LONG index, LONG count) = 0;
  // Removes every segment and a lone point too: the part becomes empty.
  [[nodiscard]] virtual HRESULT RemoveAllSegments() = 0;
  [[nodiscard]] virtual HRESULT ReplaceSegment(LONG index, ISegment* segment) = 0;
};

// Every geometry.
KEST_INTERFACE_ID(IClone, "{A05DA1E6-6D2D-4332-8035-D11ABAB42CAC}");
struct IClone : IUnknown {
  // A deep copy: every part and member is copied too.
  [[nodiscard]] virtual HRESULT Clone(IClone** copy) = 0;
  // VARIANT_TRUE when other has the same content: type, parts in order, segment kinds and every
  // coordinate (arc through points included), compared exactly. Identity is not compared.
  [[nodiscard]] virtual HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) = 0;
};

// Every geometry.
KEST_INTERFACE_ID(IProximity, "{CB996150-9CEC-45B2-A902-BF74ABE39E96}");
struct IProximity : IUnknown {
  // The distance to other: 0 where they meet; an area (polygon, ring, envelope) counts its
  // inside; exact for arcs. Empty geometries leave distance unchanged and give S_FALSE.
  [[nodiscard]] virtual HRESULT QueryDistance(IGeometry* other, double* distance) = 0;
  // A new polygon of everything within distance (arcs densified). A distance <= 0 around a
  // point, line or multipoint gives an empty polygon.
  [[nodiscard]] virtual HRESULT Buffer(double distance, IGeometry** result) = 0;
  // A new geometry of the union of two areas (polygons, rings, envelopes): a polygon.
  [[nodiscard]] virtual HRESULT Union(IGeometry* other, IGeometry** result) = 0;
};

// Every geometry.
KEST_INTERFACE_ID(ISpatialRelation, "{1AD0DCC4-5259-433D-8AED-47565F966853}");
struct ISpatialRelation : IUnknown {
  // VARIANT_TRUE when other lies in this geometry's interior (a point on the outline is
  // outside).
  [[nodiscard]] virtual HRESULT Contains(IGeometry* other, VARIANT_BOOL* result) = 0;
  // VARIANT_TRUE when the two intersect: they share a point inside or on the boundary.
  [[nodiscard]] virtual HRESULT Meets(IGeometry* other, VARIANT_BOOL* result) = 0;
};

// Every geometry.
KEST_INTERFACE_ID(IGeometryTransform, "{B3C7C53C-9BCE-4B70-A1A8-2CA8A4E2117B}");
struct IGeometryTransform : IUnknown {
  // Moves the geometry in place (for a container: every part it holds).
  [[nodiscard]] virtual HRESULT Move(double dx, double dy) = 0;
};

// Point, Multipoint, Line, CircularArc, Path, Ring, Polyline, Polygon, Envelope; the layout is
// described at kCoordinateLayoutParts.
KEST_INTERFACE_ID(ICoordinateArrays, "{35574A70-F81D-49B7-A6D3-6285AFE8B960}");
struct ICoordinateArrays : IUnknown {
  // Fills coordinates and counts with new arrays (whatever they held is cleared) and layout
  // with VT_I4 kCoordinateLayoutParts; layout may be null.
  [[nodiscard]] virtual HRESULT QueryCoordinateArrays(VARIANT* coordinates, VARIANT* counts,
                                                      VARIANT* layout) = 0;
  // Replaces the content by the geometry the arrays describe (layout must be
  // kCoordinateLayoutParts). The described parts must fit this class: a polygon takes rings or
  // paths as rings, a polyline paths; a single-part geometry exactly one part. Malformed arrays
  // give E_INVALIDARG and change nothing.
  [[nodiscard]] virtual HRESULT PutCoordinateArrays(VARIANT* coordinates, VARIANT* counts,
                                                    LONG layout) = 0;
};

// GeometryOperator: vertex hit tests and vertex insertion.
KEST_INTERFACE_ID(IGeometryHitTest, "{54DC22CF-6004-403D-B242-CE3624363203}");
struct IGeometryHitTest : IUnknown {
  // Tests the vertices only (arc through points included) of geometry against point. hit is
  // VARIANT_TRUE when one lies within tolerance (inclusive); the nearest wins, the first on
  // ties; hitPoint (may be null) receives its coordinates. part and index name the segment and
  // kind which of its points: an interior vertex is (segment starting there, kHitSegmentStart),
  // an arc's through point kHitArcMiddle, only the last vertex of an open path is (last
  // segment, kHitSegmentEnd); a ring's first and closing vertex is (0, kHitSegmentStart); a
  // lone point (0, kHitSegmentStart). An envelope's corners: part 0, index 0 and kind 0
  // (XMin, YMin), 1 (XMin, YMax), 2 (XMax, YMax), 3 (XMax, YMin). A point: part 0, index 0, kind 0.
  // A multipoint: part 0, index = member, kind 0. Without a hit, hit is VARIANT_FALSE, the other
  // outs are left as they were and the result is S_FALSE.
  [[nodiscard]] virtual HRESULT HitTest(IGeometry* geometry, IPoint* point, double tolerance,
                                        VARIANT_BOOL* hit, IPoint* hitPoint, LONG* part,
                                        LONG* index, LONG* kind) = 0;
  // Inserts point as vertex vertexIndex (1 .. point count - 1) of that part in place, splitting
  // segment vertexIndex - 1 into two. A split arc becomes two arcs through the new vertex whose
  // through points lie on the old circle (a piece too flat for an arc becomes a line). S_OK
  // when done.
  [[nodiscard]] virtual HRESULT InsertPolylineVertex(IPolyline* polyline, IPoint* point, LONG part,
                                                     LONG vertexIndex) = 0;
  [[nodiscard]] virtual HRESULT InsertPolygonVertex(IPolygon* polygon, IPoint* point, LONG part,
                                                    LONG vertexIndex) = 0;
  // A new polyline (for a path, line, arc or polyline; a new polygon for a ring or polygon) that
  // is a copy of geometry with point inserted as a vertex into the nearest segment of all parts
  // (the first of equally near ones), split as above; its part 0 is the copied path (or ring)
  // of a single-part input. index (may be null) receives the new vertex's index within its
  // part. A geometry without a segment gives E_INVALIDARG.
  [[nodiscard]] virtual HRESULT InsertVertex(IGeometry* geometry, IPoint* point, IGeometry** result,
                                             LONG* index) = 0;
};

// GeometryOperator: validity.
KEST_INTERFACE_ID(IGeometryCheck, "{0059B7E2-E086-4525-8BDF-EFC4631229E0}");
struct IGeometryCheck : IUnknown {
  // VARIANT_TRUE when geometry is a valid area (a polygon, ring or envelope with a non-empty,
  // non-self-intersecting outline, arcs densified finely) or a non-empty point, multipoint,
  // path or polyline; VARIANT_FALSE otherwise. A failing call leaves valid VARIANT_FALSE.
  [[nodiscard]] virtual HRESULT IsValid(IGeometry* geometry, VARIANT_BOOL* valid) = 0;
};

// GeometryOperator: conversions of a rectangle.
KEST_INTERFACE_ID(IGeometryConverter, "{BBF38A24-BE9C-47FD-B3D5-3807E6271399}");
struct IGeometryConverter : IUnknown {
  // A new closed ring of five vertices around the envelope: (XMin, YMin), (XMin, YMax),
  // (XMax, YMax), (XMax, YMin), (XMin, YMin). reserved1 and reserved2 must be 0.
  [[nodiscard]] virtual HRESULT ConvertToRing(IGeometry* envelope, LONG reserved1, LONG reserved2,
                                              IRing** ring) = 0;
  // The same vertices as a new closed path.
  [[nodiscard]] virtual HRESULT ConvertToPath(IGeometry* envelope, LONG reserved1, LONG reserved2,
                                              IPath** path) = 0;
};

// GeometryOperator: the text symbol of a text feature (feature: the data component's IFeature,
// symbol: the display component's ITextSymbol).
KEST_INTERFACE_ID(IAnnotationQuery, "{FF83DB56-E7FD-4FA7-9742-B8C4FDDA7025}");
struct IAnnotationQuery : IUnknown {
  [[nodiscard]] virtual HRESULT GetTextSymbol(IUnknown* feature, IUnknown* symbol) = 0;
};
