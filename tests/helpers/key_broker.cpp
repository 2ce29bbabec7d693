// The application's key broker in a process of its own, so that a test can run it as another
// account or in another namespace than the test's:
//
//   key_broker SOCKET SHIPPED INSTALLED KEYFILE [--base-url URL] [PROVIDER=KEY...]
//
// saves each PROVIDER=KEY in the key file KEYFILE (a FileKeyStore, made by this account), listens
// at SOCKET for the tool SHIPPED installed as the command INSTALLED (keeping the custom provider's
// key for URL), says "listening" on standard output and serves until a signal ends it. Its log
// lines go to standard error.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "agent/Keys/FileKeyStore.hpp"
#include "agent/Keys/KeyBroker.hpp"
#include "core/Generator/ImageProvider.hpp"

int main(int argc, char** argv) {
    using namespace korvanta;
    if (argc < 5) {
        std::cerr << "usage: key_broker SOCKET SHIPPED INSTALLED KEYFILE [--base-url URL] [PROVIDER=KEY...]\n";
        return 2;
    }
    auto keys = std::make_shared<agent::FileKeyStore>(argv[4]);
    std::optional<std::string> baseURL;
    for (int i = 5; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--base-url" && i + 1 < argc) {
            baseURL = argv[++i];
            continue;
        }
        const auto equals = word.find('=');
        const auto provider = imageProvider(word.substr(0, equals));
        if (equals == std::string::npos || !provider) {
            std::cerr << "not PROVIDER=KEY: " << word << "\n";
            return 2;
        }
        keys->save(word.substr(equals + 1), *provider);
    }
    agent::KeyBroker::Options options;
    options.keys = keys;
    options.shippedTool = argv[2];
    options.installedCommand = argv[3];
    options.customBaseURL = [baseURL] { return baseURL; };
    options.log = [](agent::KeyBroker::Level, const std::string& line) { std::cerr << "key-broker: " << line << std::endl; };
    agent::KeyBroker broker(options);
    if (broker.start(argv[1]) != agent::KeyBroker::Outcome::listening) {
        std::cout << "not listening" << std::endl;
        return 1;
    }
    std::cout << "listening" << std::endl;
    // Until a signal ends the process; the broker's threads do the work.
    sigset_t none;
    sigemptyset(&none);
    while (true) {
        ::sigsuspend(&none);
    }
}
