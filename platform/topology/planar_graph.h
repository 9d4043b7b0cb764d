// Exact noding of curves into a planar graph, shared by the topology model and the face builder.
// Parts (open or closed lists of straight segments and circular arcs, or single points) are cut
// wherever they cross or touch, and where an end point or a point lies within the tolerance of a
// curve; points within the tolerance of each other share a node. The pieces between nodes become
// edges, and pieces that run along the same way (within the tolerance, either direction) share
// one edge. Arcs stay arcs: they are cut with the plane arithmetic's exact splits.
#pragma once

#include <vector>

#include "geometry/plane.h"

namespace kest::platform::topology {

// One part to node: segments in order (a ring is closed by a straight segment when its ends
// differ, gaps between segments are bridged by straight segments), or a point when segs is empty.
struct InputPart {
  bool ring = false;
  std::vector<plane::Seg> segs;
  plane::Pt point;
};

struct EdgeUse {
  int edge = 0;
  bool reversed = false;  // the part runs from the edge's end node to its start node
};

// A part of the input as the graph holds it: the edges it runs along in order, or, for a point
// and for a part that shrank to nothing within the tolerance, the one node it sits on.
struct GraphPart {
  bool ring = false;
  int node = -1;
  std::vector<EdgeUse> uses;
  // A ring's first vertex as given: the ring is handed back starting there while it is still
  // one of its vertices (the uses start at a node, which need not be that vertex).
  plane::Pt start;
};

struct GraphEdge {
  int from = 0;
  int to = 0;
  std::vector<plane::Seg> segs;  // continuous, from the from node's point to the to node's point
};

struct PlanarGraph {
  std::vector<plane::Pt> nodes;
  std::vector<GraphEdge> edges;
  std::vector<GraphPart> parts;  // one per input part, in input order
  double resolution = 0;         // see Resolution
  double snap = 0;               // max(tolerance, resolution)
};

// The smallest distance the noding tells apart for coordinates within box: a ten-billionth of
// their scale. Computed crossings of one point agree far better than that.
double Resolution(const plane::Box& box);

// Nodes the parts. tolerance >= 0.
PlanarGraph Planarize(const std::vector<InputPart>& parts, double tolerance);

// Makes the graph a node-edge model: every node where the network's degree is 2 (the ends of
// exactly two different edges meet there, and no open part begins or ends there and no point
// part sits there) is dissolved, and its two edges become one whose inner vertex it is. An edge
// is then the whole chain between two nodes. A closed chain of such nodes (a ring that meets
// nothing, or rings that run together all the way round) keeps one node, its lowest.
void JoinChains(PlanarGraph* g);

// The segments of a ring turned to begin at the vertex nearest start, when one lies within tol;
// otherwise left as they are.
void RotateRingTo(const plane::Pt& start, double tol, std::vector<plane::Seg>* ring);

// The segment run the other way (an arc keeps its through point).
plane::Seg Reversed(const plane::Seg& s);
// Appends segs to out, in order or, when reversed, run backwards.
void AppendSegs(const std::vector<plane::Seg>& segs, bool reversed, std::vector<plane::Seg>* out);

}  // namespace kest::platform::topology
