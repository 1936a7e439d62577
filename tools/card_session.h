// A connection to the card, from Connect to Disconnect, and the user's
// login: like a host that enforces login, the tool verifies the user PIN
// through VerifyPIN before it uses or changes keys and objects.
#pragma once

#include <cstdint>
#include <string>

#include "host/card_connection.h"
#include "host/code_change.h"
#include "secure_allocator.h"
#include "tools/tool_context.h"

namespace tool {

class CardSession {
public:
    explicit CardSession(ToolContext& context);
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    CardHandle card() const { return connection_.card(); }
    template <typename Operation>
    Operation operation(FerrandelSlot slot) const {
        return driver_.operation<Operation>(slot);
    }

    // Asks for the user PIN and verifies it; "PIN rejected" otherwise.
    void logIn();
    // Verifies a code of the kind VSC_KIND_PIN or VSC_KIND_PUK.
    void verify(int32_t kind, const zev::SecureString& code);
    // That a new code reached the disk, read back from the token file
    // (host::confirmStored); with it, whether the change did.
    void confirmStored(int32_t kind, const zev::SecureString& code);
    // ChangePIN, then confirmStored.
    void changeCode(int32_t kind, const zev::SecureString& code);

private:
    // Connect's status in words: the folder, the token file, or the card.
    void requireConnected(int32_t status);
    // Turns VerifyPIN's status into "PIN rejected", "PUK rejected" or another failure.
    void judge(int32_t kind, int32_t status);
    void requireStored(int32_t kind, const host::CodeCheck& check);

    ToolContext& context_;
    DriverLibrary& driver_;
    host::CardConnection connection_;
};

}  // namespace tool
