// What the private-key operation keeps from call to call in a process: the
// keys it prepared lately and the thread that raises a second half. Its
// owner makes it once and passes it to every call.
#pragma once

#include "rsa/half_worker.h"
#include "rsa/prepared_key_cache.h"

namespace rsa {

struct KeptState {
    PreparedKeyCache keys;
    HalfWorker halfWorker;
};

}  // namespace rsa
