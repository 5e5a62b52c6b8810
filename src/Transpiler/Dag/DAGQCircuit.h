#pragma once

// The working form of a circuit inside the transpiler: its gates as vertices of one
// ordered list (the list order is the program order), an index from vertex id to
// vertex, and dependency edges from the last earlier vertex on a qubit to the next one.
//
// Edges are not kept up to date by the edits: passes collect their edits, apply them
// with insert / remove_vertexs_need_build / reindex, and then call build(), which
// recomputes every edge from the list order.
//
// Invariants: for every vertex v in `vertices`, index[v.id] == &v and v.id < next_id;
// removed vertices leave a null entry until reindex(). After build() the edges run from
// earlier to later vertices only (the list order is a topological order). Ids and
// qubit numbers stay below 2^31. Code that adds or removes vertices directly keeps
// these invariants and sets `dirty`.
//
// A graph is used by one thread at a time; read-only use (const members) may be shared.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/Dag/VertexLinks.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>

namespace Zezira3 {

// One gate of the graph. Its address is stable for its life, so edges and the index
// hold plain pointers.
struct DAGVertex {
    DAGVertex(std::uint64_t vertex_id, QGate vertex_gate) : id(vertex_id), gate(std::move(vertex_gate)) {}

    std::uint64_t id;
    QGate gate;
    // Direct dependencies; after build() a vertex names the vertex of its first qubit
    // (first target) before the one of its second (first control, else second target).
    VertexLinks predecessors;
    VertexLinks successors;
};

// A maximal run of gates on one qubit pair, as collect_2q_blocks finds it.
struct TwoQubitBlock {
    // The seed gate's qubits as Operation::qubits gives them (controls, then targets).
    std::vector<std::size_t> qubits;
    // The block's vertices in a valid execution order.
    std::vector<std::uint64_t> vertex_ids;
};

class DAGQCircuit {
public:
    // Empty, dirty, room for 5000 index entries.
    DAGQCircuit();
    // A deep copy: same ids, gates, edges (neighbour order kept), mapping and cached
    // circuit; `layout_embedded` starts false. The edges must name only existing
    // vertices (build() run since the last removal).
    DAGQCircuit(const DAGQCircuit& other);
    // Takes the vertices (addresses unchanged); `layout_embedded` starts false.
    DAGQCircuit(DAGQCircuit&& other) noexcept;
    // Takes over the source's vertices, index and mapping (the source is left empty),
    // copies `next_id`, `dirty` and `cached_circuit`; this graph's `layout_embedded`
    // stays as it was.
    DAGQCircuit& operator=(DAGQCircuit&& other) noexcept;
    // Copy, then move assignment: `layout_embedded` stays as it was.
    DAGQCircuit& operator=(const DAGQCircuit& other);
    ~DAGQCircuit();

    // ---- Vertex list edits -------------------------------------------------------

    // Destroys every vertex, empties the index, next_id 0, dirty. The mapping, the
    // cached circuit and `layout_embedded` stay.
    void clear();
    // Appends one vertex per gate (ids from next_id on), no edges. Meant right after
    // clear(); it does not set `dirty` itself.
    void append_gates(const std::vector<QGate>& gates);
    void append_gates(std::vector<QGate>&& gates);
    // Places each entry's gates, in vector order, as new vertices (fresh ids, handed
    // out in key order, no edges) directly behind the vertex with that id. A key that
    // names no vertex fails with std::runtime_error "DAGQCircuit::insert: index out of
    // range"; the entries of smaller keys are then already placed. Sets `dirty`.
    void insert(const std::map<std::uint64_t, std::vector<QGate>>& gates_after);
    // Removes the listed vertices (duplicates allowed). All ids are checked first:
    // one at or beyond next_id or already removed fails with std::runtime_error
    // "DAGQCircuit::remove_vertexs_need_build: vertex not found." and removes nothing.
    // Edges of the remaining vertices may name removed ones until build(). The index
    // keeps its size. Sets `dirty`.
    void remove_vertexs_need_build(const std::vector<std::uint64_t>& ids);
    // Renumbers the vertices 0, 1, ... in list order; the index gets one entry per
    // vertex and next_id the vertex count. Edges unchanged.
    void reindex();
    // Recomputes every edge from the list order:
    // - a BARRIER depends on the last vertex of each of its qubits (in increasing id
    //   order), and becomes the last vertex of all of them;
    // - a Measure (or any type after BARRIER) or a gate on more than two qubits gets no
    //   edges and cuts the graph: nothing after it depends on anything before it;
    // - a gate on one or two qubits depends on the last vertex of its first qubit, and
    //   on that of its second when that is another vertex.
    // A gate on no qubit fails with std::runtime_error "DAGQCircuit::build:  Only
    // supports single and double gate"; a qubit number whose table would pass the size
    // limit with std::invalid_argument.
    void build();

    // ---- Conversions -------------------------------------------------------------

    // clear(), then one vertex per gate of the flattened program; a measurement
    // becomes a Measure gate on its qubit with the classical bit index as its one
    // parameter. Kraus operations and nested dynamic programs are skipped. No edges;
    // the mapping stays.
    void from_qprog(const QProg& prog);
    // clear(), then one vertex per gate of circuit.gate_list(). No edges.
    void from_circuit(const QCircuit& circuit);
    // The gates as a circuit, rebuilt when `dirty`.
    const QCircuit& get_circuit();
    // A new program: Measure gates become measurements (qubit: first target; classical
    // bit: the first parameter), every other gate a gate node, in list order.
    QProg to_qprog() const;
    // Copies of the gates in list order.
    std::vector<QGate> gates() const;
    // The same, without reserving room first.
    std::vector<QGate> gates_unreserved() const;

    // ---- Queries (edges must be current) -----------------------------------------

    // Number of layers of a Kahn layering over the edges (0 for an empty graph).
    std::uint64_t depth() const;
    // The two-qubit blocks: each two-qubit gate not yet taken seeds a block of itself,
    // the one-qubit gates reachable backwards from it, and forwards the one-qubit gates
    // and the two-qubit gates on the same pair whose predecessors are all in the block.
    // Types from BARRIER on never join a block. A gate on more than two qubits met
    // forwards fails with std::runtime_error "collect_2q_blocks not support more then
    // 2q gate.".
    std::vector<TwoQubitBlock> collect_2q_blocks() const;

    // The vertex with id `id`, or null when it was removed or never handed out.
    DAGVertex* vertex(std::uint64_t id) const {
        return id < index.size() ? index[id] : nullptr;
    }

    // ---- State -------------------------------------------------------------------

    std::list<DAGVertex> vertices;
    std::vector<DAGVertex*> index;
    std::uint64_t next_id = 0;
    QCircuit cached_circuit;
    bool dirty = true;
    // Logical qubit -> physical qubit: the initial mapping, then layout's and routing's.
    std::unordered_map<int, int> qubit_mapping;
    // Set by the layout pass when every used qubit got a physical qubit.
    bool layout_embedded = false;

private:
    template <typename Gates>
    void _append(Gates&& gates);
    void _append_flattened(const QProg& prog);
};

}  // namespace Zezira3
