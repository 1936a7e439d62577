/*
 * Holds one connection to the card and turns the driver's statuses into ToolError messages. The
 * constructor connects or throws, so the other methods start from a session that was connected.
 * Both ways of checking a code end in judge, and both ways of confirming a new one end in
 * requireStored, which goes back to requireConnected when the connection has been lost.
 */
#include "tools/card_session.h"

#include "tools/status_text.h"
#include "tools/token_folder.h"
#include "tools/token_view.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

const char* codeName(int32_t kind) {
    return kind == VSC_KIND_PIN ? "PIN" : "PUK";
}

// The reader to connect to, once the driver is known to offer Connect: a
// driver that cannot connect is named for that before anything else.
std::string connectableReader(ToolContext& context) {
    context.driver().operation<ConnectFunction>(SLOT_CONNECT);
    return context.readerName();
}

}  // namespace

CardSession::CardSession(ToolContext& context)
    : context_(context), driver_(context.driver()), connection_(driver_.loaded(), connectableReader(context)) {
    requireConnected(connection_.connect());
}

void CardSession::requireConnected(int32_t status) {
    if (isFolderStatus(status)) {
        throw ToolError(tokenFolderProblem(context_.tokenFolder(), folderStatusErrno(status)));
    }
    if (status == ZEV_E_ACCESS_DENIED) {
        // An access-denied status can come from the folder or from the token file. An empty
        // problem clears the folder, and the general message below then names the file.
        if (std::string problem = unenterableFolderProblem(context_.tokenFolder()); !problem.empty()) {
            throw ToolError(problem);
        }
    }
    if (status != VSC_OK) {
        throw ToolError("cannot connect to the card in " + context_.tokenPath() + ": " + statusText(status));
    }
}

void CardSession::logIn() {
    zev::SecureString pin = context_.codes().current("PIN");
    int32_t status = driver_.operation<VerifyPINFunction>(SLOT_VERIFY_PIN)(card(), VSC_KIND_PIN, pin.c_str());
    // The driver gives the same status for a wrong PIN and for a card without one, so the token
    // file is searched for the PIN's entry to tell them apart.
    if (status == VSC_SW_PIN_REJECTED && !TokenView(context_.tokenPath()).holds(host::kPinKey)) {
        throw ToolError("PIN rejected: the card has no PIN yet (set one with 'ferrandel init')");
    }
    judge(VSC_KIND_PIN, status);
}

void CardSession::verify(int32_t kind, const zev::SecureString& code) {
    judge(kind, driver_.operation<VerifyPINFunction>(SLOT_VERIFY_PIN)(card(), kind, code.c_str()));
}

void CardSession::judge(int32_t kind, int32_t status) {
    if (status == VSC_SW_PIN_REJECTED) {
        throw ToolError(kind == VSC_KIND_PIN ? "PIN rejected" : "PUK rejected");
    }
    requireSuccess(status, "VerifyPIN");
}

void CardSession::confirmStored(int32_t kind, const zev::SecureString& code) {
    driver_.operation<DisconnectFunction>(SLOT_DISCONNECT);
    requireStored(kind, host::confirmStored(connection_, kind, code.c_str()));
}

void CardSession::changeCode(int32_t kind, const zev::SecureString& code) {
    // Both lookups come before the change, so that a driver without one of these operations is
    // found out while the card still has its old code.
    driver_.operation<ChangePINFunction>(SLOT_CHANGE_PIN);
    driver_.operation<DisconnectFunction>(SLOT_DISCONNECT);
    requireStored(kind, host::changeCode(connection_, kind, code.c_str()));
}

void CardSession::requireStored(int32_t kind, const host::CodeCheck& check) {
    if (check.stored == host::CodeStored::Yes) {
        return;
    }
    if (check.stored == host::CodeStored::Refused) {
        throw ToolError(std::string("setting the ") + codeName(kind) + " failed: " + changeStatusText(check.status));
    }
    // A lost connection is reported by its own status. If that status is VSC_OK, requireConnected
    // returns and the message below is thrown instead.
    if (!connection_.connected()) {
        requireConnected(check.status);
    }
    throw ToolError(std::string("the save of the token file failed: the new ") + codeName(kind) +
                    " did not reach the card");
}

}  // namespace tool
