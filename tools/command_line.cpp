/*
 * Turns what the command-line parser reports into the tool's own messages and prints help. The
 * functions that look at the chosen command depend on the parser's state, so they make sense once
 * parsing has begun to fill it.
 */
#include "tools/command_line.h"

#include <cctype>
#include <iostream>
#include <memory>

namespace tool {
namespace {

constexpr const char* kToolName = "ferrandel";

std::string commandList(const CLI::App& app) {
    std::string list;
    // With a filter, get_subcommands returns the defined commands that pass it, here all; without
    // one, as in chosenCommand, it returns those found on the command line.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        list += (list.empty() ? "" : ", ") + command->get_name();
    }
    return list;
}

const CLI::App* chosenCommand(const CLI::App& app) {
    std::vector<CLI::App*> chosen = app.get_subcommands();
    return chosen.empty() ? nullptr : chosen.front();
}

}  // namespace

std::string unknownCommand(const CLI::App& app, const std::string& word) {
    return "unknown command '" + word + "'; the commands: " + commandList(app);
}

std::string parserMessage(const CLI::App* app, const CLI::Error& error) {
    const CLI::App* command = chosenCommand(*app);
    std::string text;
    // Once a command is chosen, a leftover word is a surplus argument of it and not an unknown
    // command, so the parser's own text is kept.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && command == nullptr) {
        // The first word that is no option names a command the tool lacks.
        std::vector<std::string> extras = app->remaining();
        if (!extras.empty() && !extras.front().starts_with("-")) {
            text = unknownCommand(*app, extras.front());
        }
    }
    if (text.empty()) {
        text = error.what();
        // The parser writes sentences ("--bits: Value 3 not in range ..."),
        // the tool lower-case messages.
        std::size_t start = text.starts_with("-") && text.find(": ") != std::string::npos ? text.find(": ") + 2 : 0;
        // In "--bits: Value 3" the sentence starts at 6 + 2 = 8, and "Value" becomes "value". A
        // second capital marks an abbreviation such as "PIN", which stays as it is.
        if (start + 1 < text.size() && std::isupper(static_cast<unsigned char>(text[start])) &&
            !std::isupper(static_cast<unsigned char>(text[start + 1]))) {
            text[start] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[start])));
        }
    }
    // After a mistake in `help` itself the hint is plain `help`, not `help --help`.
    bool ownHelp = command != nullptr && command->get_name() != "help";
    std::string help = std::string(kToolName) + (ownHelp ? " " + command->get_name() + " --help" : " help");
    return std::string(kToolName) + ": " + text + " (see '" + help + "')\n";
}

void requireCommand(const CLI::App& app) {
    if (chosenCommand(app) == nullptr) {
        throw CommandLineError("no command given; the commands: " + commandList(app));
    }
}

void addHelpCommand(CLI::App& app) {
    // Shared with the callback, because the parser fills it after this function has returned.
    auto topic = std::make_shared<std::string>();
    CLI::App* help = app.add_subcommand("help", "Show the help of the tool, or of one command");
    help->add_option("COMMAND", *topic, "the command");
    help->callback([&app, topic] {
        if (topic->empty()) {
            // The tool's own help, not that of `help`, which is the chosen
            // command now.
            std::cout << app.get_formatter()->make_help(&app, kToolName, CLI::AppFormatMode::Normal);
            return;
        }
        CLI::App* command = nullptr;
        try {
            // The parser throws for a name it does not know; that becomes the same message as for
            // an unknown command typed directly.
            command = app.get_subcommand(*topic);
        } catch (const CLI::OptionNotFound&) {
            throw CommandLineError(unknownCommand(app, *topic));
        }
        std::cout << command->help(kToolName);
    });
}

}  // namespace tool
