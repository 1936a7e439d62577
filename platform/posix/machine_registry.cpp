// The registry, kept as an INI file: a section per key, a line per value.
#include "platform/machine_registry.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/posix/wiped_text.h"

namespace platform {
namespace {

constexpr const char* kDefaultRegistryFile = "/etc/zev2/registry.ini";
constexpr const char* kRootName = "HKEY_LOCAL_MACHINE";
// Far beyond any configuration; keeps a damaged file from taking the
// process's memory.
constexpr std::size_t kLargestRegistryFile = std::size_t{64} << 20;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

}  // namespace

FileResult readMachineRegistryKey(const char* subkey, const RegistryValueVisitor& visit) {
    if (subkey == nullptr) {
        return FileResult::Ok;
    }
    const char* file = std::getenv("ZEV_REGISTRY_FILE");
    if (file == nullptr || file[0] == '\0') {
        file = kDefaultRegistryFile;
    }
    posix::WipedText text;
    FileResult result = readWholeFile(file, kLargestRegistryFile, text);
    if (result != FileResult::Ok) {
        return result;
    }

    // Key names are not case sensitive, as in the registry itself.
    std::string section = std::string(kRootName) + "\\" + subkey;
    bool inSection = false;
    std::string_view rest = text.view();
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // A NUL byte would cut a name or value short where it is read as a
        // C text ("loglevel\0x=1" would set loglevel): such a line is no value.
        if (line.empty() || line[0] == ';' || line[0] == '#' || line.find('\0') != std::string_view::npos) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            inSection = equalsIgnoringCase(line.substr(1, line.size() - 2), section);
            continue;
        }
        std::size_t equals = line.find('=');
        if (inSection && equals != std::string_view::npos) {
            visit(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return FileResult::Ok;
}

}  // namespace platform
