// The subcommands, each group adding its own to the command line.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/tool_context.h"

namespace tool {

void addInfoCommand(CLI::App& app, ToolContext& context);
void addPinCommands(CLI::App& app, ToolContext& context);
void addKeyCommands(CLI::App& app, ToolContext& context);
void addPrivateKeyCommands(CLI::App& app, ToolContext& context);
void addObjectCommands(CLI::App& app, ToolContext& context);
void addCertCommands(CLI::App& app, ToolContext& context);

// Prints the tool's version and the driver's.
void showVersion(ToolContext& context);

}  // namespace tool
