/*
 * Builds and edits the transpiler's gate graph. Gates live as vertices in one std::list whose
 * order is program order, and `index` maps an id to its vertex. The edits (append_gates, insert,
 * remove_vertexs_need_build, reindex) touch only the list and the index. build() then walks the
 * list once with a per-qubit table of last vertices (LastOnQubit) and relinks each vertex through
 * link_vertex. depth() and collect_2q_blocks() read the edges, so they need a build() after the
 * last edit; the conversions read only the list.
 */
#include "Transpiler/Dag/DAGQCircuit.h"

#include "Utils/SizeLimit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace Zezira3 {
namespace {

constexpr std::size_t kDefaultIndexReserve = 5000;
// Starting number of qubit slots; a larger qubit number grows the table in grow().
constexpr std::size_t kInitialQubitTable = 100;

// Records the edge on both ends. The order of calls fixes the order of each vertex's neighbour
// lists, which build() relies on: a before b, and barrier sources by id.
void add_edge(DAGVertex* from, DAGVertex* to) {
    from->successors.push_back(to);
    to->predecessors.push_back(from);
}

// The per-qubit table of build(): the last vertex on each qubit (null: none yet).
class LastOnQubit {
public:
    LastOnQubit() : m_last(kInitialQubitTable, nullptr) {}

    // The returned reference points into the vector, so a later call that grows the table
    // invalidates it; link_vertex re-reads a's slot for that reason.
    DAGVertex*& operator[](std::size_t qubit) {
        if (qubit >= m_last.size()) grow(qubit);
        return m_last[qubit];
    }
    // Grows the table to cover a qubit without touching its slot. This puts a cut gate's qubits
    // through the same size check as any other gate's before reset() forgets every last vertex.
    void cover(std::size_t qubit) {
        if (qubit >= m_last.size()) grow(qubit);
    }
    void reset() { std::fill(m_last.begin(), m_last.end(), nullptr); }

private:
    void grow(std::size_t qubit) {
        // Qubit numbers are the caller's: refuse a table the size limit would not allow
        // rather than exhausting memory.
        if (qubit >= kMaxDenseElements) {
            // check_dense_size is consulted only for qubits at or past kMaxDenseElements; the
            // resize below then makes slot `qubit` valid, with new slots null.
            check_dense_size(static_cast<std::uint64_t>(qubit) + 1, 1,
                             "DAGQCircuit::build: qubit table");
        }
        m_last.resize(qubit + 1, nullptr);
    }

    std::vector<DAGVertex*> m_last;
};

// Reused lists of build()'s barrier step.
struct BarrierScratch {
    std::vector<std::size_t> qubits;
    std::vector<DAGVertex*> sources;
};

// Clears v's edges and links it to the last vertices on its qubits (see build()).
// Edges only run from earlier to later vertices, so clearing a vertex when the walk
// reaches it, before anything is added to it, rebuilds every edge in one walk.
void link_vertex(DAGVertex* v, LastOnQubit& last, BarrierScratch& scratch) {
    v->predecessors.clear();
    v->successors.clear();
    const QGate& gate = v->gate;
    const GateType type = gate.gate_type();
    const std::vector<std::size_t>& targets = gate.targets();
    const std::vector<std::size_t>& controls = gate.controls();
    const std::size_t count = targets.size() + controls.size();

    // A barrier's qubits are the union of controls and targets, sorted and deduplicated. Its
    // sources are sorted by id and deduplicated because one vertex can be last on several of them:
    // a CNOT on 0 and 1 before a barrier on 0 and 1 gives a single edge.
    if (type == GateType::BARRIER) {
        scratch.qubits.assign(controls.begin(), controls.end());
        scratch.qubits.insert(scratch.qubits.end(), targets.begin(), targets.end());
        std::sort(scratch.qubits.begin(), scratch.qubits.end());
        scratch.qubits.erase(std::unique(scratch.qubits.begin(), scratch.qubits.end()),
                             scratch.qubits.end());
        scratch.sources.clear();
        for (const std::size_t q : scratch.qubits) {
            if (DAGVertex* previous = last[q]) scratch.sources.push_back(previous);
        }
        std::sort(scratch.sources.begin(), scratch.sources.end(),
                  [](const DAGVertex* a, const DAGVertex* b) { return a->id < b->id; });
        scratch.sources.erase(std::unique(scratch.sources.begin(), scratch.sources.end()),
                              scratch.sources.end());
        for (DAGVertex* source : scratch.sources) add_edge(source, v);
        for (const std::size_t q : scratch.qubits) last[q] = v;
        return;
    }
    // A cut leaves v without edges, and emptying the table means no later vertex links to v or to
    // anything before it.
    if (is_non_gate(type) || count > 2) {
        for (const std::size_t q : controls) last.cover(q);
        for (const std::size_t q : targets) last.cover(q);
        last.reset();
        return;
    }
    // Reached with one or two qubits; a gate with a control but no target also fails here.
    if (count == 0 || targets.empty()) {
        throw std::runtime_error("DAGQCircuit::build:  Only supports single and double gate");
    }
    const std::size_t a = targets[0];
    DAGVertex*& last_a = last[a];
    bool follows_a = false;
    // With no earlier vertex on a, v takes a's slot at once. Otherwise the update waits until the
    // end, so the two-qubit check below still sees the previous vertex on a.
    if (last_a == nullptr) {
        last_a = v;
    } else {
        add_edge(last_a, v);
        follows_a = true;
    }
    if (count == 2) {
        const std::size_t b = controls.empty() ? targets[1] : controls[0];
        DAGVertex*& last_b = last[b];
        // `last` may have grown for b: take a's slot again.
        DAGVertex* const current_a = last[a];
        // Skips a second edge when one vertex was last on both qubits: for CNOT(0,1) twice, the
        // second finds the first on both and gets one predecessor. If a was empty, current_a is v
        // itself, which also keeps a gate whose two qubits coincide from linking to itself.
        if (last_b != nullptr && last_b != current_a) add_edge(last_b, v);
        last_b = v;
    }
    // Done after b's update, so v ends up as the last vertex of each of its qubits.
    if (follows_a) last[a] = v;
}

}  // namespace

// 5000 slots of index room, so early appends do not reallocate it.
DAGQCircuit::DAGQCircuit() { index.reserve(kDefaultIndexReserve); }

DAGQCircuit::DAGQCircuit(const DAGQCircuit& other)
    : next_id(other.next_id),
      cached_circuit(other.cached_circuit),
      dirty(other.dirty),
      qubit_mapping(other.qubit_mapping) {
    // Sized to next_id so that ids left null by removal stay null in the copy. Every vertex is
    // copied before any edge, so each id already has its new address when the neighbours are
    // mapped.
    index.assign(next_id, nullptr);
    for (const DAGVertex& source : other.vertices) {
        DAGVertex& copy = vertices.emplace_back(source.id, source.gate);
        index[copy.id] = &copy;
    }
    // Both lists are walked in step; each neighbour is mapped by id to the copy's vertex, keeping
    // neighbour order.
    auto copy = vertices.begin();
    for (const DAGVertex& source : other.vertices) {
        for (const DAGVertex* p : source.predecessors) copy->predecessors.push_back(index[p->id]);
        for (const DAGVertex* s : source.successors) copy->successors.push_back(index[s->id]);
        ++copy;
    }
}

// std::list moves its nodes, so vertex addresses and every edge pointer stay valid in the new
// graph. The source's containers are then cleared so it is left empty rather than merely
// moved-from.
DAGQCircuit::DAGQCircuit(DAGQCircuit&& other) noexcept
    : vertices(std::move(other.vertices)),
      index(std::move(other.index)),
      next_id(other.next_id),
      cached_circuit(std::move(other.cached_circuit)),
      dirty(other.dirty),
      qubit_mapping(std::move(other.qubit_mapping)) {
    other.vertices.clear();
    other.index.clear();
    other.qubit_mapping.clear();
}

// This graph's old vertices are destroyed first; splice then relinks the source's nodes without
// copying, so addresses and edges stay valid. qubit_mapping is cleared and then swapped so the
// source ends empty. cached_circuit is copied, not moved.
DAGQCircuit& DAGQCircuit::operator=(DAGQCircuit&& other) noexcept {
    if (this == &other) return *this;
    vertices.clear();
    vertices.splice(vertices.end(), other.vertices);
    index = std::move(other.index);
    other.index.clear();
    qubit_mapping.clear();
    qubit_mapping.swap(other.qubit_mapping);
    next_id = other.next_id;
    dirty = other.dirty;
    cached_circuit = other.cached_circuit;
    return *this;
}

DAGQCircuit& DAGQCircuit::operator=(const DAGQCircuit& other) {
    // A full copy is built first, so a copy that throws leaves this graph unchanged; it is then
    // moved in.
    if (this != &other) *this = DAGQCircuit(other);
    return *this;
}

DAGQCircuit::~DAGQCircuit() = default;

// Leaves cached_circuit alone, but setting dirty makes get_circuit() rebuild it.
void DAGQCircuit::clear() {
    index.clear();
    vertices.clear();
    next_id = 0;
    dirty = true;
}

template <typename Gates>
void DAGQCircuit::_append(Gates&& gates) {
    index.reserve(index.size() + gates.size());
    for (auto& gate : gates) {
        DAGVertex* vertex;
        // Rvalue vectors give up their gates by move; lvalue vectors are copied. index.push_back
        // lands at slot next_id only while index.size() equals next_id, as it does right after
        // clear() or reindex().
        if constexpr (std::is_rvalue_reference_v<Gates&&>) {
            vertex = &vertices.emplace_back(next_id, std::move(gate));
        } else {
            vertex = &vertices.emplace_back(next_id, gate);
        }
        index.push_back(vertex);
        ++next_id;
    }
}

void DAGQCircuit::append_gates(const std::vector<QGate>& gates) { _append(gates); }

void DAGQCircuit::append_gates(std::vector<QGate>&& gates) { _append(std::move(gates)); }

void DAGQCircuit::insert(const std::map<std::uint64_t, std::vector<QGate>>& gates_after) {
    // Set before any check, so even an empty or failing call marks the cached circuit stale.
    dirty = true;
    if (gates_after.empty()) return;
    // Where each vertex sits in the list; vertices made here are added as they come.
    std::vector<std::list<DAGVertex>::iterator> position(index.size(), vertices.end());
    for (auto it = vertices.begin(); it != vertices.end(); ++it) position[it->id] = it;

    // Entries are consumed in key order and each lands right behind its vertex, so one
    // lookup per key gives the same list, ids and failure point as walking the list
    // once per pass.
    for (const auto& [key, gates] : gates_after) {
        // The bound is the index's current size, so a key naming a vertex placed by an earlier
        // entry of this same call is accepted.
        if (key >= index.size() || index[key] == nullptr) {
            throw std::runtime_error("DAGQCircuit::insert: index out of range");
        }
        // `behind` is fixed before the loop, and emplacing each gate before it keeps an entry's
        // gates in vector order. Example: with ids 0..3, {0:{S}, 3:{T,H}} places S as id 4 behind
        // 0, then T as id 5 and H as id 6 behind 3.
        auto behind = std::next(position[key]);
        for (const QGate& gate : gates) {
            auto placed = vertices.emplace(behind, next_id, gate);
            index.push_back(&*placed);
            position.push_back(placed);
            ++next_id;
        }
    }
}

void DAGQCircuit::remove_vertexs_need_build(const std::vector<std::uint64_t>& ids) {
    // A validation pass comes first, so a bad id throws before anything is erased.
    for (const std::uint64_t id : ids) {
        if (id >= next_id || id >= index.size() || index[id] == nullptr) {
            throw std::runtime_error("DAGQCircuit::remove_vertexs_need_build: vertex not found.");
        }
    }
    // The flags absorb duplicate ids. Erasing in one list walk keeps the order and addresses of
    // the vertices that remain.
    std::vector<char> doomed(index.size(), 0);
    for (const std::uint64_t id : ids) doomed[id] = 1;
    for (auto it = vertices.begin(); it != vertices.end();) {
        if (doomed[it->id]) {
            // The slot stays so that other ids do not shift; reindex() compacts the index.
            index[it->id] = nullptr;
            it = vertices.erase(it);
        } else {
            ++it;
        }
    }
    dirty = true;
}

void DAGQCircuit::reindex() {
    std::vector<DAGVertex*> renumbered;
    renumbered.reserve(next_id);
    std::uint64_t id = 0;
    // Edges are pointers, so they survive renumbering; only the ids they report change.
    for (DAGVertex& vertex : vertices) {
        vertex.id = id++;
        renumbered.push_back(&vertex);
    }
    index = std::move(renumbered);
    next_id = id;
}

void DAGQCircuit::build() {
    // A fresh table on every call, so the edges depend only on the current list order.
    LastOnQubit last;
    BarrierScratch scratch;
    auto it = vertices.begin();
    // link_vertex clears a vertex's old edges only when it reaches it. After a throw, the failing
    // vertex and those after it could still hold edges from an earlier build, so the catch clears
    // them.
    try {
        for (; it != vertices.end(); ++it) link_vertex(&*it, last, scratch);
    } catch (...) {
        // A failed build leaves the vertices it did not reach without edges.
        for (; it != vertices.end(); ++it) {
            it->predecessors.clear();
            it->successors.clear();
        }
        throw;
    }
}

void DAGQCircuit::_append_flattened(const QProg& prog) {
    // The nodes as QProg::flatten_nodes lists them (circuits expanded into their gates,
    // plain nested programs spliced in), read in place rather than copied first.
    for (const QProgNode& node : prog.nodes()) {
        if (const auto* gate = std::get_if<QGate>(&node)) {
            // Each gate gets id next_id++ and lands in the index slot of that id, as in _append.
            index.push_back(&vertices.emplace_back(next_id++, *gate));
        } else if (const auto* circuit = std::get_if<QCircuit>(&node)) {
            for (QGate& expanded : circuit->gate_list()) {
                index.push_back(&vertices.emplace_back(next_id++, std::move(expanded)));
            }
        } else if (const auto* measure = std::get_if<QMeasure>(&node)) {
            // A measurement is stored as a Measure gate on its qubit, with the classical bit index
            // as a double parameter; to_qprog converts it back.
            QGate record(GateType::Measure, std::vector<std::size_t>{measure->qubit()},
                         std::vector<double>{static_cast<double>(measure->cbit().index)});
            index.push_back(&vertices.emplace_back(next_id++, std::move(record)));
        } else if (const auto* nested = std::get_if<QProg>(&node)) {
            // A dynamic nested program takes another path; it is skipped here.
            if (nested->kind() == QProgKind::Plain) _append_flattened(*nested);
        }
        // Kraus operations are dropped here, as the transpiler's static path has always
        // done (the simulator hands it none).
    }
}

void DAGQCircuit::from_qprog(const QProg& prog) {
    clear();
    // Reserves room for the top-level nodes only; circuits expanded below may grow the index
    // further.
    index.reserve(prog.nodes().size());
    _append_flattened(prog);
}

void DAGQCircuit::from_circuit(const QCircuit& circuit) {
    clear();
    std::vector<QGate> gates = circuit.gate_list();
    index.reserve(2 * gates.size());
    append_gates(std::move(gates));
}

const QCircuit& DAGQCircuit::get_circuit() {
    // append_gates does not set dirty, but clear() does, so a freshly converted graph is rebuilt
    // here. The reference is to the member, which the next rebuild overwrites.
    if (dirty) {
        cached_circuit = QCircuit();
        for (const DAGVertex& vertex : vertices) cached_circuit << vertex.gate;
        dirty = false;
    }
    return cached_circuit;
}

QProg DAGQCircuit::to_qprog() const {
    QProg prog;
    prog.reserve(index.size());
    for (const DAGVertex& vertex : vertices) {
        const QGate& gate = vertex.gate;
        if (gate.gate_type() == GateType::Measure) {
            const std::vector<double> params = gate.parameters();
            const double bit = params.empty() ? 0.0 : params[0];
            // Only a number that names a classical bit converts; anything else is bit 0.
            const auto cbit = bit >= 0 && bit < 0x1p64 ? static_cast<std::uint64_t>(bit) : 0;
            // Uses classical register 0. .at(0) throws std::out_of_range for a Measure gate with
            // no target.
            prog << QMeasure(gate.targets().at(0), CBit{0, cbit});
        } else {
            prog << gate;
        }
    }
    return prog;
}

std::vector<QGate> DAGQCircuit::gates() const {
    std::vector<QGate> out;
    out.reserve(vertices.size());
    for (const DAGVertex& vertex : vertices) out.push_back(vertex.gate);
    return out;
}

std::vector<QGate> DAGQCircuit::gates_unreserved() const {
    std::vector<QGate> out;
    for (const DAGVertex& vertex : vertices) out.push_back(vertex.gate);
    return out;
}

std::uint64_t DAGQCircuit::depth() const {
    // Slots are indexed by id, so index.size() covers every id. Each round counts one layer and
    // releases a successor once all its predecessors lie in earlier layers. Example: H(0), H(1),
    // CNOT(0,1), H(2) gives layers {H(0), H(1), H(2)} and {CNOT}, so depth 2.
    std::vector<std::uint32_t> in_degree(index.size(), 0);
    std::vector<const DAGVertex*> layer;
    for (const DAGVertex& vertex : vertices) {
        in_degree[vertex.id] = static_cast<std::uint32_t>(vertex.predecessors.size());
        if (vertex.predecessors.empty()) layer.push_back(&vertex);
    }
    std::uint64_t layers = 0;
    std::vector<const DAGVertex*> next;
    while (!layer.empty()) {
        ++layers;
        next.clear();
        for (const DAGVertex* vertex : layer) {
            for (const DAGVertex* successor : vertex->successors) {
                if (--in_degree[successor->id] == 0) next.push_back(successor);
            }
        }
        layer.swap(next);
    }
    return layers;
}

std::vector<TwoQubitBlock> DAGQCircuit::collect_2q_blocks() const {
    std::vector<TwoQubitBlock> blocks;
    // Each block takes at least one vertex that no other block takes, so this reserve is an upper
    // bound.
    blocks.reserve(index.size());
    std::vector<char> visited(index.size(), 0);
    // Which block a vertex was appended to (1-based; 0: none): "all predecessors are in
    // this block" becomes one look-up per predecessor.
    std::vector<std::uint32_t> in_block(index.size(), 0);
    std::uint32_t block_number = 0;
    std::vector<const DAGVertex*> queue;
    std::vector<std::uint64_t> ids;

    auto kind_of = [](const DAGVertex* vertex) { return vertex->gate.gate_type(); };
    for (const DAGVertex& seed : vertices) {
        const DAGVertex* const s = &seed;
        // Non-gates are marked and skipped; they never seed or join a block.
        if (is_non_gate(kind_of(s))) {
            visited[s->id] = 1;
            continue;
        }
        // Only untaken two-qubit gates seed a block; one-qubit gates join only through a seed.
        if (visited[s->id] || s->gate.qubits_num() != 2) continue;

        ++block_number;
        TwoQubitBlock block;
        block.qubits = s->gate.qubits();
        ids.clear();
        ids.reserve(32);
        // Records a vertex once, in the order vertices are popped, and tags it with the current
        // block number.
        auto take = [&](const DAGVertex* x) {
            if (!visited[x->id]) {
                ids.push_back(x->id);
                visited[x->id] = 1;
                in_block[x->id] = block_number;
            }
        };

        // Backwards: the one-qubit gates this one waits for, up to the previous
        // two-qubit gate on each qubit.
        queue.assign(1, s);
        // Breadth first from the seed, so ids start with the seed and then its one-qubit
        // predecessors by distance. Reversing them puts the farthest predecessors first and the
        // seed last.
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const DAGVertex* x = queue[head];
            take(x);
            for (const DAGVertex* p : x->predecessors) {
                if (is_non_gate(kind_of(p))) {
                    visited[p->id] = 1;
                } else if (!visited[p->id] && p->gate.qubits_num() == 1) {
                    queue.push_back(p);
                }
            }
        }
        std::reverse(ids.begin(), ids.end());

        // Forwards: one-qubit gates, and two-qubit gates on the same pair once all their
        // predecessors are in the block.
        queue.assign(1, s);
        // Starts again from the seed, which take() ignores as already taken. Forward vertices are
        // appended in breadth-first order after the reversed backward part.
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const DAGVertex* x = queue[head];
            take(x);
            for (const DAGVertex* c : x->successors) {
                const std::size_t arity = c->gate.qubits_num();
                if (is_non_gate(kind_of(c))) {
                    visited[c->id] = 1;
                } else if (arity == 1) {
                    queue.push_back(c);
                } else if (arity == 2) {
                    // A two-qubit successor is considered only from a vertex whose sole successor
                    // it is. From a vertex with several successors it is skipped, though it can
                    // still be queued from another predecessor.
                    if (x->successors.size() != 1) continue;
                    bool same_pair = true;
                    for (const std::size_t q : c->gate.controls()) {
                        same_pair = same_pair && std::find(block.qubits.begin(), block.qubits.end(), q) !=
                                                     block.qubits.end();
                    }
                    for (const std::size_t q : c->gate.targets()) {
                        same_pair = same_pair && std::find(block.qubits.begin(), block.qubits.end(), q) !=
                                                     block.qubits.end();
                    }
                    if (!same_pair) continue;
                    // in_block, set by take() as each vertex is popped, decides readiness.
                    // Example: for CNOT(0,1), H(0), CNOT(0,1), the seed has two successors, so its
                    // second CNOT is skipped. H(0) is queued, and from H(0) the second CNOT is
                    // ready, giving block 0, 1, 2.
                    bool ready = true;
                    for (const DAGVertex* p : c->predecessors) {
                        ready = ready && in_block[p->id] == block_number;
                    }
                    if (ready) queue.push_back(c);
                } else {
                    // Only gates reached forwards are checked for arity; the message is what
                    // callers see.
                    throw std::runtime_error("collect_2q_blocks not support more then 2q gate.");
                }
            }
        }
        block.vertex_ids = ids;
        blocks.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace Zezira3
