#include "driver/process_state.h"

#include "driver/entry_point.h"

namespace driver {
namespace {

Driver loaded;

}  // namespace

Driver::Driver() : entry_(&entryPoint) {}

Driver& instance() {
    return loaded;
}

}  // namespace driver
