// The platform's topology component: the topology engine (class TopoModel), a node and edge model
// of the features of feature cursors, and the face builder (class FaceBuilder), which forms the
// closed faces that a set of lines encloses.
//
// The model. Features are added from cursors (AddFeatures) and noded by Build into a node-edge
// model: a node stands where the line network's degree is not 2 (three or more edges meet, a
// line ends, a point feature stands, two features' boundaries part), and a ring that meets
// nothing has one node, at its first vertex; points closer than the model's tolerance share one
// node. An edge is the whole chain between two nodes, its inner vertices (shared vertices of two
// features among them) its vertices, exact with its circular arcs; where two features run along
// the same chain (two polygons sharing a boundary) they share one edge. Each node and edge knows
// the features (class id, object id) that pass through it, and each feature is rebuilt from its
// edges on request (GetFeatureShape), so that moving a node or replacing an edge changes every
// feature that uses it. A rebuilt ring starts at its original first vertex while that is still
// one of its vertices.
//
// References: nodes and edges are named by positive 32-bit references that stay valid until the
// next Build, Clear or Initialize (a node merged away by Update loses its reference). Nodes are
// also found by their point: a point names the node nearest to it within the model's tolerance
// (at least the model's resolution, a ten-billionth of the coordinates' scale).
//
// Conventions: out objects come with a new reference and are new objects (a point or path handed
// out is never the engine's own); a null pointer gives E_POINTER; a bad argument gives
// E_INVALIDARG and changes nothing; a failing call changes nothing. Integer lists are
// VT_ARRAY|VT_I4 variants and geometries cross as the arrays of ICoordinateArrays
// (kestplatform/geometry.h); whatever an out-variant held is cleared when it is written.
#pragma once

#include "kestplatform/geometry.h"
#include "kestrt/automation.h"
#include "kestrt/unknown.h"

struct IFeatureCursor;  // the data component's cursor (kestplatform/data.h)

KEST_CLASS_ID(TopoModel, "{0728D7A6-D4AB-44BF-BC6D-B193109996AB}");
KEST_CLASS_ID(FaceBuilder, "{10B20C5C-A210-4850-96C8-06270C6C60A9}");

// The one mode of IFaceBuilder::BuildFaces: the lines are noded where they cross or touch before
// the faces are formed.
constexpr LONG kFaceBuildNoded = 1;

// TopoModel: the model's life.
KEST_INTERFACE_ID(ITopoModel, "{15FD80C6-D7FD-4CA1-8994-086E4449673D}");
struct ITopoModel : IUnknown {
  // Empties the model (features, nodes, edges, selection) and sets the tolerance within which
  // points share a node (0 for exact noding). A negative or non-finite tolerance: E_INVALIDARG.
  [[nodiscard]] virtual HRESULT Initialize(double tolerance) = 0;
  // Reads every feature of the cursor (up to S_NO_MORE_FEATURES or a null feature) and keeps a
  // copy of its shape for the next Build. Polylines, polygons, points and multipoints take part
  // (a path, line or arc counts as a polyline, a ring or envelope as a polygon); features without
  // a shape or with another kind are skipped, and a feature already in the model (same class id
  // and object id) is kept as it was. S_FALSE when no feature was added. A failing cursor or an
  // unreadable feature returns its failure and adds nothing of this cursor.
  [[nodiscard]] virtual HRESULT AddFeatures(IFeatureCursor* cursor) = 0;
  // Nodes every feature added since Initialize or Clear into nodes and edges. Features built
  // before keep the shapes the model gave them (their edits are not lost); all references are
  // renewed and the selection is emptied. S_OK; a failure leaves the model as it was.
  [[nodiscard]] virtual HRESULT Build() = 0;
  // Empties the model; the tolerance stays.
  [[nodiscard]] virtual HRESULT Clear() = 0;
  // Empties the selection.
  [[nodiscard]] virtual HRESULT ClearSelection() = 0;
  // Adds to the selection every node within tolerance of shape and every edge that comes within
  // tolerance of it (an area counts its inside, so a rectangle selects what it touches or holds).
  // found is VARIANT_TRUE when something matched. Before a Build nothing matches.
  [[nodiscard]] virtual HRESULT SelectByShape(IGeometry* shape, double tolerance,
                                              VARIANT_BOOL* found) = 0;
  // Tidies the model after edits: zero-length straight segments are dropped from edges of more
  // than one segment, arcs whose points became collinear turn straight, and nodes that came
  // within the tolerance of each other merge into one (a node that was not moved since the last
  // Build or Update keeps its place and its reference; else the lowest reference survives). New
  // crossings are not noded: edges keep their references.
  [[nodiscard]] virtual HRESULT Update() = 0;
};

// TopoModel: a walk over the selected nodes, in ascending reference order. The walk starts again
// when the selection changes and after it reported its end.
KEST_INTERFACE_ID(ITopoNodeSelection, "{9723D407-7587-4463-A3CB-4D1F8F9842EB}");
struct ITopoNodeSelection : IUnknown {
  [[nodiscard]] virtual HRESULT get_Count(LONG* count) = 0;
  // A new point at the next node and its reference; S_FALSE with null and 0 at the end.
  [[nodiscard]] virtual HRESULT Next(IPoint** point, LONG* reference) = 0;
};

// TopoModel: a walk over the selected edges, as for nodes.
KEST_INTERFACE_ID(ITopoEdgeSelection, "{C0CCF5A8-FF6C-4533-A5C8-887355435B1F}");
struct ITopoEdgeSelection : IUnknown {
  [[nodiscard]] virtual HRESULT get_Count(LONG* count) = 0;
  // The next edge's reference and a new path of its segments (from its start node to its end
  // node); S_FALSE with 0 and null at the end.
  [[nodiscard]] virtual HRESULT Next(LONG* reference, IPath** path) = 0;
};

// TopoModel: nodes by their point.
KEST_INTERFACE_ID(ITopoNodes, "{08BE751D-4546-408D-8AD5-AFE6B5FB0BF2}");
struct ITopoNodes : IUnknown {
  // The node nearest to point within tolerance (never less than the model's own tolerance): a new
  // point at it and its reference. S_FALSE with null and 0 when there is none. Among equally
  // near nodes the lowest reference wins.
  [[nodiscard]] virtual HRESULT FindNode(IPoint* point, double tolerance, IPoint** node,
                                         LONG* reference) = 0;
  // Moves the node at nodePoint to newPoint together with the ends of all its edges (an arc keeps
  // its through point) and the point features on it. Of several nodes there, the nearest is
  // moved, and of equally near ones one not moved since the last Build or Update. E_INVALIDARG
  // when no node lies at nodePoint.
  [[nodiscard]] virtual HRESULT ReplaceNode(IPoint* nodePoint, IPoint* newPoint) = 0;
  // The features through the node(s) at nodePoint (every node within the model's tolerance), as
  // two parallel arrays of class ids and object ids, each feature once, ordered by class id and
  // object id. E_INVALIDARG when no node lies there.
  [[nodiscard]] virtual HRESULT GetNodeFeatures(IPoint* nodePoint, VARIANT* classIds,
                                                VARIANT* objectIds) = 0;
};

// TopoModel: edges by their reference.
KEST_INTERFACE_ID(ITopoEdges, "{65BE5ABA-A18F-43B4-B5CB-4F26939C833F}");
struct ITopoEdges : IUnknown {
  // A new path of the edge's segments. E_INVALIDARG for an unknown reference.
  [[nodiscard]] virtual HRESULT GetEdgeShape(LONG reference, IPath** path) = 0;
  // Gives the edge the segments of path (copied). The path must be continuous, start at the
  // edge's start node and end at its end node (within the model's tolerance; its ends are then
  // put exactly on the nodes), so an edge stays attached to its nodes: E_INVALIDARG otherwise,
  // and for an unknown reference or a path without segments.
  [[nodiscard]] virtual HRESULT ReplaceEdge(LONG reference, IPath* path) = 0;
  // The features along the edge, as for nodes. E_INVALIDARG for an unknown reference.
  [[nodiscard]] virtual HRESULT GetEdgeFeatures(LONG reference, VARIANT* classIds,
                                                VARIANT* objectIds) = 0;
};

// TopoModel: features rebuilt from the model.
KEST_INTERFACE_ID(ITopoFeatures, "{0E822082-0A0C-4474-B418-94755E92BAF2}");
struct ITopoFeatures : IUnknown {
  // A new geometry of the feature's kind (polyline, polygon, point or multipoint) made of its
  // current edges and nodes: a polyline's parts and a polygon's rings follow their edges in
  // order, with arcs kept; a ring starts at its first node. E_INVALIDARG for a feature that is
  // not in the built model.
  [[nodiscard]] virtual HRESULT GetFeatureShape(LONG classId, LONG objectId, IGeometry** shape) = 0;
};

// FaceBuilder: faces enclosed by lines. A face id is 0 .. get_FaceCount - 1.
KEST_INTERFACE_ID(IFaceBuilder, "{A2555C8A-D9E7-4D38-8542-01F3C0371351}");
struct IFaceBuilder : IUnknown {
  // Adds the curves the arrays describe (any geometry but a bag; a polygon's rings and an
  // envelope's outline count as closed lines). S_FALSE, with nothing added, for arrays without a
  // segment (points); E_INVALIDARG for arrays that do not follow the layout.
  [[nodiscard]] virtual HRESULT AddLine(VARIANT* counts, VARIANT* coordinates) = 0;
  // Forms the faces of all lines added so far (mode kFaceBuildNoded; any other: E_INVALIDARG):
  // the lines are noded exactly, then every bounded face with its holes becomes one face, its
  // outline made of the lines' own segments, arcs included. Lines that enclose nothing form no
  // face. S_OK, also when no face was formed.
  [[nodiscard]] virtual HRESULT BuildFaces(LONG mode) = 0;
  [[nodiscard]] virtual HRESULT get_FaceCount(LONG* count) = 0;
  // The face as the arrays of a polygon (outline first, then its holes), for
  // ICoordinateArrays::PutCoordinateArrays(coordinates, counts, kCoordinateLayoutParts).
  // E_INVALIDARG for an id out of range.
  [[nodiscard]] virtual HRESULT GetFace(LONG id, VARIANT* counts, VARIANT* coordinates) = 0;
  // The ids of the faces whose inside holds the point the arrays describe (a point on a face's
  // outline is not inside), ascending, as a VT_ARRAY|VT_I4 array; S_FALSE with an empty array
  // when there is none. E_INVALIDARG for arrays that do not describe one point.
  [[nodiscard]] virtual HRESULT FacesAtPoint(VARIANT* counts, VARIANT* coordinates,
                                             VARIANT* faceIds) = 0;
};
