#include "IterableArguments.h"

#include "InitialisedObjects.h"
#include "IntegerArguments.h"
#include "NumberArguments.h"
#include "StateKit/Matrix.h"
#include "Utils/SizeLimit.h"
#include "Utils/ThreadContext.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace py = pybind11;

namespace Zezira3::Bindings {

// An iterable read whole: the items it gave, or none when its __len__ declared more
// than the limit (`declared`), the items up to the first that no list argument takes
// (`refused`), and its extents by item depth, once counted.
struct ReadIterable {
    py::object iterable;  // held, so that no other object takes its address
    int depth = 0;        // the depth its items were counted at as they were read
    py::list items;
    std::optional<std::uint64_t> declared;
    bool refused = false;
    bool reading = true;  // until its iterator ends: met again before, it holds itself
    std::array<std::optional<Extent>, 4> extents;
};

namespace {

// The calling thread's innermost memory (a thread-local variable would be allocated at
// a thread's first call, and the process ended where that fails: Utils/ThreadContext.h).
const ThreadSpecificPointer g_current_memory;

IterableMemory* current_memory() {
    return static_cast<IterableMemory*>(g_current_memory.get());
}

// The depth at which the items of an argument read from its iterator are counted: as
// operators (of rows of numbers), the deepest any argument looks, whichever overload
// reads it first, so that what is held is bounded by the numbers it holds.
constexpr int kReadDepth = 3;

// The least an item the reader holds counts as, when it is no number (IterableArguments.h).
constexpr std::uint64_t kHeldItemNumbers = 16;

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// The depth the items of an item counted at `depth` are counted at: a row's items are
// numbers, anything deeper holds items one level less deep.
int inner(int depth) {
    return depth <= 2 ? 0 : depth - 1;
}

// The numbers list arguments take most often: counted and converted without a look.
bool plain_number(PyObject* object) {
    return PyFloat_CheckExact(object) || PyLong_CheckExact(object) || PyComplex_CheckExact(object) ||
           PyBool_Check(object);
}

// The elements of a Matrix object, read without copying it; 0 for any other object.
// Asks the type first: pybind11's caster looks for a foreign module's own types
// through an attribute lookup that fails, which is slow.
std::uint64_t matrix_elements(py::handle item) {
    const auto* matrix_type = py::detail::get_type_info(typeid(StateKit::CMatrix));
    if (matrix_type == nullptr || PyObject_TypeCheck(item.ptr(), matrix_type->type) == 0) return 0;
    require_initialised(item);
    py::detail::make_caster<StateKit::CMatrix> caster;
    if (!caster.load(item, false)) return 0;
    const auto& matrix = py::detail::cast_op<const StateKit::CMatrix&>(caster);
    return saturating_product(matrix.row_total(), matrix.col_total());
}

// Throws the size-limit ValueError when `items` items of at most `widest` numbers pass
// the limit (asking check_dense_size only then, for its message).
void check_items(std::uint64_t items, std::uint64_t widest) {
    if (items > kMaxDenseElements / widest) check_dense_size(items, widest, kSequenceArgument);
}

// Whether `object` is an item no list argument takes, as a number, a row, an operator or a
// Matrix: a str, bytes, set, frozenset or dict (of the type itself: a subclass may be a
// number through __complex__).
bool never_an_item(PyObject* object) {
    return PyUnicode_CheckExact(object) || PyBytes_CheckExact(object) || PySet_CheckExact(object) ||
           PyFrozenSet_CheckExact(object) || PyDict_CheckExact(object);
}

// Whether `object` can be iterated in no way: a number (or no item at all), at the cost
// of two looks at its type.
bool iterates_not(PyObject* object) {
    return Py_TYPE(object)->tp_iter == nullptr && PySequence_Check(object) == 0;
}

// Whether `item` holds items, and so is no number: a list, a tuple, an array or a
// memoryview of one or more dimensions, any other iterable a list argument takes.
bool holds_items(py::handle item) {
    PyObject* object = item.ptr();
    if (PyList_Check(object) || PyTuple_Check(object)) return true;
    if (iterates_not(object)) return false;
    if (py::isinstance<py::array>(item)) return py::reinterpret_borrow<py::array>(item).ndim() > 0;
    if (PyMemoryView_Check(object)) return PyMemoryView_GET_BUFFER(object)->ndim > 0;
    return is_list_like(item);
}

// Whether `item`, looked into, is read through its iterator (into a list of the reader's).
bool read_through_iterator(py::handle item) {
    PyObject* object = item.ptr();
    return !PyList_Check(object) && !PyTuple_Check(object) && !PyMemoryView_Check(object) &&
           !Py_IS_TYPE(object, &PyRange_Type) && !py::isinstance<py::array>(item);
}

// Whether `object` tells its length through __len__ (one defined in Python too).
bool has_length(PyObject* object) {
    const PySequenceMethods* methods = Py_TYPE(object)->tp_as_sequence;
    return PySequence_Check(object) != 0 && methods != nullptr && methods->sq_length != nullptr;
}

// Who holds the items being counted: the caller (a list or tuple it gave, and what is in
// it), or the reader (the items of an iterable it read, and what is in them), either
// after the read (counted at a depth an argument asks for) or during it (counted as deep
// as any argument looks at their level, so that an item no argument takes there ends
// the read).
enum class Holder { Caller, Reader, Reading };

}  // namespace

// The walk over list arguments: counting, reading iterables, remembering what was read.
struct Reader {
    // The numbers `item` holds, looked into `depth` levels (IterableArguments.h), when
    // any argument looks at most `deepest` levels into it; none when `holder` is
    // Reading and no list argument takes the item there.
    static std::optional<std::uint64_t> numbers_in_item(py::handle item, int depth, int deepest, Holder holder) {
        PyObject* object = item.ptr();
        if (plain_number(object)) return 1;
        if (holder == Holder::Reading && never_an_item(object)) return std::nullopt;
        if (depth == 0) {
            // Where a number belongs, an iterable would be held unread, counted as one.
            if (holder == Holder::Reading && holds_items(item)) return std::nullopt;
            return 1;
        }
        const bool held = holder != Holder::Caller;
        const bool stored = PyList_Check(object) || PyTuple_Check(object);
        if (!stored && py::isinstance<py::array>(item)) {
            const auto array = py::reinterpret_borrow<py::array>(item);
            // An array of objects holds what its objects hold, as a list does.
            const bool of_objects = is_exact_array(item) && array.ndim() > 0 && array.dtype().kind() == 'O';
            if (depth == 1 || !of_objects) return at_least_held(static_cast<std::uint64_t>(array.size()), held);
        }
        if (!stored) {
            if (const std::uint64_t elements = matrix_elements(item)) return at_least_held(elements, held);
        }
        if (!is_list_like(item)) return 1;
        if (depth == 1) return at_least_held(1, held);
        const auto listed = list(item, inner(depth), inner(deepest), holder);
        if (!listed) {
            if (holder == Holder::Reading) return std::nullopt;
            return 1;
        }
        return at_least_held(listed->extent.numbers(), held || read_through_iterator(item));
    }

    // `numbers`, or at least kHeldItemNumbers for an item the reader holds.
    static std::uint64_t at_least_held(std::uint64_t numbers, bool held) {
        return held ? std::max(numbers, kHeldItemNumbers) : numbers;
    }

    // `items` as a matrix of their count times the most numbers one of them holds at
    // `item_depth` (`deepest` and `holder` as for numbers_in_item); none when an item
    // ends the read. Looks no further once that passes the limit: it is refused then.
    static std::optional<Extent> extent_of(const HeldItems& items, int item_depth, int deepest, Holder holder) {
        Extent extent{static_cast<std::uint64_t>(items.size()), 1};
        if (item_depth == 0 && holder != Holder::Reading) return extent;
        SignalCheck signals;
        for (Py_ssize_t i = 0;; ++i) {
            const py::object item = items.item(i);
            if (!item) break;
            // A plain number, the most common item, counts as one without a call, and so
            // does anything iterable in no way where a number belongs.
            if (!plain_number(item.ptr()) && !(item_depth == 0 && iterates_not(item.ptr()))) {
                const auto numbers = numbers_in_item(item, item_depth, deepest, holder);
                if (!numbers) return std::nullopt;
                extent.widest = std::max(extent.widest, *numbers);
                if (extent.numbers() > kMaxDenseElements) break;
            }
            signals();
        }
        return extent;
    }

    // `object` (is_list_like) as a list argument with items at `item_depth`, when any
    // argument counts its items at most `read_depth` deep: an iterable not read yet in
    // this call is read with its items counted that deep. None for a 0-d array, for an
    // iterable to read outside an IterableMemory, and for one that is no list (an
    // item no list argument takes; while Reading, anywhere in its items).
    static std::optional<ListArgument> list(py::handle object, int item_depth, int read_depth,
                                             Holder holder = Holder::Caller) {
        PyObject* raw = object.ptr();
        if (PyList_Check(raw) || PyTuple_Check(raw)) {
            HeldItems items(py::reinterpret_borrow<py::object>(object), 0);
            const auto extent = extent_of(items, item_depth, read_depth, holder);
            if (!extent) return std::nullopt;
            return ListArgument{std::move(items), *extent};
        }
        // Python iterates no memoryview of other than one dimension (NotImplementedError).
        if (PyMemoryView_Check(raw) && PyMemoryView_GET_BUFFER(raw)->ndim != 1) {
            const py::object array = numpy_array(object);
            if (!array) return std::nullopt;
            return list(array, item_depth, read_depth, holder);
        }
        if (is_exact_array(object)) {
            const auto array = py::reinterpret_borrow<py::array>(object);
            if (array.ndim() == 0) return std::nullopt;
            HeldItems items(array, array.shape(0));
            // The items of an array of objects are the caller's objects, each holding what
            // it holds (a row, an operator), as a list's items are.
            if (array.dtype().kind() == 'O') {
                const auto extent = extent_of(items, item_depth, read_depth, holder);
                if (!extent) return std::nullopt;
                return ListArgument{std::move(items), *extent};
            }
            const auto count = static_cast<std::uint64_t>(array.shape(0));
            const auto size = static_cast<std::uint64_t>(array.size());
            return ListArgument{std::move(items), Extent{count, std::max<std::uint64_t>(count == 0 ? 1 : size / count, 1)}};
        }
        if (py::isinstance<py::array>(object) && py::reinterpret_borrow<py::array>(object).ndim() == 0) {
            return std::nullopt;
        }
        if (Py_IS_TYPE(raw, &PyRange_Type)) {
            const Py_ssize_t count = PyObject_Length(raw);
            if (count < 0) throw py::error_already_set();
            return ListArgument{HeldItems(py::reinterpret_borrow<py::object>(object), count),
                                Extent{static_cast<std::uint64_t>(count), 1}};
        }
        if (current_memory() == nullptr) return std::nullopt;
        ReadIterable& read = remembered(object, std::max(item_depth, read_depth));
        // Met again while its own items are read (within itself, or within an iterable
        // it gave): it holds itself, at every depth, and no argument takes it.
        if (read.reading) read.refused = true;
        if (read.refused) return std::nullopt;
        if (read.declared) return ListArgument{HeldItems(read.items, 0), Extent{*read.declared, 1}};
        HeldItems items(read.items, 0);
        if (item_depth >= static_cast<int>(read.extents.size())) {
            return ListArgument{items, *extent_of(items, item_depth, read.depth, Holder::Reader)};
        }
        auto& extent = read.extents[static_cast<std::size_t>(item_depth)];
        if (!extent) extent = extent_of(items, item_depth, read.depth, Holder::Reader);
        return ListArgument{std::move(items), *extent};
    }

    // What `iterable` gave in this call, read now if it was not: its items counted at
    // `item_depth` as they are read. Remembered before it is read, so that meeting it
    // again within its items finds it still being read.
    static ReadIterable& remembered(py::handle iterable, int item_depth) {
        auto& read = current_memory()->m_read;
        if (const auto found = read.find(iterable.ptr()); found != read.end()) return *found->second;
        auto fresh = std::make_unique<ReadIterable>();
        ReadIterable& entry = *fresh;
        entry.iterable = py::reinterpret_borrow<py::object>(iterable);
        entry.depth = item_depth;
        read.emplace(iterable.ptr(), std::move(fresh));
        read_items(entry);
        entry.reading = false;
        return entry;
    }

    // What to keep of `item`, an item of an iterable being read: an iterable read whole
    // that nothing but this read holds is kept as the items it gave (one shared empty
    // tuple when none), and forgotten: endless rows of few numbers each would otherwise
    // hold the read iterable and its bookkeeping, hundreds of bytes a row. One held
    // elsewhere too is kept as it is: the caller may give it again, and it gives its
    // items once.
    static py::object settled(const py::object& item) {
        // Held by `item`, by its entry, and by no one else (asked first: most items are
        // held elsewhere, or have no entry).
        if (Py_REFCNT(item.ptr()) != 2) return item;
        auto& read = current_memory()->m_read;
        const auto found = read.find(item.ptr());
        if (found == read.end()) return item;
        const ReadIterable& entry = *found->second;
        if (entry.declared || entry.refused || entry.reading) return item;
        py::object items = PyList_GET_SIZE(entry.items.ptr()) == 0 ? py::tuple() : py::object(entry.items);
        read.erase(found);
        return items;
    }

    // Reads `read.iterable` into `read.items`, counting them at `read.depth` as they are
    // read; stops at the first item no list argument takes (refused).
    static void read_items(ReadIterable& read) {
        // Reachable from no Python object, the list can be in no cycle: the collector
        // need not walk it, which it would do again and again for a long read.
        PyObject_GC_UnTrack(read.items.ptr());
        PyObject* raw = read.iterable.ptr();
        // A sequence tells its length: one beyond the limit is refused unread (by the
        // caller, which counts it in its own matrix).
        if (has_length(raw)) {
            const Py_ssize_t declared = PyObject_Length(raw);
            if (declared < 0) throw py::error_already_set();
            if (static_cast<std::uint64_t>(declared) > kMaxDenseElements) {
                read.declared = static_cast<std::uint64_t>(declared);
                return;
            }
        }
        const auto iterator = py::reinterpret_steal<py::object>(PyObject_GetIter(raw));
        if (!iterator) throw py::error_already_set();
        Extent extent{0, 1};
        SignalCheck signals;
        while (PyObject* next = PyIter_Next(iterator.ptr())) {
            const auto item = py::reinterpret_steal<py::object>(next);
            if (!plain_number(next)) {
                // The iterable is no list argument, whatever follows: an endless one of
                // sets or strings, each counted as one number, would be held to the limit.
                const auto numbers = numbers_in_item(item, read.depth, read.depth, Holder::Reading);
                if (!numbers || read.refused) {
                    read.refused = true;
                    return;
                }
                extent.widest = std::max(extent.widest, *numbers);
            }
            // Counted before it is kept: an item that passes the limit is not held.
            check_items(extent.items + 1, extent.widest);
            const py::object kept = settled(item);
            if (PyList_Append(read.items.ptr(), kept.ptr()) != 0) throw py::error_already_set();
            ++extent.items;
            signals();
        }
        if (PyErr_Occurred() != nullptr) throw py::error_already_set();
        if (read.depth < static_cast<int>(read.extents.size())) read.extents[static_cast<std::size_t>(read.depth)] = extent;
    }
};

std::uint64_t Extent::numbers() const {
    return saturating_product(items, widest);
}

HeldItems::HeldItems(py::object items, Py_ssize_t count)
    : m_items(std::move(items)), m_count(count), m_storage(PyList_Check(m_items.ptr()) || PyTuple_Check(m_items.ptr())) {}

Py_ssize_t HeldItems::size() const {
    return m_storage ? PySequence_Fast_GET_SIZE(m_items.ptr()) : m_count;
}

py::object HeldItems::item(Py_ssize_t index) const {
    if (index < 0 || index >= size()) return {};
    if (m_storage) return py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(m_items.ptr(), index));
    auto item = py::reinterpret_steal<py::object>(PySequence_GetItem(m_items.ptr(), index));
    if (!item) throw py::error_already_set();
    return item;
}

py::object numpy_array(py::handle object, py::object dtype, int flags) {
    // PyArray_FromAny steals the dtype.
    PyObject* array = py::detail::npy_api::get().PyArray_FromAny_(
        object.ptr(), dtype.release().ptr(), 0, 0, py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_ | flags, nullptr);
    if (array == nullptr) {
        ordinary_failure();
        return {};
    }
    return py::reinterpret_steal<py::object>(array);
}

bool is_exact_array(py::handle object) {
    return Py_TYPE(object.ptr()) == reinterpret_cast<PyTypeObject*>(py::detail::npy_api::get().PyArray_Type_);
}

bool is_mapping(py::handle handle) {
    PyObject* object = handle.ptr();
    if (PyDict_Check(object)) return true;
    if (PyMapping_Check(object) == 0) return false;
    PyObject* items = nullptr;
    if (PyObject_GetOptionalAttrString(object, "items", &items) < 0) throw py::error_already_set();
    const bool callable = items != nullptr && PyCallable_Check(items) != 0;
    Py_XDECREF(items);
    return callable;
}

bool is_list_like(py::handle object) {
    PyObject* raw = object.ptr();
    if (PyList_Check(raw) || PyTuple_Check(raw)) return true;
    if (PyUnicode_Check(raw) || PyBytes_Check(raw) || PyAnySet_Check(raw)) return false;
    // Asked first: a mapping defined in Python (UserDict, a Mapping subclass) passes
    // PySequence_Check through its __getitem__.
    if (is_mapping(object)) return false;
    return PySequence_Check(raw) != 0 || Py_TYPE(raw)->tp_iter != nullptr;
}

std::optional<ListArgument> read_list(py::handle object, int item_depth) {
    if (!is_list_like(object)) return std::nullopt;
    return Reader::list(object, item_depth, kReadDepth);
}

MappingItems::MappingItems(py::handle mapping) {
    if (PyDict_Check(mapping.ptr())) {
        check_dense_size(static_cast<std::uint64_t>(PyDict_GET_SIZE(mapping.ptr())), 1, kMappingArgument);
        // Neither reserving (C++'s allocator) nor PyDict_Next nor holding runs Python code,
        // so no finaliser or collection can change the dict in between.
        m_pairs.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(mapping.ptr())));
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(mapping.ptr(), &position, &key, &value) != 0) {
            m_pairs.emplace_back(py::reinterpret_borrow<py::object>(key), py::reinterpret_borrow<py::object>(value));
        }
        return;
    }
    const auto items = py::reinterpret_steal<py::object>(PyObject_CallMethod(mapping.ptr(), "items", nullptr));
    if (!items) throw py::error_already_set();
    m_iterator = py::reinterpret_steal<py::object>(PyObject_GetIter(items.ptr()));
    if (!m_iterator) throw py::error_already_set();
}

bool MappingItems::next(py::object& key, py::object& value) {
    if (!m_iterator) {
        if (m_next == m_pairs.size()) return false;
        key = m_pairs[m_next].first;
        value = m_pairs[m_next].second;
        ++m_next;
    } else {
        const auto pair = py::reinterpret_steal<py::object>(PyIter_Next(m_iterator.ptr()));
        if (!pair) {
            if (PyErr_Occurred() != nullptr) throw py::error_already_set();
            return false;
        }
        if ((!PyTuple_Check(pair.ptr()) && !PyList_Check(pair.ptr())) || PySequence_Fast_GET_SIZE(pair.ptr()) != 2) {
            throw py::type_error("mapping argument: items() gave an item that is no (key, value) pair");
        }
        key = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(pair.ptr(), 0));
        value = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(pair.ptr(), 1));
        // A mapping that grows while its items convert is bounded alike.
        if (++m_read > kMaxDenseElements) check_dense_size(m_read, 1, kMappingArgument);
    }
    m_signals();
    return true;
}

std::size_t MappingItems::size_hint() const {
    return m_pairs.size();
}

IterableMemory::IterableMemory() : m_outer(current_memory()) {
    if (!g_current_memory.set(this)) throw std::bad_alloc();
}

IterableMemory::~IterableMemory() {
    g_current_memory.set(m_outer);
    if (m_read.empty()) return;
    // Releasing the items may run Python code; an error being raised must survive it.
    PyObject* pending = PyErr_GetRaisedException();
    m_read.clear();
    PyErr_SetRaisedException(pending);
}

bool IterableMemory::open() {
    return current_memory() != nullptr;
}

}  // namespace Zezira3::Bindings
