// The single-instance lock: one holder at a time, free again once released,
// and never held on by a program started while it was taken.
#include <gtest/gtest.h>

#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shell/single_instance.h"
#include "tests/support/test_env.h"

using platform::SingleInstance;

TEST(SingleInstance, OneHolderAndProgramsItStartsDoNotKeepIt) {
    const std::string lock = (testenv::home() / "Vistrel.lock").string();
    SingleInstance first, second;
    ASSERT_EQ(first.acquire(lock), SingleInstance::Result::acquired);
    EXPECT_EQ(second.acquire(lock), SingleInstance::Result::already_running);

    // A program started while the lock is held outlives its release.
    QProcess child;
    child.start("cat", {});
    ASSERT_TRUE(child.waitForStarted());
    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.acquire(lock), SingleInstance::Result::acquired);

    child.closeWriteChannel();
    EXPECT_TRUE(child.waitForFinished());
    EXPECT_EQ(SingleInstance().acquire((testenv::home() / "missing/Vistrel.lock").string()),
              SingleInstance::Result::unavailable);
}

TEST(RuntimeFolder, TheSessionsFolderElseAPrivateOne) {
    setenv("XDG_RUNTIME_DIR", testenv::home().c_str(), 1);
    EXPECT_EQ(platform::runtime_folder("vistrel"), testenv::home().string());
    unsetenv("XDG_RUNTIME_DIR");
    const std::string folder = platform::runtime_folder("vistrel-test");
    ASSERT_FALSE(folder.empty());
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
    rmdir(folder.c_str());
}
