// Damaged token files: Connect refuses them with ZEV_E_INVALID_DATA and
// leaves them as they are, or loads exactly what the format makes of them.
#include <sys/stat.h>

#include <iostream>
#include <random>

#include <gtest/gtest.h>

#include "tests/support/driver_host.h"
#include "tests/support/token_text_reference.h"

namespace {

using testing_support::bytesOf;
using testing_support::DriverHost;
using testing_support::hexOf;
using testing_support::readFile;
using testing_support::referenceTokenEntries;
using testing_support::writeFile;

// Feeds token texts, cut, random, edited or hand-written, to the driver's Connect and holds each
// outcome against an independent parser. SetUp first connects a healthy token holding a marker
// object. connectTo then writes the text to the damaged reader's file, connects, and lets the
// reference parser decide which outcome to demand. After a refusal the healthy token must still be
// current, which the marker proves; after a load the damaged token is current, so a test must call
// connectHealthy before it expects another refusal.
class DamagedToken : public ::testing::Test {
protected:
    void SetUp() override {
        host.disconnect()(nullptr);
        connectHealthy();
    }
    void TearDown() override { host.disconnect()(nullptr); }

    // The token that stays connected while a damaged one is refused.
    void connectHealthy() {
        CardHandle card = host.connectFresh("Healthy");
        ASSERT_EQ(VSC_OK, host.updateObject()(card, "marker", 0, bytesOf("AA")));
    }

    // The null handle stands for the token connected at the moment, so the same call reads the
    // healthy marker after a refusal and the damaged file's object after a load.
    std::string read(const char* id) {
        ZEVByteArray value;
        EXPECT_EQ(VSC_OK, host.readObject()(nullptr, id, 0, value));
        return hexOf(value);
    }

    // Connects to a token file holding `text`. True when it loaded.
    bool connectTo(const std::string& text) {
        writeFile(path, text);
        CardHandle handle = kUntouched;
        int32_t result = host.connect()(kReader, &handle);
        // The reference, not the driver's result, picks the branch, so a driver that accepts
        // malformed text fails just as one that refuses good text does.
        auto reference = referenceTokenEntries(text);
        if (!reference) {
            ++refused;
            EXPECT_EQ(ZEV_E_INVALID_DATA, result);
            EXPECT_EQ(kUntouched, handle);
            EXPECT_EQ(text, readFile(path)) << "a refused file was written over";
            EXPECT_EQ("AA", read("marker")) << "a refused load changed the map";
            return false;
        }
        ++loaded;
        EXPECT_EQ(VSC_OK, result);
        EXPECT_NE(kUntouched, handle);
        // Connect saved what it loaded, with its own path as "__reader__".
        (*reference)["__reader__"] = path;
        // The parsed entries are compared, not the bytes, so the driver may write them in another
        // order or with other escapes. A saved file that the reference cannot parse fails here
        // too.
        EXPECT_EQ(reference, referenceTokenEntries(readFile(path)));
        return true;
    }

    void expectRefused(const std::string& text) {
        EXPECT_FALSE(connectTo(text)) << text.substr(0, 200);
    }

    // A token file as the driver writes it: objects with every kind of
    // escape in their ids, the mapping, PIN and PUK, an RSA key.
    std::string realTokenFile() {
        CardHandle card = host.connectFresh("Source");
        const std::string longValue(600, 'E');
        const std::pair<const char*, const char*> objects[] = {
            {"obj", "3082010A02820101"},
            {"slot#key=with=equals", "00"},
            {"line\nbreak\r", "FF"},
            {"#hash", "0102"},
            {"\x01\x7F\\", "CAFE"},
            {"1700000000-12345", longValue.c_str()},
        };
        for (const auto& [id, hex] : objects) {
            EXPECT_EQ(VSC_OK, host.updateObject()(card, id, 0, bytesOf(hex)));
        }
        EXPECT_EQ(VSC_OK, host.setObjectMapping()(card, bytesOf("0A0B0C")));
        EXPECT_EQ(VSC_OK, host.initPin()(card, "4711"));
        EXPECT_EQ(VSC_OK, host.changePin()(card, VSC_KIND_PUK, "12345678"));
        char keyId[VSC_ID_BUFFER_SIZE] = {};
        EXPECT_EQ(VSC_OK, host.generateKeyPair()(card, 512, ZEVByteArray(), keyId));
        std::string text = readFile(host.tokenPath("Source"));
        host.disconnect()(card);
        // Connecting "Source" displaced the healthy token, and callers go straight on to refusals
        // that read its marker.
        connectHealthy();
        return text;
    }

    static constexpr const char* kReader = "Damaged";
    // A value no real Connect should hand out, so a handle written during a refusal shows up. It
    // is const and not constexpr because reinterpret_cast is not allowed in a constant expression.
    inline static const CardHandle kUntouched = reinterpret_cast<CardHandle>(0x5A5A);
    DriverHost& host = DriverHost::instance();
    // Initialised through host, so it must stay declared after it: members are initialised in
    // order of declaration.
    const std::string path = host.tokenPath(kReader);
    int refused = 0, loaded = 0;
};

TEST_F(DamagedToken, CutAtEveryByteIsRefusedAndLeftAsItWas) {
    const std::string real = realTokenFile();
    // Covers each proper prefix, from the empty file at length 0 up to the file without its last
    // byte.
    for (std::size_t length = 0; length < real.size(); ++length) {
        expectRefused(real.substr(0, length));
        if (HasFailure()) {
            FAIL() << "cut after " << length << " of " << real.size() << " bytes";
        }
    }
    // The whole text must load, which shows that the cuts caused the refusals and not something in
    // the content.
    EXPECT_TRUE(connectTo(real));
    std::cout << "token files cut short: " << real.size() << ", every one refused and left as it was\n";
}

TEST_F(DamagedToken, RandomBytesAndEditedFilesLoadExactlyWhatIsWellFormed) {
    const uint64_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    const std::string real = realTokenFile();
    auto randomByte = [&] { return static_cast<char>(random() % 256); };

    for (int i = 0; i < 300; ++i) {
        std::string noise(random() % 2000, '\0');
        for (char& c : noise) c = randomByte();
        // Noise that happens to be well-formed replaces the healthy token, and the next refusal
        // would then miss its marker.
        if (connectTo(noise)) connectHealthy();
    }
    // Edits of a real file: bytes changed, put in or taken out, escapes and
    // separators where they do not belong.
    const std::string pieces[] = {"\\", "\\x", "\\x0", "\\x00", "=", "\n", "#", "#end\n", "\\n", "\r", "G"};
    for (int i = 0; i < 1500; ++i) {
        std::string text = real;
        // One to three edits, each applied to the result of the one before.
        for (int edits = 1 + random() % 3; edits > 0; --edits) {
            std::size_t at = random() % text.size();
            switch (random() % 4) {
                case 0: text[at] = randomByte(); break;
                case 1: text.insert(at, 1, randomByte()); break;
                // Takes out one to three bytes; near the end erase stops at the last byte, so the
                // count may run past it.
                case 2: text.erase(at, 1 + random() % 3); break;
                case 3: text.insert(at, pieces[random() % std::size(pieces)]); break;
            }
            // The next edit takes a remainder by the size, which must not be zero.
            if (text.empty()) text = "\n";
        }
        if (connectTo(text)) connectHealthy();
        if (HasFailure()) {
            FAIL() << "after " << i << " edited files";
        }
    }
    // Without an early failure the sum is 300 + 1500 = 1800, as connectTo counts each text once,
    // either way.
    std::cout << "damaged token files tried: " << refused + loaded << " (" << refused << " refused and left as they were, "
              << loaded << " well-formed and loaded exactly)\n";
}

TEST_F(DamagedToken, TenMegabyteLines) {
    // 10 << 20 is 10485760 hex digits, which the driver decodes to 5242880 bytes.
    const std::string tenMegabytes(10 << 20, 'A');
    ASSERT_TRUE(connectTo("obj=" + tenMegabytes + "\n#end\n"));
    std::string value = read("obj");
    EXPECT_EQ(tenMegabytes.size(), value.size());
    EXPECT_EQ(tenMegabytes, value);
    connectHealthy();
    expectRefused(tenMegabytes + "\n#end\n");          // no "="
    expectRefused("obj=" + tenMegabytes);              // no end of line
    expectRefused("obj=" + tenMegabytes + "\\q\n#end\n");
}

TEST_F(DamagedToken, InvalidEscapesAreRefused) {
    for (const char* line : {"obj=\\q", "obj=\\x0G", "obj=\\x00", "obj=\\xA", "obj=AB\\", "o\\bj=AB", "\\=obj", "obj\\"}) {
        // The bad line stands between good ones and before a proper end marker, so it alone can be
        // the reason for the refusal.
        expectRefused("__pin__=1234\n" + std::string(line) + "\nother=01\n#end\n");
    }
}

// The format holds any text; what is not hex text reads as no bytes, and
// stays in the token as it was.
TEST_F(DamagedToken, ValuesThatAreNotHexLoadAndAreKept) {
    const std::string text = "0=12 34\nhalf=ABC\nobj=XYZ\npobj=GG\n#end\n";
    ASSERT_TRUE(connectTo(text));
    EXPECT_EQ("", read("obj"));
    EXPECT_EQ("", read("pobj"));
    EXPECT_EQ("", read("0"));
    // An odd number of digits is read as if a zero stood in front: ABC gives the bytes 0A BC,
    // while a space or a letter beyond F gives none at all.
    EXPECT_EQ("0ABC", read("half"));
    ZEVByteArray mapping;
    EXPECT_EQ(VSC_OK, host.getObjectMapping()(nullptr, mapping));
    EXPECT_EQ(0u, mapping.getLength());

    // Adding an object makes the driver save the token again, which shows that the unreadable
    // values are written back as text and not as the empty bytes they read as.
    ASSERT_EQ(VSC_OK, host.updateObject()(nullptr, "new", 0, bytesOf("01")));
    auto entries = referenceTokenEntries(readFile(path));
    ASSERT_TRUE(entries);
    EXPECT_EQ("XYZ", (*entries)["obj"]);
    EXPECT_EQ("12 34", (*entries)["0"]);
    EXPECT_EQ("GG", (*entries)["pobj"]);
    EXPECT_EQ("01", (*entries)["new"]);
}

}  // namespace
