/*
 * Builds registers of qubit indices and hands out numbered names. Unnamed registers draw from a
 * process-wide atomic counter. make_unique_name keeps one counter per base under a mutex.
 */
#include "Core/QuantumCircuit/QuantumRegister.h"

#include "Utils/ErrorTrace.h"
#include "Utils/SizeLimit.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <numeric>
#include <utility>

namespace Zezira3 {
namespace {

// Circuits and programs are built concurrently by the workers of a circuit's unitary.
std::atomic<std::uint64_t> register_counter{0};

}  // namespace

QuantumRegister::QuantumRegister(std::int32_t size, std::string name,
                                 std::vector<std::size_t> qubits)
    : name(std::move(name)), size(static_cast<std::uint64_t>(size)), qubits(std::move(qubits)) {
    // These checks run before the counter is drawn, so a refused register uses up no number. Here
    // `size` is the signed argument.
    if (size < 0 || (!this->qubits.empty() && this->qubits.size() != this->size)) {
        throw_traced("Zezira3::QuantumRegister::QuantumRegister", "error number of qubits provided.");
    }
    // This runs only when no list is given: qubits 0 to size - 1 are filled in after the dimension
    // limit. A given list is kept as is, repeats included.
    if (this->qubits.empty() && size > 0) {
        checked_dimension(this->size, "QuantumRegister");
        this->qubits.resize(this->size);
        std::iota(this->qubits.begin(), this->qubits.end(), std::size_t{0});
    }
    if (this->name.empty()) this->name = "QuantumRegister" + std::to_string(register_counter++);
}

void QuantumRegister::add_qubit(std::size_t qubit) {
    if (std::find(qubits.begin(), qubits.end(), qubit) != qubits.end()) return;
    qubits.push_back(qubit);
    // A repeated qubit is ignored, and size only grows, to the highest qubit plus one.
    size = std::max<std::uint64_t>(size, qubit + 1);
}

std::string make_unique_name(const std::string& base) {
    static std::mutex table_mutex;
    static std::map<std::string, std::int32_t> counts;
    const std::lock_guard lock(table_mutex);
    std::int32_t& next = counts[base];
    const std::int32_t count = next;
    // Wraps (to a negative count) rather than overflowing.
    next = static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + 1u);
    return base + "_" + std::to_string(count);
}

}  // namespace Zezira3
