// SPDX-License-Identifier: Apache-2.0
#include "tools/scan/ScanArguments.h"

#include "tests/support/TemporaryDirectory.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvel {

namespace {

class ScanArgumentsTest : public testing::Test {
protected:
    ScanArgumentsTest() { qunsetenv("ORVEL_TOKEN"); }
    ~ScanArgumentsTest() override { qunsetenv("ORVEL_TOKEN"); }

    static std::variant<ScanArguments, std::string> parse(std::vector<std::string> words) {
        words.insert(words.begin(), "orvel-scan");
        std::vector<const char*> argv;
        for (const std::string& word : words) {
            argv.push_back(word.c_str());
        }
        return parseScanArguments(static_cast<int>(argv.size()), argv.data());
    }

    static ScanArguments accepted(std::vector<std::string> words) {
        return std::get<ScanArguments>(parse(std::move(words)));
    }

    static std::optional<std::string> tokenOf(std::vector<std::string> words) {
        const ScanArguments arguments = accepted(std::move(words));
        return arguments.token ? std::optional(arguments.token->text()) : std::nullopt;
    }

    /// The message of the usage error.
    static std::string refused(std::vector<std::string> words) {
        try {
            static_cast<void>(parse(std::move(words)));
        } catch (const UsageError& error) {
            return error.what();
        }
        ADD_FAILURE() << "accepted";
        return "";
    }

    std::string file(const std::string& content) {
        const auto path = directory_ / "file";
        std::ofstream(path) << content;
        return path.string();
    }

    test::TemporaryDirectory directory_;
};

} // namespace

TEST_F(ScanArgumentsTest, EveryOptionHasADefault) {
    const ScanArguments arguments = accepted({});
    EXPECT_EQ(arguments.action, ScanArguments::Action::Scan);
    EXPECT_EQ(arguments.token, std::nullopt);
    EXPECT_FALSE(arguments.apiURL);
    EXPECT_FALSE(arguments.sourcePath);
    EXPECT_FALSE(arguments.stateFile);
    EXPECT_FALSE(arguments.mode);
    EXPECT_FALSE(arguments.scope);
    EXPECT_FALSE(arguments.since);
    EXPECT_TRUE(arguments.usesAddressBook);
    EXPECT_EQ(arguments.backfillPause, 10);
    EXPECT_EQ(arguments.retryDelays, (std::vector<double>{5, 15, 45}));
    EXPECT_FALSE(arguments.isPreview);
    EXPECT_FALSE(arguments.printsJSON);
}

TEST_F(ScanArgumentsTest, EveryOptionIsRead) {
    const std::string certificate = file("PEM");
    const ScanArguments arguments = accepted({"--api-url",        "https://127.0.0.1:8443/",
                                              "--ca-file",        certificate,
                                              "--token",          "secret",
                                              "--source",         "chat.db",
                                              "--state",          "state.conf",
                                              "--mode",           "metadataOnly",
                                              "--scope",          "allThreads",
                                              "--since",          "2024-03-09T17:05:42Z",
                                              "--address-book",   "none",
                                              "--backfill-pause", "0.5",
                                              "--retry-delays",   "1, 2.5",
                                              "--json",           "--verbose"});
    EXPECT_EQ(arguments.apiURL, "https://127.0.0.1:8443");
    EXPECT_EQ(arguments.certificateFile, certificate);
    EXPECT_EQ(arguments.sourcePath, "chat.db");
    EXPECT_EQ(arguments.stateFile, "state.conf");
    EXPECT_EQ(arguments.mode, tavrin::CollectionMode::MetadataOnly);
    EXPECT_EQ(arguments.scope, tavrin::ThreadScope::AllThreads);
    EXPECT_EQ(arguments.since, tavrin::Date(tavrin::Seconds(1'710'003'942)));
    EXPECT_FALSE(arguments.usesAddressBook);
    EXPECT_EQ(arguments.backfillPause, 0.5);
    EXPECT_EQ(arguments.retryDelays, (std::vector<double>{1, 2.5}));
    EXPECT_TRUE(arguments.printsJSON);
    EXPECT_TRUE(arguments.isVerbose);
}

TEST_F(ScanArgumentsTest, TheTokenCanBeReadFromAFileOrTheEnvironment) {
    EXPECT_EQ(tokenOf({"--token-file", file(" secret\n")}), "secret");
    qputenv("ORVEL_TOKEN", "from-variable");
    EXPECT_EQ(tokenOf({}), "from-variable");
    qputenv("ORVEL_TOKEN", "from-variable");
    EXPECT_EQ(tokenOf({"--token", "given"}), "given");
}

TEST_F(ScanArgumentsTest, TheTokenIsAlwaysRemovedFromTheEnvironment) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{},
          {"--token", "given"},
          {"--sign-in"},
          {"--preview"},
          {"--unknown"}}) {
        qputenv("ORVEL_TOKEN", "from-variable");
        const char* variable = std::getenv("ORVEL_TOKEN");
        ASSERT_NE(variable, nullptr);
        try {
            static_cast<void>(parse(words));
        } catch (const UsageError&) {
            // The unknown option.
        }
        EXPECT_EQ(std::getenv("ORVEL_TOKEN"), nullptr);
        EXPECT_EQ(std::string(variable), "");
    }
}

TEST_F(ScanArgumentsTest, AnInvalidTokenIsAUsageError) {
    EXPECT_NE(refused({"--token", ""}), "");
    EXPECT_NE(refused({"--token-file", file("\n")}), "");
    EXPECT_NE(refused({"--token-file", "/nonexistent"}), "");
    EXPECT_NE(refused({"--token-file", directory_.path().string()}), "");
    EXPECT_NE(refused({"--token", "a", "--token-file", file("b")}), "");
    qputenv("ORVEL_TOKEN", " ");
    EXPECT_NE(refused({}), "");
}

TEST_F(ScanArgumentsTest, TheStoredSessionIsNotSentToAnotherService) {
    const std::string message = refused({"--api-url", "https://127.0.0.1:8443"});
    EXPECT_NE(message.find("--token-file"), std::string::npos);
}

TEST_F(ScanArgumentsTest, AnAccountActionReplacesTheScan) {
    using Action = ScanArguments::Action;
    EXPECT_EQ(accepted({"--sign-in"}).action, Action::SignIn);
    EXPECT_EQ(accepted({"--sign-out"}).action, Action::SignOut);
    EXPECT_EQ(accepted({"--account", "--json"}).action, Action::ShowAccount);
}

TEST_F(ScanArgumentsTest, AnAccountActionExcludesOtherOptions) {
    for (const char* action : {"--sign-in", "--sign-out", "--account"}) {
        EXPECT_NE(refused({action, "--token", "t"}), "") << action;
        EXPECT_NE(refused({action, "--token-file", file("t")}), "") << action;
        EXPECT_NE(refused({action, "--preview"}), "") << action;
    }
    EXPECT_NE(refused({"--sign-in", "--sign-out"}), "");
    EXPECT_NE(refused({"--sign-in", "--account"}), "");
    EXPECT_NE(refused({"--sign-out", "--account"}), "");
}

TEST_F(ScanArgumentsTest, AMisspeltOptionDoesNotPrintTheSecretAfterIt) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--tokn", "secret"},
          {"secret"},
          {"--token", "t", "--api-url", "https://me:secret@host"}}) {
        const std::string message = refused(words);
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    }
}

TEST_F(ScanArgumentsTest, ATokenWithLineBreaksIsRefusedAndNotPrinted) {
    const std::string message = refused({"--token", "sec\r\nret: x"});
    EXPECT_EQ(message.find("sec"), std::string::npos) << message;
}

TEST_F(ScanArgumentsTest, OnlyAPlainHTTPSAddressIsAccepted) {
    for (const char* url :
         {"http://127.0.0.1",
          "127.0.0.1",
          "https://",
          "https://user@host",
          "https://host/path",
          "https://host?query",
          "https://host#part",
          "ftp://host",
          "https://ho st"}) {
        EXPECT_NE(refused({"--token", "t", "--api-url", url}), "") << url;
    }
}

TEST_F(ScanArgumentsTest, InvalidValuesAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--since", "yesterday"},
        {"--since", "9999-01-01T00:00:00Z"},
        {"--since", "0001-01-01T00:00:00Z"},
        {"--mode", "everything"},
        {"--mode", "0"},
        {"--scope", "some"},
        {"--address-book", "mine"},
        {"--backfill-pause", "-1"},
        {"--backfill-pause", "soon"},
        {"--retry-delays", "5,,15"},
        {"--retry-delays", "-5"},
        {"--retry-delays", "nan"},
        {"--ca-file", "/nonexistent"},
        {"--unknown"},
        {"extra"}};
    for (std::vector<std::string> words : cases) {
        const std::string first = words.front() + " " + words.back();
        words.insert(words.begin(), {"--token", "t"});
        const std::string message = refused(words);
        EXPECT_NE(message.find("--help"), std::string::npos) << first;
    }
}

TEST_F(ScanArgumentsTest, AnEmptyListOfDelaysMeansOneAttempt) {
    EXPECT_TRUE(accepted({"--token", "t", "--retry-delays", ""}).retryDelays.empty());
}

TEST_F(ScanArgumentsTest, APreviewNeedsNoTokenAndAcceptsAFile) {
    const ScanArguments toOutput = accepted({"--preview"});
    EXPECT_TRUE(toOutput.isPreview);
    EXPECT_FALSE(toOutput.previewFile);
    const ScanArguments toFile = accepted({"--preview", "out.jsonl", "--json"});
    EXPECT_TRUE(toFile.isPreview);
    EXPECT_EQ(toFile.previewFile, "out.jsonl");
}

TEST_F(ScanArgumentsTest, PreviewAndSummaryDoNotShareStandardOutput) {
    EXPECT_NE(refused({"--preview", "--json"}), "");
}

TEST_F(ScanArgumentsTest, KnownHandlesRequireAPreview) {
    const std::string handles = file("[]");
    EXPECT_EQ(accepted({"--preview", "--known-handles", handles}).knownHandlesFile, handles);
    EXPECT_NE(refused({"--token", "t", "--known-handles", handles}), "");
}

TEST_F(ScanArgumentsTest, HelpNamesEveryOptionAndRecommendsTheTokenFile) {
    const auto help = std::get<std::string>(parse({"--help"}));
    for (const char* option :
         {"--api-url",
          "--ca-file",
          "--token",
          "--token-file",
          "ORVEL_TOKEN",
          "--source",
          "--state",
          "--mode",
          "--scope",
          "--since",
          "--address-book",
          "--backfill-pause",
          "--retry-delays",
          "--preview",
          "--known-handles",
          "--json",
          "--verbose",
          "Prefer --token-file"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

} // namespace orvel
