// `init`, `change-pin`, `change-puk`, `reset-pin`, `verify-pin`: the user
// PIN and the PUK, with the usual card conventions.
#include <cstdio>

#include "tools/card_session.h"
#include "tools/code_rules.h"
#include "tools/commands.h"
#include "tools/status_text.h"
#include "tools/token_view.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

const char* codeName(int32_t kind) {
    return kind == VSC_KIND_PIN ? "PIN" : "PUK";
}

const CodeRule& ruleOf(int32_t kind) {
    return kind == VSC_KIND_PIN ? kPinRule : kPukRule;
}

// ChangePIN reports no failed save, but a card kept busy by another program
// it does report: then nothing was written.
void requireNotBusy(int32_t status, int32_t kind) {
    if (status == VSC_E_FAILED) {
        throw ToolError(std::string("setting the ") + codeName(kind) + " failed: " + changeStatusText(status));
    }
}

void initialise(ToolContext& context) {
    CardSession session(context);
    auto initPin = session.operation<InitPINFunction>(SLOT_INIT_PIN);
    auto changePin = session.operation<ChangePINFunction>(SLOT_CHANGE_PIN);
    session.operation<VerifyPINFunction>(SLOT_VERIFY_PIN);
    TokenView token(context.tokenPath());
    if (token.holds(host::kPinKey) || token.holds(host::kPukKey)) {
        throw ToolError("the card already has a PIN or a PUK: use change-pin, change-puk or reset-pin");
    }
    CodeReader codes = context.codes();
    zev::SecureString pin = codes.fresh(kPinRule);
    zev::SecureString puk = codes.fresh(kPukRule);
    int32_t initialised = initPin(session.card(), pin.c_str());
    requireNotBusy(initialised, VSC_KIND_PIN);
    requireSuccess(initialised, "InitPIN");
    requireNotBusy(changePin(session.card(), VSC_KIND_PUK, puk.c_str()), VSC_KIND_PUK);
    session.confirmStored(VSC_KIND_PIN, pin);
    session.confirmStored(VSC_KIND_PUK, puk);
    std::printf("PIN and PUK set\n");
}

// Asks for the code that authorises the change, then for the new code.
void replaceCode(ToolContext& context, int32_t authorisingKind, int32_t changedKind) {
    CardSession session(context);
    session.operation<ChangePINFunction>(SLOT_CHANGE_PIN);
    CodeReader codes = context.codes();
    session.verify(authorisingKind, codes.current(codeName(authorisingKind)));
    zev::SecureString code = codes.fresh(ruleOf(changedKind));
    session.changeCode(changedKind, code);
    std::printf("%s %s\n", codeName(changedKind), authorisingKind == changedKind ? "changed" : "reset");
}

void verifyPin(ToolContext& context) {
    CardSession session(context);
    session.logIn();
    std::printf("PIN accepted\n");
}

}  // namespace

void addPinCommands(CLI::App& app, ToolContext& context) {
    const std::string rules = codeRulesHelp();
    app.add_subcommand("init", "Set the first PIN and PUK of a card that holds neither")
        ->footer(rules)
        ->callback([&context] { initialise(context); });
    app.add_subcommand("change-pin", "Change the user PIN; asks for the current PIN")
        ->footer(rules)
        ->callback([&context] { replaceCode(context, VSC_KIND_PIN, VSC_KIND_PIN); });
    app.add_subcommand("change-puk", "Change the PUK; asks for the current PUK")
        ->footer(rules)
        ->callback([&context] { replaceCode(context, VSC_KIND_PUK, VSC_KIND_PUK); });
    app.add_subcommand("reset-pin", "Set a new user PIN after the PUK is verified")
        ->footer(rules)
        ->callback([&context] { replaceCode(context, VSC_KIND_PUK, VSC_KIND_PIN); });
    app.add_subcommand("verify-pin", "Check the user PIN")->callback([&context] { verifyPin(context); });
}

}  // namespace tool
