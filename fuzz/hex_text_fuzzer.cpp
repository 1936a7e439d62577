// The hex-text load: any text up to its NUL. Hex digits give exactly the
// bytes they spell, anything else gives nothing.
#include <cctype>
#include <cstdlib>
#include <string>

#include "zev2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));

    ZEVByteArray bytes;
    bytes.append(0x5A);  // a load replaces what the array held
    bytes.load(text.c_str());

    bool allHex = true;
    for (char c : text) {
        allHex = allHex && std::isxdigit(static_cast<unsigned char>(c));
    }
    if (!allHex) {
        if (bytes.getLength() != 0) std::abort();
        return 0;
    }
    std::string expected = text.size() % 2 == 1 ? "0" + text : text;
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (bytes.getLength() != expected.size() / 2 || expected != bytes.toHexString()) {
        std::abort();
    }
    ZEVByteArray back;
    back.load(bytes.toHexString());
    if (back.getLength() != bytes.getLength() ||
        (bytes.getLength() > 0 && std::string(back.toHexString()) != bytes.toHexString())) {
        std::abort();
    }
    return 0;
}
