#pragma once

// The one reader of list and mapping arguments from Python, behind every list, row,
// matrix and mapping caster of both modules (BoundedSequences.h, BoundedMappings.h,
// Conversions.h).
//
// Whatever the caller's objects do in __len__, __iter__, __getitem__ or the number
// hooks (lie about their length, drop the last reference to the list being read, call
// the module again, raise), the reader:
// - holds its own strong reference to every object it reads from or hands out;
// - reads a list or a tuple, subclasses too, from its real storage, checking the real
//   size at every read, never through an overridable __len__ or __getitem__; a NumPy
//   array of objects by index, its items counted as a list's are (an array of numbers
//   counts by its size); a memoryview of other than one dimension, which Python cannot
//   iterate, as NumPy reads it;
// - reads every other iterable (iterators, generators, map, filter and zip objects, dict
//   views, sequences defined in Python) through its iterator, into a list of its own,
//   once per call (IterableMemory), counting the numbers it holds as it reads: the
//   size-limit ValueError as soon as that passes 2^26, before another item is held.
//   Iterables met inside it (rows given as generators, operators given as iterables of
//   rows) are read the same way, level by level, so memory stays proportional to what
//   was read; one that nothing else holds is then kept as the items it gave;
// - ends the read of an iterable at the first item no list argument takes there: a str,
//   bytes, set, frozenset or dict, an item holding one at any depth, or an iterable or
//   array (of one or more dimensions) where only a number can stand (in a row of an
//   operator). The iterable is then no list (TypeError when no overload matches), instead
//   of one held to the limit, with what it holds unread and uncounted;
// - refuses an iterable met again while its own items are read (it gave itself, or a
//   list or an iterable that gives it, at any depth): it holds itself, and is no list;
// - asks a sequence's __len__ (one not a list or tuple) at most once per call, to refuse
//   one too long before reading it; an error raised there is not cleared;
// - lets through every exception the caller's objects raise (an iterator partway, a
//   __len__); number hooks are the casters' (NumberArguments.h);
// - checks for signals every 65,536 items, so that Ctrl-C stops a long read.
//
// Counting: an argument counts as the dense matrix of its items times the most numbers
// one item holds. How deep an item is looked into is its depth:
//   0  an item meant as a number: one number, not looked at;
//   1  the object alone: a NumPy array its size, a Matrix its elements, anything else 1;
//   2  a row: as at 1, and an iterable item holds its items, each one number (depth 0);
//   3  an operator: as at 1, and an iterable item holds its items times the most
//      numbers one of them holds at depth 2 (its rows times the longest).
// The items of a list of numbers are at depth 0, of a list of Matrix objects at 1, a
// matrix's rows at 2, a list of operators' operators at 3 (an array of objects is looked
// into as a list at 2 and 3). An iterable read from its iterator has its items counted at
// depth 3 (or deeper, when asked), whichever overload reads it first, so that what is
// held is bounded by the numbers it holds; a nested iterable as deep as any argument
// looks at the level it stands at (the items of an argument at 2, theirs at 0), not just
// as deep as the overload that meets it first, which would hold deeper items unread.
//
// What the reader holds counts by its memory too. An item of an iterable it read, or
// anything in one, that is no number (a row, an array, a Matrix, an operator, an iterable
// it read) counts as at least 16 numbers (kHeldItemNumbers): 256 bytes, about what Python
// takes to hold a small one with the reader's reference to it (a list, tuple or iterator
// of one number 90 to 110 bytes, an array of one 170, an operator of one row of one number
// 200). Counted as the one number each held, the 2^26 the limit let through took 6 to 16
// GB; counted so, at most 2^22 are held, in 1 GiB or so, and what the reader holds stays
// within about 16 bytes a counted number, as plain numbers take 8 to 32 (a reference, and
// a fresh float). A list or tuple the caller gives is the caller's memory: its items
// count as before.
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Zezira3::Bindings {

inline constexpr const char* kSequenceArgument = "list argument";
inline constexpr const char* kMappingArgument = "mapping argument";

// Whether `object` is a NumPy array of the exact type (no subclass, which may read its
// items otherwise).
bool is_exact_array(pybind11::handle object);

// Whether `object` is a mapping: a dict, or an object with __getitem__ and a callable
// items(), as pybind11's map caster recognises one (UserDict, every Mapping subclass,
// mappingproxy...). An error other than AttributeError raised while looking up items()
// propagates.
bool is_mapping(pybind11::handle object);

// What NumPy makes of `object` as an array (np.asarray; of `dtype` and with NumPy's
// requirement `flags` when given), or an empty object when it makes none. pybind11's
// array::ensure clears whatever NumPy raised; here only an ordinary failure
// (ordinary_failure, NumberArguments.h) is, so that a KeyboardInterrupt or a MemoryError
// raised in the caller's __array__, in an object element's __complex__ or by an
// allocation NumPy cannot make propagates.
pybind11::object numpy_array(pybind11::handle object, pybind11::object dtype = {}, int flags = 0);

// Whether `object` is taken where a list is: any iterable but a str, bytes, mapping (a
// mapping iterates over its keys, which no list argument means), set or frozenset (no
// order: what the caller meant is lost).
bool is_list_like(pybind11::handle object);

// Counts calls; every 65,536th checks for signals and throws
// pybind11::error_already_set when a handler raised (KeyboardInterrupt on Ctrl-C).
class SignalCheck {
public:
    void operator()() {
        if ((++m_count & 0xFFFFu) == 0 && PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
    }

private:
    std::uint32_t m_count = 0;
};

// The size of a list argument as a dense matrix: its items, and the most numbers one of
// them holds (at least 1).
struct Extent {
    std::uint64_t items = 0;
    std::uint64_t widest = 1;

    // items x widest, saturating instead of wrapping.
    std::uint64_t numbers() const;
};

// The items of a list argument, held. A list or tuple (subclasses too) is read from its
// storage, an exact range or NumPy array by index, and anything else from the list the
// reader read it into.
class HeldItems {
public:
    // `items`: a list or tuple read in place (`count` ignored), or an exact range or
    // NumPy array of `count` items.
    HeldItems(pybind11::object items, Py_ssize_t count);

    // The number of items now (a list may change while its items convert).
    Py_ssize_t size() const;

    // Item `index`, held; an empty object when `index` is not below size().
    pybind11::object item(Py_ssize_t index) const;

private:
    pybind11::object m_items;
    Py_ssize_t m_count;
    bool m_storage;  // a list or tuple read in place
};

struct ListArgument {
    HeldItems items;
    Extent extent;  // its items counted at the depth asked for
};

// `object` as a list argument whose items are counted at `item_depth`: its items, held,
// and its extent. None when it is no list (is_list_like, a 0-d array, an iterable that
// gave a str, bytes, set, frozenset or dict), and for an iterable that must be read
// when no IterableMemory is open (a caster opens one for its converting pass only, so
// that no overload consumes what another needs). Throws
// the size-limit ValueError while reading an iterable past the limit, and any error the
// caller's objects raise.
std::optional<ListArgument> read_list(pybind11::handle object, int item_depth);

// The items of a mapping (is_mapping), one (key, value) pair at a time, each held: a
// dict's (subclasses too) from its storage, any other mapping's as its items() yields
// them, counted as read whatever its __len__ says: the size-limit ValueError once more
// than 2^26 are read (a dict holding more is refused at once).
//
// A dict's pairs are all taken, held, when it is opened, before anything converts and
// without running any Python code: converting a value may run the caller's code, which
// may change the dict, and a position kept in its storage would then point at other
// entries (a mix of the dict before and after). So a dict is read as it was when opened,
// whatever converting does to it, at 16 bytes a pair (beside its own 30 or more). Any
// other mapping is read as its items() yields them: one over a dict raises Python's
// "dictionary changed size during iteration" when a conversion changes it.
class MappingItems {
public:
    explicit MappingItems(pybind11::handle mapping);

    // The next pair into `key` and `value`; false at the end. Throws TypeError for an
    // item of items() that is no (key, value) pair, and any error the mapping raises.
    bool next(pybind11::object& key, pybind11::object& value);

    // A dict's size, 0 for other mappings (for reserving).
    std::size_t size_hint() const;

private:
    pybind11::object m_iterator;  // over items(), for mappings that are no dict
    std::vector<std::pair<pybind11::object, pybind11::object>> m_pairs;  // a dict's, when opened
    std::size_t m_next = 0;  // in m_pairs
    std::uint64_t m_read = 0;
    SignalCheck m_signals;
};

struct ReadIterable;

// The iterables read during one call, with their items. Every call of the modules'
// functions and methods opens one (CallDispatch.h): overloads are tried one after
// another and each reads its arguments anew, so a one-shot iterator read by the first
// overload that tried it would reach every later one empty. Memories nest when a
// callback calls another function of the modules; the innermost one is used.
class IterableMemory {
public:
    // Throws std::bad_alloc where the calling thread cannot record it.
    IterableMemory();
    ~IterableMemory();
    IterableMemory(const IterableMemory&) = delete;
    IterableMemory& operator=(const IterableMemory&) = delete;

    // Whether one is open on this thread.
    static bool open();

private:
    friend struct Reader;

    std::unordered_map<PyObject*, std::unique_ptr<ReadIterable>> m_read;
    IterableMemory* m_outer;
};

}  // namespace Zezira3::Bindings
