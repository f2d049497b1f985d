// kivora-publish: turns an application folder into a signed, hashed update
// that the updater installs, and checks a published folder.
//
//   kivora-publish release --name NAME --version VERSION --app DIR --out OUT
//                          --url BASE [--key FILE]... [--expires DAYS] [--deltas N]
//                          [--rollout PERCENT]
//   kivora-publish rollout OUT PERCENT [--key FILE]...
//   kivora-publish verify OUT [--pubkey KEY]...
//
// Exit codes: 0 done, 1 refused or failed (one line on standard error
// saying why), 2 a usage error.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/kivora-publish/Publisher.h"
#include "tools/kivora-publish/ReleaseVerifier.h"

namespace {

using kivora::publish::Publisher;
using kivora::publish::ReleaseVerifier;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// The help text repeats this number by hand, so change both together.
constexpr int kDefaultExpiryDays = 30;

// Goes to standard output when asked for and to standard error after a usage error.
constexpr const char* kHelp =
    "usage: kivora-publish release --name NAME --version VERSION --app DIR --out OUT\n"
    "                              --url BASE [--key FILE]... [--expires DAYS] [--deltas N]\n"
    "                              [--rollout PERCENT]\n"
    "       kivora-publish rollout OUT PERCENT [--key FILE]...\n"
    "       kivora-publish verify OUT [--pubkey KEY]...\n"
    "\n"
    "release  adds the release in DIR (the application folder exactly as users must\n"
    "         have it) to the publishing folder OUT, served at BASE: the files that\n"
    "         OUT lacks under payloads/<sha256>, then UpdateInfo.xml (and\n"
    "         UpdateInfo.xml.sig, signed with every --key, a kivora-sign private key),\n"
    "         then the index kivora-publish.index. VERSION must be higher than every\n"
    "         release in OUT. --expires DAYS writes the expiry DAYS (default 30) after\n"
    "         the publishing time (SOURCE_DATE_EPOCH when set, else now): an updater\n"
    "         with a key refuses the description after it. --deltas N (default 3)\n"
    "         adds, for every changed file up to 1 GiB, a patch from each of its\n"
    "         contents in the last N releases of OUT (kept when smaller than half\n"
    "         the file); 0 publishes whole files only.\n"
    "         --rollout PERCENT (0-100) offers the release to that share of\n"
    "         installations only (default: all).\n"
    "rollout  changes the share of installations the newest release in OUT is\n"
    "         offered to (0 stops it), signing it again with every --key;\n"
    "         nothing else is published.\n"
    "verify   checks OUT: the description reads, every payload it names is there\n"
    "         with its size and SHA-256, and, for every --pubkey (a key text or a file\n"
    "         holding one), the signature holds. One line per problem.\n"
    "\n"
    "exit codes: 0 done, 1 refused or failed, 2 usage error\n";

// Returns the exit code, so that a command can refuse its arguments with a single return
// statement.
int Usage(const std::string& why) {
    std::cerr << "kivora-publish: " << why << "\n" << kHelp;
    return kUsage;
}

// Options are stored without their "--", with values in the order given. Parse() creates an entry
// only while adding a value, so a list that exists is not empty and front() can be used on it.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> options;
};

// "--name value" pairs and positional words after the command; nothing
// when an option lacks its value.
std::optional<Arguments> Parse(int argc, char** argv) {
    // Starts after the program and the command. "rollout out 25 --key k.pem" gives the positional
    // words out and 25, and key with k.pem.
    Arguments args;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            args.positional.push_back(arg);
        } else if (i + 1 < argc) {
            // The next word is taken as the value whatever it looks like, even when it starts with
            // "--". Whether the option exists is left to each command.
            args.options[arg.substr(2)].push_back(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    return args;
}

// Digits only, so a sign or a space is refused. Six digits at most keep the number to 999999, well
// within what atoi() can return in an int.
std::optional<int> Count(const std::string& text) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::atoi(text.c_str());
}

// The length test comes first: "100" passes, "101" is too large, and "0100" is refused for its
// four characters.
std::optional<int> Percent(const std::string& text) {
    const std::optional<int> value = text.size() <= 3 ? Count(text) : std::nullopt;
    return value && *value <= 100 ? value : std::nullopt;
}

// A value the description carries as written: no markup, no line breaks.
bool Plain(const std::string& text) {
    // Bytes from 0x80 up pass, so names need not be ASCII. Empty text is refused.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
            return false;
        }
    }
    return !text.empty();
}

// Checks every argument before the Publisher is made, so a usage error leaves OUT untouched. The
// result of Publisher::Release() becomes the exit code.
int Release(const Arguments& args) {
    static const char* const kKnown[] = {"name", "version", "app",    "out",    "url",
                                         "key",  "expires", "deltas", "rollout"};
    for (const auto& [option, values] : args.options) {
        if (std::find(std::begin(kKnown), std::end(kKnown), option) == std::end(kKnown)) {
            return Usage("unknown option --" + option);
        }
        // one() below reads only the first value; without this test a second one would be dropped
        // silently. Only key may repeat.
        if (option != "key" && values.size() > 1) {
            return Usage("--" + option + " given twice");
        }
    }
    // Gives an empty string for an option that is absent, so the required test below treats a
    // missing option and an empty value alike.
    auto one = [&](const char* option) {
        const auto it = args.options.find(option);
        return it == args.options.end() ? std::string() : it->second.front();
    };
    // The values fill the fields of Options by position. The first five are all strings, so a
    // swapped pair would still compile.
    Publisher::Options options{one("name"), one("version"), one("app"),  one("out"), one("url"),
                               {},          std::nullopt,   std::nullopt};
    if (!args.positional.empty()) {
        return Usage("release takes no word " + args.positional.front());
    }
    for (const char* required : {"name", "version", "app", "out", "url"}) {
        if (one(required).empty()) {
            return Usage("--" + std::string(required) + " is required");
        }
    }
    if (!Plain(options.name) || !Plain(options.version)) {
        return Usage("--name and --version may not hold <, >, & or control characters");
    }
    while (options.url.size() > 1 && options.url.back() == '/') {
        options.url.pop_back();
    }
    if (!Plain(options.url) || options.url.find("://") == std::string::npos ||
        options.url.find_first_of(" \"") != std::string::npos) {
        return Usage("--url must be an address such as https://example.com/myapp");
    }
    // Keys are optional; their order on the command line is kept.
    if (args.options.count("key")) {
        options.keys = args.options.at("key");
    }
    // An updater with a key refuses a description without an expiry, so
    // every release carries one.
    options.expiresDays = kDefaultExpiryDays;
    if (args.options.count("expires")) {
        options.expiresDays = Count(one("expires"));
        // Count() accepts 0, but here it is refused, leaving 1 to 999999 days.
        if (!options.expiresDays || *options.expiresDays == 0) {
            return Usage("--expires takes a number of days");
        }
    }
    // Without the option the default in Publisher::Options stands. 0 is a valid value here, unlike
    // for expires.
    if (args.options.count("deltas")) {
        const std::optional<int> deltas = Count(one("deltas"));
        if (!deltas) {
            return Usage("--deltas takes a number");
        }
        options.deltas = *deltas;
    }
    if (args.options.count("rollout")) {
        options.rollout = Percent(one("rollout"));
        // Tests whether there is a value, not what it is: 0 is a valid share and differs from
        // leaving the option out, which keeps rollout empty.
        if (!options.rollout) {
            return Usage("--rollout takes a whole percentage 0-100");
        }
    }
    return Publisher(std::move(options)).Release();
}

// Takes the folder and the share by position, in that order, and no option but key.
int Rollout(const Arguments& args) {
    for (const auto& [option, values] : args.options) {
        if (option != "key") {
            return Usage("unknown option --" + option);
        }
    }
    if (args.positional.size() != 2) {
        return Usage("rollout takes a folder and a percentage");
    }
    const std::optional<int> percent = Percent(args.positional[1]);
    if (!percent) {
        return Usage("rollout takes a whole percentage 0-100");
    }
    // Only the folder and the keys are set; the other fields keep their defaults.
    Publisher::Options options;
    options.out = args.positional[0];
    if (args.options.count("key")) {
        options.keys = args.options.at("key");
    }
    return Publisher(std::move(options)).ChangeRollout(*percent);
}

// Prints one line per problem on standard error and returns 1 if there is any; when all holds it
// prints nothing and returns 0.
int Verify(const Arguments& args) {
    for (const auto& [option, values] : args.options) {
        if (option != "pubkey") {
            return Usage("unknown option --" + option);
        }
    }
    if (args.positional.size() != 1) {
        return Usage("verify takes one folder");
    }
    // With no pubkey the list is empty, and the verifier then checks the description and payloads
    // but no signature.
    const auto keys = args.options.find("pubkey");
    const ReleaseVerifier verifier(args.positional.front(), keys == args.options.end()
                                                                ? std::vector<std::string>()
                                                                : keys->second);
    const std::vector<std::string> problems = verifier.Problems();
    for (const std::string& problem : problems) {
        std::cerr << problem << "\n";
    }
    return problems.empty() ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage("a command is required");
    }
    const std::string command = argv[1];
    // Handled before Parse(), so asking for help works whatever words follow.
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kHelp;
        return 0;
    }
    const std::optional<Arguments> args = Parse(argc, argv);
    // This comes before the command is looked at, so an unknown command with an incomplete option
    // is reported for the option.
    if (!args) {
        return Usage("an option lacks its value");
    }
    if (command == "release") {
        return Release(*args);
    }
    if (command == "rollout") {
        return Rollout(*args);
    }
    if (command == "verify") {
        return Verify(*args);
    }
    return Usage("unknown command " + command);
}
