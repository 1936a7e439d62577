// What the command line's parser says, and the commands that are about the
// command line itself: `help` and `--version`.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace tool {

// A command line the tool refuses on its own account: exit status 2, like
// every message of the parser.
class CommandLineError : public CLI::ParseError {
public:
    explicit CommandLineError(const std::string& message)
        : CLI::ParseError("CommandLineError", message, CLI::ExitCodes::ExtrasError) {}
};

// Every message of the parser, as one line with the tool's prefix and the
// help to turn to: "ferrandel: ... (see 'ferrandel keygen --help')".
std::string parserMessage(const CLI::App* app, const CLI::Error& error);

// "unknown command 'lst'; the commands: info, init, ..."
std::string unknownCommand(const CLI::App& app, const std::string& word);

// Refuses a command line that names no command (and asks for no version).
void requireCommand(const CLI::App& app);

// `ferrandel help [COMMAND]`: the same text as `--help` of the tool or of
// the command.
void addHelpCommand(CLI::App& app);

}  // namespace tool
