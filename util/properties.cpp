/*
 * Keeps texts by key in the map entries_ and moves them to and from a file as a whole. Loading
 * parses the file into the map, and saving formats the map and replaces the file. Lookups and
 * changes touch only the map, so they reach the disk at the next save.
 */
#include "file_io.h"
#include "properties_format.h"
#include "zev2.h"

ZEVProperties::ZEVProperties() = default;

ZEVProperties::~ZEVProperties() = default;

int32_t ZEVProperties::load(const char* path) {
    zev::FileText text;
    int32_t result = zev::readWholeFile(path, text);
    if (result != ZEV_OK) {
        return result;
    }
    // The parser swaps in its result only on success, so a damaged file leaves the earlier entries
    // as they were.
    return zev::parseProperties(std::string_view(text.data(), text.size()), entries_) ? ZEV_OK
                                                                                     : ZEV_E_INVALID_DATA;
}

int32_t ZEVProperties::save(const char* path, const char* header) const {
    zev::SecureString text = zev::formatProperties(entries_, header != nullptr ? header : "");
    return zev::replaceFileAtomically(path, text);
}

void ZEVProperties::putProperty(const char* key, const char* value) {
    entries_.insert_or_assign(std::string(key), zev::SecureString(value));
}

const char* ZEVProperties::getProperty(const char* key, const char* defaultValue) const {
    auto entry = entries_.find(key);
    // Points into the stored value, so replacing or removing the entry ends its use.
    return entry != entries_.end() ? entry->second.c_str() : defaultValue;
}

bool ZEVProperties::contains(const char* key) const {
    return entries_.find(key) != entries_.end();
}

void ZEVProperties::remove(const char* key) {
    entries_.erase(key);
}

void ZEVProperties::removeAll() {
    entries_.clear();
}

void ZEVProperties::getKeys(ZEVStringVector& keys) const {
    for (const auto& entry : entries_) {
        keys.add(entry.first.c_str());
    }
}
