// The default rule table of the equivalence library. The order is part of the contract:
// it decides each source type's rule order and so the tie-break of the search's ranking,
// and each target list is the order in which the search visits that rule's targets.
#include "Transpiler/Translation/ControlledRules.h"
#include "Transpiler/Translation/EquivalenceLibrary.h"
#include "Transpiler/Translation/OneQubitRules.h"
#include "Transpiler/Translation/OracleTranslation.h"
#include "Transpiler/Translation/TwoQubitRules.h"

namespace Zezira3 {

// Fills m_rules through add_rule, which appends, so the rules of one source keep the order written
// here: U3 gets rules 1, 2, 3, 12 and 13 in that order. The trailing numbers count the rules, 65
// in all, which the tests check. instance() runs this once under std::call_once before handing out
// the library.
void EquivalenceLibrary::register_default_rules() {
    using enum GateType;
    // Each target list is also what _rank_rules scores against the basis: with basis {RZ, X1},
    // rule 1 scores 1, since only RZ counts, and rule 2 scores 2.
    add_rule(U3, {RZ, RX}, translate_u3_to_rz_rx);                     // 1
    add_rule(U3, {RZ, X1}, translate_u3_to_rz_x1);                     // 2
    add_rule(U3, {U4}, translate_u3_to_u4);                            // 3
    add_rule(H, {RZ, X1}, translate_h_to_rz_x1);                       // 4
    add_rule(S, {RZ}, translate_s_to_rz);                              // 5
    add_rule(T, {RZ}, translate_t_to_rz);                              // 6
    add_rule(P, {RZ}, translate_p_to_rz);                              // 7
    add_rule(X, {X1}, translate_x_to_x1);                              // 8
    add_rule(Y, {RZ, X1}, translate_y_to_rz_x1);                       // 9
    add_rule(Z, {RZ}, translate_z_to_rz);                              // 10
    add_rule(I, {U1}, translate_i_to_u1);                              // 11
    add_rule(U3, {RPHI, RZ}, translate_u3_to_rphi_rz);                 // 12
    add_rule(U3, {RPHI}, translate_u3_to_rphi);                        // 13
    add_rule(Y1, {RZ, X1}, translate_y1_to_rz_x1);                     // 14
    // Z1 has no rewrite function of its own and uses the S one.
    add_rule(Z1, {RZ}, translate_s_to_rz);                             // 15
    add_rule(RX, {RZ, X1}, translate_rx_to_rz_x1);                     // 16
    add_rule(RY, {RZ, X1}, translate_ry_to_rz_x1);                     // 17
    add_rule(RPHI, {U3}, translate_rphi_to_u3);                        // 18
    add_rule(RZ, {U1}, translate_rz_to_u1);                            // 19
    add_rule(Z, {U1}, translate_z_to_u1);                              // 20
    add_rule(T, {U1}, translate_t_to_u1);                              // 21
    // P uses the same rewrite function as RZ to U1.
    add_rule(P, {U1}, translate_rz_to_u1);                             // 22
    add_rule(S, {U1}, translate_s_to_u1);                              // 23
    add_rule(U1, {U3}, translate_u1_to_u3);                            // 24
    add_rule(U2, {U3}, translate_u2_to_u3);                            // 25
    add_rule(U4, {U3}, translate_u4_to_u3);                            // 26
    add_rule(Y, {U3}, translate_y_to_u3);                              // 27
    add_rule(RY, {U3}, translate_ry_to_u3);                            // 28
    add_rule(X, {U3}, translate_x_to_u3);                              // 29
    add_rule(RX, {U3}, translate_rx_to_u3);                            // 30
    add_rule(H, {U2}, translate_h_to_u2);                              // 31
    add_rule(X, {RX}, translate_x_to_rx);                              // 32
    add_rule(X1, {RX}, translate_x1_to_rx);                            // 33
    add_rule(Y, {RY}, translate_y_to_ry);                              // 34
    add_rule(H, {RX, RY}, translate_h_to_rx_ry);                       // 35
    // From here to rule 52 the sources are single-controlled types, whose rewrites read qubits()
    // as (control, target).
    add_rule(CH, {CNOT, H, P}, translate_ch_to_cnot_h_p);              // 36
    add_rule(CU1, {CNOT, U1}, translate_cu1_to_cnot_u1);               // 37
    add_rule(CU2, {CNOT, U1, U3}, translate_cu2_to_cnot_u1_u3);        // 38
    add_rule(CU3, {CNOT, U1, U3}, translate_cu3_to_cnot_u1_u3);        // 39
    add_rule(CU, {CNOT, P, U3}, translate_cu_to_cnot_p_u3);            // 40
    add_rule(CP, {CNOT, P}, translate_cp_to_cnot_p);                   // 41
    // CT and CS register the CP rewrite, which picks their fixed angle from the gate type.
    add_rule(CT, {CNOT, P}, translate_cp_to_cnot_p);                   // 42
    add_rule(CS, {CNOT, P}, translate_cp_to_cnot_p);                   // 43
    add_rule(CY, {CNOT, P}, translate_cy_to_cnot_p);                   // 44
    add_rule(CZ, {CNOT, H}, translate_cz_to_cnot_h);                   // 45
    add_rule(CRX, {CNOT, U1, U3}, translate_crx_to_cnot_u1_u3);        // 46
    // CX1 shares the CRX rewrite, which uses pi/2 for it.
    add_rule(CX1, {CNOT, U1, U3}, translate_crx_to_cnot_u1_u3);        // 47
    add_rule(CRY, {CNOT, RY}, translate_cry_to_cnot_ry);               // 48
    add_rule(CY1, {CNOT, RY}, translate_cry_to_cnot_ry);               // 49
    add_rule(CRZ, {CNOT, RZ}, translate_crz_to_cnot_rz);               // 50
    add_rule(CZ1, {CNOT, RZ}, translate_crz_to_cnot_rz);               // 51
    // CRPHI reaches two-qubit gates only through ORACLE, whose own rule, 65, turns it into CZ and
    // U4.
    add_rule(CRPHI, {ORACLE}, translate_crphi_to_oracle);              // 52
    add_rule(RXX, {CNOT, RZ, H}, translate_rxx_to_cnot_rz_h);          // 53
    add_rule(RYY, {CNOT, RZ, RX}, translate_ryy_to_cnot_rx_rz);        // 54
    add_rule(RZX, {CNOT, RZ, H}, translate_rzx_to_cnot_rz_h);          // 55
    add_rule(RZZ, {CNOT, RZ}, translate_rzz_to_cnot_rz);               // 56
    // Rules 57 and 58 rewrite MS into CZ and CZ into MS; _search skips any rule whose target set
    // is already a state on its current path, so this cycle, like CZ and CNOT in rules 45 and 63,
    // cannot deepen without bound.
    add_rule(MS, {CZ, U3}, translate_ms_to_cz_u3);                     // 57
    add_rule(CZ, {U3, MS}, translate_cz_to_ms_u3);                     // 58
    add_rule(CZ, {MS, RPHI}, translate_cz_to_ms_rphi);                 // 59
    add_rule(ISWAP, {CNOT, S, H}, translate_iswap_to_cnot_s_h);        // 60
    add_rule(SQISWAP, {CZ, RZ, X1}, translate_sqiswap_to_cz_rz_x1);    // 61
    add_rule(SWAP, {CNOT}, translate_swap_to_cnot);                    // 62
    // CNOT has two rules; which is tried first depends on their scores against the basis, and rule
    // 63 comes first in a tie.
    add_rule(CNOT, {CZ, RZ, X1}, translate_cnot_to_cz_rz_x1);          // 63
    add_rule(CNOT, {CP, U3}, translate_cnot_to_cp_u3);                 // 64
    // ORACLE is the last rule; the rule tests skip it as a source because its rewrite synthesises
    // gates from the oracle's matrix.
    add_rule(ORACLE, {CZ, U4}, translate_oracle_to_cz_u4);             // 65
}

}  // namespace Zezira3
