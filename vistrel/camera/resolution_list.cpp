/*
 * Keeps the device's mode list whole and beside it the indices of the modes that are not
 * oversized, so positions and mode indices differ: if mode 1 of four is oversized, listed_ is {0,
 * 2, 3} and mode 2 sits at position 1. Lookups by position go through at().
 */
#include "vistrel/camera/resolution_list.h"

#include <algorithm>

#include "vistrel/camera/camera_models.h"

ResolutionList::ResolutionList(std::vector<device_resolution> modes) : modes_(std::move(modes)) {
    for (int i = 0; i < int(modes_.size()); ++i)
        if (!IsOversizedMode(modes_[i]))
            listed_.push_back(i);
}

const device_resolution& ResolutionList::at(int position) const {
    // Static because a reference is returned: an empty list has no mode to refer to.
    static const device_resolution kNone{};
    if (listed_.empty())
        return kNone;
    return modes_[listed_[position >= 0 && position < size() ? position : 0]];
}

int ResolutionList::PositionOf(int mode_index) const {
    const auto it = std::find(listed_.begin(), listed_.end(), mode_index);
    return it == listed_.end() ? 0 : int(it - listed_.begin());
}

int ResolutionList::Find(int width, int height) const {
    for (int i = 0; i < size(); ++i)
        if (at(i).width == width && at(i).height == height)
            return i;
    return -1;
}

QStringList ResolutionList::Texts(const QString& first_suffix) const {
    QStringList texts;
    for (int i = 0; i < size(); ++i)
        texts << QString::asprintf("%d x %d", at(i).width, at(i).height) + (i == 0 ? first_suffix : QString());
    return texts;
}
