/*
 * Checks ZEVProperties as a map in memory, as a text file of key=value lines closed by "#end", and
 * as filled from an INI section. The file tests save a map or write a file by hand, load it and
 * compare what comes back. Where a load must fail, a key put beforehand shows that the map was
 * left alone. The registry test steers the load through ZEV_REGISTRY_FILE, which belongs to the
 * whole process, so it has to unset it at the end.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "zev2.h"

namespace {

using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

TEST(Properties, AnyKeyAndValueRoundTripThroughAFile) {
    TempFolder folder;
    std::string awkward;
    // Byte 0 is left out because keys and values are passed as C strings, which end there.
    for (int c = 1; c < 256; ++c) awkward += static_cast<char>(c);
    // These texts collide with the file's own syntax: "=" in a key, a leading "#", backslashes and
    // line breaks. Written raw, the key "#end" would look like the end of the file.
    const std::pair<std::string, std::string> entries[] = {
        {"plain", "value"},       {"", "empty key"},        {"empty value", ""},
        {"a=b", "c=d"},           {"#comment", "#x"},       {"back\\slash", "\\n"},
        {"line\nbreak", "cr\r"},  {"#end", "#end"},         {awkward, awkward},
    };
    ZEVProperties saved;
    for (const auto& [key, value] : entries) saved.putProperty(key.c_str(), value.c_str());
    // The second header line has no "=", so if the break were written raw, the load would refuse
    // the file as damaged.
    ASSERT_EQ(ZEV_OK, saved.save(folder.file("t.bin").c_str(), "a header\nwith a break"));

    ZEVProperties loaded;
    // A load replaces the map's content and does not merge into it.
    loaded.putProperty("stale", "gone after load");
    ASSERT_EQ(ZEV_OK, loaded.load(folder.file("t.bin").c_str()));
    EXPECT_FALSE(loaded.contains("stale"));
    for (const auto& [key, value] : entries) {
        // This must be an ASSERT: for a missing key getProperty gives back the nullptr default,
        // and comparing a std::string with a null pointer is undefined.
        ASSERT_TRUE(loaded.contains(key.c_str())) << key;
        EXPECT_EQ(value, loaded.getProperty(key.c_str(), nullptr)) << key;
    }
}

// Texts without escapes are scanned eight bytes at a time: a byte that needs
// one must be found in every lane of a word and in the tail after the last
// whole word, in keys and in values.
TEST(Properties, EveryByteRoundTripsAtEveryPositionOfAWord) {
    TempFolder folder;
    ZEVProperties saved;
    std::vector<std::string> texts;
    for (int c = 1; c < 256; ++c) {
        // 19 bytes are two whole words and a tail of three: positions 0 to 7, 8 to 15 and 16 to
        // 18.
        for (std::size_t position = 0; position < 19; ++position) {
            std::string text(19, 'A');
            text[position] = static_cast<char>(c);
            texts.push_back(text);
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        saved.putProperty(texts[i].c_str(), texts[i].c_str());
        // Each text is also stored under a plain key, so its value is checked apart from its use
        // as a key. For the byte 'A' all 19 texts are the same, and putting that key again changes
        // nothing.
        saved.putProperty(("value " + std::to_string(i)).c_str(), texts[i].c_str());
    }
    ASSERT_EQ(ZEV_OK, saved.save(folder.file("t.bin").c_str(), ""));

    ZEVProperties loaded;
    ASSERT_EQ(ZEV_OK, loaded.load(folder.file("t.bin").c_str()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(loaded.contains(texts[i].c_str())) << i;
        EXPECT_EQ(texts[i], loaded.getProperty(texts[i].c_str(), nullptr)) << i;
        EXPECT_EQ(texts[i], loaded.getProperty(("value " + std::to_string(i)).c_str(), nullptr)) << i;
    }
}

TEST(Properties, SaveIsOwnerOnlyAndLeavesNoTemporaryFile) {
    TempFolder folder;
    ZEVProperties map;
    map.putProperty("k", "v");
    ASSERT_EQ(ZEV_OK, map.save(folder.file("t.bin").c_str(), ""));
    // The first save creates the file and the second replaces it; the mode and the file count must
    // hold after both.
    ASSERT_EQ(ZEV_OK, map.save(folder.file("t.bin").c_str(), ""));
#if !defined(_WIN32)  // Windows: the owner-only security is checked in windows/
    struct stat info {};
    ASSERT_EQ(0, stat(folder.file("t.bin").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
#endif
    // An empty header adds no line, so the file starts with the first entry.
    EXPECT_EQ("k=v\n#end\n", readFile(folder.file("t.bin")));
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(1, files);
}

TEST(Properties, DamagedFilesAreRefusedAndLeaveTheMapAsItWas) {
    using namespace std::string_literals;
    TempFolder folder;
    // The texts with a raw NUL carry the s suffix, without which they would end at that byte and
    // test a different kind of damage.
    const std::string damaged[] = {
        "k=v\n",               // no end line: cut short
        "k=v\n#end",           // end line cut short
        "k=v\n#end\nmore=1\n", // text after the end line
        "novalue\n#end\n",     // no "="
        "k=\\q\n#end\n",       // unknown escape
        "k=\\x4\n#end\n",      // escape cut short
        "k=\\x00\n#end\n",     // NUL cannot be held
        "k=a\0b\n#end\n"s,     // nor a raw NUL byte: the next save would write "\x00"
        "k\0=v\n#end\n"s,
        "k=v\\\n#end\n",       // escape at the end of a line
        "k\\=v\n#end\n",       // the only "=" is escaped
        "",
    };
    for (const std::string& text : damaged) {
        writeFile(folder.file("t.bin"), text);
        ZEVProperties map;
        map.putProperty("kept", "1");
        EXPECT_EQ(ZEV_E_INVALID_DATA, map.load(folder.file("t.bin").c_str())) << text;
        EXPECT_STREQ("1", map.getProperty("kept", nullptr)) << text;
        // Several of the texts have a good "k=v" line before the damage, so a load that filled the
        // map as it read would leave "k" behind.
        EXPECT_FALSE(map.contains("k")) << text;
    }
}

TEST(Properties, LoadResults) {
    TempFolder folder;
    ZEVProperties map;
    EXPECT_EQ(ZEV_E_FILE_NOT_FOUND, map.load(folder.file("absent.bin").c_str()));
    // A folder is there but is no regular file, so the result differs from that for a missing
    // file.
    EXPECT_EQ(ZEV_E_ACCESS_DENIED, map.load(folder.path().c_str()));
    writeFile(folder.file("plain"), "");
    // "plain" is a file where the path needs a folder, which is reported apart from a last name
    // that is not there.
    EXPECT_EQ(ZEV_E_PATH_NOT_FOUND, map.load(folder.file("plain/t.bin").c_str()));
    EXPECT_EQ(ZEV_E_BAD_PATHNAME, map.load(nullptr));
    writeFile(folder.file("comments.bin"), "# written by hand\nk=v\n#end\n");
    EXPECT_EQ(ZEV_OK, map.load(folder.file("comments.bin").c_str()));
    EXPECT_STREQ("v", map.getProperty("k", nullptr));
}

// A file edited by hand may hold its keys out of order or one key twice:
// the later line wins, wherever in the order it falls.
TEST(Properties, KeysOutOfOrderOrRepeatedLoadAsWritten) {
    TempFolder folder;
    // Eight lines hold five keys. b goes from 2 to 4 after z was seen, m from 1 to "A\" through
    // the escapes \x41 and \\, and z from 3 to 6. The last entry unescapes to the key "#k" with
    // the value "=".
    writeFile(folder.file("t.bin"),
              "m=1\nb=2\nz=3\nb=4\nm=\\x41\\\\\na=5\nz=6\n\\#k=\\=\n#end\n");
    ZEVProperties map;
    ASSERT_EQ(ZEV_OK, map.load(folder.file("t.bin").c_str()));
    const std::pair<const char*, const char*> expected[] = {
        {"a", "5"}, {"b", "4"}, {"m", "A\\"}, {"z", "6"}, {"#k", "="}};
    for (const auto& [key, value] : expected) {
        EXPECT_STREQ(value, map.getProperty(key, nullptr)) << key;
    }
    ZEVStringVector keys;
    map.getKeys(keys);
    EXPECT_EQ(std::size(expected), keys.size());
}

TEST(Properties, FailedSaveLeavesThePreviousFile) {
    TempFolder folder;
    ZEVProperties map;
    map.putProperty("old", "1");
    ASSERT_EQ(ZEV_OK, map.save(folder.file("t.bin").c_str(), ""));
    std::string before = readFile(folder.file("t.bin"));
    // A folder in the target's place cannot be replaced by a file, so the save below has to fail.
    ASSERT_TRUE(std::filesystem::create_directory(folder.file("dir.bin")));
    map.putProperty("new", "2");
    EXPECT_NE(ZEV_OK, map.save(folder.file("dir.bin").c_str(), ""));
    EXPECT_NE(ZEV_OK, map.save(folder.file("missing/t.bin").c_str(), ""));
    EXPECT_EQ(ZEV_E_BAD_PATHNAME, map.save(nullptr, ""));
    EXPECT_EQ(before, readFile(folder.file("t.bin")));
}

TEST(Properties, MapOperations) {
    ZEVProperties map;
    EXPECT_EQ(nullptr, map.getProperty("k", nullptr));
    EXPECT_STREQ("d", map.getProperty("k", "d"));
    map.putProperty("k", "1");
    // The pointer leads into the map, so entries must not move as it grows by 100 keys. It is not
    // read again once "k" itself is put anew.
    const char* held = map.getProperty("k", nullptr);
    for (int i = 0; i < 100; ++i) map.putProperty(std::to_string(i).c_str(), "x");
    EXPECT_STREQ("1", held);  // stays valid while other keys are put
    map.putProperty("k", "2");
    EXPECT_STREQ("2", map.getProperty("k", nullptr));
    map.remove("k");
    // Removing a key that is not there does nothing.
    map.remove("never there");
    EXPECT_FALSE(map.contains("k"));
    ZEVStringVector keys;
    map.getKeys(keys);
    EXPECT_EQ(100u, keys.size());
    map.removeAll();
    EXPECT_FALSE(map.contains("0"));
}

// The INI file that stands in for the registry where there is none.
#if !defined(_WIN32)
TEST(Registry, ReadsTheNamedSectionOnly) {
    TempFolder folder;
    // The wanted section is in lower case and its header ends in "\r\n", yet the mixed-case name
    // in the load below must find it. The sections around it hold values that must not leak in.
    writeFile(folder.file("registry.ini"),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\nloglevel=1\n"
              "; a comment\n"
              "[hkey_local_machine\\software\\quillmark\\merrowin]\r\n"
              "loglevel=1 \r\n"
              "logfile=/tmp/x=y.log\n"
              "empty=\n"
              "not a value line\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Later]\ndefaultpin=0000\n");
    setenv("ZEV_REGISTRY_FILE", folder.file("registry.ini").c_str(), 1);
    ZEVProperties map;
    EXPECT_EQ(ZEV_OK, map.load(ZEV_HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillmark\\Merrowin"));
    // Only the "\r" is stripped and the space before it stays. The section before has "1" without
    // a space, so this also tells the two apart.
    EXPECT_STREQ("1 ", map.getProperty("loglevel", nullptr));
    // The line is split at its first "=", and later ones belong to the value.
    EXPECT_STREQ("/tmp/x=y.log", map.getProperty("logfile", nullptr));
    EXPECT_STREQ("", map.getProperty("empty", nullptr));
    EXPECT_FALSE(map.contains("defaultpin"));

    ZEVProperties other;
    // The file has a Later section, but under another root, so nothing is loaded. A section that
    // is not found still gives ZEV_OK; only the absent file at the end of the test is an error.
    EXPECT_EQ(ZEV_OK, other.load(static_cast<ZEVRegistryRoot>(0x80000001u), "SOFTWARE\\Later"));
    EXPECT_FALSE(other.contains("defaultpin"));
    // A NUL byte would cut the name or value short where it is read.
    using namespace std::string_literals;
    // Cut at the NUL, these lines would give "defaultpin" and a logfile of "/a". Both are dropped
    // whole, and the good line after them still loads.
    writeFile(folder.file("registry.ini"),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Later]\ndefaultpin\0x=1\nlogfile=/a\0/b\nloglevel=1\n"s);
    ZEVProperties cut;
    EXPECT_EQ(ZEV_OK, cut.load(ZEV_HKEY_LOCAL_MACHINE, "SOFTWARE\\Later"));
    EXPECT_FALSE(cut.contains("defaultpin"));
    EXPECT_FALSE(cut.contains("logfile"));
    EXPECT_STREQ("1", cut.getProperty("loglevel", nullptr));

    setenv("ZEV_REGISTRY_FILE", folder.file("absent.ini").c_str(), 1);
    ZEVProperties none;
    EXPECT_EQ(ZEV_E_FILE_NOT_FOUND, none.load(ZEV_HKEY_LOCAL_MACHINE, "SOFTWARE\\Later"));
    unsetenv("ZEV_REGISTRY_FILE");
}
#endif

}  // namespace
