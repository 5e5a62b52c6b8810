/*
 * Checks DAGQCircuit against independent references. build()'s edges are compared with a backward
 * scan over the gate list, and depth() with a longest-chain count. collect_2q_blocks() is checked
 * by contracting each block and comparing the reordered circuit's unitary with the original.
 * Random gate lists come from random_gates and are built into graphs by graph_of, while small
 * fixed circuits pin down edge order, cuts, failures and exact block contents. The remaining tests
 * cover insert, removal and reindex bookkeeping, copy and move, and conversion to and from
 * programs and circuits.
 */
#include "Transpiler/Dag/DAGQCircuit.h"

#include "Core/QuantumCircuit/DenseOperators.test.h"
#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace Zezira3 {
namespace {

using test_support::error_text;
using Ids = std::vector<std::uint64_t>;

// The barrier's qubits are passed as its targets. The measure helper stores the classical bit as a
// parameter, the same form from_qprog produces.
QGate barrier(std::vector<std::size_t> qubits) { return QGate(GateType::BARRIER, std::move(qubits), {}); }
QGate measure(std::size_t qubit, double cbit) { return QGate(GateType::Measure, {qubit}, {cbit}); }
QGate Y(std::size_t qubit) { return QGate(GateType::Y, {qubit}, {}); }
QGate Z(std::size_t qubit) { return QGate(GateType::Z, {qubit}, {}); }
QGate toffoli(std::size_t a, std::size_t b, std::size_t t) { return QGate(GateType::TOFFOLI, {a, b, t}, {}); }

// A fresh graph starts at next_id 0, so vertex ids equal positions in `gates`.
DAGQCircuit graph_of(const std::vector<QGate>& gates) {
    DAGQCircuit dag;
    dag.append_gates(gates);
    dag.build();
    return dag;
}

Ids ids_of(const VertexLinks& links) {
    Ids ids;
    for (const DAGVertex* v : links) ids.push_back(v->id);
    return ids;
}

Ids list_ids(const DAGQCircuit& dag) {
    Ids ids;
    for (const DAGVertex& v : dag.vertices) ids.push_back(v.id);
    return ids;
}

std::vector<std::string> names(const DAGQCircuit& dag) {
    std::vector<std::string> out;
    for (const DAGVertex& v : dag.vertices) out.push_back(v.gate.name());
    return out;
}

// The edges build() must give, found by scanning backwards from every gate: the last
// earlier gate on each of its qubits, unless a cut (a Measure or later type, or a gate
// on three or more qubits) lies in between.
std::vector<Ids> reference_predecessors(const std::vector<QGate>& gates) {
    // Barriers are excluded because build() links them instead of cutting at them.
    auto cuts = [](const QGate& g) {
        return g.gate_type() != GateType::BARRIER && (is_non_gate(g.gate_type()) || g.qubits_num() > 2);
    };
    // Scans j = k-1 down to 0; `j-- > 0` stops cleanly at k = 0 for the unsigned index. A cut met
    // first ends the scan with -1, since build() forgets everything before a cut.
    auto previous_on = [&](std::size_t k, std::size_t q) -> std::int64_t {
        for (std::size_t j = k; j-- > 0;) {
            if (cuts(gates[j])) return -1;
            const std::vector<std::size_t> qs = gates[j].qubits();
            if (std::find(qs.begin(), qs.end(), q) != qs.end()) return static_cast<std::int64_t>(j);
        }
        return -1;
    };
    std::vector<Ids> preds(gates.size());
    for (std::size_t k = 0; k < gates.size(); ++k) {
        const QGate& g = gates[k];
        // Cuts get no predecessors, matching build().
        if (cuts(g)) continue;
        if (g.gate_type() == GateType::BARRIER) {
            // The set drops a vertex that is last on several barrier qubits and orders sources by
            // id, as build() does.
            std::set<std::uint64_t> sources;
            for (const std::size_t q : g.qubits()) {
                if (const auto p = previous_on(k, q); p >= 0) sources.insert(static_cast<std::uint64_t>(p));
            }
            preds[k].assign(sources.begin(), sources.end());
            continue;
        }
        // Uses build()'s choice of qubits: first target, then first control or else second target.
        // pb equal to pa is dropped, giving one edge.
        const std::size_t a = g.target_qubits()[0];
        const auto pa = previous_on(k, a);
        if (pa >= 0) preds[k].push_back(static_cast<std::uint64_t>(pa));
        if (g.qubits_num() == 2) {
            const std::size_t b = g.control_qubits().empty() ? g.target_qubits()[1] : g.control_qubits()[0];
            const auto pb = previous_on(k, b);
            if (pb >= 0 && pb != pa) preds[k].push_back(static_cast<std::uint64_t>(pb));
        }
    }
    return preds;
}

// Random gates on `n` qubits: one- and two-qubit gates (some with a control), and, when
// asked, barriers, measurements and three-qubit gates.
std::vector<QGate> random_gates(std::size_t n, std::size_t count, std::mt19937& rng, bool with_cuts) {
    // Kinds 0-6 are one- and two-qubit gates; 7-9 (barrier, measure, Toffoli) appear only with
    // with_cuts.
    std::uniform_int_distribution<int> kind(0, with_cuts ? 9 : 6);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<QGate> gates;
    while (gates.size() < count) {
        // Three qubits are drawn each time; one-qubit kinds use only q[0], two-qubit kinds q[0]
        // and q[1].
        const auto q = test_support::random_qubits(3, n, rng);
        switch (kind(rng)) {
            case 0: gates.push_back(H(q[0])); break;
            case 1: gates.push_back(RZ(q[0], angle(rng))); break;
            case 2: gates.push_back(U3(q[0], angle(rng), angle(rng), angle(rng))); break;
            case 3: gates.push_back(CNOT(q[0], q[1])); break;
            case 4: gates.push_back(CZ(q[0], q[1])); break;
            case 5: gates.push_back(RX(q[0], angle(rng)).control(q[1])); break;
            case 6: gates.push_back(ISWAP(q[0], q[1])); break;
            case 7: gates.push_back(barrier({q[0], q[1], q[2]})); break;
            case 8: gates.push_back(measure(q[0], 1.0)); break;
            default: gates.push_back(toffoli(q[0], q[1], q[2])); break;
        }
    }
    return gates;
}

TEST(DAGQCircuit, EdgesMatchAnIndependentRebuild) {
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        const std::vector<QGate> gates = random_gates(5, 80, rng, true);
        const DAGQCircuit dag = graph_of(gates);
        const std::vector<Ids> expected = reference_predecessors(gates);
        // Inverting the predecessors in increasing k reproduces build()'s successor order, since
        // build() adds each edge while linking the later vertex.
        std::vector<Ids> expected_successors(gates.size());
        for (std::size_t k = 0; k < gates.size(); ++k) {
            for (const std::uint64_t p : expected[k]) expected_successors[p].push_back(k);
        }
        for (const DAGVertex& v : dag.vertices) {
            EXPECT_EQ(ids_of(v.predecessors), expected[v.id]) << "vertex " << v.id;
            EXPECT_EQ(ids_of(v.successors), expected_successors[v.id]) << "vertex " << v.id;
            for (const DAGVertex* s : v.successors) EXPECT_LT(v.id, s->id);  // list order is topological
        }
    }
}

TEST(DAGQCircuit, EdgeCases) {
    {
        DAGQCircuit dag;
        dag.from_qprog(QProg());
        dag.build();
        EXPECT_TRUE(dag.vertices.empty());
        EXPECT_EQ(dag.depth(), 0u);
        EXPECT_TRUE(dag.collect_2q_blocks().empty());
    }
    {  // the second of two CNOTs on the same pair has one predecessor
        const DAGQCircuit dag = graph_of({CNOT(0, 1), CNOT(0, 1)});
        EXPECT_EQ(ids_of(dag.index[1]->predecessors), (Ids{0}));
        EXPECT_EQ(ids_of(dag.index[0]->successors), (Ids{1}));
    }
    {  // a measurement cuts: no edges across it, none of its own
        const DAGQCircuit dag = graph_of({H(0), measure(0, 0), X(0)});
        for (const DAGVertex& v : dag.vertices) {
            EXPECT_TRUE(v.predecessors.empty() && v.successors.empty()) << v.id;
        }
    }
    {  // a barrier depends on each qubit's last gate in id order; later gates on it
        const DAGQCircuit dag = graph_of({H(1), H(0), barrier({0, 1}), X(0), X(1)});
        // H(1) is id 0 and H(0) is id 1. The barrier's predecessors come in id order {0, 1}, not
        // in the order of its qubits.
        EXPECT_EQ(ids_of(dag.index[2]->predecessors), (Ids{0, 1}));
        EXPECT_EQ(ids_of(dag.index[3]->predecessors), (Ids{2}));
        EXPECT_EQ(ids_of(dag.index[4]->predecessors), (Ids{2}));
    }
    {  // a three-qubit gate cuts and joins no block
        const DAGQCircuit dag = graph_of({CNOT(0, 1), toffoli(0, 1, 2), CNOT(0, 1)});
        // The Toffoli has no edges, so the CNOTs on either side end up in separate blocks.
        EXPECT_TRUE(dag.index[1]->predecessors.empty() && dag.index[1]->successors.empty());
        EXPECT_TRUE(dag.index[2]->predecessors.empty());
        const auto blocks = dag.collect_2q_blocks();
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].vertex_ids, (Ids{0}));
        EXPECT_EQ(blocks[1].vertex_ids, (Ids{2}));
    }
    {  // the controlled gate's second qubit is its first control
        const DAGQCircuit dag = graph_of({H(2), H(0), RX(0, 0.1).control(2)});
        // a is target 0, last at id 1, and is linked first; then control 2, last at id 0.
        EXPECT_EQ(ids_of(dag.index[2]->predecessors), (Ids{1, 0}));
    }
    {  // a failed build: edges before the offending gate, none from it on
        DAGQCircuit dag = graph_of({H(0), CNOT(0, 1), X(1), CZ(0, 1)});
        // A gate with no qubits goes behind vertex 1 as id 4, making the list 0, 1, 4, 2, 3, so
        // build() throws on reaching id 4.
        dag.insert({{1, {QGate(GateType::H, {}, {})}}});
        EXPECT_EQ(error_text([&] { dag.build(); }), "DAGQCircuit::build:  Only supports single and double gate");
        EXPECT_EQ(ids_of(dag.index[1]->predecessors), (Ids{0}));
        for (const std::uint64_t id : {4, 2, 3}) {
            EXPECT_TRUE(dag.index[id]->predecessors.empty() && dag.index[id]->successors.empty()) << id;
        }
    }
    {  // a qubit whose table would pass the size limit
        DAGQCircuit dag;
        // Qubit 2^40 is past the size limit, so growing the per-qubit table throws
        // std::invalid_argument.
        dag.append_gates({H(std::size_t{1} << 40)});
        EXPECT_NE(error_text<std::invalid_argument>([&] { dag.build(); }), "");
    }
}

TEST(DAGQCircuit, BlocksOfThePartsExamples) {
    {  // CNOT, H on the control, CNOT: one block, in that order
        const auto blocks = graph_of({CNOT(0, 1), H(0), CNOT(0, 1)}).collect_2q_blocks();
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].vertex_ids, (Ids{0, 1, 2}));
        EXPECT_EQ(blocks[0].qubits, (std::vector<std::size_t>{0, 1}));
    }
    {  // one-qubit gates before and after; a barrier and a measure never join
        // CZ(1,0) takes H(0) and T(1) backwards and S(0) forwards, then stops at the barrier.
        // CZ(0,1) and the CNOT each form a block of their own because the barrier and the
        // measurement cut them off.
        const auto blocks =
            graph_of({H(0), T(1), CZ(1, 0), S(0), barrier({0, 1}), CZ(0, 1), measure(0, 0), CNOT(0, 1)})
                .collect_2q_blocks();
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[0].vertex_ids, (Ids{0, 1, 2, 3}));  // backwards breadth first, reversed
        EXPECT_EQ(blocks[0].qubits, (std::vector<std::size_t>{1, 0}));
        EXPECT_EQ(blocks[1].vertex_ids, (Ids{5}));
        EXPECT_EQ(blocks[2].vertex_ids, (Ids{7}));
    }
    {  // a two-qubit gate on another pair stops the block
        // The seed has two successors, so nothing two-qubit joins it. CNOT(1,2) is on another
        // pair, and the last CNOT depends on it, so it never has all its predecessors in the first
        // block.
        const auto blocks = graph_of({CNOT(0, 1), CNOT(1, 2), CNOT(0, 1)}).collect_2q_blocks();
        ASSERT_EQ(blocks.size(), 3u);
    }
}

// Contract every block into one node: the contracted graph must stay acyclic (no path
// leaves a block and re-enters it). Returns the gates in a topological order of it, each
// block's gates in block order.
std::vector<QGate> contracted_order(const DAGQCircuit& dag, const std::vector<TwoQubitBlock>& blocks) {
    const std::size_t n = dag.index.size();
    // group maps a vertex id to its block, or -1 outside any block; a vertex in two blocks fails
    // the test.
    std::vector<std::int64_t> group(n, -1);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (const std::uint64_t id : blocks[b].vertex_ids) {
            EXPECT_EQ(group[id], -1) << "vertex " << id << " in two blocks";
            group[id] = static_cast<std::int64_t>(b);
        }
    }
    // Nodes: blocks 0 .. B-1, then one per vertex outside blocks.
    auto node_of = [&](std::uint64_t id) {
        return group[id] >= 0 ? static_cast<std::size_t>(group[id]) : blocks.size() + id;
    };
    const std::size_t nodes = blocks.size() + n;
    // The sets drop repeated edges between the same two nodes so each counts once in `in`; edges
    // inside a block are skipped.
    std::vector<std::set<std::size_t>> out(nodes);
    std::vector<int> in(nodes, 0);
    for (const DAGVertex& v : dag.vertices) {
        for (const DAGVertex* s : v.successors) {
            const std::size_t a = node_of(v.id), b = node_of(s->id);
            if (a != b && out[a].insert(b).second) ++in[b];
        }
    }
    std::vector<std::size_t> ready;
    // Seeds the ready stack with each node that has no incoming edge, once.
    for (const DAGVertex& v : dag.vertices) {
        const std::size_t a = node_of(v.id);
        if (in[a] == 0 && std::find(ready.begin(), ready.end(), a) == ready.end()) ready.push_back(a);
    }
    std::vector<QGate> order;
    std::size_t emitted = 0;
    // Kahn's algorithm with a stack; popping a block emits all its gates at once, in block order.
    while (!ready.empty()) {
        const std::size_t a = ready.back();
        ready.pop_back();
        ++emitted;
        if (a < blocks.size()) {
            for (const std::uint64_t id : blocks[a].vertex_ids) order.push_back(dag.index[id]->gate);
        } else {
            order.push_back(dag.index[a - blocks.size()]->gate);
        }
        for (const std::size_t b : out[a]) {
            if (--in[b] == 0) ready.push_back(b);
        }
    }
    // Counts only nodes that occur. When the contracted graph has a cycle, some node never reaches
    // in-degree 0 and emitted falls short.
    const std::set<std::size_t> used = [&] {
        std::set<std::size_t> s;
        for (const DAGVertex& v : dag.vertices) s.insert(node_of(v.id));
        return s;
    }();
    EXPECT_EQ(emitted, used.size()) << "the contracted graph has a cycle";
    return order;
}

TEST(DAGQCircuit, BlocksAreSound) {
    std::mt19937 rng(5);
    for (int round = 0; round < 12; ++round) {
        const std::size_t n = 4;
        std::vector<QGate> gates = random_gates(n, 120, rng, false);
        // Six barriers on qubits 0 and 2 at random places; with_cuts is false, so these are the
        // only non-gates.
        for (std::size_t k = 0; k < 6; ++k) {
            gates.insert(gates.begin() + static_cast<std::ptrdiff_t>(rng() % gates.size()), barrier({0, 2}));
        }
        const DAGQCircuit dag = graph_of(gates);
        const auto blocks = dag.collect_2q_blocks();
        for (const TwoQubitBlock& block : blocks) {
            std::set<std::uint64_t> seen;
            int two_qubit = 0;
            // Each block must hold no non-gates and touch only its own qubits. Every predecessor
            // inside the block must be listed earlier, and the block needs at least one two-qubit
            // gate.
            for (const std::uint64_t id : block.vertex_ids) {
                const QGate& g = dag.index[id]->gate;
                EXPECT_FALSE(is_non_gate(g.gate_type()));
                two_qubit += g.qubits_num() == 2 ? 1 : 0;
                for (const std::size_t q : g.qubits()) {
                    EXPECT_NE(std::find(block.qubits.begin(), block.qubits.end(), q), block.qubits.end());
                }
                for (const DAGVertex* p : dag.index[id]->predecessors) {
                    if (std::find(block.vertex_ids.begin(), block.vertex_ids.end(), p->id) != block.vertex_ids.end()) {
                        EXPECT_TRUE(seen.contains(p->id)) << "block order is not an execution order";
                    }
                }
                seen.insert(id);
            }
            EXPECT_GE(two_qubit, 1);
        }
        // Barriers are filtered out of both sequences, and the reordered circuit must then give
        // the original's unitary to 1e-12.
        std::vector<QGate> unitary_gates;
        for (const QGate& g : contracted_order(dag, blocks)) {
            if (!is_non_gate(g.gate_type())) unitary_gates.push_back(g);
        }
        std::vector<QGate> original;
        for (const QGate& g : gates) {
            if (!is_non_gate(g.gate_type())) original.push_back(g);
        }
        EXPECT_TRUE(test_support::equal_including_phase(test_support::unitary_of(unitary_gates, n),
                                                        test_support::unitary_of(original, n), 1e-12));
    }
}

TEST(DAGQCircuit, DepthIsTheLongestChain) {
    std::mt19937 rng(3);
    for (int round = 0; round < 10; ++round) {
        const std::vector<QGate> gates = random_gates(6, 150, rng, true);
        const DAGQCircuit dag = graph_of(gates);
        // level[k] is the number of vertices on the longest chain ending at k. Predecessors always
        // have smaller indices, so one forward pass fills it, and a Kahn layering has exactly that
        // many layers.
        std::vector<std::uint64_t> level(gates.size(), 1);
        std::uint64_t longest = 0;
        const std::vector<Ids> preds = reference_predecessors(gates);
        for (std::size_t k = 0; k < gates.size(); ++k) {
            for (const std::uint64_t p : preds[k]) level[k] = std::max(level[k], level[p] + 1);
            longest = std::max(longest, level[k]);
        }
        EXPECT_EQ(dag.depth(), longest);
    }
    // Layers {H(0), H(1), H(2)} and {CNOT}.
    EXPECT_EQ(graph_of({H(0), H(1), CNOT(0, 1), H(2)}).depth(), 2u);
}

TEST(DAGQCircuit, InsertPlacesGatesBehindTheirVertex) {
    DAGQCircuit dag;
    dag.append_gates({H(0), X(0), Y(0), Z(0)});
    // Keys in reverse list order need several walks of the list; ids go out in key order.
    dag.insert({{0, {S(0)}}, {3, {T(0), H(1)}}});
    dag.insert({{1, {X1(0)}}});
    // S (id 4) sits behind id 0, T and H (ids 5 and 6) behind id 3, and X1 (id 7) behind id 1.
    EXPECT_EQ(names(dag), (std::vector<std::string>{"H", "S", "X", "X1", "Y", "Z", "T", "H"}));
    EXPECT_EQ(list_ids(dag), (Ids{0, 4, 1, 7, 2, 3, 5, 6}));
    EXPECT_EQ(dag.next_id, 8u);
    EXPECT_EQ(dag.index.size(), 8u);
    EXPECT_EQ(dag.index[7]->gate.name(), "X1");
    EXPECT_TRUE(dag.dirty);

    dag.remove_vertexs_need_build({2});
    const std::string message = "DAGQCircuit::insert: index out of range";
    EXPECT_EQ(error_text([&] { dag.insert({{2, {H(0)}}}); }), message);   // removed
    EXPECT_EQ(error_text([&] { dag.insert({{99, {H(0)}}}); }), message);  // never handed out
    // Smaller keys than the failing one are placed before the failure.
    EXPECT_EQ(error_text([&] { dag.insert({{0, {Y(0)}}, {50, {H(0)}}}); }), message);
    // There were 8 vertices before the removal and 7 after; the Y placed by the last failing call
    // brings the count back to 8.
    EXPECT_EQ(dag.vertices.size(), 8u);
}

TEST(DAGQCircuit, RemoveChecksEveryIdFirst) {
    DAGQCircuit dag = graph_of({H(0), CNOT(0, 1), X(1), H(0)});
    const std::string message = "DAGQCircuit::remove_vertexs_need_build: vertex not found.";
    // Id 4 equals next_id, so the call fails before id 1 is removed.
    EXPECT_EQ(error_text([&] { dag.remove_vertexs_need_build({1, 4}); }), message);
    EXPECT_EQ(dag.vertices.size(), 4u);
    // Duplicate ids are allowed; the index keeps its four slots, with nulls at 1 and 3.
    dag.remove_vertexs_need_build({3, 1, 1});
    EXPECT_EQ(list_ids(dag), (Ids{0, 2}));
    EXPECT_EQ(dag.index.size(), 4u);
    EXPECT_EQ(dag.index[1], nullptr);
    EXPECT_EQ(error_text([&] { dag.remove_vertexs_need_build({1}); }), message);
    // Renumbering compacts the ids to 0 and 1, so old id 2, X(1), becomes id 1.
    dag.reindex();
    EXPECT_EQ(list_ids(dag), (Ids{0, 1}));
    EXPECT_EQ(dag.index.size(), 2u);
    EXPECT_EQ(dag.next_id, 2u);
    EXPECT_EQ(dag.index[1]->gate.name(), "X");
}

TEST(DAGQCircuit, CopyAndMove) {
    DAGQCircuit source = graph_of({H(0), CNOT(0, 1), barrier({0, 1, 2}), CZ(1, 2)});
    source.qubit_mapping = {{0, 3}, {1, 4}};
    source.layout_embedded = true;
    // The copy has new vertices with the same ids and neighbour order, and its edges point into
    // its own index, never into the source.
    const DAGQCircuit copy(source);
    EXPECT_FALSE(copy.layout_embedded);
    EXPECT_EQ(copy.qubit_mapping, source.qubit_mapping);
    ASSERT_EQ(copy.vertices.size(), source.vertices.size());
    auto s = source.vertices.begin();
    for (const DAGVertex& c : copy.vertices) {
        EXPECT_NE(&c, &*s);
        EXPECT_EQ(c.id, s->id);
        EXPECT_EQ(ids_of(c.predecessors), ids_of(s->predecessors));
        EXPECT_EQ(ids_of(c.successors), ids_of(s->successors));
        for (const DAGVertex* p : c.predecessors) EXPECT_EQ(copy.index[p->id], p);
        EXPECT_EQ(copy.index[c.id], &c);
        ++s;
    }

    DAGQCircuit target;
    target.qubit_mapping = {{7, 7}};
    const DAGVertex* first = &source.vertices.front();
    // Move assignment replaces the target's mapping {7: 7} with the source's and leaves the source
    // empty.
    target = std::move(source);
    EXPECT_TRUE(target.layout_embedded == false);  // the target's own flag stays
    EXPECT_EQ(&target.vertices.front(), first);    // vertices move, addresses stay
    EXPECT_EQ(target.index[0], first);
    EXPECT_EQ(target.qubit_mapping, (std::unordered_map<int, int>{{0, 3}, {1, 4}}));
    EXPECT_TRUE(source.vertices.empty() && source.index.empty() && source.qubit_mapping.empty());
}

TEST(DAGQCircuit, ProgramsRoundTrip) {
    QCircuit inner;
    inner << H(0) << CNOT(0, 1);
    inner.apply_dagger();
    QProg prog;
    // A daggered circuit, a Kraus operation that from_qprog drops, a measurement and a plain gate.
    prog << inner << KrausOperation({0}, {}) << QMeasure(5, CBit{0, 3}) << X(2);
    DAGQCircuit dag;
    dag.qubit_mapping = {{1, 1}};
    dag.from_qprog(prog);
    // The circuit expands to CNOT then H, with the dagger flag set. The measurement becomes a
    // Measure gate whose parameter is the classical bit, 3.
    EXPECT_EQ(names(dag), (std::vector<std::string>{"CNOT", "H", "Measure", "X"}));
    EXPECT_EQ(dag.index[2]->gate.parameters(), (std::vector<double>{3.0}));
    EXPECT_TRUE(dag.index[0]->gate.is_dagger());
    // from_qprog keeps the mapping that was already set.
    EXPECT_EQ(dag.qubit_mapping.size(), 1u);

    // to_qprog turns the Measure gate back into a measurement on qubit 5 with classical bit 3.
    const QProg back = dag.to_qprog();
    ASSERT_EQ(back.nodes().size(), 4u);
    const auto& m = std::get<QMeasure>(back.nodes()[2]);
    EXPECT_EQ(m.qubit(), 5u);
    EXPECT_EQ(m.cbit().index, 3u);
    EXPECT_EQ(std::get<QGate>(back.nodes()[3]).name(), "X");

    EXPECT_EQ(dag.gates().size(), 4u);
    EXPECT_EQ(dag.gates_unreserved().size(), 4u);
    // get_circuit() clears dirty, and the second call returns the same cached object.
    const QCircuit& circuit = dag.get_circuit();
    EXPECT_EQ(circuit.gate_list().size(), 4u);
    EXPECT_FALSE(dag.dirty);
    EXPECT_EQ(&dag.get_circuit(), &circuit);

    DAGQCircuit from_circuit;
    from_circuit.from_circuit(inner);
    EXPECT_EQ(names(from_circuit), (std::vector<std::string>{"CNOT", "H"}));
}

}  // namespace
}  // namespace Zezira3
