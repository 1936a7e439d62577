// A connection to the card, from Connect to Disconnect, and the user's
// login: like a host that enforces login, the tool verifies the user PIN
// through VerifyPIN before it uses or changes keys and objects.
#pragma once

#include <cstdint>
#include <string>

#include "secure_allocator.h"
#include "tools/tool_context.h"

namespace tool {

class CardSession {
public:
    explicit CardSession(ToolContext& context);
    ~CardSession();
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    CardHandle card() const { return card_; }
    template <typename Operation>
    Operation operation(FerrandelSlot slot) const {
        return driver_.operation<Operation>(slot);
    }

    // Asks for the user PIN and verifies it; "PIN rejected" otherwise.
    void logIn();
    // Verifies a code of the kind VSC_KIND_PIN or VSC_KIND_PUK.
    void verify(int32_t kind, const zev::SecureString& code);
    // Disconnects and connects again, so the driver holds what the token
    // file holds: the way to see whether a change reached the disk.
    void reconnect();

private:
    void connect();
    // Turns VerifyPIN's status into "PIN rejected", "PUK rejected" or another failure.
    void judge(int32_t kind, int32_t status);

    ToolContext& context_;
    DriverLibrary& driver_;
    CardHandle card_ = nullptr;
};

}  // namespace tool
