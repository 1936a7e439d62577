// The registry file parser. The input's first line names the key to read;
// the rest is the INI file. Every value read must stand in the file as a
// "name=value" line.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/map_compare.h"
#include "fuzz/scratch_folder.h"
#include "zev2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t firstLineEnd = input.find('\n');
    std::string subkey(input.substr(0, firstLineEnd));
    std::string_view file = firstLineEnd == std::string_view::npos ? std::string_view() : input.substr(firstLineEnd + 1);

    std::string path = fuzzing::writeScratchFile("registry.ini", reinterpret_cast<const uint8_t*>(file.data()), file.size());
    setenv("ZEV_REGISTRY_FILE", path.c_str(), 1);

    ZEVProperties map;
    if (map.load(ZEV_HKEY_LOCAL_MACHINE, subkey.c_str()) != ZEV_OK) {
        std::abort();  // the file is there and readable: any text reads
    }
    std::string text = "\n" + std::string(file);
    for (const std::string& name : fuzzing::keysOf(map)) {
        const char* value = map.getProperty(name.c_str(), nullptr);
        if (value == nullptr || text.find("\n" + name + "=" + value) == std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
