// ferrandel: set up, inspect and use the virtual smart card from a shell.
#include <iostream>

#include <CLI/CLI.hpp>

#include "host/token_location.h"
#include "platform/terminal.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/tool_error.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
    platform::standardStreamsAsBytes();
    tool::ToolSettings settings;
    bool showVersion = false;
    CLI::App app("ferrandel: manage and use the virtual smart card", "ferrandel");
    app.require_subcommand(0, 1);
    app.fallthrough();
    app.failure_message(tool::parserMessage);
    // As in most tools, an option given twice takes its last value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--data-dir", settings.dataFolder, "token folder (default: " + host::tokenFolderRule() + ")");
    app.add_option("--driver", settings.driverPath,
                   "libferrandel.so to load (default: $FERRANDEL_DRIVER, else the installed, else the built one)");
    app.add_flag("--pin-stdin", settings.pinFromStandardInput,
                 "read PINs and PUKs from standard input, one a line, instead of a terminal prompt");
    app.add_flag("--version", showVersion, "show the tool's version and the driver's");

    tool::ToolContext context(settings);
    tool::addInfoCommand(app, context);
    tool::addPinCommands(app, context);
    tool::addKeyCommands(app, context);
    tool::addPrivateKeyCommands(app, context);
    tool::addObjectCommands(app, context);
    tool::addCertCommands(app, context);
    tool::addHelpCommand(app);
    // Once the whole line is parsed, so that --driver counts wherever it
    // stands, and before any command runs.
    app.parse_complete_callback([&] {
        if (showVersion) {
            tool::showVersion(context);
            throw CLI::Success();
        }
        tool::requireCommand(app);
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : kUsageError;
    } catch (const tool::ToolError& error) {
        std::cerr << "ferrandel: " << error.what() << '\n';
        return kFailure;
    } catch (const std::exception& error) {
        std::cerr << "ferrandel: unexpected failure: " << error.what() << '\n';
        return kFailure;
    }
    return 0;
}
