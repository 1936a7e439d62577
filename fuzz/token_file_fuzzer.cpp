// The token file parser: any bytes on disk. A load is all or nothing, and
// whatever loads is saved again so that it loads back the same.
#include <cstdlib>
#include <cstring>

#include "fuzz/map_compare.h"
#include "fuzz/scratch_folder.h"
#include "zev2.h"

namespace {

constexpr const char* kSentinelKey = "\x01kept";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string path = fuzzing::writeScratchFile("token.bin", data, size);

    ZEVProperties map;
    map.putProperty(kSentinelKey, "before");
    int32_t result = map.load(path.c_str());
    if (result != ZEV_OK) {
        // Damage is refused as such, and the map is left as it was.
        if (result != ZEV_E_INVALID_DATA || fuzzing::keysOf(map).size() != 1 ||
            std::strcmp(map.getProperty(kSentinelKey, ""), "before") != 0) {
            std::abort();
        }
        return 0;
    }
    // The load replaces the map: it holds what a fresh map loads, no more.
    ZEVProperties fresh;
    if (fresh.load(path.c_str()) != ZEV_OK) {
        std::abort();
    }
    fuzzing::requireSameEntries(map, fresh);

    std::string again = fuzzing::scratchFolder() + "/again.bin";
    if (map.save(again.c_str(), "") != ZEV_OK) {
        std::abort();
    }
    ZEVProperties reloaded;
    if (reloaded.load(again.c_str()) != ZEV_OK) {
        std::abort();  // a file the driver wrote must always load
    }
    fuzzing::requireSameEntries(map, reloaded);

    // The written form is canonical: the same entries give the same bytes.
    std::string third = fuzzing::scratchFolder() + "/third.bin";
    if (reloaded.save(third.c_str(), "") != ZEV_OK ||
        fuzzing::readScratchFile(again) != fuzzing::readScratchFile(third)) {
        std::abort();
    }
    return 0;
}
