#pragma once

// The median the benchmarks report: of an even count the upper of the two
// middle values, so that it is always one of the values measured.

#include <algorithm>
#include <vector>

namespace bench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace bench
