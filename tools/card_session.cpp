#include "tools/card_session.h"

#include "tools/status_text.h"
#include "tools/token_folder.h"
#include "tools/token_view.h"
#include "tools/tool_error.h"

namespace tool {

CardSession::CardSession(ToolContext& context) : context_(context), driver_(context.driver()) {
    connect();
}

CardSession::~CardSession() {
    try {
        driver_.operation<DisconnectFunction>(SLOT_DISCONNECT)(card_);
    } catch (const ToolError&) {
        // A driver without Disconnect: unloading it ends the connection.
    }
}

void CardSession::connect() {
    int32_t status = driver_.operation<ConnectFunction>(SLOT_CONNECT)(context_.readerName().c_str(), &card_);
    if (isFolderStatus(status)) {
        throw ToolError(tokenFolderProblem(context_.tokenFolder(), folderStatusErrno(status)));
    }
    if (status == ZEV_E_ACCESS_DENIED) {
        if (std::string problem = unenterableFolderProblem(context_.tokenFolder()); !problem.empty()) {
            throw ToolError(problem);
        }
    }
    if (status != VSC_OK) {
        throw ToolError("cannot connect to the card in " + context_.tokenPath() + ": " + statusText(status));
    }
}

void CardSession::reconnect() {
    driver_.operation<DisconnectFunction>(SLOT_DISCONNECT)(card_);
    connect();
}

void CardSession::logIn() {
    zev::SecureString pin = context_.codes().current("PIN");
    int32_t status = driver_.operation<VerifyPINFunction>(SLOT_VERIFY_PIN)(card_, VSC_KIND_PIN, pin.c_str());
    if (status == VSC_SW_PIN_REJECTED && !TokenView(context_.tokenPath()).holds(TokenView::kPinKey)) {
        throw ToolError("PIN rejected: the card has no PIN yet (set one with 'ferrandel init')");
    }
    judge(VSC_KIND_PIN, status);
}

void CardSession::verify(int32_t kind, const zev::SecureString& code) {
    judge(kind, driver_.operation<VerifyPINFunction>(SLOT_VERIFY_PIN)(card_, kind, code.c_str()));
}

void CardSession::judge(int32_t kind, int32_t status) {
    if (status == VSC_SW_PIN_REJECTED) {
        throw ToolError(kind == VSC_KIND_PIN ? "PIN rejected" : "PUK rejected");
    }
    requireSuccess(status, "VerifyPIN");
}

}  // namespace tool
