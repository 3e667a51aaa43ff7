#include "tuning/mean_sizes.h"

namespace tarnix {

std::vector<ErrorFloat> mean_sizes(Oracle &oracle, const ComputationHooks &hooks) {
    // The primary class is the system's first class.
    const ErrorFloat value = oracle.class_value_with_error(oracle.system().classes().front().symbol);
    std::vector<ErrorFloat> sizes;
    for (std::size_t v = 0; v < oracle.system().variables().size(); ++v)
        sizes.push_back(oracle.pointed_values(v, hooks).front() / value);
    return sizes;
}

}  // namespace tarnix
