#pragma once

#include <QString>

#include <string>

class QWidget;

// The window layout persistence applied to real forms: size and position of
// the top-level widget (the position is that of its frame), its monitor
// through the common monitor placement and the sizes of its TSplitterX bars.
namespace helpview {

int RestoreFormLayout(QWidget *form, const QString &folder, const std::string &prefix, int defaultAdd0,
                      int placementMode);
void SaveFormLayout(QWidget *form, const QString &folder, const std::string &prefix, int add0,
                    bool cascadeOffset);

} // namespace helpview
