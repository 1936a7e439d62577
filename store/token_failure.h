// Why a token operation failed. The driver turns each reason into the
// status a host is told.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace store {

class TokenFailure : public std::runtime_error {
public:
    enum class Reason {
        // The reader name is not a plain file name, or its path would not fit.
        BadReaderName,
        // An object operation named one of the token's own keys.
        ReservedKey,
        // The data folder could not be found or made; result() is its status.
        DataFolder,
        // The token file could not be loaded (at a connection, or again
        // after another process saved it): it is damaged, unreadable or
        // gone. Nothing changed; result() is the ZEVResult of the load.
        Load,
        // The token file could not be saved, or not locked for the save;
        // result() is the ZEVResult. The change stays in the map, and a
        // later save writes it, unless another process saved meanwhile.
        Save,
        // Another program held the token's lock for the whole of the wait:
        // nothing was changed, in the map or in the file.
        Busy,
    };

    explicit TokenFailure(Reason reason, int32_t result = 0)
        : std::runtime_error("token operation failed"), reason_(reason), result_(result) {}

    Reason reason() const { return reason_; }
    int32_t result() const { return result_; }

private:
    Reason reason_;
    int32_t result_;
};

}  // namespace store
