#include "tuning/mean_sizes.h"

#include "support/failure.h"

namespace tarnix {

std::vector<ErrorFloat> mean_sizes(Oracle &oracle, const ComputationHooks &hooks) {
    // The primary class is the system's first class.
    const ErrorFloat value = oracle.class_value_with_error(oracle.system().classes().front().symbol);
    if (!value.is_positive())
        fail_invalid_values("The class " + oracle.system().classes().front().symbol.display() +
                            " has no objects of positive weight at these parameters: no mean size");
    std::vector<ErrorFloat> sizes;
    for (std::size_t v = 0; v < oracle.system().variables().size(); ++v)
        sizes.push_back(oracle.pointed_values(v, hooks).front() / value);
    return sizes;
}

}  // namespace tarnix
