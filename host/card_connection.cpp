/*
 * Opens and closes one reader's card through the driver's table, with connected_ deciding whether
 * there is anything to close.
 */
#include "host/card_connection.h"

namespace host {

CardConnection::~CardConnection() {
    disconnect();
}

int32_t CardConnection::connect() {
    auto connectTo = driver_.get<SLOT_CONNECT>();
    if (connectTo == nullptr) {
        return VSC_E_FAILED;
    }
    int32_t status = connectTo(readerName_.c_str(), &card_);
    // After a failed connect this is false, so neither disconnect nor the destructor calls the
    // driver.
    connected_ = status == VSC_OK;
    return status;
}

void CardConnection::disconnect() {
    if (!connected_) {
        return;
    }
    connected_ = false;
    if (auto disconnectFrom = driver_.get<SLOT_DISCONNECT>()) {
        disconnectFrom(card_);
    }
}

int32_t CardConnection::reconnect() {
    disconnect();
    return connect();
}

}  // namespace host
