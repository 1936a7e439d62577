// `info`: the reader and the token, as the driver describes them.
#include <cstdio>

#include "tools/commands.h"
#include "tools/status_text.h"

namespace tool {
namespace {

void printLine(const char* name, const char* value) {
    std::printf("%-14s %s\n", name, value);
}

void showInfo(ToolContext& context) {
    DriverLibrary& driver = context.driver();
    auto getSlotList = driver.operation<GetSlotListFunction>(SLOT_GET_SLOT_LIST);
    auto getTokenInfo = driver.operation<GetTokenInfoFunction>(SLOT_GET_TOKEN_INFO);
    auto getAtr = driver.operation<GetATRFunction>(SLOT_GET_ATR);
    auto isCardInserted = driver.operation<IsCardInsertedFunction>(SLOT_IS_CARD_INSERTED);

    ZEVStringVector readers;
    requireSuccess(getSlotList(readers), "GetSlotList");
    for (uint32_t index = 0; index < readers.size(); ++index) {
        const char* reader = readers.at(index);
        // The driver writes at most 23 bytes into each; the room is generous.
        char serialNumber[64] = {}, label[64] = {}, manufacturer[64] = {}, model[64] = {};
        requireSuccess(getTokenInfo(reader, serialNumber, label, manufacturer, model), "GetTokenInfo");
        ZEVByteArray atr;
        requireSuccess(getAtr(reader, atr), "GetATR");

        if (index > 0) std::printf("\n");
        printLine("reader", reader);
        printLine("serial number", serialNumber);
        printLine("label", label);
        printLine("manufacturer", manufacturer);
        printLine("model", model);
        printLine("ATR", atr.toHexString());
        printLine("card", isCardInserted(reader) == VSC_OK ? "present" : "absent");
    }
}

}  // namespace

void addInfoCommand(CLI::App& app, ToolContext& context) {
    app.add_subcommand("info", "Show the reader and the token: serial number, label, maker, model, ATR")
        ->callback([&context] { showInfo(context); });
}

}  // namespace tool
