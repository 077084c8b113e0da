// The capture modes an options page offers for one format: modes too large
// to preview are left out of the list, and the page remembers that the
// camera has them.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

#include "quenlo.h"

class ResolutionList {
public:
    ResolutionList() = default;
    explicit ResolutionList(std::vector<device_resolution> modes);

    bool empty() const { return listed_.empty(); }
    int size() const { return int(listed_.size()); }
    // The listed mode at a combo position; position 0 for one out of range.
    const device_resolution& at(int position) const;
    // The combo position of a mode of the device's list; 0 for a mode that
    // is not listed.
    int PositionOf(int mode_index) const;
    // The position of the mode of that size, or -1.
    int Find(int width, int height) const;
    bool SkippedLarge() const { return listed_.size() < modes_.size(); }
    // "%d x %d" per listed mode; with a suffix, the first listed mode, the
    // largest one the camera can preview, carries it.
    QStringList Texts(const QString& first_suffix = QString()) const;

private:
    std::vector<device_resolution> modes_;
    std::vector<int> listed_;  // indices into modes_
};
