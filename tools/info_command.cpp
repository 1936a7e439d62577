// `info`: the reader and the token, as the driver describes them.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/commands.h"
#include "tools/status_text.h"

namespace tool {
namespace {

// What one reader reports, copied into strings so that it outlasts the buffers the driver filled.
struct ReaderInfo {
    std::string reader, serialNumber, label, manufacturer, model, atr;
    bool cardPresent = false;
};

// Asks the driver for its readers, then for the token data and ATR of each. The four operations
// are fetched before the first call, so a driver that lacks one is refused before it is asked
// anything.
std::vector<ReaderInfo> readInfo(ToolContext& context) {
    DriverLibrary& driver = context.driver();
    auto getSlotList = driver.operation<GetSlotListFunction>(SLOT_GET_SLOT_LIST);
    auto getTokenInfo = driver.operation<GetTokenInfoFunction>(SLOT_GET_TOKEN_INFO);
    auto getAtr = driver.operation<GetATRFunction>(SLOT_GET_ATR);
    auto isCardInserted = driver.operation<IsCardInsertedFunction>(SLOT_IS_CARD_INSERTED);

    ZEVStringVector readers;
    requireSuccess(getSlotList(readers), "GetSlotList");
    std::vector<ReaderInfo> found;
    for (uint32_t index = 0; index < readers.size(); ++index) {
        const char* reader = readers.at(index);
        // The driver writes at most 23 bytes into each; the room is generous.
        char serialNumber[64] = {}, label[64] = {}, manufacturer[64] = {}, model[64] = {};
        requireSuccess(getTokenInfo(reader, serialNumber, label, manufacturer, model), "GetTokenInfo");
        ZEVByteArray atr;
        requireSuccess(getAtr(reader, atr), "GetATR");
        // Each char buffer is copied up to its first zero byte; the buffers are zeroed anew for
        // each reader, so a field left unwritten comes out empty. Any status but VSC_OK counts as
        // an absent card, not as a failure of the command.
        found.push_back({reader, serialNumber, label, manufacturer, model, atr.toHexString(),
                         isCardInserted(reader) == VSC_OK});
    }
    return found;
}

// The name is padded to 14 columns, one more than the longest, "serial number", so the values line
// up.
void printLine(const char* name, const std::string& value) {
    std::printf("%-14s %s\n", name, value.c_str());
}

// Nothing is printed until readInfo has returned the whole list, so a failure on the second reader
// leaves no half output of the first. Without readers the JSON form is an empty array and the text
// form prints nothing.
void showInfo(ToolContext& context, bool asJson) {
    std::vector<ReaderInfo> readers = readInfo(context);
    if (asJson) {
        nlohmann::json list = nlohmann::json::array();
        for (const ReaderInfo& info : readers) {
            list.push_back({{"reader", info.reader}, {"serial_number", info.serialNumber}, {"label", info.label},
                            {"manufacturer", info.manufacturer}, {"model", info.model}, {"atr", info.atr},
                            {"card_present", info.cardPresent}});
        }
        // By default dump throws on a string that is not valid UTF-8; with replace, odd bytes in a
        // label become U+FFFD and the rest is still shown.
        std::printf("%s\n", list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return;
    }
    for (std::size_t index = 0; index < readers.size(); ++index) {
        const ReaderInfo& info = readers[index];
        if (index > 0) std::printf("\n");
        printLine("reader", info.reader);
        printLine("serial number", info.serialNumber);
        printLine("label", info.label);
        printLine("manufacturer", info.manufacturer);
        printLine("model", info.model);
        printLine("ATR", info.atr);
        printLine("card", info.cardPresent ? "present" : "absent");
    }
}

}  // namespace

void addInfoCommand(CLI::App& app, ToolContext& context) {
    // The flag lives in a shared_ptr because the parser fills it, and the callback reads it, after
    // this function has returned. The context is captured by reference and must outlive the parse.
    auto asJson = std::make_shared<bool>(false);
    CLI::App* info =
        app.add_subcommand("info", "Show the reader and the token: serial number, label, maker, model, ATR");
    info->add_flag("--json", *asJson, "as JSON");
    info->callback([&context, asJson] { showInfo(context, *asJson); });
}

}  // namespace tool
