/*
 * Checks what a path of points keeps as it is filled, edited, moved, cleared and cloned, and how a
 * reference-counting registry decides when a heap path is deleted. Coordinates are compared as
 * pairs through points_of, markers byte by byte through markers_equal. The registry is shared
 * state that must exist before its tests run, so the test that frees it sets it up again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "pentrel/path.h"

namespace {

using Points = std::vector<std::pair<float, float>>;

// Leaves the markers out, so a test that cares about them must compare them separately.
Points points_of(const CPath& path) {
    Points out;
    for (const path_point& point : path.points())
        out.emplace_back(point.x, point.y);
    return out;
}

// No field is zero, so a marker that was dropped or only partly copied differs from path_marker{}.
path_marker sample_marker() {
    return {2, 0x80FF0000u, 0x9u, {1, 2, 3, 4, 5, 6, 7, 8}};
}

// Compares the raw bytes of the whole struct, so any padding in it would count as well.
bool markers_equal(const path_marker& a, const path_marker& b) {
    return std::memcmp(&a, &b, sizeof(path_marker)) == 0;
}

TEST(Path, FullPathKeepsItsFirstPointsAndLetsTheLastFollow) {
    CPath two(2);
    two.add(0.1f, 0.1f, nullptr);
    two.add(0.2f, 0.2f, nullptr);
    // The path is full at two points, so this overwrites 0.2 instead of growing: {0.1, 0.2}
    // becomes {0.1, 0.3}.
    two.add(0.3f, 0.3f, nullptr);
    EXPECT_EQ(points_of(two), (Points{{0.1f, 0.1f}, {0.3f, 0.3f}}));

    // With a limit of one, the first point is also the last, so following wins over keeping.
    CPath one(1);
    one.add(0.1f, 0.2f, nullptr);
    one.add(0.5f, 0.6f, nullptr);
    EXPECT_EQ(points_of(one), (Points{{0.5f, 0.6f}}));

    CPath unlimited(-1);
    for (int i = 0; i < 100; ++i)
        unlimited.add(i * 0.01f, 0, nullptr);
    EXPECT_EQ(unlimited.count(), 100);
}

TEST(Path, ReplaceAppendsToAnEmptyPathElseChangesOnlyTheLastPoint) {
    CPath path(-1);
    path.replace(0.4f, 0.4f, nullptr);
    EXPECT_EQ(points_of(path), (Points{{0.4f, 0.4f}}));
    path.add(0.5f, 0.5f, nullptr);
    path.replace(0.9f, 0.1f, nullptr);
    EXPECT_EQ(points_of(path), (Points{{0.4f, 0.4f}, {0.9f, 0.1f}}));
}

TEST(Path, IncreaseMovesEveryPoint) {
    CPath path(-1);
    // Moving an empty path must not create a point.
    path.increase(0.5f, -0.25f);
    EXPECT_EQ(path.count(), 0);
    // These values and offsets are exact in binary, so the sums can be compared with ==: 0.0 + 0.5
    // = 0.5 and 1.0 - 0.25 = 0.75.
    path.add(0.0f, 0.5f, nullptr);
    path.add(0.25f, 1.0f, nullptr);
    path.increase(0.5f, -0.25f);
    EXPECT_EQ(points_of(path), (Points{{0.5f, 0.25f}, {0.75f, 0.75f}}));
}

TEST(Path, ClearKeepsTheLimit) {
    CPath path(2);
    path.add(0.1f, 0.1f, nullptr);
    path.clear();
    EXPECT_EQ(path.count(), 0);
    // Three points go into a limit of two; had clear dropped the limit, all three would be kept.
    for (float v : {0.1f, 0.2f, 0.3f})
        path.add(v, v, nullptr);
    EXPECT_EQ(points_of(path), (Points{{0.1f, 0.1f}, {0.3f, 0.3f}}));
}

TEST(Path, MarkersAreStoredExactlyAndZeroWhenNotGiven) {
    const path_marker marker = sample_marker();
    CPath path(3);
    path.add(0.1f, 0.1f, nullptr);
    path.add(0.2f, 0.2f, &marker);
    path.add(0.3f, 0.3f, &marker);
    path.replace(0.35f, 0.35f, nullptr);  // a bare replacement clears the marker it overwrites
    EXPECT_TRUE(markers_equal(path.points()[2].marker, path_marker{}));
    path.add(0.4f, 0.4f, &marker);        // full: the overwritten last point takes the new marker

    EXPECT_TRUE(markers_equal(path.points()[0].marker, path_marker{}));
    EXPECT_TRUE(markers_equal(path.points()[1].marker, marker));
    EXPECT_TRUE(markers_equal(path.points()[2].marker, marker));
    EXPECT_EQ(points_of(path), (Points{{0.1f, 0.1f}, {0.2f, 0.2f}, {0.4f, 0.4f}}));
}

TEST(Path, CloneCopiesLimitPointsAndMarkersAndIsIndependent) {
    const path_marker marker = sample_marker();
    CPath path(2);
    path.add(0.1f, 0.1f, &marker);
    path.add(0.3f, 0.3f, nullptr);

    CPath* copy = path.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->limit(), 2);
    EXPECT_EQ(points_of(*copy), points_of(path));
    EXPECT_TRUE(markers_equal(copy->points()[0].marker, marker));
    EXPECT_TRUE(is_path_handle(copy));

    // Moving the original after cloning shows that the two do not share point storage.
    path.increase(0.5f, 0.5f);
    EXPECT_EQ(points_of(*copy), (Points{{0.1f, 0.1f}, {0.3f, 0.3f}}));
    EXPECT_EQ(path_registry_acquire(copy), nullptr);  // clones start unregistered
    delete copy;
}

// The library's attach created the registry; each test leaves it as it found it.
TEST(PathRegistry, LastReleaseDeletesThePath) {
    auto* path = new CPath(-1);
    // Adding counts as the first reference, so the single release below is the last one.
    ASSERT_TRUE(path_registry_add(path));
    path_registry_release(path);
    EXPECT_FALSE(is_path_handle(path));  // deleted at once
    EXPECT_EQ(path_registry_acquire(path), nullptr);
}

TEST(PathRegistry, AHolderKeepsThePathAliveAfterItsOwnerReleases) {
    auto* path = new CPath(-1);
    ASSERT_TRUE(path_registry_add(path));
    // Acquiring returns the same pointer and raises the count to two, so it takes two releases to
    // delete the path.
    ASSERT_EQ(path_registry_acquire(path), path);  // a label starts drawing it
    path_registry_release(path);                   // the owner's delete
    EXPECT_TRUE(is_path_handle(path));
    path->add(0.5f, 0.5f, nullptr);
    path_registry_release(path);                   // the label is done
    EXPECT_FALSE(is_path_handle(path));
}

TEST(PathRegistry, UnlistedPointersAreIgnored) {
    CPath unlisted(-1);
    EXPECT_EQ(path_registry_acquire(&unlisted), nullptr);
    path_registry_release(&unlisted);  // would free a stack object if it counted
    // Being a path handle does not depend on being listed.
    EXPECT_TRUE(is_path_handle(&unlisted));
    EXPECT_EQ(path_registry_acquire(nullptr), nullptr);
    path_registry_release(nullptr);
    EXPECT_FALSE(path_registry_add(nullptr));
}

TEST(PathRegistry, FreeDeletesEveryPathWhateverItsCount) {
    auto* held = new CPath(-1);
    ASSERT_TRUE(path_registry_add(held));
    // The count is now two, and no release follows: freeing the registry must delete the path all
    // the same.
    ASSERT_EQ(path_registry_acquire(held), held);
    path_registry_free();  // as at library detach
    EXPECT_FALSE(is_path_handle(held));
    CPath orphan(-1);
    EXPECT_FALSE(path_registry_add(&orphan));  // no registry: the caller keeps it
    path_registry_init();  // back to the attached state for the other tests
}

}  // namespace
