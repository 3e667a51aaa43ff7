// Definitions with infinitely many objects of one size, found before any work.
//
// Every counting series, value and sampler assumes finitely many objects of each size. A
// one-child constructor breaks that when
//   - its number of components has no upper bound and its child has an object of size 0 (in every
//     variable): components of size 0 can be added without end (a multiset, cycle, power set or
//     sequence of them), or copies taken without end (a diagonal);
//   - it is a diagonal whose counts include 0 over a child with infinitely many objects: each of
//     them gives an object of 0 copies, of size 0.
// In a labelled document a set, cycle or bracelet of components that could carry no label (its
// child has an object without labelled atoms) has no whole counts at all (k such components make
// 1/k! of an object): it is refused too.
#pragma once

#include <optional>
#include <string>

#include "spec/spec_context.h"

namespace tarnix {

struct InfiniteSizeFault {
    std::string class_key;  // the class whose definition holds the constructor
    std::string text;       // what is wrong and what to change
};

// The first fault, in class order, or nothing.
std::optional<InfiniteSizeFault> find_infinite_size_fault(const SpecContext &context);

}  // namespace tarnix
