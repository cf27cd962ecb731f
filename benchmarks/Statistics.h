#pragma once

#include <algorithm>
#include <vector>

/** The middle value: a shared machine's stalls hit some rounds of a measurement, and the median keeps
    them out of the figures where a mean would not.
*/
inline double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());

    if (values.size() % 2 == 1)
        return *middle;

    return (*middle + *std::max_element (values.begin(), middle)) / 2.0;
}
