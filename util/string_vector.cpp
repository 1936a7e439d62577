/*
 * Keeps copies of the added texts, a null one as empty.
 */
#include "zev2.h"

ZEVStringVector::ZEVStringVector() = default;

ZEVStringVector::~ZEVStringVector() = default;

void ZEVStringVector::add(const char* text) {
    texts_.emplace_back(text != nullptr ? text : "");
}

uint32_t ZEVStringVector::size() const {
    return static_cast<uint32_t>(texts_.size());
}

// The pointer holds until the next add, which may move the strings.
const char* ZEVStringVector::at(uint32_t index) const {
    return index < texts_.size() ? texts_[index].c_str() : nullptr;
}
