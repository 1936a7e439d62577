#include "tools/object_id_check.h"

#include "tools/tool_error.h"

namespace tool {

void checkObjectId(const std::string& id) {
    if (id.empty()) {
        throw ToolError("an object id may not be empty");
    }
    for (unsigned char character : id) {
        if (character < 0x20 || character == 0x7F || character == '#') {
            throw ToolError("an object id holds no '#' and no control characters");
        }
    }
    if (id.size() > 4 && id.starts_with("__") && id.ends_with("__")) {
        throw ToolError("'" + id + "' is one of the card's own entries, not an object");
    }
}

}  // namespace tool
