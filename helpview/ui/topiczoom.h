#pragma once

#include <QString>

#include <string>

// The zoom of the topic text in percent, in steps from 50 to 300 %, kept
// between runs as the key ".Zoom" under the window's layout prefix in the
// user mode settings file. A value there that is no step is taken as the
// nearest step. No widgets.
namespace helpview {

class TopicZoom {
public:
    static constexpr int kNormal = 100;
    static constexpr const char *kKeySuffix = ".Zoom";

    // Reads the stored zoom; 100 % when there is none.
    TopicZoom(const QString &settingsFolder, const std::string &layoutPrefix);

    int percent() const { return percent_; }
    // Each returns whether the zoom changed; a change is stored at once.
    bool In();
    bool Out();
    bool Reset();
    // Steps in (positive) or out (negative), as a wheel turns.
    bool Step(int steps);

    // The step nearest to a percentage.
    static int NearestStep(int percent);

private:
    bool set(int percent);

    QString folder_;
    std::string key_;
    int percent_ = kNormal;
};

} // namespace helpview
