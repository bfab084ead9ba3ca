/*
 * Keeps the text zoom on a fixed ladder of percentages: construction snaps the stored value to a
 * step, and later changes go through set(), which stores them.
 */
#include "helpview/ui/topiczoom.h"

#include "settings/usermode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

namespace helpview {

namespace {

constexpr std::array kSteps {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};

} // namespace

int TopicZoom::NearestStep(int percent)
{
    // min_element keeps the first of equals, so a tie goes to the smaller step: 105 is 5 away from
    // both 100 and 110 and gives 100.
    return *std::min_element(kSteps.begin(), kSteps.end(), [percent](int a, int b) {
        return std::abs(a - percent) < std::abs(b - percent);
    });
}

TopicZoom::TopicZoom(const QString &settingsFolder, const std::string &layoutPrefix)
    : folder_(settingsFolder), key_(layoutPrefix + kKeySuffix)
{
    percent_ = NearestStep(settings::UserModeReadInteger(key_, kNormal, folder_));
}

bool TopicZoom::Step(int steps)
{
    const auto at = std::find(kSteps.begin(), kSteps.end(), percent_);
    // percent_ is always one of the steps, so find succeeds; the clamp keeps 300 plus one step at
    // 300, and set() then returns false.
    const int index = std::clamp(int(std::distance(kSteps.begin(), at)) + steps, 0, int(kSteps.size()) - 1);
    return set(kSteps[std::size_t(index)]);
}

bool TopicZoom::In()
{
    return Step(1);
}

bool TopicZoom::Out()
{
    return Step(-1);
}

bool TopicZoom::Reset()
{
    return set(kNormal);
}

bool TopicZoom::set(int percent)
{
    if (percent == percent_)
        return false;
    percent_ = percent;
    settings::UserModeWriteInteger(key_, percent_, folder_);
    return true;
}

} // namespace helpview
