// What the property map reads and writes: regular files of bounded size only.
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <future>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "util/file_io.h"
#include "zev2.h"

namespace {

using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

// Makes the file that long without writing it: a sparse file.
bool resize(const std::string& path, std::uint64_t size) {
#if defined(_WIN32)
    // OPEN_EXISTING fails when the file is not there, so a caller has to create it first. Share
    // mode 0 also makes this fail while another handle to the file is open.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile puts the end at the current file pointer, so the pointer must be moved first.
    bool done = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return done;
#else
    return truncate(path.c_str(), static_cast<off_t>(size)) == 0;
#endif
}

#if !defined(_WIN32)
TEST(FileBounds, FifoInTheFilesPlaceIsRefusedWithoutWaitingForAWriter) {
    TempFolder folder;
    const std::string path = folder.file("t.bin");
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    // Opening a FIFO to read blocks until a writer comes, so the load runs on its own thread,
    // where a hang becomes a failed test. The future's destructor waits for that thread too, so
    // returning without releasing a blocked load would hang here.
    auto load = std::async(std::launch::async, [&] {
        ZEVProperties map;
        return map.load(path.c_str());
    });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the load waits for a writer of the FIFO";
        int release = open(path.c_str(), O_WRONLY);  // lets the open return
        load.wait();
        close(release);
        return;
    }
    EXPECT_EQ(ZEV_E_ACCESS_DENIED, load.get());
}
#endif

TEST(FileBounds, FileBeyondTheBoundIsRefusedUnread) {
    TempFolder folder;
    const std::string path = folder.file("t.bin");
    // One byte over is the smallest size to refuse. 2^40 has 32 zero low bits, so a size cut to 32
    // bits would pass for 0.
    for (std::uint64_t size : {static_cast<std::uint64_t>(zev::kMaxFileSize) + 1, std::uint64_t{1} << 40}) {
        writeFile(path, "");
        ASSERT_TRUE(resize(path, size)) << "a sparse file of " << size << " bytes";
        ZEVProperties map;
        map.putProperty("kept", "1");
        EXPECT_EQ(ZEV_E_INVALID_DATA, map.load(path.c_str())) << size;
        EXPECT_STREQ("1", map.getProperty("kept", nullptr));
    }
}

// Whatever a save writes, a load reads back: the largest map that fits is
// written and read, one byte more is not written at all.
TEST(FileBounds, SaveWritesNothingThatCouldNotBeReadBack) {
    TempFolder folder;
    const std::string path = folder.file("t.bin");
    // The frame is 8 bytes, 2 for "k=", 1 for the line break and 5 for the end line. With
    // kMaxFileSize - 8 bytes of value, none needing an escape, the file is exactly kMaxFileSize
    // long.
    const std::string frame = "k=\n#end\n";
    ZEVProperties map;
    map.putProperty("k", std::string(zev::kMaxFileSize - frame.size(), 'v').c_str());
    ASSERT_EQ(ZEV_OK, map.save(path.c_str(), ""));
    ZEVProperties loaded;
    ASSERT_EQ(ZEV_OK, loaded.load(path.c_str()));
    EXPECT_EQ(zev::kMaxFileSize - frame.size(), std::string(loaded.getProperty("k", "")).size());

    // A small file goes in first, so that the refused save of kMaxFileSize + 1 bytes can be seen
    // to leave it whole.
    map.putProperty("k", "small");
    ASSERT_EQ(ZEV_OK, map.save(path.c_str(), ""));
    map.putProperty("k", std::string(zev::kMaxFileSize - frame.size() + 1, 'v').c_str());
    EXPECT_EQ(ZEV_E_DISK_FULL, map.save(path.c_str(), ""));
    EXPECT_EQ("k=small\n#end\n", readFile(path));
}

}  // namespace
